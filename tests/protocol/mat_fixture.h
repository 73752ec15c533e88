/*
 * Collects records in call order and turns them into one byte stream on request. The helpers fill
 * a payload and hand it to add, which returns the fixture so that calls chain. Order, lengths and
 * values go unchecked, so a test can build odd streams as easily as good ones. bytes() changes
 * nothing and reads the public header and footer fields when called, so they may be set before or
 * after the records.
 */
#pragma once
// Hand-built GT-3 job streams: the zero block, a preamble, framed records and the footer.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "protocol/mat.h"

namespace quorvex::protocol::testing {

// High byte first: 533 goes out as 0x02, 0x15.
inline void put16(MatBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(MatBytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

struct MatFixture {
    std::uint32_t timestamp = 1'700'000'000;
    std::uint32_t footer_timestamp = 1'700'000'000;
    std::uint8_t ink_mode = 0x10;
    std::uint8_t pass_count = 1;
    std::vector<std::pair<std::uint16_t, MatBytes>> records;

    MatFixture& add(std::uint16_t type, MatBytes payload) {
        records.emplace_back(type, std::move(payload));
        return *this;
    }
    // 0x04 with the page in 1/600 in.
    MatFixture& page(std::uint16_t width_600, std::uint16_t height_600) {
        // Braces make this the two bytes 1 and 0; parentheses would make one zero byte.
        MatBytes p{1, 0};
        put16(p, width_600);
        put16(p, height_600);
        p.resize(32, 0);
        return add(0x04, std::move(p));
    }
    MatFixture& pass_start(std::uint16_t dpi) {
        return add(0x50, mat_pass_start_payload({1, 1, 0, 0, 0}, dpi));
    }
    MatFixture& mode(std::uint8_t m) { return add(0x0B, MatBytes{m, 0, 0, 0, 0, 0, 0, 0}); }
    MatFixture& line(std::uint16_t n) {
        MatBytes p;
        put16(p, n);
        p.resize(8, 0);
        return add(0x56, std::move(p));
    }
    // The skips are written as given, not measured from the data, and channel indexes the type
    // table unchecked.
    MatFixture& raster(std::uint8_t channel, std::uint16_t lead, std::uint16_t trail, MatBytes data) {
        MatBytes p;
        put16(p, lead);
        put16(p, trail);
        p.insert(p.end(), data.begin(), data.end());
        return add(mat_raster_types[channel], std::move(p));
    }
    // 0x53 entries of kind and count.
    MatFixture& counters(std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> entries) {
        MatBytes p;
        for (const auto& [kind, count] : entries) {
            p.insert(p.end(), {kind, 0, 0, 0});
            put32(p, count);
        }
        return add(0x53, std::move(p));
    }

    MatBytes bytes() const {
        MatBytes out(mat_preamble_offset, 0);
        out.insert(out.end(), {0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0A, 0x50, 0x00});
        // Low byte first, unlike put32: 1'700'000'000 is 0x6553F100 and goes out as 00 F1 53 65.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(timestamp >> (8 * i)));
        out.insert(out.end(), {ink_mode, pass_count, 0, 0});
        for (const auto& [type, payload] : records) append_mat_record(out, type, payload);
        out.insert(out.end(), {0x1B, 0x7C, 0x31, 0x30, 0x24, 0, 0, 0});
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(footer_timestamp >> (8 * i)));
        put32(out, 32u * pass_count + 80);
        return out;
    }
};

}  // namespace quorvex::protocol::testing
