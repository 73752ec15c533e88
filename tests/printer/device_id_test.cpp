// The device-id parser takes whatever a device sends after the two length bytes: mismatched
// lengths, invalid UTF-8, keys without colons, empty pieces. Only a reply under two bytes fails.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "printer/device_id.h"
#include "probe_support.h"

namespace quorvex::printer {
namespace {

// Builds a reply from a two-byte length, high byte first, and the text. The declared length is not
// checked against the text, so a case can state a wrong one: 40 becomes 00 28 whatever follows.
std::vector<std::uint8_t> reply(std::uint16_t declared, std::string_view text) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(declared >> 8),
                                  static_cast<std::uint8_t>(declared)};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST(DeviceIdReply, LengthRulesAndFields) {
    using F = std::vector<DeviceIdField>;
    // "MDL:GT-3xx" has 10 characters, so its reply is 12 bytes long. A declared 12 (whole reply)
    // or 10 (text alone) matches, and 40 does not. A mismatch is only noted, and the fields are
    // parsed all the same.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool matches;
        // An empty note means that the case does not check the note.
        std::string note;
        // The text after the prefix, without trailing NULs and with a bad byte such as 0xFF turned
        // into U+FFFD, which is EF BF BD in UTF-8. The NULs still count as received, so that case
        // has 12 bytes.
        std::string text;
        // Pieces are split at semicolons, trimmed, and dropped when empty. The first colon ends
        // the key, so "SERN:AB:CD" gives SERN and AB:CD, and a piece with no colon is kept under
        // an empty key.
        F fields;
    } cases[] = {
        {"whole reply",
         reply(12, "MDL:GT-3xx"),
         true,
         "declared length counts the whole reply including the prefix (IEEE 1284)",
         "MDL:GT-3xx",
         {{"MDL", "GT-3xx"}}},
        {"id string only",
         reply(10, "MDL:GT-3xx"),
         true,
         "declared length counts only the id string (known firmware variant)",
         "MDL:GT-3xx",
         {{"MDL", "GT-3xx"}}},
        {"mismatch",
         reply(40, "MDL:GT-3xx"),
         false,
         "declared length 40 does not match received 12 bytes (string 10 bytes) — reply may be truncated; "
         "raw bytes preserved",
         "MDL:GT-3xx",
         {{"MDL", "GT-3xx"}}},
        {"just the prefix",
         reply(2, ""),
         true,
         "declared length counts the whole reply including the prefix (IEEE 1284)",
         "",
         {}},
        {"trailing NULs",
         reply(11, std::string_view("MDL:L800\0\0", 10)),
         false,
         "declared length 11 does not match received 12 bytes (string 10 bytes) — reply may be truncated; "
         "raw bytes preserved",
         "MDL:L800",
         {{"MDL", "L800"}}},
        {"blanks and empty pieces",
         reply(25, " MDL : L800 ;; CLS:PRINTER"),
         false,
         "",
         " MDL : L800 ;; CLS:PRINTER",
         {{"MDL", "L800"}, {"CLS", "PRINTER"}}},
        {"later colons and no colon",
         reply(17, "SERN:AB:CD;junk"),
         true,
         "",
         "SERN:AB:CD;junk",
         {{"SERN", "AB:CD"}, {"", "junk"}}},
        {"invalid UTF-8",
         {0x00, 0x08, 'M', 'D', 'L', ':', 0xFF, 'x'},
         true,
         "",
         "MDL:\xEF\xBF\xBDx",
         {{"MDL", "\xEF\xBF\xBDx"}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_device_id_reply(c.bytes);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->length_matches, c.matches) << c.name;
        if (!c.note.empty()) {
            EXPECT_EQ(parsed->length_note, c.note) << c.name;
        }
        EXPECT_EQ(parsed->text, c.text) << c.name;
        EXPECT_EQ(parsed->fields, c.fields) << c.name;
        // The hex covers the prefix as well, so it still shows the bytes that the text has dropped
        // or replaced.
        EXPECT_EQ(parsed->raw_hex, testing::to_hex(c.bytes)) << c.name;
        EXPECT_EQ(parsed->received_len, c.bytes.size()) << c.name;
    }
}

TEST(DeviceIdReply, TooShortAndTooLong) {
    for (std::size_t n : {0u, 1u}) {
        const std::vector<std::uint8_t> bytes(n, 0x00);
        EXPECT_EQ(parse_device_id_reply(bytes).error(),
                  fmt::format(
                      "GET_DEVICE_ID reply too short for the 2-byte length prefix ({} byte(s) received)", n));
    }
    // The largest reply tried: 0x0400 is 1024, the prefix included. The other 1022 bytes are
    // semicolons, so all pieces are empty and no field comes out.
    std::vector<std::uint8_t> full(1024, ';');
    full[0] = 0x04, full[1] = 0x00;
    const auto parsed = parse_device_id_reply(full);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->length_matches);
    EXPECT_TRUE(parsed->fields.empty());
    EXPECT_EQ(parsed->declared_len, 1024);
}

TEST(DeviceIdReply, FieldLookup) {
    // The declared length 0 matches nothing here, yet the lookup works on the fields. Letter case
    // is ignored, and of two short keys the first wins, so "mdl:late" is passed over.
    const auto parsed =
        parse_device_id_reply(reply(0, "Model:L900;MFG:EPSON;MDL:L800;Manufacturer:X;mdl:late"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(device_id_field(parsed->fields, "mdl"),
              "L800");  // a later short key wins over an earlier long one
    EXPECT_EQ(device_id_field(parsed->fields, "MFG"), "EPSON");
    EXPECT_EQ(device_id_field(parsed->fields, "CMD"), std::nullopt);
    // With no short key present, the long spelling answers for it: MODEL for mdl, and COMMAND SET
    // for CMD.
    const auto long_only = parse_device_id_reply(reply(0, "MODEL:L800;COMMAND SET:ESCPL2"));
    EXPECT_EQ(device_id_field(long_only->fields, "mdl"), "L800");
    EXPECT_EQ(device_id_field(long_only->fields, "CMD"), "ESCPL2");
    EXPECT_EQ(device_id_field(long_only->fields, "CLS"), std::nullopt);
}

}  // namespace
}  // namespace quorvex::printer
