// The printer's status replies as bytes arrive from a device: the ST2 fields with their tables,
// the old "@BDC ST" text, and replies that are short, oversized or contradict themselves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record.h"
#include "escp2_hex.h"
#include "protocol/st2.h"

namespace quorvex::protocol {
namespace {
using testing::ascii;
using testing::hex;

// "@BDC ST2" CR LF, two bytes not examined, the little-endian length, the payload.
std::vector<std::uint8_t> st2_reply(const std::vector<std::uint8_t>& payload,
                                    std::string_view prefix = "@BDC ") {
    std::vector<std::uint8_t> out = ascii(prefix);
    for (auto b : ascii("ST2\r\n")) out.push_back(b);
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string parsed_json(const std::vector<std::uint8_t>& reply) {
    const auto status = parse_st2_status(reply);
    return status ? json::to_text(*status) : display_d4_packet_error(status.error());
}

TEST(St2Status, PayloadsDecodeByTheirTables) {
    struct Case {
        const char* payload;
        const char* expected;  // the record's JSON, fields that stay empty left as they are
    } cases[] = {
        {"",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"01 01 04",
         R"({"printerState":{"raw":4,"state":"IDLE"},"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"01 01 0E",
         R"({"printerState":{"raw":14,"state":"ERROR"},"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"01 01 0D",
         R"({"printerState":{"raw":13,"state":"BUSY"},"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"01 02 0A 99",
         R"({"printerState":{"raw":10,"state":"SHUTDOWN"},"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"01 00",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[[1,[]]]})"},
        {"01 01 02 01 01 04",
         R"({"printerState":{"raw":4,"state":"IDLE"},"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"02 02 25 05 02 01 03 02 01 5F",
         R"({"printerState":null,"errors":[{"raw":37,"error":"COVER_OPEN"},{"raw":3,"error":"GENERAL"},{"raw":95,"error":"BATTERY_DETAIL"}],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"04 04 10 5A 71 20 04 00",
         R"({"printerState":null,"errors":[],"warnings":[{"raw":16,"kind":"INK_LOW"},{"raw":90,"kind":"DISABLE_CLEAN"},{"raw":113,"kind":"RANGE71"},{"raw":32,"kind":"UNKNOWN"}],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"0F 04 03 00 01 64",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[{"cartridgeRaw":0,"colorCode":1,"color":"CYAN","statusRaw":100,"status":"NORMAL","levelPercent":100,"raw":[0,1,100]}],"cancelRequested":false,"unknownFields":[]})"},
        {"0F 03 03 00 00",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[[15,[3,0,0]]]})"},
        {"0F 04 02 00 00 00",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[[15,[2,0,0,0]]]})"},
        {"0F 04 05 00 00 00",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        // Entries of four bytes keep their fourth in raw; MATTE_BLACK wins over the colour code.
        {"0F 09 04 0B 00 00 07 00 40 67 08",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[{"cartridgeRaw":11,"colorCode":0,"color":"MATTE_BLACK","statusRaw":0,"status":"END","levelPercent":null,"raw":[11,0,0,7]},{"cartridgeRaw":0,"colorCode":64,"color":"COMPOSITE","statusRaw":103,"status":"NOT_AVAILABLE","levelPercent":null,"raw":[0,64,103,8]}],"cancelRequested":false,"unknownFields":[]})"},
        {"0F 07 03 00 10 65 00 0E 77",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[{"cartridgeRaw":0,"colorCode":16,"color":"UNKNOWN","statusRaw":101,"status":"NORMAL","levelPercent":null,"raw":[0,16,101]},{"cartridgeRaw":0,"colorCode":14,"color":"GREEN","statusRaw":119,"status":"FAIL","levelPercent":null,"raw":[0,14,119]}],"cancelRequested":false,"unknownFields":[]})"},
        {"13 01 81 13 01 00",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})"},
        {"13 01 81",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":true,"unknownFields":[]})"},
        {"13 01 81 13 00",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":true,"unknownFields":[[19,[]]]})"},
        {"2A 03 01 02 03 2A 00",
         R"({"printerState":null,"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[[42,[1,2,3]],[42,[]]]})"},
        {"01", "malformed packet: TLV field header truncated"},
        {"01 01 04 13", "malformed packet: TLV field header truncated"},
        {"0F 05 03 00 01", "malformed packet: TLV field 0x0F overruns ST2 payload"},
        {"02 02 01", "malformed packet: TLV field 0x02 overruns ST2 payload"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed_json(st2_reply(hex(c.payload))), c.expected) << c.payload;
}

