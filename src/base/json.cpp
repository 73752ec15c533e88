#include "base/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex::json {

// ---- output buffer ---------------------------------------------------------------------------
//
// Text is written into a std::string used as a raw buffer: its size is the room, the logical
// length is kept apart, and each piece of output asks once for the room it may need and then
// writes through a pointer. That keeps bounds checks and growth out of the per-byte work.

namespace {

// Longest text of one number: "-" + "0." + 5 zeros + 17 digits, or 17 digits + "e-324".
constexpr std::size_t number_room = 32;

[[gnu::noinline]] void grow(std::string& buf, std::size_t len, std::size_t need) {
    buf.resize(std::max(buf.size() * 2, len + need + 256));
}

// A pointer to `need` writable bytes after the first `len` bytes of `buf`.
inline char* room(std::string& buf, std::size_t len, std::size_t need) {
    if (buf.size() - len < need) [[unlikely]]
        grow(buf, len, need);
    return buf.data() + len;
}

// Two decimal digits per step.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051"
    "525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

char* put_uint(char* p, std::uint64_t v) {
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    char tmp[20];
    char* t = tmp + sizeof tmp;
    while (v >= 100) {
        const auto pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        t -= 2;
        std::memcpy(t, digit_pairs + pair, 2);
    }
    if (v >= 10) {
        t -= 2;
        std::memcpy(t, digit_pairs + v * 2, 2);
    } else {
        *--t = static_cast<char>('0' + v);
    }
    const auto n = static_cast<std::size_t>(tmp + sizeof tmp - t);
    std::memcpy(p, t, n);
    return p + n;
}

char* put_int(char* p, std::int64_t v) {
    if (v >= 0) return put_uint(p, static_cast<std::uint64_t>(v));
    *p++ = '-';
    // Negate in unsigned arithmetic so that the lowest value has a magnitude too.
    return put_uint(p, 0 - static_cast<std::uint64_t>(v));
}

char* put_literal(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

char* put_double(char* p, double value) {
    if (!std::isfinite(value)) return put_literal(p, "null");
    if (value == 0.0) return put_literal(p, std::signbit(value) ? "-0.0" : "0.0");
    // A whole number below 2^53 is its own shortest form, with at most 16 digits (E <= 15):
    // its digits and ".0".
    constexpr double exact_limit = 9007199254740992.0;
    if (value > -exact_limit && value < exact_limit) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value) return put_literal(put_int(p, whole), ".0");
    }
    // Shortest round-trip digits (ties resolved towards the exact value) from to_chars in
    // scientific form, "d.ddde+XX", then laid out the way the program writes reals.
    char sci[number_room];
    const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* s = sci;
    if (*s == '-') {
        *p++ = '-';
        ++s;
    }
    char digits[20];
    int n = 0;
    digits[n++] = *s++;
    if (*s == '.') {
        for (++s; *s != 'e'; ++s) digits[n++] = *s;
    }
    ++s;  // 'e'
    const bool negative_exponent = *s == '-';
    int exponent = 0;
    for (++s; s < end; ++s) exponent = exponent * 10 + (*s - '0');
    if (negative_exponent) exponent = -exponent;
    while (n > 1 && digits[n - 1] == '0') --n;

    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            *p++ = '0';
            *p++ = '.';
            for (int i = -exponent - 1; i > 0; --i) *p++ = '0';
            std::memcpy(p, digits, static_cast<std::size_t>(n));
            return p + n;
        }
        if (exponent + 1 < n) {
            std::memcpy(p, digits, static_cast<std::size_t>(exponent) + 1);
            p += exponent + 1;
            *p++ = '.';
            std::memcpy(p, digits + exponent + 1, static_cast<std::size_t>(n - exponent - 1));
            return p + (n - exponent - 1);
        }
        std::memcpy(p, digits, static_cast<std::size_t>(n));
        p += n;
        for (int i = exponent + 1 - n; i > 0; --i) *p++ = '0';
        return put_literal(p, ".0");
    }
    *p++ = digits[0];
    if (n > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
        p += n - 1;
    }
    *p++ = 'e';
    *p++ = negative_exponent ? '-' : '+';
    return put_uint(p, static_cast<std::uint64_t>(negative_exponent ? -exponent : exponent));
}

// Bytes a string must not hold unescaped: control characters, '"' and '\'.
constexpr std::array<bool, 256> escaped_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// Whether any of the eight bytes in `w` must be escaped (a byte below 0x20, '"' or '\').
bool word_needs_escape(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return (((w - ones * 0x20) & ~w & highs) | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) !=
           0;
}

// Writes `text` quoted and escaped after the first `len` bytes of `buf`; returns the new length.
std::size_t put_string(std::string& buf, std::size_t len, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Room for the plain text and both quotes; each escape asks for its extra bytes.
    char* p = room(buf, len, text.size() + 2);
    *p++ = '"';
    const char* in = text.data();
    const char* const stop = in + text.size();
    for (;;) {
        const char* run = in;
        while (stop - in >= 8) {
            std::uint64_t w;
            std::memcpy(&w, in, 8);
            if (word_needs_escape(w)) break;
            in += 8;
        }
        while (in < stop && !escaped_bytes[static_cast<unsigned char>(*in)]) ++in;
        // An empty text may have no storage at all (a parsed "" has a null data pointer), and
        // memcpy takes no null pointer even for nothing.
        if (in != run) std::memcpy(p, run, static_cast<std::size_t>(in - run));
        p += in - run;
        if (in == stop) break;
        // The escape takes up to six bytes for its one byte of input; keep room for the rest.
        p = room(buf, static_cast<std::size_t>(p - buf.data()), static_cast<std::size_t>(stop - in) + 6);
        const auto c = static_cast<unsigned char>(*in++);
        *p++ = '\\';
        switch (c) {
            case '"':
                *p++ = '"';
                break;
            case '\\':
                *p++ = '\\';
                break;
            case '\b':
                *p++ = 'b';
                break;
            case '\f':
                *p++ = 'f';
                break;
            case '\n':
                *p++ = 'n';
                break;
            case '\r':
                *p++ = 'r';
                break;
            case '\t':
                *p++ = 't';
                break;
            default:
                p = put_literal(p, "u00");
                *p++ = hex[c >> 4];
                *p++ = hex[c & 15];
        }
    }
    *p++ = '"';
    return static_cast<std::size_t>(p - buf.data());
}

