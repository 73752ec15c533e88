// The IEEE 1284.4 packets byte for byte, and the checks every command reply passes: short,
// foreign and refused replies give the codec's own texts, never a read outside the reply.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escp2_hex.h"
#include "protocol/d4.h"
#include "protocol/escp2.h"

namespace quorvex::protocol {
namespace {
using testing::hex;
using testing::show;
using K = D4ResultCode::Kind;

// Expected bytes are written out in full, so a changed field, width or byte order shows as a
// difference. Commands start with two zero bytes, then a big-endian length that counts the whole
// packet: open channel says 00 11 and is 17 bytes long. A data packet carries its socket number
// twice instead, and its length is the 6-byte header plus the payload, so the 5-byte query gives
// 00 0B.
TEST(D4Packets, CommandAndDataPacketsByteForByte) {
    struct Case {
        const char* name;
        D4Bytes bytes;
        const char* expected;
    } cases[] = {
        {"init", build_init(), "00 00 00 08 01 00 00 10"},
        {"open channel", build_open_channel(0x40), "00 00 00 11 01 00 01 40 40 02 00 02 00 00 00 00 00"},
        {"close channel", build_close_channel(0x40), "00 00 00 0A 01 00 02 40 40 00"},
        {"credit", build_credit(0x02), "00 00 00 0B 01 00 03 02 02 00 01"},
        {"credit request", build_credit_request(0x02), "00 00 00 0D 01 00 04 02 02 00 80 FF FF"},
        {"get socket id", *build_get_socket_id("EPSON-CTRL"),
         "00 00 00 11 01 00 09 45 50 53 4F 4E 2D 43 54 52 4C"},
        {"st query", *build_data_packet(0x02, st_query_payload), "02 02 00 0B 00 01 73 74 01 00 01"},
        {"EPSON-CTRL socket id", build_epson_ctrl_socket_id(),
         "00 00 00 11 01 00 09 45 50 53 4F 4E 2D 43 54 52 4C"},
        {"st query on socket 0x40", build_status_query_packet(0x40), "40 40 00 0B 00 01 73 74 01 00 01"},
    };
    // Comparing the hex text instead of the vectors makes a failure print both packets in readable
    // form.
    for (const auto& c : cases) EXPECT_EQ(show(c.bytes), c.expected) << c.name;
}

// The packing command is a 5-byte header and 22 characters of text: 12 for the first line and 5
// for each of the two that follow. The total, 27, is the 0x1B in the header, so changing the text
// means changing the length byte too.
TEST(D4Packets, PackingSequencesAreTwentySevenBytes) {
    D4Bytes enter = hex("00 00 00 1B 01");
    for (char ch : std::string("@EJL 1284.4\n@EJL\n@EJL\n")) enter.push_back(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(epson_packing_command(), enter);
    EXPECT_EQ(epson_packing_command().size(), 27u);
    // Leaving packet mode is the same header and a differently padded text, with no reset after it.
    const auto leave = exit_packet_mode();
    EXPECT_EQ(leave.size(), 27u);
    EXPECT_EQ(D4Bytes(leave.begin(), leave.begin() + 5), hex("00 00 00 1B 01"));
}

// Both sides of each size limit are tried, so a bound moved by one fails. A 40-byte name gives 7 +
// 40 = 47 bytes, and 47 must also appear in the length byte; 41 bytes is refused with the size in
// the error.
TEST(D4Packets, BuildersRefuseOversizedInput) {
    EXPECT_EQ(build_get_socket_id(std::string(41, 'A')).error(), D4PacketError::service_name_too_long(41));
    EXPECT_EQ(display_d4_packet_error(build_get_socket_id(std::string(41, 'A')).error()),
              "service name too long: 41 bytes (reference driver cap is 40)");
    const auto forty = build_get_socket_id(std::string(40, 'A'));
    ASSERT_TRUE(forty.has_value());
    EXPECT_EQ(forty->size(), 47u);
    EXPECT_EQ((*forty)[3], 47);

    // The length field has 16 bits and counts the 6-byte header, so the largest payload is 65535 -
    // 6 = 65529 bytes and produces the length FF FF. One byte more could not be expressed and must
    // be an error, not a wrapped length.
    const std::vector<std::uint8_t> largest(0xFFFF - 6, 0x55);
    const auto fits = build_data_packet(1, largest);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(show({fits->begin(), fits->begin() + 6}), "01 01 FF FF 00 01");
    const std::vector<std::uint8_t> too_large(0xFFFF - 5, 0x55);
    EXPECT_EQ(display_d4_packet_error(build_data_packet(1, too_large).error()),
              "payload too large: 65530 bytes exceeds max payload 65529");
}

// The rows fix both the verdicts and their order. An empty reply has its own text, and fewer than
// 8 bytes is refused before the result in byte 7 is read. The length byte is compared with a
// constant for the reply kind, not with the bytes received: the Init rows declare 9 and pass with
// 8. For EnterIeee, 0 and 2 both mean Ok, other results are rejections, and bytes 4 and 5 are not
// examined.
TEST(D4Replies, CheckReplyOutcomes) {
    struct Case {
        D4ReplyKind kind;
        const char* reply;
        std::string expected;  // result text and raw byte, or the error's display text
    } cases[] = {
        {D4ReplyKind::Init, "", "malformed packet: no reply"},
        {D4ReplyKind::Init, "00 00 00 09 01 00 80", "buffer too short: need at least 8 bytes, got 7"},
        {D4ReplyKind::Init, "00 00 00 09 01 00 80 00", "Ok 0"},
        {D4ReplyKind::Init, "00 00 00 09 01 00 80 0B", "InitFailed 11"},
        {D4ReplyKind::Init, "00 00 00 09 01 00 80 07", "Undefined(7) 7"},
        {D4ReplyKind::EnterIeee, "00 00 00 08 01 00 C5 00", "Ok 0"},
        {D4ReplyKind::EnterIeee, "00 00 00 08 01 00 C5 02", "Ok 2"},
        {D4ReplyKind::EnterIeee, "00 00 00 08 01 00 C5 01", "PackingRejected 1"},
        {D4ReplyKind::EnterIeee, "00 00 00 08 FF EE C5 FF", "PackingRejected 255"},
        {D4ReplyKind::EnterIeee, "00 00 00 08 01 00 C4 00",
         "malformed packet: reply type 0xC4 does not match expected 0xC5"},
        {D4ReplyKind::OpenChannel, "00 00 00 10 01 00 81 06", "OkAlreadyOpen 6"},
        {D4ReplyKind::OpenChannel, "00 00 00 10 01 00 81 04", "RetryLater 4"},
        {D4ReplyKind::OpenChannel, "00 00 00 10 01 00 81 03", "Undefined(3) 3"},
        {D4ReplyKind::OpenChannel, "00 00 00 0F 01 00 81 00",
         "malformed packet: reply length byte 0x0F != expected 0x10"},
        {D4ReplyKind::CloseChannel, "00 00 00 0A 01 00 82 03", "CloseDenied 3"},
        {D4ReplyKind::Credit, "00 00 00 0A 01 00 83 07", "CreditOverflow 7"},
        {D4ReplyKind::CreditRequest, "00 00 00 0C 01 00 84 08", "CommandDenied 8"},
        // The length byte of a GetSocketID reply is left to its own parser.
        {D4ReplyKind::GetSocketId, "00 00 00 55 01 00 89 0A", "NoSuchService 10"},
        // A data packet on socket 2 is not a command reply.
        {D4ReplyKind::Init, "02 02 00 09 01 00 80 00", "malformed packet: reply bytes [0..2] not zero"},
        {D4ReplyKind::Init, "00 00 01 09 01 00 80 00", "malformed packet: reply bytes [0..2] not zero"},
    };
    for (const auto& c : cases) {
        const auto got = check_reply(c.kind, hex(c.reply));
        // The raw byte is part of the text because one outcome can stand for several bytes: Ok
        // comes from 0 or 2 in an EnterIeee reply, and PackingRejected from 1 or 255.
        const std::string text = got ? d4_result_text(got->code) + " " + std::to_string(got->raw)
                                     : display_d4_packet_error(got.error());
        EXPECT_EQ(text, c.expected) << c.reply;
    }
}

// The loop walks the enumerators by number, so it depends on Undefined being the last of them and
// on the two accepted codes having the values 0 and 1. A kind added after Undefined would not be
// visited.
TEST(D4Replies, AcceptedCodesAreOkAndOkAlreadyOpenOnly) {
    for (int k = 0; k <= static_cast<int>(K::Undefined); ++k) {
        const D4ResultCode code{static_cast<K>(k), 0};
        EXPECT_EQ(code.accepted(), k <= 1) << d4_result_text(code);
    }
}

// A successful reply keeps the socket in byte 8, one past what the common check needs, hence the
// separate 9-byte minimum. The declared length must be 19, yet the service name behind the socket
// may be cut short: the second row has 14 bytes and still yields 255. A refused result is reported
// by name and never yields a socket, even though byte 8 is present.
TEST(D4Replies, SocketIdReply) {
    struct Case {
        const char* reply;
        std::string expected;
    } cases[] = {
        {"00 00 00 13 01 00 89 00 02", "socket 2"},
        {"00 00 00 13 01 00 89 00 FF 45 50 53 4F 4E", "socket 255"},
        {"00 00 00 12 01 00 89 00 02", "malformed packet: GetSocketID reply length 18 != expected 19"},
        {"00 00 00 13 01 00 89 00", "buffer too short: need at least 9 bytes, got 8"},
        {"00 00 00 13 01 00 89 0A 02", "malformed packet: GetSocketID failed: NoSuchService"},
        {"00 00 00 13 01 00 89 33 02", "malformed packet: GetSocketID failed: Undefined(51)"},
        {"00 00 00 13 01 00 80 00 02", "malformed packet: reply type 0x80 does not match expected 0x89"},
    };
    for (const auto& c : cases) {
        const auto got = parse_socket_id_reply(hex(c.reply));
        EXPECT_EQ(got ? "socket " + std::to_string(*got) : display_d4_packet_error(got.error()), c.expected)
            << c.reply;
    }
}

// The grant is three big-endian 16-bit numbers: 02 00 02 00 00 08 reads as send 512, receive 512,
// credit 8. Zero in one direction is accepted, zero in both is not, and a nonzero size must be at
// least 6, since a smaller packet could not hold its own header. A credit of zero is no error.
TEST(D4Replies, OpenChannelGrant) {
    struct Case {
        const char* sizes;  // bytes 10..15
        std::string expected;
    } cases[] = {
        {"02 00 02 00 00 08", "512/512/8"},
        {"00 00 02 00 00 01", "0/512/1"},
        {"02 00 00 00 00 01", "512/0/1"},
        {"00 06 00 06 00 00", "6/6/0"},
        {"00 00 00 00 00 01", "malformed packet: granted packet size is zero in both directions"},
        {"00 05 02 00 00 01", "malformed packet: granted packet size below 6-byte header minimum"},
        {"02 00 00 01 00 01", "malformed packet: granted packet size below 6-byte header minimum"},
    };
    for (const auto& c : cases) {
        // These ten bytes are a successful OpenChannel reply up to its sizes, so the outcome of a
        // row depends on the six bytes appended to it.
        auto reply = hex("00 00 00 10 01 00 81 00 40 40");
        for (auto b : hex(c.sizes)) reply.push_back(b);
        const auto got = parse_open_channel_grant(reply);
        const std::string text = got ? std::to_string(got->max_send_packet) + "/" +
                                           std::to_string(got->max_recv_packet) + "/" +
                                           std::to_string(got->credit)
                                     : display_d4_packet_error(got.error());
        EXPECT_EQ(text, c.expected) << c.sizes;
    }
    // Eleven bytes pass the common 8-byte check but stop inside the first size, so the parser
    // needs its own minimum of 16.
    EXPECT_EQ(
        display_d4_packet_error(parse_open_channel_grant(hex("00 00 00 10 01 00 81 00 40 40 02")).error()),
        "buffer too short: need at least 16 bytes, got 11");
    // This reply is also shorter than 16 bytes, yet the error names the refusal: the result code
    // is judged before the length needed for the grant, so the printer's reason isn't hidden
    // behind a length complaint.
    EXPECT_EQ(display_d4_packet_error(parse_open_channel_grant(hex("00 00 00 10 01 00 81 05")).error()),
              "malformed packet: OpenChannel not granted: OpenChannelFailed");
}

}  // namespace
}  // namespace quorvex::protocol
