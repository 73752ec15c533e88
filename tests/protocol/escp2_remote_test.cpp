// The two maintenance streams byte for byte, the head-slot table and the packet error's texts.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "escp2_hex.h"
#include "protocol/channel_map.h"
#include "protocol/d4.h"
#include "protocol/remote.h"

namespace quorvex::protocol {
namespace {
using testing::hex;
using testing::show;

TEST(Escp2Remote, HeadCleanByteForByte) {
    const Bytes stream = head_clean_stream();
    // Comparing the shown text instead of the vectors makes a mismatch print as hexadecimal, in
    // the same form as the expected bytes.
    EXPECT_EQ(show(stream),
              show(hex("00 00 00 1B 01 40 45 4A 4C 20 31 32 38 34 2E 34 0A 40 45 4A 4C 20 20 20 20 20 0A 1B "
                       "40 1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 43 48 02 00 00 00 1B 00 00 00 1B 40 "
                       "1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 4A 45 01 00 00 1B 00 00 00")));
    EXPECT_EQ(stream.size(), 80u);
    // 0C is the page eject: this stream must hold none, while the nozzle check below holds exactly
    // one.
    EXPECT_EQ(std::count(stream.begin(), stream.end(), 0x0C), 0);
    EXPECT_EQ(head_clean_stream(), stream) << "every build gives the same bytes";
}

TEST(Escp2Remote, NozzleCheckByteForByte) {
    const Bytes stream = nozzle_check_stream();
    EXPECT_EQ(show(stream),
              show(hex("00 00 00 1B 01 40 45 4A 4C 20 31 32 38 34 2E 34 0A 40 45 4A 4C 20 20 20 20 20 0A 1B "
                       "40 1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 4A 53 04 00 00 00 00 00 50 50 03 00 "
                       "00 01 FE 45 58 08 00 00 00 00 00 33 FF 01 00 4E 43 02 00 00 10 1B 00 00 00 0D 0A 0D "
                       "0A 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 56 49 02 00 00 00 4C 44 00 00 1B 00 00 00 "
                       "0C 1B 40 1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 4A 45 01 00 00 1B 00 00 00")));
    // Stops the test on a wrong length, since stream[112] is read below. The single 0C at index
    // 112 stands after the block with the LD command and before the two closing resets, so the
    // eject can neither be repeated nor move.
    ASSERT_EQ(stream.size(), 139u);
    EXPECT_EQ(std::count(stream.begin(), stream.end(), 0x0C), 1);
    EXPECT_EQ(stream[112], 0x0C) << "byte 113, counting from 1";
}

TEST(Escp2Remote, HeadSlotTable) {
    struct Row {
        Escp2Channel channel;
        std::uint8_t colorbyte;
        std::uint8_t st2;
        const char* firmware;
        bool white;
    };
    // Same order as the table under test, which is compared index by index, so moving an entry
    // there breaks this test even when its contents stay right.
    const Row rows[] = {
        {Escp2Channel::Black, 0x00, 0x00, "Black", false},
        {Escp2Channel::Cyan, 0x02, 0x01, "Cyan", false},
        {Escp2Channel::LightCyan, 0x12, 0x04, "Light Cyan", true},
        {Escp2Channel::Magenta, 0x01, 0x02, "Magenta", false},
        {Escp2Channel::LightMagenta, 0x11, 0x05, "Light Magenta", true},
        {Escp2Channel::Yellow, 0x04, 0x03, "Yellow", false},
    };
    ASSERT_EQ(ZUZUR_CHANNEL_MAP.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].firmware);
        const ChannelSlot& slot = ZUZUR_CHANNEL_MAP[i];
        EXPECT_EQ(slot.channel, rows[i].channel);
        EXPECT_EQ(slot.colorbyte, rows[i].colorbyte);
        EXPECT_EQ(slot.colorbyte, channel_colorbyte(slot.channel));
        EXPECT_EQ(slot.st2_color_code, rows[i].st2);
        EXPECT_EQ(slot.firmware_name, rows[i].firmware);
        EXPECT_EQ(slot.white_hypothesis != nullptr, rows[i].white);
        // Compares addresses: the lookup must hand back the table's own entry, not an equal copy.
        EXPECT_EQ(&slot_for_channel(slot.channel), &slot);
    }
    std::set<std::uint8_t> slots;
    // Tries each of the 256 byte values, so the set below holds exactly the colour bytes the
    // lookup accepts; 03 or 10, for example, must find nothing.
    for (int b = 0; b < 256; ++b) {
        if (slot_for_colorbyte(static_cast<std::uint8_t>(b))) slots.insert(static_cast<std::uint8_t>(b));
    }
    EXPECT_EQ(slots, (std::set<std::uint8_t>{0x00, 0x01, 0x02, 0x04, 0x11, 0x12}));
    // Entries 2 and 4 are the two rows marked true above, the ones whose hypothesis pointer is
    // set. Both must cite the same evidence.
    EXPECT_EQ(ZUZUR_CHANNEL_MAP[2].white_hypothesis->statement,
              "HYPOTHESIS: this slot carries the first WHITE line on this conversion. Unproven — the "
              "firmware still calls it Light Cyan.");
    EXPECT_EQ(ZUZUR_CHANNEL_MAP[4].white_hypothesis->evidence,
              ZUZUR_CHANNEL_MAP[2].white_hypothesis->evidence);
}

// The factories with two numbers take the size given or needed first, then the limit or the size
// found: 70000 against 65531, 6 against 2. The numbers differ, so swapped arguments would show in
// the text.
TEST(D4PacketErrorText, EveryVariant) {
    EXPECT_EQ(display_d4_packet_error(D4PacketError::payload_too_large(70000, 65531)),
              "payload too large: 70000 bytes exceeds max payload 65531");
    EXPECT_EQ(display_d4_packet_error(D4PacketError::too_short(6, 2)),
              "buffer too short: need at least 6 bytes, got 2");
    EXPECT_EQ(display_d4_packet_error(D4PacketError::malformed("no channel planes given")),
              "malformed packet: no channel planes given");
    EXPECT_EQ(display_d4_packet_error(D4PacketError::service_name_too_long(41)),
              "service name too long: 41 bytes (reference driver cap is 40)");
}

}  // namespace
}  // namespace quorvex::protocol
