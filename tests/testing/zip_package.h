#pragma once
// ZIP packages written by libzip, and the parts of a 3MF model package, for the tests and
// benchmarks of the 3MF reader, and ZIP records written by hand for the damaged ones. A suite
// that includes this links PkgConfig::LIBZIP and ZLIB::ZLIB.
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mesh/mesh.h"

namespace quorvex::testing {

struct ZipPart {
    std::string name;
    std::string content;
    bool deflate = true;
    std::string comment;  // the entry's comment in the central directory
    std::string extra;    // an extra field (id 0x5151) in both headers
};

// The bytes of a ZIP package holding `parts` in order, as libzip writes it.
inline std::string zip_package(const std::vector<ZipPart>& parts, const std::string& archive_comment = "") {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/quorvex-zip-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const ZipPart& part : parts) {
        zip_source_t* source = zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add failed");
        const auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, at, part.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (!part.comment.empty()) {
            zip_file_set_comment(archive, at, part.comment.data(),
                                 static_cast<zip_uint16_t>(part.comment.size()), 0);
        }
        if (!part.extra.empty()) {
            zip_file_extra_field_set(archive, at, 0x5151, ZIP_EXTRA_FIELD_NEW,
                                     reinterpret_cast<const zip_uint8_t*>(part.extra.data()),
                                     static_cast<zip_uint16_t>(part.extra.size()),
                                     ZIP_FL_CENTRAL | ZIP_FL_LOCAL);
        }
    }
    if (!archive_comment.empty()) {
        zip_set_archive_comment(archive, archive_comment.data(),
                                static_cast<zip_uint16_t>(archive_comment.size()));
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove(path);
    return bytes.str();
}

// Raw deflate of `text`, as ZIP stores it.
inline std::string deflated(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline void put(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Entries written by hand: local headers from 0, the central directory at `directory` (entry i's
// header at `headers[i]`), the end record at `end`, so a case can damage any field. With
// `descriptor`, a local header's sizes are zero and a data descriptor follows the data, as
// streaming writers do.
struct RawEntry {
    std::string name;
    std::string packed;
    std::uint16_t method = 0;
    std::uint32_t size = 0;
    bool descriptor = false;
};
struct RawZip {
    std::string bytes;
    std::vector<std::size_t> headers;
    std::size_t directory = 0;
    std::size_t end = 0;
};
inline RawZip raw_zip(const std::vector<RawEntry>& entries) {
    RawZip z;
    std::string& b = z.bytes;
    std::vector<std::size_t> locals;
    for (const RawEntry& e : entries) {
        locals.push_back(b.size());
        std::string l(30, '\0');
        put(l, 0, 0x04034b50, 4);
        put(l, 6, e.descriptor ? 8 : 0, 2);
        put(l, 8, e.method, 2);
        put(l, 18, e.descriptor ? 0 : static_cast<std::uint32_t>(e.packed.size()), 4);
        put(l, 22, e.descriptor ? 0 : e.size, 4);
        put(l, 26, static_cast<std::uint32_t>(e.name.size()), 2);
        // Appended piece by piece: an entry of hundreds of megabytes is copied once.
        b += l;
        b += e.name;
        b += e.packed;
        if (e.descriptor) {
            std::string d(16, '\0');
            put(d, 0, 0x08074b50, 4);
            put(d, 8, static_cast<std::uint32_t>(e.packed.size()), 4);
            put(d, 12, e.size, 4);
            b += d;
        }
    }
    z.directory = b.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        z.headers.push_back(b.size());
        std::string c(46, '\0');
        put(c, 0, 0x02014b50, 4);
        put(c, 10, e.method, 2);
        put(c, 20, static_cast<std::uint32_t>(e.packed.size()), 4);
        put(c, 24, e.size, 4);
        put(c, 28, static_cast<std::uint32_t>(e.name.size()), 2);
        put(c, 42, static_cast<std::uint32_t>(locals[i]), 4);
        b += c + e.name;
    }
    z.end = b.size();
    std::string end(22, '\0');
    put(end, 0, 0x06054b50, 4);
    put(end, 8, static_cast<std::uint32_t>(entries.size()), 2);
    put(end, 10, static_cast<std::uint32_t>(entries.size()), 2);
    put(end, 12, static_cast<std::uint32_t>(z.end - z.directory), 4);
    put(end, 16, static_cast<std::uint32_t>(z.directory), 4);
    b += end;
    return z;
}
inline RawZip raw_zip(const std::string& name, const std::string& packed, std::uint16_t method,
                      std::uint32_t size, bool descriptor = false) {
    return raw_zip({RawEntry{name, packed, method, size, descriptor}});
}

inline void put64(std::string& bytes, std::size_t at, std::uint64_t value) {
    put(bytes, at, static_cast<std::uint32_t>(value), 4);
    put(bytes, at + 4, static_cast<std::uint32_t>(value >> 32), 4);
}

// The same entries as a ZIP64 package, as lib3mf writes one: each local header with a ZIP64 extra
// field of its sizes, each central header's sizes and offset saturated and stated in its ZIP64
// extra field (at `extras[i]`), a ZIP64 end record (at `record`) and its locator (at `locator`),
// then an end record whose count, size and offset are saturated.
struct RawZip64 : RawZip {
    std::vector<std::size_t> extras;
    std::size_t record = 0;
    std::size_t locator = 0;
};
inline RawZip64 raw_zip64(const std::vector<RawEntry>& entries) {
    RawZip64 z;
    std::string& b = z.bytes;
    std::vector<std::size_t> locals;
    for (const RawEntry& e : entries) {
        locals.push_back(b.size());
        std::string l(30 + e.name.size() + 20, '\0');
        put(l, 0, 0x04034b50, 4);
        put(l, 8, e.method, 2);
        put(l, 18, 0xFFFFFFFF, 4);
        put(l, 22, 0xFFFFFFFF, 4);
        put(l, 26, static_cast<std::uint32_t>(e.name.size()), 2);
        put(l, 28, 20, 2);
        l.replace(30, e.name.size(), e.name);
        put(l, 30 + e.name.size(), 1, 2);
        put(l, 32 + e.name.size(), 16, 2);
        put64(l, 34 + e.name.size(), e.size);
        put64(l, 42 + e.name.size(), e.packed.size());
        b += l + e.packed;
    }
    z.directory = b.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        z.headers.push_back(b.size());
        std::string c(46, '\0');
        put(c, 0, 0x02014b50, 4);
        put(c, 10, e.method, 2);
        put(c, 20, 0xFFFFFFFF, 4);
        put(c, 24, 0xFFFFFFFF, 4);
        put(c, 28, static_cast<std::uint32_t>(e.name.size()), 2);
        put(c, 30, 28, 2);
        put(c, 42, 0xFFFFFFFF, 4);
        std::string extra(28, '\0');
        put(extra, 0, 1, 2);
        put(extra, 2, 24, 2);
        put64(extra, 4, e.size);
        put64(extra, 12, e.packed.size());
        put64(extra, 20, locals[i]);
        z.extras.push_back(b.size() + 46 + e.name.size());
        b += c + e.name + extra;
    }
    z.record = b.size();
    std::string record(56, '\0');
    put(record, 0, 0x06064b50, 4);
    put64(record, 4, 44);
    put(record, 12, 45, 2);
    put(record, 14, 45, 2);
    put64(record, 24, entries.size());
    put64(record, 32, entries.size());
    put64(record, 40, z.record - z.directory);
    put64(record, 48, z.directory);
    z.locator = z.record + record.size();
    std::string locator(20, '\0');
    put(locator, 0, 0x07064b50, 4);
    put64(locator, 8, z.record);
    put(locator, 16, 1, 4);
    z.end = z.locator + locator.size();
    std::string end(22, '\0');
    put(end, 0, 0x06054b50, 4);
    put(end, 8, 0xFFFF, 2);
    put(end, 10, 0xFFFF, 2);
    put(end, 12, 0xFFFFFFFF, 4);
    put(end, 16, 0xFFFFFFFF, 4);
    b += record + locator + end;
    return z;
}

// An object holding `mesh` with a vertex per corner, its triangles in order.
inline std::string mesh_object(const std::string& id, const mesh::Mesh& mesh) {
    std::string vertices, triangles;
    std::size_t n = 0;
    for (const mesh::Triangle& t : mesh) {
        for (const mesh::Vec3& v : t.vertices)
            vertices += fmt::format("<vertex x=\"{}\" y=\"{}\" z=\"{}\"/>", v.x, v.y, v.z);
        triangles += fmt::format("<triangle v1=\"{}\" v2=\"{}\" v3=\"{}\"/>", n, n + 1, n + 2);
        n += 3;
    }
    return "<object id=\"" + id + "\" type=\"model\"><mesh><vertices>" + vertices + "</vertices><triangles>" +
           triangles + "</triangles></mesh></object>";
}

// The package relationships naming `target` as the 3D model.
inline std::string model_relationships(const std::string& target = "/3D/3dmodel.model") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Target=\"" +
           target +
           "\" Id=\"rel0\" "
           "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
}

// A model part: `resources` and `build` are the elements' inner XML.
inline std::string model_part(const std::string& resources, const std::string& build,
                              const std::string& unit = "millimeter") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"" + unit +
           "\" xml:lang=\"en-US\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>" +
           resources + "</resources><build>" + build + "</build></model>";
}

// An object of the triangle (0,0,0), (1,0,0), (0,1,0), scaled by `size`.
inline std::string triangle_object(const std::string& id, const std::string& size = "1") {
    return "<object id=\"" + id +
           "\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"" + size +
           "\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"" + size +
           "\" z=\"0\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" "
           "v3=\"2\"/></triangles></mesh></object>";
}

// A whole package: relationships, content types and one model part.
inline std::string model_package(const std::string& model, bool deflate = true) {
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
        "Extension=\"model\" "
        "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>";
    return zip_package({{"[Content_Types].xml", types, deflate},
                        {"_rels/.rels", model_relationships(), deflate},
                        {"3D/3dmodel.model", model, deflate}});
}

}  // namespace quorvex::testing
