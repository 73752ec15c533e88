#pragma once
// Records declared once: a struct plus a `RecordTraits` specialisation listing its JSON members
// in written order. Reader, writer and omission rules all follow from that one list.
//
//   struct Placement { double x_mm = 0; std::optional<std::string> note; };
//   template <> struct quorvex::json::RecordTraits<Placement> {
//       static constexpr std::string_view name = "Placement";
//       static constexpr auto fields = std::make_tuple(
//           field("xMm", &Placement::x_mm),
//           field("note", &Placement::note, omit_if_none));
//   };
//   template <> struct quorvex::json::EnumTraits<PrintMode> {
//       static constexpr std::array<std::string_view, 3> names{"DTG", "DTF", "UV_FLATBED"};
//   };
//
// Reading follows the program's rules: keys exact and case-sensitive, unknown keys skipped,
// "missing field `x`" tested in member order, `std::optional` members may be absent or null,
// records also read from an array of their members, enumerations from "NAME" or {"NAME": null}.
// From JSON text a repeated key is refused and errors carry " at line L column C"; from a parsed
// value the later key wins and errors carry no position.
//
// Strict records: a record whose traits say `static constexpr bool strict = true;` refuses a key it
// does not declare ("unknown field `x`, expected one of `a`, `b`") instead of skipping it, from
// text, argument and parsed value alike. Documents whose unknown keys would be silently lost
// meaning (a device-profile catalogue, a command's device facts) declare it; every other record
// keeps reading leniently so that newer writers' extra members do not break older readers.
//
// Member flags: `omit_if_none`/`omit_if_empty`/`omit_if_default` leave a member out of the written
// object; `default_if_missing` lets it be absent from an object or left off the end of the array
// form (an optional member may always be absent from an object, but in the array form it must be
// given, as null, unless it is also `default_if_missing`). Kind-tagged variants: `TaggedTraits`.
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"

namespace quorvex::json {

template <typename T>
struct RecordTraits;  // specialise: name, fields
template <typename T>
struct EnumTraits;  // specialise: names (in enumerator order 0..n-1)
template <typename T, typename Enable = void>
struct Codec;  // specialise for hand-written forms: write(Writer&, const T&), read(const Node&, ReadCtx&)

enum FieldFlags : unsigned {
    omit_if_none = 1u,        // std::optional: member left out when empty
    omit_if_empty = 2u,       // container/string: member left out when empty
    default_if_missing = 4u,  // absent member (or short array) keeps the struct's default instead of failing
    omit_if_default = 8u,     // member left out when equal to the struct's default (0.0 and -0.0 alike)
};

template <typename C, typename M>
struct Field {
    std::string_view key;
    M C::*member;
    unsigned flags;
};

template <typename C, typename M>
constexpr Field<C, M> field(std::string_view key, M C::*member, unsigned flags = 0) {
    return {key, member, flags};
}

struct ReadCtx {
    const Document* text = nullptr;  // the parsed text: positions on errors, repeated keys refused
    bool refuse_repeats = false;     // a parsed command argument: repeated keys refused, no positions