// Runs `put` (pointer in, pointer out) on at most `need` bytes of room at the end of `out`.
template <typename Put>
void append_with(std::string& out, std::size_t need, Put put) {
    const std::size_t len = out.size();
    char* p = room(out, len, need);
    out.resize(static_cast<std::size_t>(put(p) - out.data()));
}

}  // namespace

// ---- numbers and strings ---------------------------------------------------------------------

void append_number(std::string& out, double value) {
    append_with(out, number_room, [&](char* p) { return put_double(p, value); });
}

void append_number(std::string& out, std::int64_t value) {
    append_with(out, number_room, [&](char* p) { return put_int(p, value); });
}

void append_number(std::string& out, std::uint64_t value) {
    append_with(out, number_room, [&](char* p) { return put_uint(p, value); });
}

void append_string(std::string& out, std::string_view text) {
    const std::size_t len = out.size();
    out.resize(put_string(out, len, text));
}

// ---- writer ----------------------------------------------------------------------------------

char* Writer::reserve(std::size_t need) {
    return room(out_, len_, need);
}

void Writer::newline(std::size_t depth) {
    char* p = reserve(1 + depth * 2);
    *p++ = '\n';
    std::memset(p, ' ', depth * 2);
    len_ += 1 + depth * 2;
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    auto& level = levels_.back();
    if (level.any) put(',');
    level.any = true;
    if (pretty_) newline(levels_.size());
}

void Writer::begin_object() {
    before_value();
    put('{');
    levels_.push_back({});
}

void Writer::end_object() {
    const bool any = levels_.back().any;
    levels_.pop_back();
    if (pretty_ && any) newline(levels_.size());
    put('}');
}

void Writer::begin_array() {
    before_value();
    put('[');
    levels_.push_back({});
}

void Writer::end_array() {
    const bool any = levels_.back().any;
    levels_.pop_back();
    if (pretty_ && any) newline(levels_.size());
    put(']');
}

void Writer::key(std::string_view name) {
    before_value();
    len_ = put_string(out_, len_, name);
    put(':');
    if (pretty_) put(' ');
    after_key_ = true;
}

void Writer::null() {
    before_value();
    put_text("null");
}

void Writer::boolean(bool v) {
    before_value();
    put_text(v ? "true" : "false");
}

void Writer::number(double v) {
    before_value();
    char* p = reserve(number_room);
    len_ = static_cast<std::size_t>(put_double(p, v) - out_.data());
}

void Writer::number(std::int64_t v) {
    before_value();
    char* p = reserve(number_room);
    len_ = static_cast<std::size_t>(put_int(p, v) - out_.data());
}

void Writer::number(std::uint64_t v) {
    before_value();
    char* p = reserve(number_room);
    len_ = static_cast<std::size_t>(put_uint(p, v) - out_.data());
}

void Writer::string(std::string_view v) {
    before_value();
    len_ = put_string(out_, len_, v);
}

void Writer::raw(std::string_view json_text) {
    before_value();
    put_text(json_text);
}

void Writer::put(char c) {
    *reserve(1) = c;
    ++len_;
}

void Writer::put_text(std::string_view text) {
    if (text.empty()) return;  // its data may be null, which memcpy may not be given
    std::memcpy(reserve(text.size()), text.data(), text.size());
    len_ += text.size();
}

std::string Writer::take() {
    out_.resize(len_);
    len_ = 0;
    return std::move(out_);
}

// A free-form value is written by plain recursion: its shape is known, so no level stack and
// no comma state are needed. `depth` counts the containers around `v` (for indentation).
template <bool Pretty>
void Writer::write_tree(const Value& v, std::size_t depth) {
    switch (v.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            put_text("null");
            break;
        case Value::value_t::boolean:
            put_text(*v.get_ptr<const Value::boolean_t*>() ? "true" : "false");
            break;
        case Value::value_t::number_integer: {
            char* p = reserve(number_room);
            len_ = static_cast<std::size_t>(put_int(p, *v.get_ptr<const Value::number_integer_t*>()) -
                                            out_.data());
            break;
        }
        case Value::value_t::number_unsigned: {
            char* p = reserve(number_room);
            len_ = static_cast<std::size_t>(put_uint(p, *v.get_ptr<const Value::number_unsigned_t*>()) -
                                            out_.data());
            break;
        }
        case Value::value_t::number_float: {
            char* p = reserve(number_room);
            len_ = static_cast<std::size_t>(put_double(p, *v.get_ptr<const Value::number_float_t*>()) -
                                            out_.data());
            break;
        }
        case Value::value_t::string:
            len_ = put_string(out_, len_, *v.get_ptr<const Value::string_t*>());
            break;
        case Value::value_t::binary: {
            const auto& bytes = *v.get_ptr<const Value::binary_t*>();
            put('[');
            bool first = true;
            for (auto b : bytes) {
                if (!first) put(',');
                first = false;
                if constexpr (Pretty) newline(depth + 1);
                char* p = reserve(number_room);
                len_ = static_cast<std::size_t>(put_uint(p, b) - out_.data());
            }
            if (Pretty && !first) newline(depth);
            put(']');
            break;
        }
        case Value::value_t::array: {
            const auto& items = *v.get_ptr<const Value::array_t*>();
            put('[');
            bool first = true;
            for (const auto& item : items) {
                if (!first) put(',');
                first = false;
                if constexpr (Pretty) newline(depth + 1);
                write_tree<Pretty>(item, depth + 1);
            }
            if (Pretty && !first) newline(depth);
            put(']');
            break;
        }
        case Value::value_t::object: {
            const auto& members = *v.get_ptr<const Value::object_t*>();
            put('{');
            bool first = true;
            for (const auto& [name, member] : members) {
                if (!first) put(',');
                first = false;
                if constexpr (Pretty) newline(depth + 1);
                len_ = put_string(out_, len_, name);
                if constexpr (Pretty) {
                    put_text(": ");
                } else {
                    put(':');
                }
                write_tree<Pretty>(member, depth + 1);
            }
            if (Pretty && !first) newline(depth);
            put('}');
            break;
        }
    }
}

