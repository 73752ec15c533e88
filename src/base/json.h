#pragma once
// The program's JSON text: one writer (compact and indented forms with the shortest round-trip
// number form, "720.0", "1e+16", "-0.0") and one strict reader, used by every record, the
// settings hash, the database's JSON columns and the command payloads.
//
// Two representations of a parsed document exist:
// - `Value` (nlohmann::json): a free-form value. Objects keep their members in ascending byte
//   order of their keys and a repeated key keeps the later value. Build replies and documents
//   with it; write it only through `write`/`write_pretty` below, never with dump().
// - `Node`: what the strict parser produces. It keeps members in source order, the position
//   after every value (for " at line L column C") and packs arrays of small integers into bytes,
//   so a 128 MiB byte argument never becomes 134 million generic values.
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A parsed JSON value with its end position. `Bytes` is an array whose elements are all
// integers 0..255; `items()` is not filled for it (use `bytes`).
struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Bytes, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Int: negative integers
    std::uint64_t uint_value = 0;  // UInt: non-negative integers
    double float_value = 0.0;      // Float
    std::string string;            // String
    std::vector<Node> items;       // Array
    std::vector<std::uint8_t> bytes;  // Bytes
    std::vector<Member> members;   // Object, in source order (repeats kept)
    Position end;                  // position after the value

    bool is_null() const { return kind == Kind::Null; }
    bool is_number() const { return kind == Kind::Int || kind == Kind::UInt || kind == Kind::Float; }
    bool is_array() const { return kind == Kind::Array || kind == Kind::Bytes; }
    std::size_t array_size() const { return kind == Kind::Bytes ? bytes.size() : items.size(); }
    // Element i of an array (Bytes elements are materialised on the fly).
    Node element(std::size_t i) const;
    // The member's value, the later one where the key repeats (a parsed value's rule); or null.
    const Node* find(std::string_view key) const;
    double as_double() const;  // any number kind

    // serde-style description of what was found, for "invalid type: {found}, expected ...":
    // `string "x"`, `integer `5``, `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`.
    std::string unexpected() const;
};

struct Member {
    std::string first;
    Node second;
};

// Strict RFC 8259 reading: one value, optional surrounding whitespace, nothing after it.
// Errors read "<what> at line L column C" ("trailing characters at line 1 column 5").
tl::expected<Node, std::string> parse_node(std::string_view text);
tl::expected<Value, std::string> parse(std::string_view text);

Value to_value(const Node& node);
Node to_node(const Value& value);

// Appends " at line L column C".
std::string with_position(std::string message, Position at);

}  // namespace quorvex::json