TEST(St2Status, InkFieldSlotCounts) {
    struct Case {
        std::size_t entries;
        std::size_t extra;  // trailing bytes too few for an entry
        std::size_t slots;
    } cases[] = {{1, 0, 1}, {2, 1, 2}, {20, 0, 20}, {22, 0, 20}, {84, 2, 20}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> payload{0x0F, static_cast<std::uint8_t>(1 + 3 * c.entries + c.extra), 0x03};
        for (std::size_t i = 0; i < c.entries; ++i) payload.insert(payload.end(), {0x00, 0x02, 0x32});
        payload.insert(payload.end(), c.extra, 0xEE);
        const auto status = parse_st2_status(st2_reply(payload));
        ASSERT_TRUE(status.has_value()) << c.entries;
        EXPECT_EQ(status->ink_slots.size(), c.slots) << c.entries;
        EXPECT_TRUE(status->unknown_fields.empty());
    }
    // The cap is per field: a second ink field appends its own slots.
    std::vector<std::uint8_t> two;
    for (int field = 0; field < 2; ++field) {
        two.insert(two.end(), {0x0F, 1 + 3 * 22, 0x03});
        for (int i = 0; i < 22; ++i) two.insert(two.end(), {0x00, 0x02, 0x32});
    }
    const auto both = parse_st2_status(st2_reply(two));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->ink_slots.size(), 40u);
}

