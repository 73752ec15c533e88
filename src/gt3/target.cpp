/*
 * Builds a target job in memory, settles the folder, writes the bytes there and answers with what
 * was written. The order matters: composing and the check of the folder text come before anything
 * touches the disk, so a request refused there creates no folder. The job's bytes stay unchanged
 * from composing to the reply, which lets a second thread hash them while the calling thread
 * writes.
 */
#include "gt3/target.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "protocol/mat_dither.h"
#include "protocol/mat_target.h"

namespace quorvex::gt3 {

namespace {

// Empty text counts as blank too, so an empty `dir` falls back to the default folder.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

// Whole seconds since 1970 in 32 bits, 0 for a clock set before it.
std::uint32_t timestamp_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return seconds < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds));
}

}  // namespace

Result<RegistrationTargetFile> compose_target_stream(const platform::DataLayout& layout,
                                                     const std::string& platen, std::uint32_t dpi,
                                                     const std::string& machine,
                                                     const std::optional<std::string>& dir,
                                                     unsigned threads) {
    auto job = protocol::compose_target_job(platen, dpi, machine, timestamp_now(), threads);
    if (!job) return fail(AppError::invalid_input(std::move(job.error().text)));

    std::filesystem::path folder = layout.mat_targets();
    if (dir && !blank(*dir)) {
        // A relative folder would land wherever the process happens to run.
        if (!std::filesystem::path(*dir).is_absolute())
            return fail(AppError::invalid_input(
                fmt::format("\"{}\" is not an absolute path, so nothing was written.", *dir)));
        folder = *dir;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(AppError::io_errno(ec.value()));
    const std::filesystem::path path = folder / protocol::target_file_name(platen, dpi, machine);
    // The digest is taken while the file is written and synced, which is mostly waiting on storage.
    std::string digest;
    std::thread hashing;
    // When no thread can be started, `hashing` stays unjoinable and the digest is taken after the
    // write instead.
    if (threads != 1) {
        try {
            hashing = std::thread([&] { digest = sha256_hex(job->bytes); });
        } catch (const std::system_error&) {
        }
    }
    const auto written = write_file_atomic(path, job->bytes, OnExisting::Replace);
    // The join comes before the write's result is looked at: the thread refers to `digest` and
    // `job`, and destroying a std::thread that is still joinable ends the program.
    if (hashing.joinable()) {
        hashing.join();
    } else if (written) {
        digest = sha256_hex(job->bytes);
    }
    if (!written) return fail(AppError::io_errno(written.error().error));

    // Tables that did not load lead to the same disclaimer as tables that do not match; `tables`
    // is tested before it is dereferenced.
    const auto& tables = protocol::load_dither_tables();
    RegistrationTargetFile reply;
    reply.path = lossy_utf8(path.string());
    reply.bytes = job->bytes.size();
    reply.sha256 = std::move(digest);
    reply.width_px = job->geometry.width;
    reply.height_px = job->geometry.height;
    reply.expectation = protocol::target_expectation(platen, dpi, job->geometry);
    reply.disclaimer = protocol::target_disclaimer(tables && protocol::tables_match_reference_rows(*tables));
    return reply;
}

}  // namespace quorvex::gt3
