#pragma once
// The `base` module, file by file (its tier and uses are in src/README.md): the program-wide error
// (`AppError`, `Result<T>`, `Status`), the JSON core (the one writer with the program's number form, the
// strict reader, records declared once in `record.h`, their shape for the front end in `record_schema.h`),
// logging, the panic exit (`panic`, reported through the panic log once installed), time stamps, digests and
// UUIDs, Z85, Base64 (`base64`: the standard encoder and the strict reader of file data), UTF-8 checks, the
// per-key locks (`keyed_locks`) and the one atomic writer (`atomic_write`: temporary file beside the target,
// synced, renamed replacing or not, folder synced) through which every file is put under its final name, the
// one whole-file reader (`file_read`: refuses folders, FIFOs and devices before opening or reading them,
// holds a file to a cap, says why a read failed for callers that word their own refusals, and gives the name
// that stands for a path in messages), the writer of files to a path the user chose (`export_writer`, with
// `write_through_link`: the file a write through a symbolic link replaces), the PNG signature test
// (`png_signature`), small path and text helpers (`text`: the one ASCII lower-caser, the replacement of every
// occurrence of a text, a path's last component and extension, the hex digest check), a file's SHA-256
// (`digest`), the masking of quoted texts and paths in a diagnostic line and of paths into users' folders in
// a report (`redact`), one piece of work split over threads of its own (`run_shares`), and what the processor
// runs beyond the baseline, asked once at run time (`cpu_features`).
//
// The one error type that the program's own operations return, and the expected-value alias
// every fallible function uses. Its display text is part of the interface: the front end
// matches on the prefixes ("Invalid input: RIP required: ...").
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <tl/expected.hpp>

namespace quorvex {

class AppError {
public:
    // Variant order is fixed; the prefixes are the display texts' beginnings.
    enum class Kind : std::uint8_t {
        Io,
        Database,
        Image,
        Serialization,
        NotFound,
        InvalidInput,
        Unsupported,
        HardwareVerificationRequired,
        Message,
    };

    AppError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

    static AppError io(std::string text) { return {Kind::Io, std::move(text)}; }
    // An operating-system error: its own text (strerror) after the prefix.
    static AppError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
    static AppError io_errno(int err);
    static AppError database(std::string text) { return {Kind::Database, std::move(text)}; }
    static AppError image(std::string text) { return {Kind::Image, std::move(text)}; }
    static AppError serialization(std::string text) { return {Kind::Serialization, std::move(text)}; }
    static AppError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
    static AppError invalid_input(std::string text) { return {Kind::InvalidInput, std::move(text)}; }
    static AppError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
    static AppError hardware_verification_required(std::string text) {
        return {Kind::HardwareVerificationRequired, std::move(text)};
    }
    static AppError message(std::string text) { return {Kind::Message, std::move(text)}; }

    Kind kind() const { return kind_; }
    // The payload's own text, without the prefix.
    const std::string& payload() const { return payload_; }
    // The display text: prefix + payload ("Not found: artwork 'x'"); a Message is its text alone.
    std::string message() const;

    bool operator==(const AppError&) const = default;

private:
    Kind kind_;
    std::string payload_;
};

// The prefix of a kind's display text ("Image error: "); empty for Message.
std::string_view app_error_prefix(AppError::Kind kind);

template <typename T>
using Result = tl::expected<T, AppError>;
using Status = tl::expected<void, AppError>;

inline tl::unexpected<AppError> fail(AppError error) {
    return tl::unexpected<AppError>(std::move(error));
}

}  // namespace quorvex
