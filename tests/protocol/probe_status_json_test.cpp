// The stored status record: what the writer produces reads back equal for every kind, and stored
// text that is not what the writer produces fails with a serialization error naming the member.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/probe_status.h"

namespace quorvex::protocol {
namespace {

St2Status full_st2() {
    St2Status s;
    s.printer_state = St2StateInfo{0x0D, St2PrinterState::BUSY};
    s.errors = {{0x25, St2ErrorCode::COVER_OPEN}, {0x03, St2ErrorCode::GENERAL}};
    s.warnings = {{0x10, St2WarningCode::INK_LOW}, {0xFF, St2WarningCode::UNKNOWN}};
    s.ink_slots = {
        {0x0B, 0x00, InkSlotColor::MATTE_BLACK, 0x32, InkSlotStatus::NORMAL, 50, {0x0B, 0x00, 0x32, 0x09}},
        {0x00, 0x40, InkSlotColor::COMPOSITE, 0x77, InkSlotStatus::FAIL, std::nullopt, {0x00, 0x40, 0x77}}};
    s.cancel_requested = true;
    s.unknown_fields = {{0x2A, {1, 2, 3}}, {0x01, {}}};
    return s;
}

OldFormatStatus full_old() {
    return {"@BDC ST\r\nST:04;ER:00;IQ:64645A;", 4, 0, "64645A", {100, 100, 90}};
}

TEST(ProbeStatusJson, RoundTripsEveryKind) {
    const std::vector<std::uint8_t> long_reply(700, 0xC3);
    const ProbeStatusParse values[] = {
        ProbeStatusSt2{full_st2()},
        ProbeStatusSt2{St2Status{}},
        ProbeStatusOldText{full_old()},
        ProbeStatusOldText{OldFormatStatus{"\xEF\xBF\xBD", std::nullopt, std::nullopt, std::nullopt, {}}},
        ProbeStatusUnparsed{reply_hex_preview(long_reply)},
        ProbeStatusUnparsed{""},
    };
    for (const auto& value : values) {
        const std::string text = probe_status_to_json(value);
        const auto back = probe_status_from_json(text);
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message();
        EXPECT_EQ(*back, value) << text;
    }
    EXPECT_EQ(std::get<ProbeStatusUnparsed>(values[4]).hex.size(), 1024u);
}

TEST(ProbeStatusJson, WriterOrder) {
    EXPECT_EQ(probe_status_to_json(ProbeStatusUnparsed{"0aff00"}), R"({"kind":"UNPARSED","hex":"0aff00"})");
    EXPECT_EQ(
        probe_status_to_json(ProbeStatusOldText{OldFormatStatus{"x", std::nullopt, 3, std::nullopt, {}}}),
        R"({"kind":"OLD_TEXT","status":{"text":"x","st":null,"er":3,"iqRaw":null,"iqLevels":[]}})");
    EXPECT_EQ(probe_status_to_json(ProbeStatusSt2{}),
              R"({"kind":"ST2","status":{"printerState":null,"errors":[],"warnings":[],"inkSlots":[],)"
              R"("cancelRequested":false,"unknownFields":[]}})");
}

TEST(ProbeStatusJson, ReaderRules) {
    const std::string st2_body =
        R"({"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]})";
    struct Case {
        std::string text;
        std::string expected;  // "ok <kind>" or a piece of the error message
    } cases[] = {
        {R"({"status":)" + st2_body + R"(,"kind":"ST2"})", "ok 0"},
        {R"({"kind":"UNPARSED","hex":"zz","status":7,"extra":[1]})", "ok 2"},
        {R"({"kind":"ST2","hex":"00","status":)" + st2_body + "}", "ok 0"},
        {R"({"kind":"OLD_TEXT","status":{"text":"t","iqLevels":[1],"unknown":true}})", "ok 1"},
        {R"({"kind":"UNPARSED"})", "missing field `hex`"},
        {R"({"kind":"UNPARSED","hex":"a","hex":"b"})", "duplicate field `hex`"},
        {R"({"kind":"ST2","kind":"ST2","status":)" + st2_body + "}", "duplicate field `kind`"},
        {R"({"hex":"00"})", "missing field `kind`"},
        {R"({"kind":"st2","status":{}})",
         "unknown variant `st2`, expected one of `ST2`, `OLD_TEXT`, `UNPARSED`"},
        {R"({"kind":"PARSED","hex":""})", "unknown variant `PARSED`"},
        {R"({"kind":2,"hex":""})", "invalid type"},
        {"null", "invalid type: null"},
        {"", "EOF"},
        {R"(["UNPARSED","00"])", "invalid type"},
        {R"({"kind":"UNPARSED","hex":"00"} x)", "trailing characters"},
        {R"({"kind":"ST2","status":{"errors":[],"warnings":[],"inkSlots":[],"unknownFields":[]}})",
         "missing field `cancelRequested`"},
        {R"({"kind":"ST2","status":{"printerState":{"raw":4,"state":"idle"},"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]}})",
         "unknown variant `idle`"},
        {R"({"kind":"ST2","status":{"errors":[{"raw":256,"error":"FATAL"}],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]}})",
         "invalid value"},
        {R"({"kind":"ST2","status":{"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[[1]]}})",
         "invalid type"},
        {R"({"kind":"ST2","status":{"errors":[],"errors":[],"warnings":[],"inkSlots":[],"cancelRequested":false,"unknownFields":[]}})",
         "duplicate field `errors`"},
        {R"({"kind":"OLD_TEXT","status":{"text":"t"}})", "missing field `iqLevels`"},
        {R"({"kind":"OLD_TEXT","status":{"iqLevels":[]}})", "missing field `text`"},
        {R"({"kind":"OLD_TEXT","status":null})", "invalid type: null"},
    };
    for (const auto& c : cases) {
        const auto got = probe_status_from_json(c.text);
        if (got) {
            EXPECT_EQ("ok " + std::to_string(got->index()), c.expected) << c.text;
        } else {
            EXPECT_EQ(got.error().kind(), AppError::Kind::Serialization) << c.text;
            EXPECT_NE(got.error().message().find(c.expected), std::string::npos)
                << c.text << " gave " << got.error().message();
        }
    }
}

TEST(ProbeStatusJson, OptionalMembersReadAsAbsent) {
    const auto st2 = probe_status_from_json(
        R"({"kind":"ST2","status":{"printerState":null,"errors":[],"warnings":[],"inkSlots":[{"cartridgeRaw":0,"colorCode":1,"color":"CYAN","statusRaw":0,"status":"END","raw":[0,1,0]}],"cancelRequested":true,"unknownFields":[]}})");
    ASSERT_TRUE(st2.has_value()) << st2.error().message();
    const auto& status = std::get<ProbeStatusSt2>(*st2).status;
    EXPECT_FALSE(status.printer_state.has_value());
    EXPECT_FALSE(status.ink_slots.at(0).level_percent.has_value());
    const auto old = probe_status_from_json(R"({"kind":"OLD_TEXT","status":{"text":"t","iqLevels":[]}})");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(std::get<ProbeStatusOldText>(*old).status,
              (OldFormatStatus{"t", std::nullopt, std::nullopt, std::nullopt, {}}));
}

}  // namespace
}  // namespace quorvex::protocol
