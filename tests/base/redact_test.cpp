/*
 * Checks two maskers through tables of exact results. redact_diagnostic_text hides quoted texts
 * and absolute or home paths in messages, while redact_user_paths hides only paths that start with
 * a home, root or drive prefix. A last test compares the ASCII scan of the second with its pattern
 * on random texts.
 */
#include "base/redact.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvex {
namespace {

TEST(Redact, QuotedTextsAndPathsAreMasked) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A path starts at the front or after a blank, = or an opening parenthesis, so
    // src/rip/pipeline.cpp stays. It may hold blanks and runs on to a mark such as a colon, comma
    // or closing parenthesis. A double-quoted text may span a line break, but a single-quoted one
    // may not.
    const Case cases[] = {
        {"rip_job('3f2a'): failed", "rip_job('[removed]'): failed"},
        {"open \"tee shirt.png\" failed", "open \"[removed]\" failed"},
        {"open \"a\nb\" failed", "open \"[removed]\" failed"},
        {"cannot read /Users/ann/art work.png: denied", "cannot read [path removed]: denied"},
        {"/etc/passwd", "[path removed]"},
        {"see ~/Desktop/x, then", "see [path removed], then"},
        {"path=/tmp/a)", "path=[path removed])"},
        {"(/opt/x)", "([path removed])"},
        {"src/rip/pipeline.cpp:88:14 stays", "src/rip/pipeline.cpp:88:14 stays"},
        {"a/b/c stays", "a/b/c stays"},
        {"tab\t/x/y", "tab\t[path removed]"},
        {"nbsp\xc2\xa0/x/y", "nbsp\xc2\xa0[path removed]"},
        {"f('a') and f('b\nc')", "f('[removed]') and f('b\nc')"},
        {"could not read ('/Users/shop/art.png')", "could not read ('[removed]')"},
        {"open /Users/shop/My Files/a.png: not found", "open [path removed]: not found"},
        {"path=/tmp/x,retry", "path=[path removed],retry"},
        {"~/Desktop/a.png: gone", "[path removed]: gone"},
        {"ratio 3/4", "ratio 3/4"},
        {"docs/x.md", "docs/x.md"},
        {"queue \"EPSON L800\" paused", "queue \"[removed]\" paused"},
        {"cancel_job('Tee \"Summer\" 2026') failed", "cancel_job('[removed]') failed"},
        {"import failed: /home/ann/My ICC/x.icc: No such file",
         "import failed: [path removed]: No such file"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(redact_diagnostic_text(c.in), c.out);
    }
}

TEST(Redact, UserPathsInAsciiTextMatchThePattern) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Here a path ends at a blank, tab, carriage return or quote, though not at a vertical tab,
    // and its prefix may follow a letter, as in a/root/b. The prefix needs its closing slash, so
    // /homes/x and a bare /home stay. A prefix inside a path already begun is swallowed:
    // /home//root/a:\b gives one mask.
    const Case cases[] = {
        {"open /home/ann/x.png now", "open [path removed] now"},
        {"/Users/bob", "[path removed]"},
        {"a/root/b c", "a[path removed] c"},
        {"see ~/x\ty", "see [path removed]\ty"},
        {"C:\\Users\\ann\\a b", "[path removed] b"},
        {"d:\\", "[path removed]"},
        {"1:\\x :\\y", "1:\\x :\\y"},
        {"x:/home/a", "x:[path removed]"},
        {"/home/a\v/b'c", "[path removed]'c"},
        {"/home/a\"q\" /root/\r/Users/", "[path removed]\"q\" [path removed]\r[path removed]"},
        {"/homes/x /home /Users/", "/homes/x /home [path removed]"},
        {"~~/a ~", "~[path removed] ~"},
        {"/home//root/a:\\b z", "[path removed] z"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(redact_user_paths(c.in), c.out);
    }
}

// Text past ASCII goes through the pattern itself; a word of it after a blank changes no match, so
// random ASCII texts must read the same either way.
TEST(Redact, AsciiUserPathScanAgreesWithThePatternOnRandomText) {
    const std::string alphabet = "/~:\\\"' \t\n\f\r\vahemorsUCx.-";
    const std::string pieces[] = {"/home/", "/Users/", "/root/", "~/", "C:\\", "z:\\"};
    std::mt19937 random(147);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 60);
        for (int k = 0; k < length; ++k) {
            // About one step in six adds a whole prefix, since single characters would seldom
            // spell /Users/ by chance.
            if (random() % 6 == 0)
                text += pieces[random() % std::size(pieces)];
            else
                text += alphabet[random() % alphabet.size()];
        }
        // The leading blank ends a path that runs to the end of the text. Without it, the accented
        // word would join that path and be masked on the right side of the comparison only.
        const std::string tail = " \xc3\xa9t\xc3\xa9";
        ASSERT_EQ(redact_user_paths(text) + tail, redact_user_paths(text + tail)) << text;
    }
}

}  // namespace
}  // namespace quorvex