TEST(St2Status, MarkerAndLengthOfTheReply) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        std::string expected;
    } cases[] = {
        {"marker at the very start", st2_reply(hex("01 01 04"), ""), "IDLE"},
        {"bytes after the payload ignored",
         [] {
             auto r = st2_reply(hex("01 01 03"));
             r.push_back(0x0C);
             return r;
         }(),
         "WAITING"},
        {"empty", {}, "malformed packet: no ST2 marker in reply"},
        {"two bytes", ascii("ST"), "malformed packet: no ST2 marker in reply"},
        {"old text", ascii("@BDC ST\r\nST:04;"), "malformed packet: no ST2 marker in reply"},
        {"marker in the last three bytes", ascii("@BDC ST2"),
         "buffer too short: need at least 12 bytes, got 8"},
        {"five bytes from the marker", ascii("@BDC ST2\r\n"),
         "buffer too short: need at least 12 bytes, got 10"},
        {"six bytes from the marker", ascii("@BDC ST2\r\n\x01"),
         "buffer too short: need at least 12 bytes, got 11"},
        {"declared 16, 12 present",
         [] {
             auto r = ascii("@BDC ST2\r\n");
             r.insert(r.end(), {0x10, 0x00});
             r.insert(r.end(), 12, 0x2A);
             return r;
         }(),
         "buffer too short: need at least 28 bytes, got 24"},
        {"declared 65535",
         [] {
             auto r = ascii("ST2\r\n");
             r.insert(r.end(), {0xFF, 0xFF, 0x01, 0x01, 0x04});
             return r;
         }(),
         "buffer too short: need at least 65542 bytes, got 10"},
    };
    for (const auto& c : cases) {
        const auto status = parse_st2_status(c.reply);
        const std::string got = status
                                    ? std::string(json::EnumTraits<St2PrinterState>::names[static_cast<int>(
                                          status->printer_state->state)])
                                    : display_d4_packet_error(status.error());
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(St2Status, EveryByteDecodesToSomeValue) {
    for (int b = 0; b < 256; ++b) {
        const auto raw = static_cast<std::uint8_t>(b);
        // The catch-alls of each table, and nothing out of range of the display names.
        EXPECT_FALSE(st2_error_display(st2_error_code(raw)).empty());
        EXPECT_FALSE(st2_warning_display(st2_warning_code(raw)).empty());
        EXPECT_FALSE(ink_slot_color_display(ink_slot_color(0, raw)).empty());
        EXPECT_FALSE(ink_slot_status_display(ink_slot_status(raw)).empty());
    }
    EXPECT_EQ(st2_error_display(st2_error_code(0x2C)), "CartridgeOverflow");
    EXPECT_EQ(st2_error_code(0x0C), St2ErrorCode::SIZE_TYPE_PATH);
    EXPECT_EQ(st2_error_code(0x62), St2ErrorCode::BATTERY_DETAIL);
    EXPECT_EQ(st2_error_code(0x63), St2ErrorCode::GENERAL);
    EXPECT_EQ(ink_slot_color_display(ink_slot_color(0x0B, 0x05)), "MatteBlack");
    EXPECT_EQ(ink_slot_color(0, 0x0C), InkSlotColor::LIGHT_LIGHT_BLACK);
    EXPECT_EQ(ink_slot_status(0x6E), InkSlotStatus::NOT_PRESENT);
    EXPECT_EQ(ink_slot_status(0x69), InkSlotStatus::NO_READ);
    EXPECT_EQ(st2_printer_state(0x07), St2PrinterState::CLEANING);
    EXPECT_EQ(st2_printer_state(0x00), St2PrinterState::ERROR);
}

TEST(OldTextStatus, Pieces) {
    struct Case {
        std::string reply;
        const char* expected;  // the record's JSON without "text", or "none"
    } cases[] = {
        {"@BDC ST\r\nST:04;ER:00;IQ:64645A;\f",
         R"({"st":4,"er":0,"iqRaw":"64645A","iqLevels":[100,100,90]})"},
        {"@BDC ST\r\nST:0A;", R"({"st":null,"er":null,"iqRaw":null,"iqLevels":[]})"},
        {"@BDC ST\r\nST:+7;", R"({"st":7,"er":null,"iqRaw":null,"iqLevels":[]})"},
        {"@BDC ST\r\nST:256;ER: 12 ;", R"({"st":null,"er":12,"iqRaw":null,"iqLevels":[]})"},
        {"@BDC ST\r\nST:4;ST:x", R"({"st":null,"er":null,"iqRaw":null,"iqLevels":[]})"},
        {"@BDC ST\r\nIQ:6G64", R"({"st":null,"er":null,"iqRaw":"6G64","iqLevels":[100]})"},
        {"@BDC ST\r\nIQ:646", R"({"st":null,"er":null,"iqRaw":"646","iqLevels":[100]})"},
        {"@BDC ST\r\nIQ:;", R"({"st":null,"er":null,"iqRaw":"","iqLevels":[]})"},
        {"@BDC ST\r\nst:04;", R"({"st":null,"er":null,"iqRaw":null,"iqLevels":[]})"},
        {"junk @BDC ST\r\n ST:3 ", R"({"st":3,"er":null,"iqRaw":null,"iqLevels":[]})"},
        {"@BDC ST\r\n", R"({"st":null,"er":null,"iqRaw":null,"iqLevels":[]})"},
        {"@BDC ST \r\n@BDC ST\r\nST:04;", "none"},
        {"@BDC ST2\r\n\x00\x00", "none"},
        {"@BDC ST\r", "none"},
        {"", "none"},
    };
    for (const auto& c : cases) {
        const auto status = parse_old_text_status(ascii(c.reply));
        std::string got = "none";
        if (status) {
            EXPECT_EQ(status->text, c.reply);
            got = json::to_text(*status);
            got = "{" + got.substr(got.find("\"st\""));
        }
        EXPECT_EQ(got, c.expected) << c.reply;
    }
}

TEST(OldTextStatus, InvalidUtf8BecomesReplacementCharacters) {
    const auto status =
        parse_old_text_status(hex("C3 28 40 42 44 43 20 53 54 0D 0A 45 52 3A 31 3B F0 9F 98"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->text, "\xEF\xBF\xBD(@BDC ST\r\nER:1;\xEF\xBF\xBD");
    EXPECT_EQ(status->er, 1);
}

TEST(ReplyHexPreview, FirstFiveHundredTwelveBytes) {
    EXPECT_EQ(reply_hex_preview(hex("0A FF 00")), "0aff00");
    EXPECT_EQ(reply_hex_preview({}), "");
    const std::vector<std::uint8_t> long_reply(600, 0xAB);
    std::string expected;
    for (int i = 0; i < 512; ++i) expected += "ab";
    EXPECT_EQ(reply_hex_preview(long_reply), expected);
    EXPECT_EQ(expected.size(), 1024u);
}

}  // namespace
}  // namespace quorvex::protocol