void Writer::value(const Value& v) {
    before_value();
    if (pretty_) {
        write_tree<true>(v, levels_.size());
    } else {
        write_tree<false>(v, levels_.size());
    }
}

std::string write(const Value& value) {
    Writer w(false);
    w.value(value);
    return w.take();
}

std::string write_pretty(const Value& value) {
    Writer w(true);
    w.value(value);
    return w.take();
}

// ---- reader ----------------------------------------------------------------------------------

std::string with_position(std::string message, Position at) {
    return fmt::format("{} at line {} column {}", message, at.line, at.column);
}

// ---- the document store ----------------------------------------------------------------------
//
// Every node, key and text of a document is bump-allocated in one arena of growing blocks, the
// first inside the store itself, so a small call's whole payload costs one allocation. Arrays
// and objects are laid out once their last element is read: children wait on a scratch stack of
// the parser and are copied into the arena side by side when their container closes.

struct Document::Store {
    static constexpr std::size_t inline_size = 768;  // with the rest, within malloc's per-thread cache
    static constexpr std::size_t max_block = std::size_t{1} << 20;
    // Byte arrays this long keep their own buffer instead of being copied into the arena.
    static constexpr std::size_t adopt_bytes = 4096;

    alignas(16) std::byte first_block[inline_size];
    std::byte* next = first_block;
    std::size_t left = inline_size;
    std::size_t block_size = inline_size;
    std::vector<std::unique_ptr<std::byte[]>> blocks;
    std::vector<std::vector<std::uint8_t>> byte_runs;
    std::vector<std::size_t> line_feeds;  // offsets of the text's line feeds, ascending

    void* allocate(std::size_t n) {
        n = (n + 7) & ~std::size_t{7};
        if (n > left) [[unlikely]]
            return allocate_slow(n);
        void* p = next;
        next += n;
        left -= n;
        return p;
    }

    [[gnu::noinline]] void* allocate_slow(std::size_t n) {
        block_size = std::min(block_size * 2, max_block);
        if (n > block_size / 2) {  // a large piece gets a block of its own; the current one stays
            blocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[n]));
            return blocks.back().get();
        }
        blocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[block_size]));
        next = blocks.back().get() + n;
        left = block_size - n;
        return blocks.back().get();
    }
};

// Builds nodes into a document's store.
class Builder {
public:
    // The store is made on the first thing it must hold: "{}" and scalars need none. Its first
    // block is left uninitialised.
    Document::Store& store() {
        if (!store_) [[unlikely]]
            store_ = std::make_shared_for_overwrite<Document::Store>();
        return *store_;
    }

    // As `keep`, for text with 16 readable bytes from its start: a short text is moved as one
    // 16-byte block into the arena's free room, where the bytes past it are overwritten later.
    std::string_view keep_readable16(std::string_view text) {
        if (text.empty()) return {};
        Document::Store& s = store();
        if (text.size() <= 16 && s.left >= 16) {
            const std::size_t n = (text.size() + 7) & ~std::size_t{7};
            auto* p = reinterpret_cast<char*>(s.next);
            std::memcpy(p, text.data(), 16);
            s.next += n;
            s.left -= n;
            return {p, text.size()};
        }
        return keep(text);
    }

    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        auto* p = static_cast<char*>(store().allocate(text.size()));
        std::memcpy(p, text.data(), text.size());
        return {p, text.size()};
    }

    static void set_string(Node& node, std::string_view kept) {
        node.kind = Node::Kind::String;
        node.data_ = kept.data();
        node.size_ = kept.size();
    }

    template <typename T>
    std::span<const T> keep(std::span<const T> items) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (items.empty()) return {};
        auto* p = static_cast<T*>(store().allocate(items.size_bytes()));
        std::memcpy(static_cast<void*>(p), items.data(), items.size_bytes());
        return {p, items.size()};
    }

    // The elements of `stack` from `first` on, copied into the arena.
    template <typename Stack>
    auto keep_from(const Stack& stack, std::size_t first) {
        using T = std::remove_cvref_t<decltype(std::declval<Stack&>().emplace_back())>;
        static_assert(std::is_trivially_copyable_v<T>);
        const std::size_t n = stack.size() - first;
        if (n == 0) return std::span<const T>{};
        auto* p = static_cast<T*>(store().allocate(n * sizeof(T)));
        stack.copy_from(first, p);
        return std::span<const T>(p, n);
    }

    static void set_items(Node& node, std::span<const Node> kept) {
        node.kind = Node::Kind::Array;
        node.data_ = kept.data();
        node.size_ = kept.size();
    }
    static void set_members(Node& node, std::span<const Member> kept) {
        node.kind = Node::Kind::Object;
        node.data_ = kept.data();
        node.size_ = kept.size();
    }
    // Takes the bytes: a short run is copied into the arena, a long one keeps its buffer.
    void set_bytes(Node& node, std::vector<std::uint8_t>&& bytes) {
        node.kind = Node::Kind::Bytes;
        node.size_ = bytes.size();
        if (bytes.size() < Document::Store::adopt_bytes) {
            node.data_ = keep(std::span<const std::uint8_t>(bytes)).data();
            bytes.clear();
        } else {
            auto& runs = store().byte_runs;
            runs.push_back(std::move(bytes));
            node.data_ = runs.back().data();
            bytes = {};
        }
    }

    Document finish(const Node& root) {
        Document doc;
        static_cast<Node&>(doc) = root;
        doc.store_ = std::move(store_);
        return doc;
    }

