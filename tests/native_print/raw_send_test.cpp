// The raw sender against a private cupsd: the bytes a raw file queue hands its device are the
// stream file's, a rejecting queue gives the real `lp` refusal, and fake `lp` programs on PATH
// stand in for what a daemon cannot do (no request id, missing, killed, hung). Each attempt
// leaves one transport-log entry.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "native_print/raw_send.h"
#include "printer/manager.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::native_print::raw_send_tests {
namespace {
namespace fs = std::filesystem;
using quorvex::testing::CupsBench;
using quorvex::testing::TempDir;

std::string bytes_of(const fs::path& path) {
    return quorvex::testing::read_file(path);
}

// The view carries its length, so a zero byte inside the text reaches the vector like any other
// byte.
std::vector<std::uint8_t> stream_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Adds each comparison as 0 or 1 and looks at this one folder level only. The folder must exist,
// because the iterator throws otherwise.
std::size_t prn_files(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().extension() == ".prn";
    return n;
}

// A fixed instant: 2026-08-26 10:15:30.250 UTC.
std::chrono::system_clock::time_point fixed_instant() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1787739330250));
}

// Members are built in the order they are declared, so `context` has to stay last: its initialiser
// uses the three above it. The tests read `log` after a send, which works because the context
// writes to this same log. The "native-print" folder is only named here, not made.
struct Sender {
    TempDir data;
    printer::TransportLog log;
    printer::AdapterManager printers;
    RawSendContext context{data / "native-print", discovery::CupsSettings{}, log, printers};
};

// Puts `script` first on PATH as `lp` while it lives; the CUPS tools' fallback folders are
// dropped so that a missing `lp` stays missing.
class FakeLp {
public:
    // The old PATH is copied before it is changed, with a null from `getenv` turned into empty
    // text. PATH then holds this one folder alone, which is why the scripts spell out /bin/cat and
    // /bin/sleep and otherwise keep to shell builtins.
    FakeLp(Sender& sender, const std::string& script)
        : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        fs::create_directories(dir_.path());
        if (!script.empty()) {
            // The temporary stream closes at the end of this statement, so the script is complete
            // on disk before it is made executable and run.
            std::ofstream(dir_ / "lp") << "#!/bin/sh\n" << script << "\n";
            fs::permissions(dir_ / "lp", fs::perms(0755));
        }
        ::setenv("PATH", dir_.path().c_str(), 1);
        sender.context.cups.tool_fallback_dirs = {};
    }
    ~FakeLp() { ::setenv("PATH", old_path_.c_str(), 1); }

private:
    TempDir dir_;
    std::string old_path_;
};

// A slug lowers ASCII letters and puts one dash per character, not per byte: " — " becomes three
// dashes although the long dash takes three bytes in UTF-8. Dots and slashes become dashes too, so
// "/../" gives four and a name cannot leave its folder. The time limit grows with the stream: 1000
// bytes get 30 s, 40 MiB get 40 s.
TEST(RawSend, FileNamesAndSlugs) {
    EXPECT_EQ(print_name_slug("Tee #1 — White 1 of 2 (1 of 3)"), "tee--1---white-1-of-2--1-of-3-");
    EXPECT_EQ(print_name_slug("Äb/../C"), "-b----c");
    EXPECT_EQ(print_name_slug("-o raw"), "-o-raw");
    EXPECT_EQ(stream_file_stamp(fixed_instant()), "20260826T101530.250");
    discovery::CupsSettings cups;
    EXPECT_EQ(lp_time_limit(cups, 1000), std::chrono::seconds(30));
    EXPECT_EQ(lp_time_limit(cups, 40u << 20), std::chrono::seconds(40));
}

TEST(RawSend, ARawQueueGetsTheStreamFileByteForByte) {
    CupsBench cups;
    const fs::path device = cups.add_raw_file_queue("Flatbed");
    Sender sender;
    sender.context.clock = fixed_instant;
    // The length is given because the third byte is zero, and a plain C string would end there
    // after two bytes.
    std::string bytes("\x1b@\x00\xff raw\r\n", 10);
    // 7 shares no factor with 256, so the 5000 steps run through every byte value many times; the
    // stream ends up 5010 bytes long.
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
    const std::string name = "Tee #1 — White 1 of 2 (1 of 3)";

    auto first = send_native_stream(sender.context, "Flatbed", name, stream_of(bytes));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->accepted);
    EXPECT_EQ(first->queue, "Flatbed");
    ASSERT_TRUE(first->spooler_job_id);
    // `rfind(prefix, 0)` can only match at position 0, so a result of 0 means "starts with".
    EXPECT_EQ(first->spooler_job_id->rfind("Flatbed-", 0), 0u);
    EXPECT_EQ(first->bytes, bytes.size());
    EXPECT_EQ(first->sha256, sha256_hex(bytes));
    // Stamp, dash, slug and extension; the fixed clock is what makes the whole name predictable.
    EXPECT_EQ(
        first->file,
        (sender.data / "native-print" / "20260826T101530.250-tee--1---white-1-of-2--1-of-3-.prn").string());
    EXPECT_EQ(first->message,
              "Handed to \"Flatbed\". Look at the media: that is the only place the result can be read.");
    // `lp` returns once the job is queued, so the device file may be read only after the job has
    // finished.
    ASSERT_TRUE(cups.wait_for_job(*first->spooler_job_id)) << cups.log();
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(bytes_of(device) == bytes) << "CUPS hands the printer the stream unchanged\n" << cups.log();
    EXPECT_TRUE(bytes_of(first->file) == bytes);

    // The same name in the same millisecond: a second file beside the first, which stays whole.
    auto second = send_native_stream(sender.context, "Flatbed", name, stream_of("second"));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(
        second->file,
        (sender.data / "native-print" / "20260826T101530.250-tee--1---white-1-of-2--1-of-3--2.prn").string());
    // Numbering starts at 2 for the first clash, so the third send of this name ends in "-3".
    auto third = send_native_stream(sender.context, "Flatbed", name, stream_of("third"));
    ASSERT_TRUE(third) << third.error().message();
    EXPECT_EQ(fs::path(third->file).filename().string(),
              "20260826T101530.250-tee--1---white-1-of-2--1-of-3--3.prn");
    EXPECT_TRUE(bytes_of(first->file) == bytes);
    EXPECT_EQ(bytes_of(second->file), "second");
    EXPECT_EQ(prn_files(sender.data / "native-print"), 3u);
    ASSERT_TRUE(cups.wait_for_job(*third->spooler_job_id)) << cups.log();
    // Each job replaces what the device file held, so only the last stream is there.
    EXPECT_EQ(bytes_of(device), "third");

    const auto entries = sender.log.entries();
    ASSERT_EQ(entries.size(), 3u);
    // The log keeps the print name as given; only the file name uses the slug.
    EXPECT_EQ(entries[0].operation, "native_print " + name + " -> Flatbed");
    EXPECT_EQ(entries[0].command_class, printer::CommandClass::SafePrint);
    EXPECT_EQ(entries[0].interface, "OS_PRINT_QUEUE_RAW");
    EXPECT_EQ(entries[0].direction, "OUT");
    EXPECT_EQ(entries[0].length, bytes.size());
    EXPECT_EQ(entries[0].result, "OK job_id=" + *first->spooler_job_id + " sha256=" + sha256_hex(bytes));
}

