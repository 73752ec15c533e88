/*
 * Turns STL bytes into a triangle list and triangle lists back into binary STL. Reading first
 * tests the length: an exact binary match goes to the fixed-offset record reader, and the rest
 * goes to a line-by-line text reader that gathers corners until a facet closes. Writing shares one
 * header encoder and one record encoder between the in-memory form and the file form, so both give
 * the same bytes. The file form reports errno values, which the outermost function turns into a
 * message after going through the atomic writer.
 */
#include "mesh/stl.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/huge_pages.h"
#include "base/numbers.h"
#include "base/utf8.h"

namespace quorvex::mesh {

namespace {

constexpr std::size_t binary_header_bytes = 84;
constexpr std::size_t binary_record_bytes = 50;

// Built byte by byte, so the result is little-endian on any host and `at` needs no alignment. The
// unsigned view keeps bytes of 0x80 and above from being sign-extended. Bytes 01 02 00 00 give 1 +
// 2·256 = 513.
std::uint32_t load_u32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

float load_f32(const char* at) {
    return std::bit_cast<float>(load_u32(at));
}

Vec3 load_vec3(const char* at) {
    return {load_f32(at), load_f32(at + 4), load_f32(at + 8)};
}

// There are no bounds checks here: `bytes` must hold exactly 84 + 50·count bytes, which
// `binary_stl_count` has established before `read_stl` calls this.
MeshRead<Mesh> read_binary_stl(std::string_view bytes, std::uint32_t count) {
    if (count == 0) return tl::unexpected(MeshReadError::no_triangles());
    // Reserved, not sized: each triangle's memory is written once, by its record.
    Mesh mesh;
    reserve_with_huge_pages(mesh, count);
    const char* record = bytes.data() + binary_header_bytes;
    for (std::uint32_t i = 0; i < count; ++i, record += binary_record_bytes) {
        // A record stores the normal first and the corners from offset 12, while `Triangle` takes
        // the corners first. The two bytes at offset 48 are not read.
        const Triangle& t = mesh.emplace_back(Triangle{
            {load_vec3(record + 12), load_vec3(record + 24), load_vec3(record + 36)}, load_vec3(record)});
        // Only the corners are checked; a stored normal that is not finite is kept as it is.
        for (const Vec3& v : t.vertices) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                return tl::unexpected(MeshReadError::non_finite(i));
            }
        }
    }
    return mesh;
}

// The numbers among the words after `pos` (words that do not read as one are skipped): how many
// there were, and the first three.
struct Numbers {
    // Goes on counting past three, so a caller can tell exactly three numbers from four or more.
    std::size_t count = 0;
    float values[3] = {0, 0, 0};
};

// "vertex 1 x 2 3" read from after its first word gives count 3 and values 1, 2, 3, since "x" is
// skipped. With fewer than three numbers the remaining values stay 0.
Numbers numbers_after(std::string_view line, std::size_t pos) {
    Numbers out;
    for (auto word = next_unicode_word(line, pos); !word.empty(); word = next_unicode_word(line, pos)) {
        const auto value = decimal_real32(word);
        if (!value) continue;
        if (out.count < 3) out.values[out.count] = *value;
        ++out.count;
    }
    return out;
}

MeshRead<Mesh> read_ascii_stl(std::string_view bytes) {
    // Text is read in place; only bytes that are not UTF-8 are copied, with the replacement
    // character standing for each bad sequence as the words are split.
    const std::string copy = is_valid_utf8(bytes) ? std::string() : lossy_utf8(bytes);
    // An empty `copy` means the input was valid: text that is not UTF-8 has at least one byte, so
    // its repaired copy is not empty.
    const std::string_view text = copy.empty() ? bytes : std::string_view(copy);
    Mesh mesh;
    Vec3 normal{};
    Vec3 corners[3];
    std::size_t collected = 0;  // corners since the last facet line; only the first three are kept
    std::uint64_t line_number = 0;
    // `start` may equal the size, so text ending in a newline gets one last empty line, which
    // matches no keyword. The break at the bottom ends the loop once a line reaches the end of the
    // text.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        ++line_number;
        std::size_t pos = 0;
        const std::string_view first = next_unicode_word(line, pos);
        if (first == "facet") {
            next_unicode_word(line, pos);  // normally the word "normal", whatever it says
            const Numbers n = numbers_after(line, pos);
            // A normal without exactly three numbers becomes zero instead of failing the read,
            // unlike a vertex.
            normal = n.count == 3 ? Vec3{n.values[0], n.values[1], n.values[2]} : Vec3{};
            // Corners left over from a facet that was never closed are dropped here, so they
            // cannot mix with the next one's.
            collected = 0;
        } else if (first == "vertex") {
            const Numbers n = numbers_after(line, pos);
            if (n.count != 3) {
                return tl::unexpected(MeshReadError::at_line(
                    line_number, fmt::format("expected 3 coordinates, found {}", n.count)));
            }
            for (const float v : n.values) {
                // The triangle is appended only at its "endfacet", so the current mesh size is the
                // zero-based index of the facet being read.
                if (!std::isfinite(v)) return tl::unexpected(MeshReadError::non_finite(mesh.size()));
            }
            // Surplus corners are counted but not stored: five vertex lines stay within the array,
            // and "endfacet" then reports "found 5".
            if (collected < 3) corners[collected] = {n.values[0], n.values[1], n.values[2]};
            ++collected;
        } else if (first == "endfacet") {
            if (collected != 3) {
                return tl::unexpected(MeshReadError::at_line(
                    line_number, fmt::format("a facet needs 3 vertices, found {}", collected)));
            }
            mesh.push_back(Triangle{{corners[0], corners[1], corners[2]}, normal});
            collected = 0;
        }
        if (end == text.size()) break;
    }
    if (mesh.empty()) return tl::unexpected(MeshReadError::no_triangles());
    return mesh;
}