private:
    std::shared_ptr<Document::Store> store_;
};

namespace {

constexpr int max_depth = 128;

// 10^0 … 10^22: every one an exact double.
constexpr std::array<double, 23> exact_powers_of_ten{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^0 … 10^27: every one exact in the x87 format (5^27 < 2^64).
constexpr std::array<long double, 28> exact_extended_powers_of_ten{
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// A stack of values in fixed blocks: an element keeps its address while more are pushed, so a
// value is parsed straight into its place (parsed into a local and copied, the copy's wide loads
// waited on the parser's narrow stores still in flight).
template <typename T>
class BlockStack {
public:
    static constexpr std::size_t block_items = 256;

    std::size_t size() const { return size_; }

    T& emplace_back() {
        const std::size_t block = size_ / block_items;
        if (block == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<T[]>(block_items));
        T* slot = &blocks_[block][size_ % block_items];
        ++size_;
        return *::new (static_cast<void*>(slot)) T{};
    }

    void resize(std::size_t n) { size_ = std::min(size_, n); }
    void clear() { size_ = 0; }

    // Copies elements [first, size()) to `out`, block piece by block piece.
    void copy_from(std::size_t first, T* out) const {
        for (std::size_t at = first; at < size_;) {
            const std::size_t in_block = std::min(block_items - at % block_items, size_ - at);
            std::memcpy(static_cast<void*>(out), &blocks_[at / block_items][at % block_items],
                        in_block * sizeof(T));
            out += in_block;
            at += in_block;
        }
    }

    // Gives back all blocks when more than `keep_bytes` are held.
    void trim(std::size_t keep_bytes) {
        if (blocks_.size() * block_items * sizeof(T) > keep_bytes)
            std::vector<std::unique_ptr<T[]>>().swap(blocks_);
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

// The parser's scratch, kept per thread between parses so that a call's read allocates nothing
// but its document; what a very large document left behind is given back.
struct Scratch {
    BlockStack<Node> items;
    BlockStack<Member> members;
    std::string text;
    std::vector<std::uint8_t> bytes;

    void trim() {
        constexpr std::size_t keep_bytes = std::size_t{256} * 1024;
        items.trim(keep_bytes);
        members.trim(keep_bytes);
        if (text.capacity() > keep_bytes) text = {};
        if (bytes.capacity() > keep_bytes) bytes = {};
    }
};

// Unescaped text that is not kept: a check reads a string's escapes by the same steps and
// holds none of it.
struct NoText {
    void clear() {}
    void append(const char*, std::size_t) {}
    void push_back(char) {}
};

// `Keep` builds the document; without it the same grammar is read, with the same errors, and
// nothing is stored: no node, text, byte run or line feed, only one node per level of nesting on
// the call stack.
template <bool Keep>
class Parser {
public:
    Parser(std::string_view text, Scratch& scratch,
           std::size_t max_values = std::numeric_limits<std::size_t>::max())
        : data_(text.data()),
          size_(text.size()),
          scratch_(scratch),
          values_left_(max_values),
          max_values_(max_values) {}

    tl::expected<Document, std::string> run() {
        Node root;
        const bool ok = parse_value(root, 0);
        scratch_.items.clear();
        scratch_.members.clear();
        if (!ok) return tl::unexpected(std::move(error_));
        skip_ws();
        if (pos_ < size_) {
            advance();
            return tl::unexpected(with_position("trailing characters", here()));
        }
        return build_.finish(root);
    }

private:
    // The text as a pointer and a size: every read is checked against the size where it is made,
    // so the reads take no second check of their own.
    const char* data_;
    std::size_t size_;
    Scratch& scratch_;
    Builder build_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    std::size_t values_left_;
    std::size_t max_values_;
    std::string error_;

    Position here() const { return {line_, pos_ - line_start_}; }

    void line_feed_at(std::size_t at) {
        ++line_;
        line_start_ = at + 1;
        if constexpr (Keep) build_.store().line_feeds.push_back(at);
    }

    void advance() {
        if (data_[pos_] == '\n') line_feed_at(pos_);
        ++pos_;
    }

    bool fail(const char* what) {
        error_ = with_position(what, here());
        return false;
    }
    // Errors found on the character just read are reported after it, as the column counts it.
    bool fail_consuming(const char* what) {
        if (pos_ < size_) advance();
        return fail(what);
    }

    // Between tokens there is most often nothing to skip: that case costs one test, inline.
    void skip_ws() {
        if (pos_<size_&& static_cast<unsigned char>(data_[pos_])> ' ') [[likely]]
            return;
        skip_ws_run();
    }

    [[gnu::noinline]] void skip_ws_run() {
        while (pos_ < size_) {
            char c = data_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '\n') {
                line_feed_at(pos_);
                ++pos_;
            } else {
                break;
            }
        }
    }

    bool eof() const { return pos_ >= size_; }

    bool literal(std::string_view word) {
        for (char c : word) {
            if (eof()) return fail("EOF while parsing a value");
            if (data_[pos_] != c) return fail_consuming("expected ident");
            ++pos_;
        }
        return true;
    }

    bool parse_value(Node& node, int depth) {
        skip_ws();
        if (eof()) return fail("EOF while parsing a value");
        if (values_left_-- == 0) [[unlikely]] {
            error_ = with_position("more than " + std::to_string(max_values_) + " values", here());
            return false;
        }
        char c = data_[pos_];
        switch (c) {
            case 'n':
                ++pos_;
                if (!literal("ull")) return false;
                node.kind = Node::Kind::Null;
                break;
            case 't':
                ++pos_;
                if (!literal("rue")) return false;
                node.kind = Node::Kind::Bool;
                node.boolean = true;
                break;
            case 'f':
                ++pos_;
                if (!literal("alse")) return false;
                node.kind = Node::Kind::Bool;
                node.boolean = false;
                break;
            case '"': {
                ++pos_;
                std::string_view text;
                if (!parse_string(text)) return false;
                Builder::set_string(node, text);  // empty when nothing is kept
                break;
            }
            case '[':
                if (depth + 1 > max_depth) return fail_consuming("recursion limit exceeded");
                ++pos_;
                if (!parse_array(node, depth + 1)) return false;
                break;
            case '{':
                if (depth + 1 > max_depth) return fail_consuming("recursion limit exceeded");
                ++pos_;
                if (!parse_object(node, depth + 1)) return false;
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    if (!parse_number(node)) return false;
                    break;
                }
                return fail_consuming("expected value");
        }
        node.end = pos_;
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Adds the next eight characters to `sum` as digits and moves past them when all eight are
    // digits and the sum keeps to 19 digits (`digits` counts them); otherwise changes nothing.
    bool eight_digits(std::uint64_t& sum, std::size_t& digits) {
        if constexpr (std::endian::native != std::endian::little) return false;
        if (digits + 8 > 19 || pos_ + 8 > size_) return false;
        std::uint64_t w;
        std::memcpy(&w, data_ + pos_, 8);
        constexpr std::uint64_t highs = 0xF0F0F0F0F0F0F0F0ull;
        if (((w & highs) | (((w + 0x0606060606060606ull) & highs) >> 4)) != 0x3333333333333333ull)
            return false;
        // First character in the lowest byte: pairs, then fours, then the eight combined.
        w = ((w & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
        w = ((w & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
        w = ((w & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
        sum = sum * 100000000 + w;
        digits += 8;
        pos_ += 8;
        return true;
    }

    // `whole` / 10^`decimals` correctly rounded to a double, or nothing where the quick way cannot
    // tell (and where long double is not the x87 format).
    static std::optional<double> extended_quotient(std::uint64_t whole, std::size_t decimals) {
        if constexpr (std::numeric_limits<long double>::digits != 64 ||
                      std::endian::native != std::endian::little) {
            return std::nullopt;
        } else {
            const long double q = static_cast<long double>(whole) / exact_extended_powers_of_ten[decimals];
            std::uint64_t significand;
            std::memcpy(&significand, &q, 8);
            if ((significand & 0x7FF) == 0x400) return std::nullopt;
            return static_cast<double>(q);
        }
    }

    bool parse_number(Node& node) {
        const std::size_t start = pos_;
        bool negative = false;
        if (data_[pos_] == '-') {
            negative = true;
            ++pos_;
            if (eof()) return fail("EOF while parsing a value");
        }
        if (!is_digit(data_[pos_])) return fail_consuming("invalid number");
        // Up to 19 digits cannot overflow 64 bits; they are summed while scanned.
        std::uint64_t whole = 0;
        std::size_t digits = 0;
        if (data_[pos_] == '0') {
            ++pos_;
            digits = 1;
            if (!eof() && is_digit(data_[pos_])) return fail_consuming("invalid number");
        } else {
            while (eight_digits(whole, digits)) {
            }
            while (!eof() && is_digit(data_[pos_])) {
                whole = whole * 10 + static_cast<std::uint64_t>(data_[pos_] - '0');
                ++digits;
                ++pos_;
            }
        }
        bool is_float = false;
        std::size_t fraction_digits = 0;
        if (!eof() && data_[pos_] == '.') {
            is_float = true;
            ++pos_;
            if (eof()) return fail("EOF while parsing a value");
            if (!is_digit(data_[pos_])) return fail_consuming("invalid number");
            std::size_t summed = digits;  // integer and fraction digits in `whole`, at most 19
            while (eight_digits(whole, summed)) {
            }
            fraction_digits = summed - digits;
            while (!eof() && is_digit(data_[pos_])) {
                if (digits + fraction_digits < 19)
                    whole = whole * 10 + static_cast<std::uint64_t>(data_[pos_] - '0');
                ++fraction_digits;
                ++pos_;
            }
        }
        bool exponent = false;
        if (!eof() && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
            exponent = true;
            is_float = true;
            ++pos_;
            if (!eof() && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
            if (eof()) return fail("EOF while parsing a value");
            if (!is_digit(data_[pos_])) return fail_consuming("invalid number");
            while (!eof() && is_digit(data_[pos_])) ++pos_;
        }
        const char* first = data_ + start;
        const char* last = data_ + pos_;
        if (!is_float) {
            if (digits <= 19) {
                if (!negative) {
                    node.kind = Node::Kind::UInt;
                    node.uint_value = whole;
                    return true;
                }
                if (whole == 0) {
                    // "-0" is the integer zero.
                    node.kind = Node::Kind::UInt;
                    node.uint_value = 0;
                    return true;
                }
                if (whole <= std::uint64_t{1} << 63) {
                    node.kind = Node::Kind::Int;
                    node.int_value = static_cast<std::int64_t>(0 - whole);
                    return true;
                }
            } else if (negative) {
                std::int64_t v = 0;
                auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last) {
                    node.kind = Node::Kind::Int;
                    node.int_value = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last) {
                    node.kind = Node::Kind::UInt;
                    node.uint_value = v;
                    return true;
                }
            }
            // An integer too large for 64 bits is read as a real.
        }
        // A real of at most 15 digits and 22 decimals, without exponent: the digits and the power
        // of ten are both exact doubles, so one division rounds once, to the value from_chars reads.
        if (is_float && !exponent && digits + fraction_digits <= 15 && fraction_digits <= 22) {
            const double d = static_cast<double>(whole) / exact_powers_of_ten[fraction_digits];
            node.kind = Node::Kind::Float;
            node.float_value = negative ? -d : d;
            return true;
        }
        // Up to 19 digits and 27 decimals: both exact in the x87 format's 64-bit significand, so
        // the division rounds once there; rounding that to a double again gives the correctly
        // rounded value unless the first rounding landed exactly halfway between two doubles
        // (its 11 lowest bits 0x400), which from_chars then reads.
        if (is_float && !exponent && digits + fraction_digits <= 19 && fraction_digits <= 27) {
            if (const auto d = extended_quotient(whole, fraction_digits)) {
                node.kind = Node::Kind::Float;
                node.float_value = negative ? -*d : *d;
                return true;
            }
        }
        double d = 0;
        auto r = std::from_chars(first, last, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow to zero is a value; overflow is refused.
            bool huge = false;
            for (const char* p = first; p < last; ++p) {
                if (*p == 'e' || *p == 'E') {
                    huge = p + 1 < last && p[1] != '-';
                    break;
                }
                if (p + 1 == last) huge = true;
            }
            if (huge) return fail("number out of range");
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || !std::isfinite(d)) {
            return fail("number out of range");
        }
        node.kind = Node::Kind::Float;
        node.float_value = d;
        return true;
    }

    int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool read_hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (eof()) return fail("EOF while parsing a string");
            int d = hex_digit(data_[pos_]);
            if (d < 0) return fail_consuming("invalid escape");
            out = out * 16 + static_cast<std::uint32_t>(d);
            ++pos_;
        }
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        quorvex::append_utf8(out, static_cast<char32_t>(cp));
    }
    static void append_utf8(NoText&, std::uint32_t) {}

    // Length of a valid UTF-8 sequence starting at `p`, or 0.
    static std::size_t utf8_length(const unsigned char* p, std::size_t avail) {
        unsigned char c = p[0];
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) return 1;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return 0;
        }
        if (avail < len) return 0;
        for (std::size_t i = 1; i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return 0;
        }
        return len;
    }

    // The end of the run of plain characters (no quote, backslash, control or non-ASCII byte)
    // from `at`, eight bytes a step.
    std::size_t plain_run_end(std::size_t at) const {
        const char* data = data_;
        const std::size_t size = size_;
#if defined(__SSE2__)
        // Sixteen bytes a step: as signed bytes, >= 0x80 and < 0x20 are both below 0x20.
        const __m128i space = _mm_set1_epi8(0x20), quote_byte = _mm_set1_epi8('"'),
                      slash_byte = _mm_set1_epi8('\\');
        while (at + 16 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i special =
                _mm_or_si128(_mm_cmplt_epi8(v, space),
                             _mm_or_si128(_mm_cmpeq_epi8(v, quote_byte), _mm_cmpeq_epi8(v, slash_byte)));
            if (const int mask = _mm_movemask_epi8(special); mask != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            }
            at += 16;
        }
#endif
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        while (at + 8 <= size) {
            std::uint64_t w;
            std::memcpy(&w, data + at, 8);
            // A byte is special when it is >= 0x80, < 0x20, '"' or '\\' (zero after the xor).
            const std::uint64_t quote = w ^ (ones * '"');
            const std::uint64_t slash = w ^ (ones * '\\');
            const std::uint64_t special =
                (w | ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) &
                highs;
            if (special) break;
            at += 8;
        }
        while (at < size) {
            auto c = static_cast<unsigned char>(data[at]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++at;
        }
        return at;
    }

    // Reads a string's text after its opening quote into the document's arena.
    bool parse_string(std::string_view& out) {
        std::size_t run = plain_run_end(pos_);
        if (run < size_ && data_[run] == '"') {  // the common case: nothing to unescape
            if constexpr (Keep) {
                const std::string_view plain = std::string_view(data_ + pos_, run - pos_);
                out = pos_ + 16 <= size_ ? build_.keep_readable16(plain) : build_.keep(plain);
            }
            pos_ = run + 1;
            return true;
        }
        [[maybe_unused]] NoText none;
        auto& text = [&]() -> auto& {
            if constexpr (Keep) {
                return scratch_.text;
            } else {
                return none;
            }
        }
        ();
        text.clear();
        for (;;) {
            text.append(data_ + pos_, run - pos_);
            pos_ = run;
            if (eof()) return fail("EOF while parsing a string");
            auto c = static_cast<unsigned char>(data_[pos_]);
            if (c == '"') {
                ++pos_;
                if constexpr (Keep) out = build_.keep(text);
                return true;
            }
            if (c < 0x20) {
                return fail_consuming("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c >= 0x80) {
                std::size_t len =
                    utf8_length(reinterpret_cast<const unsigned char*>(data_) + pos_, size_ - pos_);
                if (len == 0) return fail_consuming("invalid unicode code point");
                text.append(data_ + pos_, len);
                pos_ += len;
                run = plain_run_end(pos_);
                continue;
            }
            // Escape.
            ++pos_;
            if (eof()) return fail("EOF while parsing a string");
            char e = data_[pos_++];
            switch (e) {
                case '"':
                    text.push_back('"');
                    break;
                case '\\':
                    text.push_back('\\');
                    break;
                case '/':
                    text.push_back('/');
                    break;
                case 'b':
                    text.push_back('\b');
                    break;
                case 'f':
                    text.push_back('\f');
                    break;
                case 'n':
                    text.push_back('\n');
                    break;
                case 'r':
                    text.push_back('\r');
                    break;
                case 't':
                    text.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= size_ || data_[pos_] != '\\' || data_[pos_ + 1] != 'u') {
                            if (pos_ >= size_) return fail("EOF while parsing a string");
                            return fail("unexpected end of hex escape");
                        }
                        pos_ += 2;
                        std::uint32_t low = 0;
                        if (!read_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(text, cp);
                    break;
                }
                default:
                    --pos_;
                    return fail_consuming("invalid escape");
            }
            run = plain_run_end(pos_);
        }
    }

    // Reads a run of small integers straight into bytes. Returns false (with pos_ unchanged
    // past `start`) as soon as the array holds anything else, so the general path takes over.
    bool try_parse_bytes(Node& node) {
        const std::size_t start = pos_;
        const std::size_t start_line = line_;
        const std::size_t start_line_start = line_start_;
        auto rewind = [&] {
            if (line_ != start_line) {  // one line feed was recorded per line passed
                auto& line_feeds = build_.store().line_feeds;
                line_feeds.resize(line_feeds.size() - (line_ - start_line));
            }
            pos_ = start;
            line_ = start_line;
            line_start_ = start_line_start;
            return false;
        };
        skip_ws();
        // An empty array stays a plain array; a first element that is not a digit is no byte.
        if (eof() || !is_digit(data_[pos_])) return rewind();
        std::vector<std::uint8_t>& bytes = scratch_.bytes;
        bytes.clear();
        for (;;) {
            skip_ws();
            unsigned value = 0;
            std::size_t digits = 0;
            while (!eof() && is_digit(data_[pos_]) && digits < 4) {
                value = value * 10 + static_cast<unsigned>(data_[pos_] - '0');
                ++pos_;
                ++digits;
            }
            bool ok = digits > 0 && value <= 255 && !(digits > 1 && data_[pos_ - digits] == '0');
            if (ok && !eof() &&
                (is_digit(data_[pos_]) || data_[pos_] == '.' || data_[pos_] == 'e' || data_[pos_] == 'E')) {
                ok = false;
            }
            if (!ok) break;
            bytes.push_back(static_cast<std::uint8_t>(value));
            skip_ws();
            if (eof()) break;
            if (data_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (data_[pos_] == ']') {
                ++pos_;
                build_.set_bytes(node, std::move(bytes));
                return true;
            }
            break;
        }
        return rewind();
    }

    bool parse_array(Node& node, int depth) {
        // A run of byte values reads by the general path as well; only its storage differs.
        if constexpr (Keep) {
            if (try_parse_bytes(node)) return true;
        }
        skip_ws();
        if (eof()) return fail("EOF while parsing a list");
        if (data_[pos_] == ']') {
            ++pos_;
            Builder::set_items(node, {});
            return true;
        }
        auto& stack = scratch_.items;
        const std::size_t first = stack.size();
        for (;;) {
            Node passed;
            if (!parse_value(Keep ? stack.emplace_back() : passed, depth)) return false;
            skip_ws();
            if (eof()) return fail("EOF while parsing a list");
            char c = data_[pos_];
            if (c == ']') {
                ++pos_;
                if constexpr (Keep) {
                    Builder::set_items(node, build_.keep_from(stack, first));
                    stack.resize(first);
                } else {
                    Builder::set_items(node, {});
                }
                return true;
            }
            if (c != ',') return fail_consuming("expected `,` or `]`");
            ++pos_;
            skip_ws();
            if (!eof() && data_[pos_] == ']') return fail_consuming("trailing comma");
        }
    }

    bool parse_object(Node& node, int depth) {
        skip_ws();
        if (eof()) return fail("EOF while parsing an object");
        if (data_[pos_] == '}') {
            ++pos_;
            Builder::set_members(node, {});
            return true;
        }
        auto& stack = scratch_.members;
        const std::size_t first = stack.size();
        for (;;) {
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            if (data_[pos_] != '"') return fail_consuming("key must be a string");
            ++pos_;
            Member passed;
            Member& member = Keep ? stack.emplace_back() : passed;
            if (!parse_string(member.first)) return false;
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            if (data_[pos_] != ':') return fail_consuming("expected `:`");
            ++pos_;
            if (!parse_value(member.second, depth)) return false;
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            char c = data_[pos_];
            if (c == '}') {
                ++pos_;
                if constexpr (Keep) {
                    Builder::set_members(node, build_.keep_from(stack, first));
                    stack.resize(first);
                } else {
                    Builder::set_members(node, {});
                }
                return true;
            }
            if (c != ',') return fail_consuming("expected `,` or `}`");
            ++pos_;
            skip_ws();
            if (!eof() && data_[pos_] == '}') return fail_consuming("trailing comma");
        }
    }
};

// Lays out a free-form value's tree in a document's arena.
Node build_node(Builder& build, const Value& value) {
    Node n;
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            n.kind = Node::Kind::Null;
            break;
        case Value::value_t::boolean:
            n.kind = Node::Kind::Bool;
            n.boolean = value.get<bool>();
            break;
        case Value::value_t::number_integer: {
            auto v = value.get<std::int64_t>();
            if (v < 0) {
                n.kind = Node::Kind::Int;
                n.int_value = v;
            } else {
                n.kind = Node::Kind::UInt;
                n.uint_value = static_cast<std::uint64_t>(v);
            }
            break;
        }
        case Value::value_t::number_unsigned:
            n.kind = Node::Kind::UInt;
            n.uint_value = value.get<std::uint64_t>();
            break;
        case Value::value_t::number_float:
            n.kind = Node::Kind::Float;
            n.float_value = value.get<double>();
            break;
        case Value::value_t::string:
            Builder::set_string(n, build.keep(value.get_ref<const std::string&>()));
            break;
        case Value::value_t::binary: {
            const auto& binary = value.get_binary();
            build.set_bytes(n, std::vector<std::uint8_t>(binary.begin(), binary.end()));
            break;
        }
        case Value::value_t::array: {
            std::vector<Node> items;
            items.reserve(value.size());
            for (const auto& item : value) items.push_back(build_node(build, item));
            Builder::set_items(n, build.keep(std::span<const Node>(items)));
            break;
        }
        case Value::value_t::object: {
            std::vector<Member> members;
            members.reserve(value.size());
            for (auto it = value.begin(); it != value.end(); ++it) {
                members.push_back(Member{build.keep(it.key()), build_node(build, it.value())});
            }
            Builder::set_members(n, build.keep(std::span<const Member>(members)));
            break;
        }
    }
    return n;
}

}  // namespace

tl::expected<Document, std::string> parse_node(std::string_view text) {
    thread_local Scratch scratch;
    auto result = Parser<true>(text, scratch).run();
    scratch.trim();
    return result;
}

tl::expected<Document, std::string> parse_node(std::string_view text, std::size_t max_values) {
    thread_local Scratch scratch;
    auto result = Parser<true>(text, scratch, max_values).run();
    scratch.trim();
    return result;
}

tl::expected<Node::Kind, std::string> check(std::string_view text) {
    Scratch unused;  // a check takes nothing from it
    auto result = Parser<false>(text, unused).run();
    if (!result) return tl::unexpected(std::move(result.error()));
    return result->is_array() ? Node::Kind::Array : result->kind;
}

Value to_value(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Null:
            return Value();
        case Node::Kind::Bool:
            return Value(node.boolean);
        case Node::Kind::Int:
            return Value(node.int_value);
        case Node::Kind::UInt:
            return Value(node.uint_value);
        case Node::Kind::Float:
            return Value(node.float_value);
        case Node::Kind::String:
            return Value(std::string(node.string()));
        case Node::Kind::Bytes: {
            Value arr = Value::array();
            arr.get_ref<Value::array_t&>().reserve(node.bytes().size());
            for (auto b : node.bytes()) arr.push_back(static_cast<std::uint64_t>(b));
            return arr;
        }
        case Node::Kind::Array: {
            Value arr = Value::array();
            for (const auto& item : node.items()) arr.push_back(to_value(item));
            return arr;
        }
        case Node::Kind::Object: {
            Value obj = Value::object();
            // A repeated key keeps the later value.
            for (const auto& [k, v] : node.members()) obj[std::string(k)] = to_value(v);
            return obj;
        }
    }
    return Value();
}

tl::expected<Value, std::string> parse(std::string_view text) {
    auto node = parse_node(text);
    if (!node) return tl::unexpected(std::move(node.error()));
    return to_value(*node);
}

Document to_node(const Value& value) {
    Builder build;
    const Node root = build_node(build, value);
    return build.finish(root);
}

Document empty_object() {
    Node root;
    root.kind = Node::Kind::Object;
    Builder build;
    return build.finish(root);
}

Position Document::position(std::size_t offset) const {
    if (!store_) return {1, offset};
    const auto& feeds = store_->line_feeds;
    const auto before = std::lower_bound(feeds.begin(), feeds.end(), offset);
    const auto line = static_cast<std::size_t>(before - feeds.begin());
    return {line + 1, line == 0 ? offset : offset - (feeds[line - 1] + 1)};
}

// ---- node accessors --------------------------------------------------------------------------

std::string_view Node::string() const {
    return kind == Kind::String ? std::string_view(static_cast<const char*>(data_), size_)
                                : std::string_view();
}

std::span<const Node> Node::items() const {
    return kind == Kind::Array ? std::span<const Node>(static_cast<const Node*>(data_), size_)
                               : std::span<const Node>();
}

std::span<const std::uint8_t> Node::bytes() const {
    return kind == Kind::Bytes ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data_), size_)
                               : std::span<const std::uint8_t>();
}

std::span<const Member> Node::members() const {
    return kind == Kind::Object ? std::span<const Member>(static_cast<const Member*>(data_), size_)
                                : std::span<const Member>();
}

Node Node::element(std::size_t i) const {
    if (kind == Kind::Bytes) {
        Node n;
        n.kind = Kind::UInt;
        n.uint_value = bytes()[i];
        n.end = end;
        return n;
    }
    return items()[i];
}

Node Node::tail(std::size_t first) const {
    Node n = *this;
    if (!is_array()) return n;
    first = std::min(first, size_);
    if (kind == Kind::Bytes) {
        n.data_ = static_cast<const std::uint8_t*>(data_) + first;
    } else {
        n.data_ = static_cast<const Node*>(data_) + first;
    }
    n.size_ = size_ - first;
    return n;
}

Node Node::of_string(std::string_view text) {
    Node n;
    Builder::set_string(n, text);
    return n;
}

Node Node::of_members(std::span<const Member> members) {
    Node n;
    Builder::set_members(n, members);
    return n;
}

Node Node::of_items(std::span<const Node> items) {
    Node n;
    Builder::set_items(n, items);
    return n;
}

const Node* Node::find(std::string_view key) const {
    const Node* found = nullptr;
    for (const auto& [k, v] : members()) {
        if (k == key) found = &v;
    }
    return found;
}

double Node::as_double() const {
    switch (kind) {
        case Kind::Int:
            return static_cast<double>(int_value);
        case Kind::UInt:
            return static_cast<double>(uint_value);
        case Kind::Float:
            return float_value;
        default:
            return 0.0;
    }
}

std::string Node::unexpected() const {
    switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Int:
            return fmt::format("integer `{}`", int_value);
        case Kind::UInt:
            return fmt::format("integer `{}`", uint_value);
        case Kind::Float: {
            std::string text;
            append_number(text, float_value);
            return "floating point `" + text + "`";
        }
        case Kind::String: {
            std::string quoted;
            append_string(quoted, string());
            return "string " + quoted;
        }
        case Kind::Array:
        case Kind::Bytes:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "value";
}

}  // namespace quorvex::json
