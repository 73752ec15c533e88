#pragma once
// What a command answers: JSON text, raw bytes (pictures handed to the front end as an
// ArrayBuffer) or an error text, which travels as one JSON string.
#include <cstdint>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/huge_pages.h"
#include "base/json.h"
#include "base/record.h"

namespace quorvex::commands {

struct Reply {
    enum class Kind : std::uint8_t { Json, Bytes, Error };
    Kind kind = Kind::Json;
    // Json: the result's JSON text. Bytes: the raw bytes. Error: the plain error text (the
    // transport writes it as a JSON string).
    std::string body;

    static Reply null() { return {Kind::Json, "null"}; }
    static Reply json_text(std::string text) { return {Kind::Json, std::move(text)}; }
    static Reply value(const json::Value& v) { return {Kind::Json, json::write(v)}; }
    static Reply bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
    static Reply bytes(const std::vector<std::uint8_t>& raw) {
        // One block copy (built from the vector's iterators, the string is filled byte by byte),
        // into a buffer that a large body gets on huge pages.
        std::string body;
        if (raw.size() >= huge_page_worthwhile_bytes) {
            body.reserve(raw.size());
            advise_huge_pages(body.data(), raw.size());
        }
        body.append(reinterpret_cast<const char*>(raw.data()), raw.size());
        return {Kind::Bytes, std::move(body)};
    }
    static Reply error(std::string text) { return {Kind::Error, std::move(text)}; }
    static Reply error(const AppError& e) { return {Kind::Error, e.message()}; }

    // A record or value result serialised in its declared member order, or its error's text.
    template <typename T>
    static Reply of(const Result<T>& result) {
        if (!result) return error(result.error());
        return json_text(json::to_text(*result));
    }
    static Reply of(const Status& result) { return result ? null() : error(result.error()); }
    // Bytes handed over as they are (an ArrayBuffer in the front end), or the error's text.
    static Reply raw_of(const Result<std::vector<std::uint8_t>>& result) {
        return result ? bytes(*result) : error(result.error());
    }

    bool ok() const { return kind != Kind::Error; }
    // The body as the wire carries it: errors become a JSON string.
    std::string wire_json() const;
};

}  // namespace quorvex::commands
