#include "base/redact.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(Redact, QuotedTextsAndPathsAreMasked) {
    struct Case {
        const char* in;
        const char* out;
    };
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

}  // namespace
}  // namespace quorvex
