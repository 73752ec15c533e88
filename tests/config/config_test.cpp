/*
 * Pins down the built-in configuration and the permission table by their results. The
 * configuration tests build the config from a data folder and a home folder, then check the policy
 * text, the window and the asset scope; the updater key is tested on its own. The permission tests
 * ask whether a named shell operation is allowed for a given window and content origin, and check
 * the order of the table that answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/app_config.h"
#include "config/permissions.h"

namespace quorvex::config {
namespace {

const std::filesystem::path data_dir = "/home/ana/.local/share/com.quorvex.redozuvizera";

TEST(AppConfig, PolicyKeepsTheDirectivesInOrderWithTheShellChannels) {
    const auto config = build_app_config(data_dir, std::filesystem::path("/home/ana"));
    const std::string csp = csp_text(config.csp);
    // Position 0 means that the policy must begin with this text, so the order of the first
    // directives is fixed too.
    EXPECT_EQ(csp.find("default-src 'self'; connect-src 'self' ipc: http://ipc.localhost"), 0u) << csp;
    EXPECT_NE(csp.find("; img-src 'self' asset: http://asset.localhost data: blob:; media-src 'self' blob: "
                       "mediastream:; font-src 'self'; style-src 'self' 'unsafe-inline'"),
              std::string::npos)
        << csp;
    EXPECT_EQ(csp.find("script-src"), std::string::npos)
        << "script sources are added when a document is served";
    EXPECT_EQ(config.window.title, "Quorvex Redozu Vizera");
    EXPECT_EQ(config.window.label, "main");
}

TEST(AppConfig, AssetScopeCoversTheDataFoldersOnly) {
    const auto scope = build_app_config(data_dir, std::filesystem::path("/home/ana")).asset_scope;
    struct Case {
        const char* path;
        bool allowed;
    };
    // The path with `..` starts with the data folder's text yet leads out of it, so a plain prefix
    // test would wrongly allow it. The folder itself is outside the scope, as is any relative
    // path.
    for (const Case& c : {Case{"/home/ana/.local/share/com.quorvex.redozuvizera/artwork/a.png", true},
                          Case{"/home/ana/.local/share/com.drovanelle.studio/artwork/old.png", true},
                          Case{"/home/ana/.local/share/com.quorvex.redozuvizera/../other/x.png", false},
                          Case{"/home/ana/.local/share/com.quorvex.redozuvizera", false},
                          Case{"/home/ana/Pictures/a.png", false}, Case{"/etc/passwd", false},
                          Case{"relative/a.png", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(asset_scope_allows(scope, c.path), c.allowed);
    }
}

TEST(AppConfig, UpdaterKeyIsTrimmedAndBlankMeansNone) {
    UpdaterConfig updater;
    // White space alone counts as no key, so the result is an empty optional and not an empty
    // string.
    updater.pubkey = "   \t ";
    EXPECT_EQ(updater_public_key(updater), std::nullopt);
    updater.pubkey = "  dW50cnVzdGVk\n";
    EXPECT_EQ(updater_public_key(updater), "dW50cnVzdGVk");
}

TEST(Permissions, MainWindowGetsTheGrantedOperationsOnly) {
    struct Case {
        const char* name;
        bool allowed;
    };
    for (const Case& c : {Case{"plugin:window|set_title", true}, Case{"plugin:window|destroy", true},
                          Case{"plugin:webview|set_webview_zoom", true}, Case{"plugin:process|restart", true},
                          Case{"plugin:dialog|open", true}, Case{"plugin:updater|download_and_install", true},
                          Case{"plugin:window|close", false}, Case{"plugin:window|hide", false},
                          Case{"plugin:window|set_size", false}, Case{"plugin:process|exit", false}}) {
        SCOPED_TRACE(c.name);
        auto verdict = check_shell_operation(c.name, "main", true);
        EXPECT_EQ(verdict.has_value(), c.allowed);
        // A granted name has no error to read, so the text is compared only for refused ones.
        if (!c.allowed) {
            EXPECT_EQ(verdict.error().message(), std::string("Command ") + c.name + " not allowed by ACL");
        }
    }
}

TEST(Permissions, OtherWindowsAndRemoteContentGetNothing) {
    // Each call differs in one argument from a granted one: first the window label, then the flag
    // for local content.
    EXPECT_FALSE(check_shell_operation("plugin:window|set_title", "settings", true));
    EXPECT_FALSE(check_shell_operation("plugin:window|set_title", "main", false));
}

TEST(Permissions, TableIsSortedWithoutRepeatsSoLookupsFindEveryEntry) {
    auto ops = granted_operations();
    // Granting or removing an operation changes this count, so it must be updated with the table.
    EXPECT_EQ(ops.size(), 103u);
    EXPECT_TRUE(std::is_sorted(ops.begin(), ops.end()));
    // `adjacent_find` sees only neighbouring repeats, so it proves that there are none only
    // because the order was checked first.
    EXPECT_EQ(std::adjacent_find(ops.begin(), ops.end()), ops.end());
    for (auto op : ops) EXPECT_TRUE(check_shell_operation(op, "main", true)) << op;
}

TEST(Permissions, ProgramCommandsAreNotShellOperations) {
    EXPECT_FALSE(is_shell_operation("list_jobs"));
    EXPECT_TRUE(is_shell_operation("plugin:dialog|message"));
}

}  // namespace
}  // namespace quorvex::config
