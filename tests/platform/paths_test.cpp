// The XDG user-directories file as xdg-user-dirs writes it and as a hand may have edited it.
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace quorvex::platform {
namespace {

TEST(XdgUserDir, TheDocumentsEntryIsRead) {
    const std::filesystem::path home = "/home/ann";
    const struct {
        std::string text;
        std::optional<std::filesystem::path> dir;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/ann/Dokumente"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\n  XDG_DOCUMENTS_DIR=\"/srv/docs\"\r\n",
         "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ann"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a \\\"b\\\" \\$c\"", "/home/ann/a \"b\" $c"},
        // The last usable assignment holds, as when the file is sourced.
        {"XDG_DOCUMENTS_DIR=\"$HOME/one\"\nXDG_DOCUMENTS_DIR=\"$HOME/two\"\n", "/home/ann/two"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/one\"\nXDG_DOCUMENTS_DIR=\"relative\"\n", "/home/ann/one"},
        // Anything else gives no folder: the caller keeps its default.
        {"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/open\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/x\" trailing\n", std::nullopt},
        {"XDG_DOCUMENTS_DIRX=\"/x\"\n#XDG_DOCUMENTS_DIR=\"/y\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"~/docs\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", std::nullopt},
        {std::string("XDG_DOCUMENTS_DIR=\"/a\0b\"\n", 25), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xdg_user_dir(c.text, "XDG_DOCUMENTS_DIR", home), c.dir);
    }
}

}  // namespace
}  // namespace quorvex::platform
