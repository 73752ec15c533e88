#pragma once
// The program's JSON text: one writer (compact and indented forms with the shortest round-trip
// number form, "720.0", "1e+16", "-0.0") and one strict reader, used by every record, the
// settings hash, the database's JSON columns and the command payloads.
//
// Two representations of a parsed document exist:
// - `Value` (nlohmann::json): a free-form value. Objects keep their members in ascending byte
//   order of their keys and a repeated key keeps the later value. Build replies and documents
//   with it; write it only through `write`/`write_pretty` below, never with dump().
// - `Node`: what the strict parser produces, read by every command call. It keeps members in
//   source order and the offset after every value (for " at line L column C"), and packs arrays
//   of small integers into bytes, so a 128 MiB byte argument never becomes 134 million generic
//   values. A parse allocates no memory per value: every node, key and text of a `Document`
//   lives in its one arena.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace quorvex::json {

using Value = nlohmann::json;

// ---- writing --------------------------------------------------------------------------------

// Appends a double in the shortest form that reads back to the same value; non-finite is null.
void append_number(std::string& out, double value);
void append_number(std::string& out, std::int64_t value);
void append_number(std::string& out, std::uint64_t value);
// Appends a quoted string with the program's escapes (\b \f \n \r \t, \u00xx, raw UTF-8).
void append_string(std::string& out, std::string_view text);

// Streaming writer for records; compact or indented by two spaces. Commas and indentation are
// its business: callers say what comes, in order.
class Writer {
public:
    explicit Writer(bool pretty = false) : pretty_(pretty) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void null();
    void boolean(bool v);
    void number(double v);
    void number(std::int64_t v);
    void number(std::uint64_t v);
    void string(std::string_view v);
    // A free-form value, written member by member in its own (key) order.
    void value(const Value& v);
    // Already-written JSON text (compact), inserted as one value.
    void raw(std::string_view json_text);

    // The text written so far; the writer is empty afterwards.
    std::string take();

private:
    void before_value();
    void newline(std::size_t depth);
    char* reserve(std::size_t need);  // room for `need` more bytes at the end
    void put(char c);
    void put_text(std::string_view text);
    template <bool Pretty>
    void write_tree(const Value& v, std::size_t depth);

    std::string out_;  // a raw buffer: its first len_ bytes are the text, the rest spare room
    std::size_t len_ = 0;
    bool pretty_;
    struct Level {
        bool any = false;
    };
    std::vector<Level> levels_;
    bool after_key_ = false;
};

std::string write(const Value& value);
std::string write_pretty(const Value& value);

// ---- reading --------------------------------------------------------------------------------

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct Member;  // one object member: key `first`, value `second`

// A parsed JSON value: a small view into the store of the `Document` it came from (or into
// whatever a caller built it over), valid while that lives. `Bytes` is an array whose elements
// are all integers 0..255; `items()` is empty for it (use `bytes()`).
struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Bytes, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    union {
        std::int64_t int_value;        // Int: negative integers
        std::uint64_t uint_value = 0;  // UInt: non-negative integers
        double float_value;            // Float
    };
    std::size_t end = 0;  // offset in the text just after the value (`Document::position`)

    bool is_null() const { return kind == Kind::Null; }
    bool is_number() const { return kind == Kind::Int || kind == Kind::UInt || kind == Kind::Float; }
    bool is_array() const { return kind == Kind::Array || kind == Kind::Bytes; }
    std::size_t array_size() const { return is_array() ? size_ : 0; }

    std::string_view string() const;              // String
    std::span<const Node> items() const;          // Array
    std::span<const std::uint8_t> bytes() const;  // Bytes
    std::span<const Member> members() const;      // Object, in source order (repeats kept)

    // Element i of an array (Bytes elements are made on the fly).
    Node element(std::size_t i) const;
    // An array's elements from `first` on, as an array ending where this one ends.
    Node tail(std::size_t first) const;
    // The member's value, the later one where the key repeats (a parsed value's rule); or null.
    const Node* find(std::string_view key) const;
    double as_double() const;  // any number kind

    // serde-style description of what was found, for "invalid type: {found}, expected ...":
    // `string "x"`, `integer `5``, `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`.
    std::string unexpected() const;

    // Views over storage the caller keeps alive.
    static Node of_string(std::string_view text);
    static Node of_members(std::span<const Member> members);
    static Node of_items(std::span<const Node> items);

private:
    friend class Builder;
    const void* data_ = nullptr;  // the characters, elements, bytes or members
    std::size_t size_ = 0;
};

struct Member {
    std::string_view first;
    Node second;
};

// A parsed text: its root value (the Document is that Node), the store that holds every value
// under it in one arena, and the line starts that turn an end offset into a line and column.
// Copies share the store.
class Document : public Node {
public:
    Document() = default;  // null
    const Node& root() const { return *this; }
    // Line and column of an offset in the text that was read ("at line L column C").
    Position position(std::size_t offset) const;
    Position position(const Node& node) const { return position(node.end); }

private:
    friend class Builder;
    struct Store;
    std::shared_ptr<const Store> store_;
};

// Strict RFC 8259 reading: one value, optional surrounding whitespace, nothing after it.
// Errors read "<what> at line L column C" ("trailing characters at line 1 column 5").
tl::expected<Document, std::string> parse_node(std::string_view text);
// The same, refusing a text of more than `max_values` values (every scalar, array and object
// counts; an array of byte values, held as its bytes, is one value) with "more than {max_values} values at
// line L column C" as soon as the next one begins. A value costs its reader up to about 80 bytes while it is
// read (its node on the scratch stack, then in the document), whatever its text: three bytes of text ("[],")
// can ask for 25 times their size, so a reader of large outside files holds them to a budget.
tl::expected<Document, std::string> parse_node(std::string_view text, std::size_t max_values);
tl::expected<Value, std::string> parse(std::string_view text);
// Whether `text` reads as `parse_node` reads it, by the same code and with the same error texts,
// without building the document: the root's kind (Array for any array), or the error. It holds one node per
// level of nesting (at most the depth limit) and nothing per value or per byte of text, so a text can be
// checked whatever it holds.
tl::expected<Node::Kind, std::string> check(std::string_view text);

Value to_value(const Node& node);
inline Value to_value(const Document& document) {
    return to_value(document.root());
}
Document to_node(const Value& value);
// A document whose root is an empty object.
Document empty_object();

// Appends " at line L column C".
std::string with_position(std::string message, Position at);

}  // namespace quorvex::json
