/*
 * Composes an error's display text from a fixed prefix for its kind and the stored payload, which
 * for an errno is the system's wording plus the number.
 */
#include "base/app_error.h"

#include <cstring>

namespace quorvex {

AppError AppError::io_errno(int err) {
    // On Linux, error 2 gives "No such file or directory (os error 2)"; the prefix is added only
    // by message().
    return {Kind::Io, std::error_code(err, std::generic_category()).message() + " (os error " +
                          std::to_string(err) + ")"};
}

std::string_view app_error_prefix(AppError::Kind kind) {
    switch (kind) {
        case AppError::Kind::Io:
            return "I/O error: ";
        case AppError::Kind::Database:
            return "Database error: ";
        case AppError::Kind::Image:
            return "Image error: ";
        case AppError::Kind::Serialization:
            return "Serialization error: ";
        case AppError::Kind::NotFound:
            return "Not found: ";
        case AppError::Kind::InvalidInput:
            return "Invalid input: ";
        case AppError::Kind::Unsupported:
            return "Unsupported: ";
        case AppError::Kind::HardwareVerificationRequired:
            return "Hardware verification required: ";
        case AppError::Kind::Message:
            return "";
    }
    // Reached only with a value outside the enumeration. Without a default case, compilers can
    // warn when a new kind has no prefix.
    return "";
}

std::string AppError::message() const {
    std::string out(app_error_prefix(kind_));
    out += payload_;
    return out;
}

}  // namespace quorvex