    bool from_text() const { return text != nullptr; }
    bool refuses_repeats() const { return from_text() || refuse_repeats; }
};

template <typename T>
using ReadResult = tl::expected<T, std::string>;

// An error message located at `node` when reading JSON text.
inline tl::unexpected<std::string> read_error(const ReadCtx& ctx, const Node& node, std::string message) {
    if (ctx.text) message = with_position(std::move(message), ctx.text->position(node));
    return tl::unexpected(std::move(message));
}
inline tl::unexpected<std::string> invalid_type(const ReadCtx& ctx, const Node& node,
                                                std::string_view expected) {
    return read_error(ctx, node,
                      "invalid type: " + node.unexpected() + ", expected " + std::string(expected));
}
inline tl::unexpected<std::string> invalid_value(const ReadCtx& ctx, const Node& node,
                                                 std::string_view expected) {
    return read_error(ctx, node,
                      "invalid value: " + node.unexpected() + ", expected " + std::string(expected));
}
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`"
std::string one_of(const std::string_view* names, std::size_t count);

template <typename T>
concept IsRecord = requires {
    RecordTraits<T>::fields;
};

// Whether a record refuses keys it does not declare (see "Strict records" above).
template <typename T>
constexpr bool is_strict_record() {
    if constexpr (requires { RecordTraits<T>::strict; }) {
        return RecordTraits<T>::strict;
    } else {
        return false;
    }
}
template <typename T>
concept IsEnum = requires {
    EnumTraits<T>::names;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ---- scalars ---------------------------------------------------------------------------------

template <>
struct Codec<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
    static ReadResult<bool> read(const Node& n, ReadCtx& ctx) {
        if (n.kind != Node::Kind::Bool) return invalid_type(ctx, n, "a boolean");
        return n.boolean;
    }
};

template <>
struct Codec<double> {
    static void write(Writer& w, double v) { w.number(v); }
    static ReadResult<double> read(const Node& n, ReadCtx& ctx) {
        if (!n.is_number()) return invalid_type(ctx, n, "f64");
        return n.as_double();
    }
};

template <>
struct Codec<float> {
    static void write(Writer& w, float v) { w.number(static_cast<double>(v)); }
    static ReadResult<float> read(const Node& n, ReadCtx& ctx) {
        if (!n.is_number()) return invalid_type(ctx, n, "f32");
        return static_cast<float>(n.as_double());
    }
};

template <std::integral I>
requires(!std::same_as<I, bool>) struct Codec<I> {
    static constexpr std::string_view type_name() {
        if constexpr (std::is_signed_v<I>) {
            switch (sizeof(I)) {
                case 1:
                    return "i8";
                case 2:
                    return "i16";
                case 4:
                    return "i32";
                default:
                    return "i64";
            }
        } else {
            switch (sizeof(I)) {
                case 1:
                    return "u8";
                case 2:
                    return "u16";
                case 4:
                    return "u32";
                default:
                    return "u64";
            }
        }
    }
    static void write(Writer& w, I v) {
        if constexpr (std::is_signed_v<I>) {
            w.number(static_cast<std::int64_t>(v));
        } else {
            w.number(static_cast<std::uint64_t>(v));
        }
    }
    static ReadResult<I> read(const Node& n, ReadCtx& ctx) {
        if (n.kind == Node::Kind::UInt) {
            if (n.uint_value > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
                return invalid_value(ctx, n, type_name());
            }
            return static_cast<I>(n.uint_value);
        }
        if (n.kind == Node::Kind::Int) {
            if constexpr (std::is_signed_v<I>) {
                if (n.int_value < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
                    return invalid_value(ctx, n, type_name());
                }
                return static_cast<I>(n.int_value);
            } else {
                return invalid_value(ctx, n, type_name());
            }
        }
        return invalid_type(ctx, n, type_name());
    }
};

template <>
struct Codec<std::string> {
    static void write(Writer& w, const std::string& v) { w.string(v); }
    static ReadResult<std::string> read(const Node& n, ReadCtx& ctx) {
        if (n.kind != Node::Kind::String) return invalid_type(ctx, n, "a string");
        return std::string(n.string());
    }
};

// A free-form JSON value (kept as parsed; written in key order).
template <>
struct Codec<Value> {
    static void write(Writer& w, const Value& v) { w.value(v); }
    static ReadResult<Value> read(const Node& n, ReadCtx&) { return to_value(n); }
};

template <typename T>
struct Codec<std::optional<T>> {
    static void write(Writer& w, const std::optional<T>& v) {
        if (v) {
            Codec<T>::write(w, *v);
        } else {
            w.null();
        }
    }
    static ReadResult<std::optional<T>> read(const Node& n, ReadCtx& ctx) {
        if (n.is_null()) return std::optional<T>{};
        auto inner = Codec<T>::read(n, ctx);
        if (!inner) return tl::unexpected(std::move(inner.error()));
        return std::optional<T>(std::move(*inner));
    }
};

template <typename T>
struct Codec<std::vector<T>> {
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& item : v) Codec<T>::write(w, item);
        w.end_array();
    }
    static ReadResult<std::vector<T>> read(const Node& n, ReadCtx& ctx) {
        if (!n.is_array()) return invalid_type(ctx, n, "a sequence");
        std::vector<T> out;
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            if (n.kind == Node::Kind::Bytes)
                return std::vector<std::uint8_t>(n.bytes().begin(), n.bytes().end());
        }
        out.reserve(n.array_size());
        if (n.kind == Node::Kind::Bytes) {
            for (std::size_t i = 0; i < n.bytes().size(); ++i) {
                auto item = Codec<T>::read(n.element(i), ctx);
                if (!item) return tl::unexpected(std::move(item.error()));
                out.push_back(std::move(*item));
            }
            return out;
        }
        for (const Node& element : n.items()) {
            auto item = Codec<T>::read(element, ctx);
            if (!item) return tl::unexpected(std::move(item.error()));
            out.push_back(std::move(*item));
        }
        return out;
    }
};

template <typename T>
struct Codec<std::map<std::string, T>> {
    static void write(Writer& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [k, item] : v) {
            w.key(k);
            Codec<T>::write(w, item);
        }
        w.end_object();
    }
    static ReadResult<std::map<std::string, T>> read(const Node& n, ReadCtx& ctx) {
        if (n.kind != Node::Kind::Object) return invalid_type(ctx, n, "a map");
        std::map<std::string, T> out;
        for (const auto& [k, v] : n.members()) {
            auto item = Codec<T>::read(v, ctx);
            if (!item) return tl::unexpected(std::move(item.error()));
            out.insert_or_assign(std::string(k), std::move(*item));
        }
        return out;
    }
};

// ---- enumerations ----------------------------------------------------------------------------

template <IsEnum E>
struct Codec<E> {
    static constexpr const auto& names() { return EnumTraits<E>::names; }
    static std::string_view name_of(E v) { return names()[static_cast<std::size_t>(v)]; }
    static void write(Writer& w, E v) { w.string(name_of(v)); }
    static ReadResult<E> from_name(const Node& at, std::string_view name, ReadCtx& ctx) {
        const auto& all = names();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == name) return static_cast<E>(i);
        }
        return read_error(
            ctx, at,
            "unknown variant `" + std::string(name) + "`, expected " + one_of(all.data(), all.size()));
    }
    static ReadResult<E> read(const Node& n, ReadCtx& ctx) {
        if (n.kind == Node::Kind::String) return from_name(n, n.string(), ctx);
        if (n.kind == Node::Kind::Object) {
            if (n.members().size() != 1) {
                return read_error(ctx, n, "invalid value: map, expected map with a single key");
            }
            auto parsed = from_name(n, n.members().front().first, ctx);
            if (!parsed) return parsed;
            const Node& payload = n.members().front().second;
            if (!payload.is_null()) return invalid_type(ctx, payload, "unit variant");
            return parsed;
        }
        if (ctx.from_text()) return read_error(ctx, n, "expected value");
        return invalid_type(ctx, n, "string or map");
    }
};

template <IsEnum E>
std::string_view enum_name(E v) {
    return Codec<E>::name_of(v);
}

// An enumeration from its bare name; "unknown variant `x`, expected ..." otherwise.
template <IsEnum E>
ReadResult<E> enum_from_name(std::string_view name) {
    ReadCtx ctx;
    return Codec<E>::from_name(Node{}, name, ctx);
}

// ---- fixed-length arrays ---------------------------------------------------------------------

// A tuple of N values written as a JSON array ("a point is [x, y]"); exactly N elements read.
template <typename T, std::size_t N>
struct Codec<std::array<T, N>> {
    static std::string expectation() { return "an array of length " + std::to_string(N); }
    static void write(Writer& w, const std::array<T, N>& v) {
        w.begin_array();
        for (const auto& item : v) Codec<T>::write(w, item);
        w.end_array();
    }
    static ReadResult<std::array<T, N>> read(const Node& n, ReadCtx& ctx);
};

// ---- records ---------------------------------------------------------------------------------

namespace detail {

template <typename M>
bool member_is_empty(const M& m) {
    if constexpr (IsOptional<M>::value) {
        return !m.has_value();
    } else if constexpr (requires { m.empty(); }) {
        return m.empty();
    } else {
        return false;
    }
}

template <typename T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<T>::fields)>>;
}

template <typename T, typename F>
void for_each_field(F&& f) {
    std::apply([&](const auto&... fields) { (f(fields), ...); }, RecordTraits<T>::fields);
}

// Calls f(field) for field index i (i < field_count<T>() > 0); returns whether f succeeded.
template <typename T, std::size_t I = 0, typename F>
bool visit_field(std::size_t i, F&& f) {
    if constexpr (I < field_count<T>()) {
        if (i == I) return f(std::get<I>(RecordTraits<T>::fields));
        return visit_field<T, I + 1>(i, std::forward<F>(f));
    } else {
        return false;
    }
}

// The declared keys of a record, for the refusal of a key it does not have.
template <typename T>
std::string declared_keys() {
    std::vector<std::string_view> keys;
    for_each_field<T>([&](const auto& f) { keys.push_back(f.key); });
    return one_of(keys.data(), keys.size());
}

template <typename T>
std::string record_expectation() {
    return "struct " + std::string(RecordTraits<T>::name);
}

template <typename T>
std::string length_expectation() {
    constexpr std::size_t count = field_count<T>();
    return record_expectation<T>() + " with " + std::to_string(count) +
           (count == 1 ? " element" : " elements");
}

// A member that may be absent from an object: an optional, or one declared with a default.
template <typename M, typename F>
bool may_be_absent(const F& f) {
    return IsOptional<M>::value || (f.flags & default_if_missing);
}

// The error for an array with more elements than the reader takes: JSON text stops at the first
// element too many; a parsed value says how many it got.
inline tl::unexpected<std::string> too_many_elements(const ReadCtx& ctx, const Node& n, std::size_t taken) {
    if (ctx.text) {
        Position at = ctx.text->position(n.element(taken - 1));
        at.column += 1;
        return tl::unexpected(with_position("trailing characters", at));
    }
    return tl::unexpected("invalid length " + std::to_string(n.array_size()) +
                          ", expected fewer elements in array");
}

// The members of an object in reading order: JSON text and command arguments in source order
// (repeats kept, so they can be refused); a parsed value one member per key, the later one, in
// byte order of the keys.
inline std::vector<const Member*> reading_order(const Node& n, const ReadCtx& ctx) {
    std::vector<const Member*> order;
    order.reserve(n.members().size());
    if (ctx.refuses_repeats()) {
        for (const Member& m : n.members()) order.push_back(&m);
    } else {
        std::map<std::string_view, const Member*> latest;
        for (const Member& m : n.members()) latest[m.first] = &m;
        for (const auto& [k, m] : latest) order.push_back(m);
    }
    return order;
}

}  // namespace detail

// A record's reader and writer; Codec<T> of every record is this.
template <typename T>
struct RecordCodec {
    static void write(Writer& w, const T& v);

    // The members alone, into an object the caller has begun (tagged variants add their tag first).
    static void write_members(Writer& w, const T& v);

    static ReadResult<T> read(const Node& n, ReadCtx& ctx);

    // Reads the record from members already put in reading order; `at` locates the errors.
    static ReadResult<T> read_members(const Node& at, const std::vector<const Member*>& order, ReadCtx& ctx);

    // Array form: the members in declared order. Only members declared with a default may be left
    // off the end; an optional member without one must still be given (as null).
    static ReadResult<T> read_elements(const Node& n, ReadCtx& ctx);

private:
    static int index_of(std::string_view key);
};

// Defined outside the class so that a header can declare a record's codec compiled once
// (`extern template struct RecordCodec<R>;`, with `template struct RecordCodec<R>;` in one .cpp);
// without such a declaration every unit that uses it instantiates it as before.

template <typename T>
void RecordCodec<T>::write(Writer& w, const T& v) {
    w.begin_object();
    write_members(w, v);
    w.end_object();
}

template <typename T>
void RecordCodec<T>::write_members(Writer& w, const T& v) {
    detail::for_each_field<T>([&](const auto& f) {
        const auto& m = v.*(f.member);
        if ((f.flags & (omit_if_none | omit_if_empty)) && detail::member_is_empty(m)) return;
        if constexpr (requires { m == m; }) {
            if (f.flags & omit_if_default) {
                static const T defaults{};
                if (m == defaults.*(f.member)) return;
            }
        }
        w.key(f.key);
        Codec<std::remove_cvref_t<decltype(m)>>::write(w, m);
    });
}

template <typename T>
ReadResult<T> RecordCodec<T>::read(const Node& n, ReadCtx& ctx) {
    if (n.kind == Node::Kind::Object) return read_members(n, detail::reading_order(n, ctx), ctx);
    if (n.is_array()) return read_elements(n, ctx);
    return invalid_type(ctx, n, detail::record_expectation<T>());
}

template <typename T>
ReadResult<T> RecordCodec<T>::read_members(const Node& at, const std::vector<const Member*>& order,
                                           ReadCtx& ctx) {
    constexpr std::size_t count = detail::field_count<T>();
    T out{};
    if constexpr (count > 0) {
        std::array<bool, count> seen{};
        std::string failure;
        for (const Member* m : order) {
            const int index = index_of(m->first);
            if (index < 0) {
                if constexpr (is_strict_record<T>()) {
                    return read_error(ctx, m->second,
                                      "unknown field `" + std::string(m->first) + "`, expected " +
                                          detail::declared_keys<T>());
                }
                continue;
            }
            if (seen[static_cast<std::size_t>(index)]) {
                return read_error(ctx, m->second, "duplicate field `" + std::string(m->first) + "`");
            }
            seen[static_cast<std::size_t>(index)] = true;
            const bool ok = detail::visit_field<T>(static_cast<std::size_t>(index), [&](const auto& f) {
                using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                auto value = Codec<M>::read(m->second, ctx);
                if (!value) {
                    failure = std::move(value.error());
                    return false;
                }
                out.*(f.member) = std::move(*value);
                return true;
            });
            if (!ok) return tl::unexpected(std::move(failure));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (seen[i]) continue;
            const bool ok = detail::visit_field<T>(i, [&](const auto& f) {
                using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                if (detail::may_be_absent<M>(f)) return true;
                failure = read_error(ctx, at, "missing field `" + std::string(f.key) + "`").value();
                return false;
            });
            if (!ok) return tl::unexpected(std::move(failure));
        }
    }
    return out;
}

template <typename T>
ReadResult<T> RecordCodec<T>::read_elements(const Node& n, ReadCtx& ctx) {
    constexpr std::size_t count = detail::field_count<T>();
    T out{};
    const std::size_t size = n.array_size();
    if constexpr (count > 0) {
        std::string failure;
        for (std::size_t i = 0; i < count; ++i) {
            const bool ok = detail::visit_field<T>(i, [&](const auto& f) {
                using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                if (i >= size) {
                    if (f.flags & default_if_missing) return true;
                    failure = read_error(ctx, n,
                                         "invalid length " + std::to_string(i) + ", expected " +
                                             detail::length_expectation<T>())
                                  .value();
                    return false;
                }
                auto value = Codec<M>::read(n.element(i), ctx);
                if (!value) {
                    failure = std::move(value.error());
                    return false;
                }
                out.*(f.member) = std::move(*value);
                return true;
            });
            if (!ok) return tl::unexpected(std::move(failure));
        }
    }
    if (size > count) {
        if (count == 0) return out;  // a record without members takes nothing from the array
        return detail::too_many_elements(ctx, n, count);
    }
    return out;
}

template <typename T>
int RecordCodec<T>::index_of(std::string_view key) {
    int found = -1;
    int i = 0;
    detail::for_each_field<T>([&](const auto& f) {
        if (found < 0 && f.key == key) found = i;
        ++i;
    });
    return found;
}

template <IsRecord T>
struct Codec<T> : RecordCodec<T> {};

template <typename T, std::size_t N>
ReadResult<std::array<T, N>> Codec<std::array<T, N>>::read(const Node& n, ReadCtx& ctx) {
    if (!n.is_array()) return invalid_type(ctx, n, expectation());
    const std::size_t size = n.array_size();
    if (size < N)
        return read_error(ctx, n, "invalid length " + std::to_string(size) + ", expected " + expectation());
    if (size > N) return detail::too_many_elements(ctx, n, N);
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto item = Codec<T>::read(n.element(i), ctx);
        if (!item) return tl::unexpected(std::move(item.error()));
        out[i] = std::move(*item);
    }
    return out;
}

// ---- kind-tagged variants --------------------------------------------------------------------
//
// A std::variant of records written as one object whose tag member names the alternative and
// whose other members are the alternative's own:
//
//   template <> struct quorvex::json::TaggedTraits<TextureSource> {
//       static constexpr std::string_view name = "TextureSource";
//       static constexpr std::string_view tag = "kind";
//       static constexpr std::array<std::string_view, 3> names{"ARTWORK_LUMINANCE", "IMAGE", "BRUSH_MASK"};
//   };
//
// The tag may stand anywhere in the object; the array form is the tag followed by the
// alternative's members. Each alternative is a record (its name, e.g. "variant TextureSource::Image",
// appears in its length errors); one without members ignores whatever else the object holds.

template <typename V>
struct TaggedTraits;  // specialise: name, tag, names (in alternative order)

template <typename V>
concept IsTagged = requires {
    TaggedTraits<V>::tag;
};

template <IsTagged V>
struct Codec<V> {
    static constexpr std::size_t alternatives = std::variant_size_v<V>;
    static_assert(TaggedTraits<V>::names.size() == alternatives, "one tag name per alternative");

    static void write(Writer& w, const V& v) {
        w.begin_object();
        w.key(TaggedTraits<V>::tag);
        w.string(TaggedTraits<V>::names[v.index()]);
        std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write_members(w, alt); },
                   v);
        w.end_object();
    }

    static ReadResult<V> read(const Node& n, ReadCtx& ctx) {
        const std::string expectation = "internally tagged enum " + std::string(TaggedTraits<V>::name);
        if (n.kind == Node::Kind::Object) {
            std::optional<std::size_t> which;
            std::vector<const Member*> rest;
            for (const Member* m : detail::reading_order(n, ctx)) {
                if (m->first != TaggedTraits<V>::tag) {
                    rest.push_back(m);
                    continue;
                }
                if (which)
                    return read_error(ctx, m->second, "duplicate field `" + std::string(m->first) + "`");
                auto index = tag_index(m->second, ctx);
                if (!index) return tl::unexpected(std::move(index.error()));
                which = *index;
            }
            if (!which)
                return read_error(ctx, n, "missing field `" + std::string(TaggedTraits<V>::tag) + "`");
            return read_alternative(*which,
                                    [&](const auto& codec) { return codec.read_members(n, rest, ctx); });
        }
        if (n.is_array()) {
            if (n.array_size() == 0) {
                return read_error(ctx, n, "missing field `" + std::string(TaggedTraits<V>::tag) + "`");
            }
            auto index = tag_index(n.element(0), ctx);
            if (!index) return tl::unexpected(std::move(index.error()));
            const Node tail = n.tail(1);
            return read_alternative(*index,
                                    [&](const auto& codec) { return codec.read_elements(tail, ctx); });
        }
        return invalid_type(ctx, n, expectation);
    }

private:
    static ReadResult<std::size_t> tag_index(const Node& tag, ReadCtx& ctx) {
        if (tag.kind != Node::Kind::String) return invalid_type(ctx, tag, "variant identifier");
        const auto& names = TaggedTraits<V>::names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == tag.string()) return i;
        }
        return read_error(ctx, tag,
                          "unknown variant `" + std::string(tag.string()) + "`, expected " +
                              one_of(names.data(), names.size()));
    }

    template <std::size_t I = 0, typename F>
    static ReadResult<V> read_alternative(std::size_t which, F&& read) {
        if constexpr (I < alternatives) {
            if (which == I) {
                using A = std::variant_alternative_t<I, V>;
                auto alt = read(Codec<A>{});
                if (!alt) return tl::unexpected(std::move(alt.error()));
                return V(std::in_place_index<I>, std::move(*alt));
            }
            return read_alternative<I + 1>(which, std::forward<F>(read));
        } else {
            return tl::unexpected(std::string("unknown variant"));
        }
    }
};

// ---- finiteness ------------------------------------------------------------------------------

namespace detail {

// Sets `path` to the member path of the first real that is not finite ("color.totalInkLimit",
// "toneCurve[1][0]") and returns true; false when every real is finite.
template <typename T>
bool find_non_finite(const T& v, std::string& path) {
    if constexpr (std::is_floating_point_v<T>) {
        return !std::isfinite(v);
    } else if constexpr (IsOptional<T>::value) {
        return v.has_value() && find_non_finite(*v, path);
    } else if constexpr (IsRecord<T>) {
        bool found = false;
        for_each_field<T>([&](const auto& f) {
            if (found) return;
            std::string inner;
            if (find_non_finite(v.*(f.member), inner)) {
                found = true;
                path = std::string(f.key) + (inner.empty() || inner.front() == '[' ? "" : ".") + inner;
            }
        });
        return found;
    } else if constexpr (IsTagged<T>) {
        return std::visit([&](const auto& alt) { return find_non_finite(alt, path); }, v);
    } else if constexpr (requires {
                             v.begin();
                             v.size();
                             typename T::value_type;
                         } &&
                         !std::is_same_v<T, std::string>) {
        std::size_t i = 0;
        for (const auto& item : v) {
            std::string inner;
            if constexpr (requires {
                              item.first;
                              item.second;
                          }) {
                if (find_non_finite(item.second, inner)) {
                    path = item.first + (inner.empty() || inner.front() == '[' ? "" : ".") + inner;
                    return true;
                }
            } else if (find_non_finite(item, inner)) {
                path = "[" + std::to_string(i) + "]" + (inner.empty() || inner.front() == '[' ? "" : ".") +
                       inner;
                return true;
            }
            ++i;
        }
        return false;
    } else {
        return false;
    }
}

}  // namespace detail

// The member path of the first real in `v` that is not finite, or none. Such a real would be
// written as null, which no reader takes back, so stored records are checked with it first.
template <typename T>
std::optional<std::string> non_finite_member(const T& v) {
    std::string path;
    if (detail::find_non_finite(v, path)) return path;
    return std::nullopt;
}

// ---- entry points ----------------------------------------------------------------------------

template <typename T>
void write_to(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

// Compact JSON text of a record or value.
template <typename T>
std::string to_text(const T& v) {
    Writer w(false);
    Codec<T>::write(w, v);
    return w.take();
}

// The indented form (two spaces), same members, order and numbers.
template <typename T>
std::string to_pretty_text(const T& v) {
    Writer w(true);
    Codec<T>::write(w, v);
    return w.take();
}

// Reads a record from JSON text (database columns, files): positions and repeated keys refused.
template <typename T>
ReadResult<T> from_text(std::string_view text) {
    auto node = parse_node(text);
    if (!node) return tl::unexpected(std::move(node.error()));
    ReadCtx ctx{&*node};
    return Codec<T>::read(*node, ctx);
}

// The same, for a text of outside origin: one of more than `max_values` values (`parse_node`'s
// budget) is refused before its document is built.
template <typename T>
ReadResult<T> from_text(std::string_view text, std::size_t max_values) {
    auto node = parse_node(text, max_values);
    if (!node) return tl::unexpected(std::move(node.error()));
    ReadCtx ctx{&*node};
    return Codec<T>::read(*node, ctx);
}

// Reads a record from a parsed value (files read as values): the later of repeated keys wins.
template <typename T>
ReadResult<T> from_node(const Node& node) {
    ReadCtx ctx;
    return Codec<T>::read(node, ctx);
}

// Reads a command argument: like a parsed value, but a key given twice inside a record is
// refused ("duplicate field `x`") instead of letting the later value win unseen.
template <typename T>
ReadResult<T> from_argument(const Node& node) {
    ReadCtx ctx{nullptr, true};
    return Codec<T>::read(node, ctx);
}

template <typename T>
ReadResult<T> from_value(const Value& value) {
    return from_node<T>(to_node(value));
}

// A record as a free-form value (members then in key order).
template <typename T>
Value to_value(const T& v) {
    auto parsed = parse(to_text(v));
    return parsed ? std::move(*parsed) : Value();
}

}  // namespace quorvex::json
