#pragma once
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

inline tl::unexpected<AppError> fail(AppError error) { return tl::unexpected<AppError>(std::move(error)); }

}  // namespace quorvex
