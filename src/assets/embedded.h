#pragma once
// The front end's files as packed into the binary at build time.
#include <cstddef>
#include <span>
#include <string_view>

namespace quorvex::assets {

struct EmbeddedFile {
    std::string_view path;          // from the site root, beginning with "/"
    const unsigned char* deflated;  // zlib format
    std::size_t deflated_size;
    std::size_t size;                              // bytes once inflated
    const std::string_view* inline_script_hashes;  // HTML only: "'sha256-…'" per inline script
    std::size_t inline_script_hash_count;
};

// The table generated from frontend/dist (or the placeholder page when there was no build).
std::span<const EmbeddedFile> embedded_files();

}  // namespace quorvex::assets
