#include "mesh/three_mf.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::mesh {

namespace {

std::string_view local_part(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

std::optional<XmlAttribute> XmlTag::attribute(std::string_view local_name) const {
    std::optional<XmlAttribute> found;
    for_each_attribute([local_name](std::string_view name) { return local_part(name) == local_name; },
                       [&found, local_name](const XmlAttribute& a) {
                           if (local_part(a.name) != local_name) return true;
                           found = a;
                           return false;
                       });
    return found;
}

namespace {

bool ascii_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A Unicode White_Space character begins at byte `i` (ASCII ones answered without decoding).
bool white_space_at(std::string_view text, std::size_t i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) return ascii_blank(text[i]);
    return starts_with_unicode_whitespace(text.substr(i));
}

// White space trimmed from both ends. Names and numbers are nearly always ASCII, so ASCII blanks
// go first without decoding; only an end that is not ASCII is handed to the Unicode trim.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && ascii_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_blank(text.back())) text.remove_suffix(1);
    if (text.empty() ||
        (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80)) {
        return text;
    }
    return trim_unicode_whitespace(text);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
        out.append(text, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    if (at == 0) return;
    out.append(text, at);
    text = std::move(out);
}

}  // namespace

namespace detail {

bool next_xml_attribute(std::string_view text, std::size_t& at, std::string_view& name,
                        std::string_view& raw_value) {
    if (at >= text.size()) return false;
    const std::string_view rest = text.substr(at);
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view after = trim_unicode_whitespace_start(rest.substr(equals + 1));
    if (after.empty() || (after.front() != '"' && after.front() != '\'')) return false;
    const std::size_t close = after.find(after.front(), 1);
    if (close == std::string_view::npos) return false;
    name = trimmed(rest.substr(0, equals));
    raw_value = after.substr(1, close - 1);
    at = static_cast<std::size_t>(after.data() - text.data()) + close + 1;
    return true;
}

std::string_view decode_xml_value(std::string_view raw, std::deque<std::string>& storage) {
    if (raw.find('&') == std::string_view::npos) return raw;
    // Each entity in its own pass, "&amp;" last, so "&amp;lt;" stays "&lt;".
    std::string& text = storage.emplace_back(raw);
    replace_all(text, "&lt;", "<");
    replace_all(text, "&gt;", ">");
    replace_all(text, "&quot;", "\"");
    replace_all(text, "&apos;", "'");
    replace_all(text, "&amp;", "&");
    return text;
}

}  // namespace detail

bool next_xml_tag(std::string_view text, std::size_t& pos, XmlTag& tag) {
    for (;;) {
        const std::size_t open = pos < text.size() ? text.find('<', pos) : std::string_view::npos;
        if (open == std::string_view::npos) {
            pos = text.size();
            return false;
        }
        if (text.compare(open, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", open);
            pos = end == std::string_view::npos ? text.size() : end + 3;
            continue;
        }
        // The first ">" outside a quoted run ends the tag; without one the tag runs to the end.
        std::size_t close = text.size();
        char quote = 0;
        for (std::size_t i = open + 1; i < text.size(); ++i) {
            const char c = text[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                close = i;
                break;
            }
        }
        pos = close == text.size() ? text.size() : close + 1;
        std::string_view content = text.substr(open + 1, close - open - 1);
        while (!content.empty() && content.back() == '/') content.remove_suffix(1);
        if (!content.empty() && (content.front() == '!' || content.front() == '?')) continue;

        tag.decoded.clear();
        tag.closing = !content.empty() && content.front() == '/';
        while (!content.empty() && content.front() == '/') content.remove_prefix(1);
        std::size_t name_end = 0;
        while (name_end < content.size() && !white_space_at(content, name_end)) ++name_end;
        const std::string_view name = content.substr(0, name_end);
        const std::size_t colon = name.rfind(':');
        tag.name = colon == std::string_view::npos ? name : name.substr(colon + 1);
        tag.attribute_text = content.substr(name_end);
        return true;
    }
}

namespace {

using Transform3 = std::array<double, 12>;  // m00 m01 m02 m10 m11 m12 m20 m21 m22 m30 m31 m32
constexpr Transform3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Sizes and offsets are 64-bit: a ZIP64 entry states them in its extra field.
struct ZipEntry {
    std::string name;  // as stored, invalid UTF-8 replaced
    std::uint16_t method = 0;
    bool encrypted = false;  // general-purpose bit 0
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

struct Placed {
    std::string objectid;
    std::optional<std::string> path;
    Transform3 transform = identity;
};

struct ModelObject {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<Placed> components;
};

struct ModelDocument {
    std::unordered_map<std::string, ModelObject> objects;
    std::vector<Placed> items;
    double unit_scale = 1;
};

// An entry's unpacked text: a view into the package for a stored entry, or into `owned`.
struct EntryText {
    std::unique_ptr<char[]> owned;
    std::string_view text;
};

using Failure = tl::unexpected<MeshReadError>;
Failure fail(std::string message) {
    return tl::unexpected(MeshReadError::other(std::move(message)));
}

constexpr std::string_view runs_past = "the ZIP structure runs past the end of the file";
constexpr std::string_view fans_out =
    "the 3MF places more objects than this app reads (its components fan out too far)";
constexpr std::string_view split_archive = "this 3MF is a split ZIP archive, which this app does not read";

std::uint32_t le(std::string_view bytes, std::uint64_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) |
                static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::uint64_t le64(std::string_view bytes, std::uint64_t at) {
    return std::uint64_t{le(bytes, at, 4)} | (std::uint64_t{le(bytes, at + 4, 4)} << 32);
}

// Whether `size` bytes at `at` lie inside `length` (no sum that could wrap round).
bool inside(std::uint64_t at, std::uint64_t size, std::uint64_t length) {
    return at <= length && size <= length - at;
}

constexpr std::uint32_t zip64_saturated = 0xFFFFFFFFU;
// A ZIP's entries past this count could only be stated by a ZIP64 record; no 3MF needs them.
constexpr std::uint64_t max_zip_entries = 65'535;
constexpr std::string_view zip64_end_damaged = "the ZIP64 end of central directory record is damaged";

std::optional<double> unit_scale_of(std::string_view unit) {
    struct Unit {
        std::string_view name;
        double scale;
    };
    static constexpr Unit units[] = {{"micron", 0.001}, {"millimeter", 1}, {"centimeter", 10},
                                     {"inch", 25.4},    {"foot", 304.8},   {"meter", 1000}};
    for (const Unit& u : units) {
        if (u.name == unit) return u.scale;
    }
    return std::nullopt;
}

std::string_view without_leading_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return path;
}

// The first attribute of each local name, found in one pass over the tag (a vertex or triangle
// asks for three).
template <std::size_t N>
std::array<std::optional<XmlAttribute>, N> attributes_of(const XmlTag& tag,
                                                         const std::array<std::string_view, N>& names) {
    std::array<std::optional<XmlAttribute>, N> found;
    std::size_t missing = N;
    auto slot = [&names, &found](std::string_view name) -> std::optional<XmlAttribute>* {
        const std::string_view local = local_part(name);
        for (std::size_t i = 0; i < N; ++i) {
            if (!found[i] && names[i] == local) return &found[i];
        }
        return nullptr;
    };
    tag.for_each_attribute([&slot](std::string_view name) { return slot(name) != nullptr; },
                           [&slot, &missing](const XmlAttribute& a) {
                               if (std::optional<XmlAttribute>* s = slot(a.name)) {
                                   *s = a;
                                   --missing;
                               }
                               return missing > 0;
                           });
    return found;
}

// The attribute `wanted` of `tag` (already looked up as `a`) as a number.
MeshRead<double> attribute_number(const XmlTag& tag, std::string_view wanted,
                                  const std::optional<XmlAttribute>& a) {
    if (a.has_value()) {
        if (const auto value = decimal_real(trimmed(a->value))) return *value;
    }
    return fail(fmt::format("a <{}> has no usable `{}`", tag.name, wanted));
}

// The three numbers of a vertex or a triangle, read in order: the first missing or unusable one
// is the failure.
MeshRead<std::array<double, 3>> three_numbers(const XmlTag& tag,
                                              const std::array<std::string_view, 3>& names) {
    const auto found = attributes_of(tag, names);
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = attribute_number(tag, names[i], found[i]);
        if (!value) return tl::unexpected(value.error());
        out[i] = *value;
    }
    return out;
}

MeshRead<Transform3> read_transform(const XmlTag& tag) {
    const std::optional<XmlAttribute> a = tag.attribute("transform");
    if (!a.has_value()) return identity;
    Transform3 m{};
    std::size_t count = 0;
    std::size_t pos = 0;
    for (auto word = next_unicode_word(a->value, pos); !word.empty();
         word = next_unicode_word(a->value, pos)) {
        const auto value = decimal_real(word);
        if (!value) continue;
        if (count < m.size()) m[count] = *value;
        ++count;
    }
    if (count != m.size()) return fail(fmt::format("a transform `{}` is not 12 numbers", a->value));
    return m;
}

// A vertex index from its number: truncated toward zero, negative and NaN to 0, past the range
// to the largest index.
std::uint64_t vertex_index(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

class ThreeMfArchive {
public:
    explicit ThreeMfArchive(std::string_view bytes) : bytes_(bytes) {}

    MeshRead<Mesh> read() {
        if (auto listed = read_central_directory(); !listed) return tl::unexpected(std::move(listed.error()));
        const std::string start = start_part();
        auto start_key = parse_model_part(start, true);
        if (!start_key) return tl::unexpected(std::move(start_key.error()));
        const ModelDocument& document = cache_.at(*start_key);
        if (document.items.empty()) return fail("the 3MF's build lists nothing to print");
        Mesh out;
        for (const Placed& item : document.items) {
            Transform3 t = item.transform;
            for (std::size_t i = 9; i < 12; ++i) t[i] *= document.unit_scale;
            if (auto placed = place_object(item.path ? *item.path : start, item.objectid, t, 0, out);
                !placed) {
                return tl::unexpected(std::move(placed.error()));
            }
        }
        if (out.empty()) return fail("this 3MF contains no triangles.");
        if (const auto bad = first_non_finite_triangle(out))
            return tl::unexpected(MeshReadError::non_finite(*bad));
        return out;
    }

private:
    MeshRead<void> read_central_directory() {
        const std::uint64_t length = bytes_.size();
        constexpr std::string_view end_signature = "PK\x05\x06";
        std::optional<std::uint64_t> end;
        if (length < 22) {
            if (bytes_.starts_with(end_signature)) end = 0;
        } else {
            const std::uint64_t lowest = length > 65557 ? length - 65557 : 0;
            for (std::uint64_t at = length - 22;; --at) {
                if (bytes_.compare(static_cast<std::size_t>(at), 4, end_signature) == 0) {
                    end = at;
                    break;
                }
                if (at == lowest) break;
            }
        }
        if (!end) return fail("the file is not a ZIP archive, so it is not a 3MF");
        if (*end + 20 > length) return fail(std::string(runs_past));
        std::uint64_t count = le(bytes_, *end + 10, 2);
        std::uint64_t directory = le(bytes_, *end + 16, 4);
        // The pieces of a split archive are numbered from 0, the end record standing in the last
        // one: a disk number other than 0 means the entries lie partly in other files. (0xFFFF is
        // a ZIP64 writer's saturated field; its record states the numbers.)
        for (const int field : {4, 6}) {
            const std::uint32_t disk = le(bytes_, *end + static_cast<std::uint64_t>(field), 2);
            if (disk != 0 && disk != 0xFFFFU) return fail(std::string(split_archive));
        }
        // ZIP64 (lib3mf writes it for every package): a locator just before the end record points
        // at the ZIP64 end record, which holds the figures the end record left saturated.
        if (*end >= 20 && le(bytes_, *end - 20, 4) == 0x07064b50U) {
            const std::uint64_t locator = *end - 20;
            const std::uint64_t record = le64(bytes_, locator + 8);
            if (record > locator || locator - record < 56 || le(bytes_, record, 4) != 0x06064b50U) {
                return fail(std::string(zip64_end_damaged));
            }
            if (count == 0xFFFFU) count = le64(bytes_, record + 32);
            if (directory == zip64_saturated) directory = le64(bytes_, record + 48);
            // The record's own disk and the directory's, and the locator's count of disks.
            if (le(bytes_, record + 16, 4) != 0 || le(bytes_, record + 20, 4) != 0 ||
                le(bytes_, locator + 16, 4) > 1) {
                return fail(std::string(split_archive));
            }
        } else if (directory == zip64_saturated) {
            return fail("the ZIP64 end of central directory record is missing");
        }
        if (count > max_zip_entries) {
            return fail(
                fmt::format("the ZIP lists more than {} entries, past this app's limit", max_zip_entries));
        }
        if (directory > length) return fail(std::string(runs_past));
        // From here every offset is the directory's (inside the file) plus 16-bit fields, in 64
        // bits, so none wraps round.
        std::uint64_t at = directory;
        entries_.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            if (at + 4 > length) return fail(std::string(runs_past));
            if (le(bytes_, at, 4) != 0x02014b50U) return fail("the ZIP central directory is damaged");
            if (at + 34 > length) return fail(std::string(runs_past));
            const std::uint64_t name_length = le(bytes_, at + 28, 2);
            const std::uint64_t extra_length = le(bytes_, at + 30, 2);
            const std::uint64_t comment_length = le(bytes_, at + 32, 2);
            if (at + 46 + name_length > length) return fail("a ZIP entry name is cut off");
            // An entry that starts in another piece of the archive (0xFFFF, saturated, as above).
            if (const std::uint32_t disk = le(bytes_, at + 34, 2); disk != 0 && disk != 0xFFFFU)
                return fail(std::string(split_archive));
            ZipEntry entry;
            entry.encrypted = (le(bytes_, at + 8, 2) & 1U) != 0;
            entry.method = static_cast<std::uint16_t>(le(bytes_, at + 10, 2));
            entry.compressed_size = le(bytes_, at + 20, 4);
            entry.uncompressed_size = le(bytes_, at + 24, 4);
            entry.local_header_offset = le(bytes_, at + 42, 4);
            entry.name = lossy_utf8(
                bytes_.substr(static_cast<std::size_t>(at + 46), static_cast<std::size_t>(name_length)));
            if (entry.compressed_size == zip64_saturated || entry.uncompressed_size == zip64_saturated ||
                entry.local_header_offset == zip64_saturated) {
                if (!inside(at + 46 + name_length, extra_length, length)) return fail(std::string(runs_past));
                if (auto read = read_zip64_extra(at + 46 + name_length, extra_length, entry); !read)
                    return read;
            }
            entries_.push_back(std::move(entry));
            at += 46 + name_length + extra_length + comment_length;
        }
        return {};
    }

    // The ZIP64 extra field (id 1) of an entry's central header: an 8-byte figure for each of the
    // uncompressed size, the compressed size and the local header's offset that the header left
    // saturated, in that order.
    MeshRead<void> read_zip64_extra(std::uint64_t at, std::uint64_t extra_length, ZipEntry& entry) const {
        const std::uint64_t end = at + extra_length;
        while (end - at >= 4) {
            const std::uint32_t id = le(bytes_, at, 2);
            const std::uint64_t size = le(bytes_, at + 2, 2);
            if (size > end - at - 4) break;
            if (id == 1) {
                std::uint64_t field = at + 4;
                const std::uint64_t field_end = field + size;
                for (std::uint64_t* value :
                     {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
                    if (*value != zip64_saturated) continue;
                    if (field_end - field < 8) return fail(zip64_extra_damaged(entry));
                    *value = le64(bytes_, field);
                    field += 8;
                }
                return {};
            }
            at += 4 + size;
        }
        return fail(zip64_extra_damaged(entry));
    }

    static std::string zip64_extra_damaged(const ZipEntry& entry) {
        return fmt::format("the ZIP64 extra field of {} is missing or damaged", entry.name);
    }

    // The model part the package's relationships name, else the usual one. A ".rels" that is
    // missing or cannot be read only means the usual start part.
    std::string start_part() {
        std::string start = "3D/3dmodel.model";
        const auto rels = read_zip_entry("_rels/.rels");
        if (!rels) return start;
        XmlTag tag;
        std::size_t pos = 0;
        while (next_xml_tag(rels->text, pos, tag)) {
            if (tag.name != "Relationship") continue;
            const std::optional<XmlAttribute> type = tag.attribute("Type");
            const std::optional<XmlAttribute> target = tag.attribute("Target");
            if (type.has_value() && target.has_value() && type->value.ends_with("/3dmodel"))
                return std::string(target->value);
        }
        return start;
    }

    MeshRead<EntryText> read_zip_entry(std::string_view requested) {
        const std::string_view name = without_leading_slashes(requested);
        const ZipEntry* entry = nullptr;
        for (const ZipEntry& e : entries_) {
            if (ascii_case_equal(e.name, name)) {
                entry = &e;
                break;
            }
        }
        if (entry == nullptr) return fail(fmt::format("the 3MF has no part {}", name));
        // Charged before anything is unpacked, and kept charged whatever happens next.
        if (entry->uncompressed_size > three_mf_unpack_budget - budget_) {
            return fail(fmt::format("the 3MF unpacks to more than {} bytes in all, past this app's limit",
                                    three_mf_unpack_budget));
        }
        budget_ += entry->uncompressed_size;

        const std::uint64_t length = bytes_.size();
        const std::uint64_t header = entry->local_header_offset;
        if (!inside(header, 4, length)) return fail(std::string(runs_past));
        if (le(bytes_, header, 4) != 0x04034b50U)
            return fail(fmt::format("the ZIP entry {} is damaged", entry->name));
        if (!inside(header, 30, length)) return fail(std::string(runs_past));
        const std::uint64_t data = header + 30 + le(bytes_, header + 26, 2) + le(bytes_, header + 28, 2);
        if (!inside(data, entry->compressed_size, length))
            return fail(fmt::format("{} is cut off", entry->name));
        const std::string_view packed = bytes_.substr(static_cast<std::size_t>(data), entry->compressed_size);

        // Whatever the method, encrypted bytes would only read as damage (or, when they happen to
        // be plain, as content the archive says is not there).
        if (entry->encrypted) {
            return fail(
                fmt::format("{} is an encrypted ZIP entry, which this app does not read", entry->name));
        }
        EntryText content;
        if (entry->method == 0) {
            if (entry->compressed_size != entry->uncompressed_size) {
                return fail(fmt::format("{} holds a different size than the ZIP states", entry->name));
            }
            content.text = packed;
        } else if (entry->method == 8) {
            auto inflated = inflate_entry(*entry, packed);
            if (!inflated) return tl::unexpected(std::move(inflated.error()));
            content = std::move(*inflated);
        } else {
            return fail(fmt::format("{} uses ZIP compression method {}, which this app does not read",
                                    entry->name, entry->method));
        }
        if (!is_valid_utf8(content.text)) return fail(fmt::format("{} is not UTF-8 XML", name));
        return content;
    }

    // Raw deflate, reading at most one byte past the budget. Only the declared size and one byte
    // more are kept: what an entry inflates beyond that goes through a small scratch buffer and is
    // only counted, so an entry that lies about its size costs no more memory than it declared.
    static MeshRead<EntryText> inflate_entry(const ZipEntry& entry, std::string_view packed) {
        constexpr std::uint64_t limit = three_mf_unpack_budget + 1;
        const std::uint64_t keep = entry.uncompressed_size + 1;  // within the budget, charged before
        EntryText content;
        content.owned.reset(new char[keep]);
        std::array<char, 65536> scratch;

        z_stream stream{};
        if (inflateInit2(&stream, -15) != Z_OK) {
            return fail(
                fmt::format("{} could not be unpacked: {}", entry.name, "the decoder could not start"));
        }
        std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&stream, inflateEnd);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = static_cast<uInt>(packed.size());
        std::uint64_t total = 0;
        while (total < limit) {
            std::uint64_t room = 0;
            if (total < keep) {
                stream.next_out = reinterpret_cast<Bytef*>(content.owned.get() + total);
                room = keep - total;
            } else {
                stream.next_out = reinterpret_cast<Bytef*>(scratch.data());
                room = std::min<std::uint64_t>(scratch.size(), limit - total);
            }
            room = std::min<std::uint64_t>(room, std::numeric_limits<uInt>::max());
            stream.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&stream, Z_NO_FLUSH);
            total += room - stream.avail_out;
            if (rc == Z_STREAM_END) break;
            if (rc == Z_OK) continue;
            // With room to write, a buffer error means the input ended before the final block.
            const char* why = rc == Z_BUF_ERROR       ? "unexpected end of file"
                              : stream.msg != nullptr ? stream.msg
                                                      : zError(rc);
            return fail(fmt::format("{} could not be unpacked: {}", entry.name, why));
        }
        if (total != entry.uncompressed_size) {
            return fail(fmt::format("{} unpacked to a different size than the ZIP states", entry.name));
        }
        content.text = std::string_view(content.owned.get(), entry.uncompressed_size);
        return content;
    }

    // Only the start part's build items are placed, so only its items are kept (`build`); each
    // places an object, so they are counted as they are read and refused past the placement cap
    // before they can fill memory.
    MeshRead<std::string> parse_model_part(std::string_view path, bool build = false) {
        std::string key = ascii_lower(without_leading_slashes(path));
        if (cache_.contains(key)) return key;
        const auto entry = read_zip_entry(path);
        if (!entry) return tl::unexpected(entry.error());
        const std::string_view text = entry->text;

        ModelDocument document;
        std::optional<std::pair<std::string, ModelObject>> open;
        XmlTag tag;
        std::size_t pos = 0;
        while (next_xml_tag(text, pos, tag)) {
            const std::string_view name = tag.name;
            if (tag.closing) {
                if (name == "object" && open) {
                    document.objects.insert_or_assign(std::move(open->first), std::move(open->second));
                    open.reset();
                }
                continue;
            }
            if (name == "vertex") {
                if (!open) continue;
                const auto v = three_numbers(tag, {"x", "y", "z"});
                if (!v) return tl::unexpected(v.error());
                if (++vertices_ > max_3mf_vertices)
                    return fail(fmt::format("the 3MF holds more than {} vertices", max_3mf_vertices));
                open->second.vertices.push_back(*v);
            } else if (name == "triangle") {
                if (!open) continue;
                // All three are read before any is checked against the vertices.
                const auto corners = three_numbers(tag, {"v1", "v2", "v3"});
                if (!corners) return tl::unexpected(corners.error());
                std::array<std::uint32_t, 3> t{};
                for (std::size_t i = 0; i < 3; ++i) {
                    const std::uint64_t index = vertex_index((*corners)[i]);
                    if (index >= open->second.vertices.size()) {
                        return fail(fmt::format(
                            "object {} has a triangle that names a vertex it does not have", open->first));
                    }
                    t[i] = static_cast<std::uint32_t>(index);
                }
                // Stored triangles count against the same cap as placed ones: a package holds no
                // more of them, placed or not.
                if (++triangles_ > max_3mf_triangles)
                    return fail(fmt::format("the 3MF holds more than {} triangles", max_3mf_triangles));
                open->second.triangles.push_back(t);
            } else if (name == "component") {
                if (!open) continue;
                if (open->second.components.size() >= max_3mf_components) {
                    return fail("an object lists more components than this app reads");
                }
                auto placed = read_placed(tag, "a component names no object");
                if (!placed) return tl::unexpected(std::move(placed.error()));
                if (++components_ > max_3mf_listed_components)
                    return fail("the 3MF lists more components than this app reads");
                open->second.components.push_back(std::move(*placed));
            } else if (name == "item") {
                auto placed = read_placed(tag, "a build item names no object");
                if (!placed) return tl::unexpected(std::move(placed.error()));
                if (!build) continue;
                if (document.items.size() >= max_3mf_placements) return fail(std::string(fans_out));
                document.items.push_back(std::move(*placed));
            } else if (name == "object") {
                // Counted as it opens, so a dropped or replaced object stays charged.
                if (++objects_ > max_3mf_objects)
                    return fail("the 3MF defines more objects than this app reads");
                // An object still open (self-closing, or never closed) is dropped unstored.
                const std::optional<XmlAttribute> id = tag.attribute("id");
                open.emplace(id.has_value() ? std::string(id->value) : std::string(), ModelObject{});
            } else if (name == "model") {
                const std::optional<XmlAttribute> unit = tag.attribute("unit");
                const std::string_view value =
                    unit.has_value() ? unit->value : std::string_view("millimeter");
                const auto scale = unit_scale_of(value);
                if (!scale) return fail(fmt::format("the model's unit `{}` is not a 3MF unit", value));
                document.unit_scale = *scale;
            }
        }
        cache_.emplace(key, std::move(document));
        return key;
    }

    static MeshRead<Placed> read_placed(const XmlTag& tag, std::string_view no_object) {
        const std::optional<XmlAttribute> id = tag.attribute("objectid");
        if (!id.has_value()) return fail(std::string(no_object));
        Placed placed;
        placed.objectid = id->value;
        if (const std::optional<XmlAttribute> path = tag.attribute("path"))
            placed.path = std::string(path->value);
        auto transform = read_transform(tag);
        if (!transform) return tl::unexpected(std::move(transform.error()));
        placed.transform = *transform;
        return placed;
    }

    MeshRead<void> count_placements(std::uint64_t more) {
        placements_ += more;
        if (placements_ > max_3mf_placements) {
            return fail(std::string(fans_out));
        }
        return {};
    }

    MeshRead<void> place_object(const std::string& part, const std::string& id, const Transform3& m,
                                int depth, Mesh& out) {
        if (depth > max_3mf_depth) return fail("components nest too deeply (or refer to themselves)");
        if (auto counted = count_placements(1); !counted) return counted;
        const auto key = parse_model_part(part);
        if (!key) return tl::unexpected(key.error());
        // Documents are never removed from the cache, and its nodes never move: the reference
        // holds across the nested parses below.
        const ModelDocument& document = cache_.at(*key);
        const auto found = document.objects.find(id);
        if (found == document.objects.end())
            return fail(fmt::format("object {} is used but not defined in {}", id, part));
        const ModelObject& object = found->second;
        const double s = document.unit_scale;
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        const bool mirrors = det < 0;
        auto map = [&m, s](const std::array<double, 3>& p) {
            const double x = s * p[0], y = s * p[1], z = s * p[2];
            return Vec3{static_cast<float>(x * m[0] + y * m[3] + z * m[6] + m[9]),
                        static_cast<float>(x * m[1] + y * m[4] + z * m[7] + m[10]),
                        static_cast<float>(x * m[2] + y * m[5] + z * m[8] + m[11])};
        };
        for (const auto& t : object.triangles) {
            Triangle placed;
            placed.vertices[0] = map(object.vertices[t[0]]);
            placed.vertices[1] = map(object.vertices[t[mirrors ? 2 : 1]]);
            placed.vertices[2] = map(object.vertices[t[mirrors ? 1 : 2]]);
            out.push_back(placed);
            if (out.size() > max_3mf_triangles)
                return fail(fmt::format("the 3MF holds more than {} triangles", max_3mf_triangles));
        }
        if (auto counted = count_placements(object.components.size()); !counted) return counted;
        for (const Placed& c : object.components) {
            const Transform3& mc = c.transform;
            Transform3 composed{};
            for (std::size_t r = 0; r < 3; ++r) {
                for (std::size_t col = 0; col < 3; ++col) {
                    composed[r * 3 + col] =
                        mc[r * 3] * m[col] + mc[r * 3 + 1] * m[3 + col] + mc[r * 3 + 2] * m[6 + col];
                }
            }
            const double tx = s * mc[9], ty = s * mc[10], tz = s * mc[11];
            for (std::size_t col = 0; col < 3; ++col) {
                composed[9 + col] = tx * m[col] + ty * m[3 + col] + tz * m[6 + col] + m[9 + col];
            }
            if (auto placed = place_object(c.path ? *c.path : part, c.objectid, composed, depth + 1, out);
                !placed) {
                return placed;
            }
        }
        return {};
    }

    std::string_view bytes_;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, ModelDocument> cache_;
    std::uint64_t budget_ = 0;
    std::uint64_t placements_ = 0;
    // What the parts have stored so far, all parts together, charged as each is read.
    std::uint64_t objects_ = 0;
    std::uint64_t vertices_ = 0;
    std::uint64_t triangles_ = 0;
    std::uint64_t components_ = 0;
};

}  // namespace

MeshRead<Mesh> read_3mf(std::string_view bytes) {
    return ThreeMfArchive(bytes).read();
}

}  // namespace quorvex::mesh
