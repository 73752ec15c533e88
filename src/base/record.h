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
#include <array>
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
    default_if_missing = 4u,  // absent member keeps the struct's default instead of failing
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
    bool from_text = false;  // positions on errors; repeated keys refused
};

template <typename T>
using ReadResult = tl::expected<T, std::string>;

// An error message located at `node` when reading JSON text.
inline tl::unexpected<std::string> read_error(const ReadCtx& ctx, const Node& node, std::string message) {
    if (ctx.from_text) message = with_position(std::move(message), node.end);
    return tl::unexpected(std::move(message));
}
inline tl::unexpected<std::string> invalid_type(const ReadCtx& ctx, const Node& node, std::string_view expected) {
    return read_error(ctx, node, "invalid type: " + node.unexpected() + ", expected " + std::string(expected));
}
inline tl::unexpected<std::string> invalid_value(const ReadCtx& ctx, const Node& node, std::string_view expected) {
    return read_error(ctx, node, "invalid value: " + node.unexpected() + ", expected " + std::string(expected));
}
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`"
std::string one_of(const std::string_view* names, std::size_t count);

template <typename T>
concept IsRecord = requires { RecordTraits<T>::fields; };
template <typename T>
concept IsEnum = requires { EnumTraits<T>::names; };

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
    requires(!std::same_as<I, bool>)
struct Codec<I> {
    static constexpr std::string_view type_name() {
        if constexpr (std::is_signed_v<I>) {
            switch (sizeof(I)) {
            case 1: return "i8";
            case 2: return "i16";
            case 4: return "i32";
            default: return "i64";
            }
        } else {
            switch (sizeof(I)) {
            case 1: return "u8";
            case 2: return "u16";
            case 4: return "u32";
            default: return "u64";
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
        return n.string;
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
            if (n.kind == Node::Kind::Bytes) return n.bytes;
        }
        out.reserve(n.array_size());
        if (n.kind == Node::Kind::Bytes) {
            for (std::size_t i = 0; i < n.bytes.size(); ++i) {
                auto item = Codec<T>::read(n.element(i), ctx);
                if (!item) return tl::unexpected(std::move(item.error()));
                out.push_back(std::move(*item));
            }
            return out;
        }
        for (const Node& element : n.items) {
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
        for (const auto& [k, v] : n.members) {
            auto item = Codec<T>::read(v, ctx);
            if (!item) return tl::unexpected(std::move(item.error()));
            out.insert_or_assign(k, std::move(*item));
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
        return read_error(ctx, at,
                          "unknown variant `" + std::string(name) + "`, expected " + one_of(all.data(), all.size()));
    }
    static ReadResult<E> read(const Node& n, ReadCtx& ctx) {
        if (n.kind == Node::Kind::String) return from_name(n, n.string, ctx);
        if (n.kind == Node::Kind::Object) {
            if (n.members.size() != 1) {
                return read_error(ctx, n, "invalid value: map, expected map with a single key");
            }
            auto parsed = from_name(n, n.members.front().first, ctx);
            if (!parsed) return parsed;
            const Node& payload = n.members.front().second;
            if (!payload.is_null()) return invalid_type(ctx, payload, "unit variant");
            return parsed;
        }
        if (ctx.from_text) return read_error(ctx, n, "expected value");
        return invalid_type(ctx, n, "string or map");
    }
};

template <IsEnum E>
std::string_view enum_name(E v) {
    return Codec<E>::name_of(v);
}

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

// Calls f(field) for field index i; returns what f returns.
template <typename T, std::size_t I = 0, typename F>
auto visit_field(std::size_t i, F&& f) -> decltype(f(std::get<0>(RecordTraits<T>::fields))) {
    if constexpr (I + 1 < field_count<T>()) {
        if (i != I) return visit_field<T, I + 1>(i, std::forward<F>(f));
    }
    return f(std::get<I>(RecordTraits<T>::fields));
}

template <typename T>
std::string record_expectation() {
    return "struct " + std::string(RecordTraits<T>::name);
}

}  // namespace detail

template <IsRecord T>
struct Codec<T> {
    static void write(Writer& w, const T& v) {
        w.begin_object();
        detail::for_each_field<T>([&](const auto& f) {
            const auto& m = v.*(f.member);
            if ((f.flags & (omit_if_none | omit_if_empty)) && detail::member_is_empty(m)) return;
            w.key(f.key);
            Codec<std::remove_cvref_t<decltype(m)>>::write(w, m);
        });
        w.end_object();
    }

    static ReadResult<T> read(const Node& n, ReadCtx& ctx) {
        constexpr std::size_t count = detail::field_count<T>();
        if (n.kind == Node::Kind::Object) return read_object(n, ctx);
        if (n.is_array()) {
            T out{};
            const std::size_t size = n.array_size();
            std::string failure;
            for (std::size_t i = 0; i < count; ++i) {
                bool ok = detail::visit_field<T>(i, [&](const auto& f) {
                    using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                    if (i >= size) {
                        if (IsOptional<M>::value || (f.flags & default_if_missing)) return true;
                        failure = read_error(ctx, n,
                                             "invalid length " + std::to_string(size) + ", expected " +
                                                 detail::record_expectation<T>() + " with " +
                                                 std::to_string(count) + (count == 1 ? " element" : " elements"))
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
            if (size > count) {
                return read_error(ctx, n,
                                  "invalid length " + std::to_string(size) + ", expected " +
                                      detail::record_expectation<T>() + " with " + std::to_string(count) +
                                      (count == 1 ? " element" : " elements"));
            }
            return out;
        }
        return invalid_type(ctx, n, detail::record_expectation<T>());
    }

private:
    static int index_of(std::string_view key) {
        int found = -1;
        int i = 0;
        detail::for_each_field<T>([&](const auto& f) {
            if (found < 0 && f.key == key) found = i;
            ++i;
        });
        return found;
    }

    static ReadResult<T> read_object(const Node& n, ReadCtx& ctx) {
        constexpr std::size_t count = detail::field_count<T>();
        T out{};
        std::array<bool, count> seen{};
        std::string failure;

        // A parsed value has one member per key (the later one) and visits keys in byte order;
        // JSON text is read in source order and refuses a repeated known key.
        std::vector<const Member*> order;
        order.reserve(n.members.size());
        if (ctx.from_text) {
            for (const Member& m : n.members) order.push_back(&m);
        } else {
            std::map<std::string_view, const Member*> latest;
            for (const Member& m : n.members) latest[m.first] = &m;
            for (const auto& [k, m] : latest) order.push_back(m);
        }

        for (const Member* m : order) {
            const int index = index_of(m->first);
            if (index < 0) continue;
            if (seen[static_cast<std::size_t>(index)]) {
                return read_error(ctx, m->second, "duplicate field `" + m->first + "`");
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
                if (IsOptional<M>::value || (f.flags & default_if_missing)) return true;
                failure = read_error(ctx, n, "missing field `" + std::string(f.key) + "`").value();
                return false;
            });
            if (!ok) return tl::unexpected(std::move(failure));
        }
        return out;
    }
};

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
    ReadCtx ctx{true};
    return Codec<T>::read(*node, ctx);
}

// Reads a record from a parsed value (command arguments): the later of repeated keys wins.
template <typename T>
ReadResult<T> from_node(const Node& node) {
    ReadCtx ctx{false};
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
