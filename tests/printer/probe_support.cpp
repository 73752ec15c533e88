#include "probe_support.h"

#include "printer/probe_mock.h"

namespace quorvex::printer::testing {

std::vector<LinkRead> good_session_reads(std::span<const std::uint8_t> status_payload) {
    MockProbeTransport script = build_preview_script();
    std::vector<LinkRead> reads;
    reads.push_back({{}, {}, IoError{IoError::Kind::TimedOut, "libusb: Operation timed out"}});
    script.script.pop_front();
    for (auto& entry : script.script) reads.push_back({entry.bytes, {}, std::nullopt});
    reads[7].bytes = mock_status_reply_packet(status_payload);
    return reads;
}

std::vector<std::uint8_t> st2_payload(const St2Fixture& f) {
    std::vector<std::uint8_t> body;
    if (f.state) body.insert(body.end(), {0x01, 0x01, *f.state});
    for (auto e : f.errors) body.insert(body.end(), {0x02, 0x01, e});
    if (!f.slots.empty()) {
        body.push_back(0x0F);
        body.push_back(static_cast<std::uint8_t>(1 + 3 * f.slots.size()));
        body.push_back(0x03);
        for (const auto& s : f.slots) body.insert(body.end(), s.begin(), s.end());
    }
    std::vector<std::uint8_t> out{'@',
                                  'B',
                                  'D',
                                  'C',
                                  ' ',
                                  'S',
                                  'T',
                                  '2',
                                  0x0D,
                                  0x0A,
                                  static_cast<std::uint8_t>(body.size() & 0xFF),
                                  static_cast<std::uint8_t>(body.size() >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace quorvex::printer::testing
