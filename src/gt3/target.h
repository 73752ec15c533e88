#pragma once
// The registration-target file: the target's GT-3 job composed and put, whole, under its name in
// "mat-targets" of the data folder or in a folder the owner gives. Nothing is sent to a printer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/app_error.h"
#include "base/record.h"
#include "platform/data_layout.h"

namespace quorvex::gt3 {

// The reply of compose_registration_target.
struct RegistrationTargetFile {
    std::string path;  // not valid UTF-8 replaced
    std::uint64_t bytes = 0;
    std::string sha256;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    std::string expectation;
    std::string disclaimer;
};

// Composes the target for the platen label, dpi and machine and writes it, replacing a file of
// that name, through a temporary file in the folder: a failed write leaves no partial file under
// the name. `dir`, when given and not blank, must be an absolute path and is used as given;
// otherwise the folder is the layout's "mat-targets". Platen, machine, composer and folder-text
// refusals are invalid input; folder and write failures I/O errors. Runs to completion on the
// calling thread, using up to `threads` for the halftone (0: as the machine allows) and, unless
// that is 1, one more for the file's digest while the file is written.
Result<RegistrationTargetFile> compose_target_stream(const platform::DataLayout& layout,
                                                     const std::string& platen, std::uint32_t dpi,
                                                     const std::string& machine,
                                                     const std::optional<std::string>& dir,
                                                     unsigned threads = 0);

}  // namespace quorvex::gt3

template <>
struct quorvex::json::RecordTraits<quorvex::gt3::RegistrationTargetFile> {
    using T = quorvex::gt3::RegistrationTargetFile;
    static constexpr std::string_view name = "RegistrationTargetFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("bytes", &T::bytes), field("sha256", &T::sha256),
                        field("widthPx", &T::width_px), field("heightPx", &T::height_px),
                        field("expectation", &T::expectation), field("disclaimer", &T::disclaimer));
};