void store_u32(std::uint8_t* at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

void store_vec3(std::uint8_t* at, const Vec3& v) {
    store_u32(at, std::bit_cast<std::uint32_t>(v.x));
    store_u32(at + 4, std::bit_cast<std::uint32_t>(v.y));
    store_u32(at + 8, std::bit_cast<std::uint32_t>(v.z));
}

}  // namespace

// The length alone decides; the header text is not looked at, so a binary file whose header begins
// with "solid" is still read as binary. A count of 2 needs 84 + 100 = 184 bytes.
std::optional<std::uint32_t> binary_stl_count(std::string_view bytes) {
    if (bytes.size() < binary_header_bytes) return std::nullopt;
    const std::uint32_t count = load_u32(bytes.data() + 80);
    const std::uint64_t needed = binary_header_bytes + std::uint64_t{binary_record_bytes} * count;
    if (needed != bytes.size()) return std::nullopt;
    return count;
}

MeshRead<Mesh> read_stl(std::string_view bytes) {
    if (const auto count = binary_stl_count(bytes)) return read_binary_stl(bytes, *count);
    return read_ascii_stl(bytes);
}

// Corners (0,0,0), (2,0,0), (0,2,0) give the cross product (0,0,4), squared length 16, length 4
// and normal (0,0,1). Swapping two corners flips the sign.
Vec3 winding_normal(const Triangle& triangle) {
    const Vec3& p0 = triangle.vertices[0];
    const Vec3& p1 = triangle.vertices[1];
    const Vec3& p2 = triangle.vertices[2];
    const float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
    const float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
    const Vec3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    // Added left to right in 32 bits (the build never contracts this into fused multiply-adds).
    const float squared = n.x * n.x + n.y * n.y + n.z * n.z;
    // Written as a negated comparison so that NaN also gives the zero normal.
    if (!(squared > 0)) return {};
    const float length = std::sqrt(squared);
    return {n.x / length, n.y / length, n.z / length};
}

namespace {

// The header and count of a binary STL of `count` triangles.
void encode_header(std::uint8_t* out, std::size_t count) {
    // The whole header is cleared first, because the text fills only its start. The text must fit
    // in the 80 bytes before the count.
    std::memset(out, 0, binary_header_bytes);
    std::memcpy(out, stl_header_text.data(), stl_header_text.size());
    store_u32(out + 80, static_cast<std::uint32_t>(count));
}

// 50 bytes per triangle: the winding normal, the corners, two zero attribute bytes.
void encode_records(std::span<const Triangle> triangles, std::uint8_t* record) {
    for (const Triangle& t : triangles) {
        store_vec3(record, winding_normal(t));
        store_vec3(record + 12, t.vertices[0]);
        store_vec3(record + 24, t.vertices[1]);
        store_vec3(record + 36, t.vertices[2]);
        record[48] = record[49] = 0;
        record += binary_record_bytes;
    }
}

// A write may take only part of the data, so the loop moves on by what was accepted. A call
// interrupted by a signal is retried; another error ends the loop and its errno is returned.
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::vector<std::uint8_t> encode_binary_stl(std::span<const Triangle> triangles) {
    std::vector<std::uint8_t> out(binary_header_bytes + binary_record_bytes * triangles.size());
    encode_header(out.data(), triangles.size());
    encode_records(triangles, out.data() + binary_header_bytes);
    return out;
}

int write_binary_stl(const std::filesystem::path& path, std::span<const Triangle> triangles) {
    const std::span<const Triangle> one[] = {triangles};
    return write_binary_stl(path, std::span<const std::span<const Triangle>>(one));
}

int write_binary_stl(const std::filesystem::path& path, std::span<const std::span<const Triangle>> parts) {
    // O_EXCL makes an existing path fail with EEXIST, so nothing is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    std::size_t count = 0;
    // The count stands in the header, ahead of the records, so all parts are summed before the
    // first write.
    for (const auto& part : parts) count += part.size();
    // Encoded a block at a time: the file's bytes are never held whole beside the triangles.
    constexpr std::size_t block = 20'000;
    std::vector<std::uint8_t> buffer(binary_header_bytes + binary_record_bytes * block);
    encode_header(buffer.data(), count);
    int err = write_all(fd, buffer.data(), binary_header_bytes);
    for (const auto& triangles : parts) {
        // Once `err` is set, this condition also skips the parts that remain, so the first failure
        // is the one returned.
        for (std::size_t start = 0; err == 0 && start < triangles.size(); start += block) {
            // Blocks start afresh in each part: 45,000 triangles are written as 20,000, 20,000 and
            // 5,000.
            const auto part = triangles.subspan(start, std::min(block, triangles.size() - start));
            // Records overwrite the buffer from its start, header included, which is fine only
            // because the header has already been written.
            encode_records(part, buffer.data());
            err = write_all(fd, buffer.data(), binary_record_bytes * part.size());
        }
    }
    // Closing can report a delayed write error, so it counts as a failure unless an earlier one is
    // already held. EINTR is not treated as one.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    return err;
}

Status write_stl_file(const std::string& path, std::span<const Triangle> triangles) {
    const WriteOutcome written = write_file_atomic_with(
        path, OnExisting::Refuse,
        [triangles](const std::filesystem::path& temporary) {
            // The file is created exclusively, so nothing may exist at the temporary path when
            // this runs.
            return write_binary_stl(temporary, triangles);
        },
        "stl");
    if (!written) {
        return tl::unexpected(
            AppError::message(fmt::format("Could not write {}: {}", path, written.error().text())));
    }
    return {};
}

}  // namespace quorvex::mesh
