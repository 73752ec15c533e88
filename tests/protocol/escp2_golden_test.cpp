// The composer against the independent reference encoder (tests/tools/escp2_reference.py): the
// native test bar and registration target, composed from their rasters, equal the committed
// golden streams byte for byte, and pass the gate.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "protocol/decode.h"
#include "protocol/escp2.h"
#include "testing/temp_dir.h"

namespace quorvex::protocol {
namespace {

// A fixture that cannot be opened fails the expectation and yields no bytes, so a later comparison
// with a composed job fails as well.
Bytes golden(const std::string& name) {
    std::ifstream in(quorvex::testing::fixture_path("escp2/" + name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Escp2Golden, TheFixturesAreTheBytesTheirSumsName) {
    std::ifstream sums(quorvex::testing::fixture_path("escp2/SHA256SUMS"));
    std::string digest, name;
    int files = 0;
    // Extraction splits at white space, so fixture names must not contain any. The count after the
    // loop is needed because a sums file that cannot be read would run the loop zero times and
    // check nothing.
    while (sums >> digest >> name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sha256_hex(golden(name)), digest);
        ++files;
    }
    EXPECT_EQ(files, 10);
}

JobOptions native_options() {
    JobOptions options;
    options.bed = zuzur_bed_profile();
    options.bed->bed_origin_calibrated = true;
    return options;
}

TEST(Escp2Golden, NativeTestBar) {
    const std::size_t s = 178;
    Bytes plane(s * 283, 0xFF);
    for (std::size_t r = 0; r < 283; ++r) plane[r * s + s - 1] = 0x80;  // 1417 = 177 × 8 + 1
    auto job = compose_escp2_job(model_122(), *find_escp2_resolution("360sw"), {210, 297, 0, 0, 1417, 283},
                                 {{Escp2Channel::Black, std::move(plane)}}, native_options());
    ASSERT_TRUE(job) << display_d4_packet_error(job.error());
    // Compared as a plain truth value, so a mismatch does not print two whole streams.
    EXPECT_TRUE(*job == golden("native-bar-1417x283-0x00-feed0.prn"));
    EXPECT_EQ(decode_escp2_stream(*job), std::nullopt);
}

TEST(Escp2Golden, NativeRegistrationTarget) {
    const std::size_t s = 107;
    Bytes plane(s * 567, 0);
    for (int r = 0; r < 567; ++r) {
        // Rows 0 to 27 and 539 to 566 are the 28-row edges and 269 to 297 the 29-row centre bar,
        // drawn full width. The column test does the same for 850 dots: 0 to 27, 822 to 849 and
        // 411 to 439. The leftmost dot goes in the high bit.
        const bool full = r < 28 || r > 538 || std::abs(r - 283) < 15;
        for (int c = 0; c < 850; ++c) {
            if (full || c < 28 || c > 821 || std::abs(c - 425) < 15) plane[r * s + c / 8] |= 0x80 >> (c % 8);
        }
    }
    EXPECT_EQ(plane.size(), 60669u);
    auto job = compose_escp2_job(model_122(), *find_escp2_resolution("360sw"), {210, 297, 30, 0, 850, 567},
                                 {{Escp2Channel::Black, std::move(plane)}}, native_options());
    ASSERT_TRUE(job) << display_d4_packet_error(job.error());
    EXPECT_TRUE(*job == golden("native-target-850x567-0x00-feed0.prn"));
    EXPECT_EQ(decode_escp2_stream(*job), std::nullopt);
}

}  // namespace
}  // namespace quorvex::protocol
