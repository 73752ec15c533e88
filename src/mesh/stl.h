#pragma once
// STL files: the reader of both forms, and the one binary writer of the 3D commands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "mesh/mesh.h"

namespace quorvex::mesh {

// The triangle count of a binary STL when `bytes` has the binary layout's exact length,
// 84 + 50·n with n the little-endian count at offset 80 (computed in 64 bits, so no count wraps
// round to the length); nothing for every other length, which reads as ASCII.
std::optional<std::uint32_t> binary_stl_count(std::string_view bytes);

// The triangles of a binary or ASCII STL in file order, each with the normal the file stored;
// binary exactly when `binary_stl_count` says so. Fails on a file without triangles and on a
// corner that is not finite, so a mesh it returns is never empty.
// Memory beside the bytes: a binary file's triangles take less than the file (48 bytes for 50),
// reserved once. An ASCII file is read in place when it is UTF-8 (a copy with each bad sequence
// replaced, up to three times its size, when not); its triangles need at least 48 bytes of text
// each, so their list takes at most the file's size, twice that while it grows.
MeshRead<Mesh> read_stl(std::string_view bytes);

// The header text every STL the program writes begins with.
inline constexpr std::string_view stl_header_text = "Quorvex plate STL";

// A whole binary STL of 84 + 50·n bytes. Each normal is recomputed from the corners in 32-bit
// floats (the stored one is ignored), so the same triangles give the same bytes on every machine.
std::vector<std::uint8_t> encode_binary_stl(std::span<const Triangle> triangles);

// Writes the same bytes, a block at a time, to `path`, which must not exist yet (created 0666
// less the umask; not synced). 0 or the errno of the first failure; a partial file is the
// caller's to remove (the atomic writer's fill step does).
int write_binary_stl(const std::filesystem::path& path, std::span<const Triangle> triangles);
// The same for the triangles of `parts` one after the other, as if they were one list.
int write_binary_stl(const std::filesystem::path& path, std::span<const std::span<const Triangle>> parts);

// The normal `encode_binary_stl` writes: (p1 − p0) × (p2 − p0) over its length, or (0, 0, 0)
// when its squared length is 0.
Vec3 winding_normal(const Triangle& triangle);

// Writes the triangles as a new binary STL at `path` through the atomic writer: a path already
// taken (a dangling link included) is left untouched and refused, and any failure leaves nothing
// behind. Fails with the plain message "Could not write {path}: {system error}".
Status write_stl_file(const std::string& path, std::span<const Triangle> triangles);

}  // namespace quorvex::mesh
