#pragma once
// The shape of declared records as the front end sees it: each record's members with their
// TypeScript types, each enumeration's names, each tagged variant's alternatives. A build-time
// program prints it as JSON, and the front end's record types are generated from that, so they
// follow the C++ declarations.
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace quorvex::json::schema {

// The TypeScript name of a declared type; specialised for every record, enumeration and tagged
// variant the program prints. A member of a type without one fails to compile here, unless its
// hand-written Codec gives its shape as `static constexpr std::string_view ts_type`.
template <typename T>
struct TsName;

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// An element type inside `T[]` needs parentheses when it is a union.
inline std::string element(std::string t) {
    return t.find(" | ") == std::string::npos ? t : "(" + t + ")";
}

template <typename T>
std::string ts_type() {
    if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, Value>) {
        return "unknown";
    } else if constexpr (IsOptional<T>::value) {
        return ts_type<typename T::value_type>() + " | null";
    } else if constexpr (IsVector<T>::value) {
        return element(ts_type<typename T::value_type>()) + "[]";
    } else if constexpr (IsMap<T>::value) {
        return "Record<string, " + ts_type<typename T::mapped_type>() + ">";
    } else if constexpr (IsArray<T>::value) {
        std::string out = "[";
        for (std::size_t i = 0; i < std::tuple_size_v<T>; ++i) {
            out += (i ? ", " : "") + ts_type<typename T::value_type>();
        }
        return out + "]";
    } else if constexpr (requires { Codec<T>::ts_type; }) {
        // A hand-written form says its own shape.
        return "(" + std::string(Codec<T>::ts_type) + ")";
    } else {
        return std::string(TsName<T>::value);
    }
}

class Printer {
public:
    template <typename T>
    void add() {
        const std::string name(TsName<T>::value);
        if constexpr (IsRecord<T>) {
            // Alternatives of a tagged variant appear inside it, not on their own.
            if (std::string_view(RecordTraits<T>::name).starts_with("variant ")) return;
            Value entry = {{"kind", "record"}, {"fields", fields<T>()}};
            // A record written by a Codec of its own says nothing of its shape through its members;
            // one written from its declaration is exactly its members, none included.
            entry["handWritten"] = !std::is_base_of_v<RecordCodec<T>, Codec<T>>;
            out_[name] = std::move(entry);
        } else if constexpr (IsEnum<T>) {
            Value names = Value::array();
            for (auto n : EnumTraits<T>::names) names.push_back(std::string(n));
            out_[name] = Value{{"kind", "enum"}, {"names", std::move(names)}};
        } else if constexpr (IsTagged<T>) {
            Value alternatives = Value::array();
            add_alternatives<T>(alternatives, std::make_index_sequence<std::variant_size_v<T>>{});
            out_[name] = Value{{"kind", "tagged"},
                               {"tag", std::string(TaggedTraits<T>::tag)},
                               {"alternatives", alternatives}};
        } else if constexpr (IsArray<T>::value) {
            // A named fixed-length list: the front end sees it as its tuple type.
            out_[name] = Value{{"kind", "alias"}, {"type", ts_type<T>()}};
        }
    }

    std::string text() const { return write_pretty(out_) + "\n"; }

private:
    template <typename T>
    static Value fields() {
        Value list = Value::array();
        detail::for_each_field<T>([&](const auto& f) {
            using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>;
            const bool may_be_absent =
                IsOptional<M>::value ||
                (f.flags & (omit_if_none | omit_if_empty | omit_if_default | default_if_missing));
            Value member = Value::object();
            member["key"] = std::string(f.key);
            member["type"] = ts_type<M>();
            member["optional"] = may_be_absent;
            list.push_back(std::move(member));
        });
        return list;
    }

    template <typename V, std::size_t... I>
    static void add_alternatives(Value& list, std::index_sequence<I...>) {
        (list.push_back(Value::array(
             {std::string(TaggedTraits<V>::names[I]), fields<std::variant_alternative_t<I, V>>()})),
         ...);
    }

    Value out_ = Value::object();
};

}  // namespace quorvex::json::schema
