#include "base/redact.h"

#include <re2/re2.h>

namespace quorvex {
namespace {

struct Patterns {
    // A dot stops at line feeds; the negated classes run across them.
    RE2 single_quoted{R"(\('.*?'\))"};
    RE2 double_quoted{R"("[^"]*")"};
    // White space is Unicode's White_Space property, not just ASCII blanks.
    RE2 path{
        R"((^|[\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}(=])(?:~/|/)[^:,)'"]*)"};
    // A path into a home or drive folder, to the next white space or quote.
    RE2 user_path{R"((?:/Users/|/home/|/root/|~/|[A-Za-z]:\\)[^\s"']*)"};
};

const Patterns& patterns() {
    static const Patterns p;  // compiled once, thread-safe initialisation
    return p;
}

}  // namespace

std::string redact_diagnostic_text(std::string_view text) {
    const Patterns& p = patterns();
    std::string out(text);
    RE2::GlobalReplace(&out, p.single_quoted, "('[removed]')");
    RE2::GlobalReplace(&out, p.double_quoted, "\"[removed]\"");
    RE2::GlobalReplace(&out, p.path, "\\1[path removed]");
    return out;
}

std::string redact_user_paths(std::string_view text) {
    std::string out(text);
    RE2::GlobalReplace(&out, patterns().user_path, "[path removed]");
    return out;
}

}  // namespace quorvex