// The reply is a value with `accepted` false, so a caller has to look at that flag as well as at
// the error. The log entry says NONE and 0 bytes, since the queue took nothing.
TEST(RawSend, ARejectingQueueIsARefusalNotAnError) {
    CupsBench cups;
    cups.add_raw_file_queue("Closed");
    cups.run("cupsreject", {"Closed"});
    Sender sender;
    auto reply = send_native_stream(sender.context, "Closed", "Bar", stream_of("bar"));
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_FALSE(reply->accepted);
    EXPECT_FALSE(reply->spooler_job_id);
    EXPECT_EQ(reply->message.rfind("\"Closed\" refused it: lp: ", 0), 0u) << reply->message;
    EXPECT_TRUE(fs::exists(reply->file)) << "the stream file stays";
    const auto entries = sender.log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].result.rfind("REFUSED exit=Some(1): lp: ", 0), 0u) << entries[0].result;
    EXPECT_EQ(entries[0].direction, "NONE");
    EXPECT_EQ(entries[0].length, 0u);
}

TEST(RawSend, WhatNoDaemonDoes) {
    struct Case {
        const char* what;
        std::string script;  // empty: no `lp` at all
        bool error;
        std::string text;  // the error's display text, or the log entry's result
    };
    // Only the exit status decides acceptance: exit 0 without a request id is still OK. A process
    // ended by a signal has no exit code, hence `None`. The hung script uses `exec`, so the
    // sleeper is the very process that was started and no child outlives it.
    const Case cases[] = {
        {"no request id", "/bin/cat >/dev/null; exit 0", false, "OK job_id=(none reported) sha256="},
        {"refused", "echo 'lp: The printer or class does not exist.  ' >&2; exit 1", false,
         "REFUSED exit=Some(1): lp: The printer or class does not exist."},
        {"killed", "kill -9 $$", false, "REFUSED exit=None: "},
        {"missing", "", true,
         "Could not run `lp`: No such file or directory (os error 2). Nothing was sent."},
        {"hung", "exec /bin/sleep 600", true,
         "`lp` did not finish within 1 s, so whether \"Q\" took the stream is unknown. Look at the queue "
         "before sending again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sender sender;
        // Short enough to keep the hung case quick; the error text gives these 700 ms as 1 s.
        sender.context.cups.tool_time_limit = std::chrono::milliseconds(700);
        FakeLp lp(sender, c.script);
        auto reply = send_native_stream(sender.context, "Q", "Bar", stream_of("bar"));
        const auto entries = sender.log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].interface, "OS_PRINT_QUEUE_RAW");
        if (c.error) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().message(), c.text);
            EXPECT_EQ(entries[0].result, "ERROR: " + c.text);
            EXPECT_EQ(entries[0].direction, "NONE");
            // There is no reply value to read in the error cases.
            continue;
        }
        ASSERT_TRUE(reply) << reply.error().message();
        EXPECT_FALSE(reply->spooler_job_id);
        // Only the start is compared, because a digest or further text may follow it.
        EXPECT_EQ(entries[0].result.substr(0, c.text.size()), c.text);
        EXPECT_EQ(reply->accepted, c.text.rfind("OK", 0) == 0);
    }

    // A stream file that disappears before `lp` runs is not sent.
    TempDir dir;
    // Called directly, since `send_native_stream` would write the stream file itself first.
    auto gone = submit_raw_to_queue(discovery::CupsSettings{}, "Q", dir / "gone.prn", "t", 3);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "Not found: The stream " + (dir / "gone.prn").string() +
                                          " no longer exists. Nothing was sent.");
}

TEST(RawSend, AFolderThatCannotBeMadeIsAnIoError) {
    Sender sender;
    // A plain file already holds the folder's name, so creating the folder fails before any `lp`
    // is started.
    std::ofstream(sender.data / "native-print") << "a file where the folder goes";
    auto reply = send_native_stream(sender.context, "Q", "Bar", stream_of("bar"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), AppError::Kind::Io);
    EXPECT_TRUE(sender.log.entries().empty()) << "nothing was submitted, so nothing is logged";
}

}  // namespace
}  // namespace quorvex::native_print::raw_send_tests
