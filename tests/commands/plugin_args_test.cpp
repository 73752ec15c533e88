#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "commands/plugins.gen.h"

namespace quorvex::commands {
namespace {

// A payload that does not parse fails the test but still yields a call, with an empty document, so
// the failed result is never dereferenced.
Call call_with(const std::string& name, const std::string& payload) {
    auto node = json::parse_node(payload);
    EXPECT_TRUE(node) << payload;
    return Call(name, node ? std::move(*node) : json::Document{}, nullptr, {});
}

TEST(PluginArguments, AbsentAndNullAreNoneAndValuesReadAsGiven) {
    const auto none = read_plugin_dialog_open_args(call_with("plugin:dialog|open", R"({"title":null})"));
    ASSERT_TRUE(none) << none.error();
    // `title` was given as null and the other keys were left out; both forms must end as an empty
    // optional.
    EXPECT_FALSE(none->title || none->directory || none->multiple || none->default_path || none->filters);

    // The wire key `defaultPath` fills the field `default_path`. The filters stay a JSON value, so
    // only their being an array is checked here.
    const auto given = read_plugin_dialog_open_args(call_with(
        "plugin:dialog|open",
        R"({"title":"Pick","directory":true,"defaultPath":"/tmp/a","filters":[{"name":"PNG","extensions":["png"]}]})"));
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ(given->title, "Pick");
    EXPECT_EQ(given->directory, true);
    EXPECT_EQ(given->default_path, "/tmp/a");
    EXPECT_TRUE(given->filters && given->filters->is_array());

    // The integer 2 is accepted for a floating-point argument and read as 2.0.
    const auto zoom = read_plugin_webview_set_webview_zoom_args(
        call_with("plugin:webview|set_webview_zoom", R"({"value":2})"));
    ASSERT_TRUE(zoom) << zoom.error();
    EXPECT_EQ(zoom->value, 2.0);
}

TEST(PluginArguments, AWrongKindIsRefusedWithTheDispatchersText) {
    struct Case {
        std::string name, payload, error;
    } const cases[] = {
        {"plugin:dialog|save", R"({"multiple":"yes"})",
         "invalid args `multiple` for command `plugin:dialog|save`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"plugin:dialog|message", R"({"message":5})",
         "invalid args `message` for command `plugin:dialog|message`: invalid type: integer `5`, expected a "
         "string"},
        {"plugin:webview|set_webview_zoom", R"({"value":"2"})",
         "invalid args `value` for command `plugin:webview|set_webview_zoom`: invalid type: string \"2\", "
         "expected f64"},
        {"plugin:event|listen", R"({"event":[]})",
         "invalid args `event` for command `plugin:event|listen`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.payload);
        const Call call = call_with(c.name, c.payload);
        // Each reader returns its own result type, so the lambda is generic. An accepted value
        // becomes "<read>", which matches no expected text, so a wrongly accepted argument fails
        // the comparison.
        auto error_of = [](const auto& read) { return read ? std::string("<read>") : read.error(); };
        // Stays empty when no branch below matches the name, so a case for another operation also
        // needs its own branch to pass.
        std::string error;
        if (c.name == "plugin:dialog|save") error = error_of(read_plugin_dialog_save_args(call));
        if (c.name == "plugin:dialog|message") error = error_of(read_plugin_dialog_message_args(call));
        if (c.name == "plugin:webview|set_webview_zoom")
            error = error_of(read_plugin_webview_set_webview_zoom_args(call));
        if (c.name == "plugin:event|listen") error = error_of(read_plugin_event_listen_args(call));
        EXPECT_EQ(error, c.error);
    }
}

// A shell that notes which of its members the table called, with what title where there is one.
class NotingShell {
public:
    std::vector<std::string> seen;

private:
    // The members are private, so the table can call them only through this friendship.
    friend struct PluginTable<NotingShell>;
    // Every member ends here, which records the call and answers it at once. Without the answer
    // the table test would find no reply.
    void note(std::string what, ReplyFn& reply) {
        seen.push_back(std::move(what));
        reply(Reply::null());
    }
// The `auto` parameter accepts whatever argument type the table passes, and `#member` turns the
// member's name into the recorded text. `dialog_open` is written by hand instead because it also
// records its title.
#define QUORVEX_NOTE(member)           \
    void member(auto, ReplyFn reply) { \
        note(#member, reply);          \
    }
    QUORVEX_NOTE(dialog_message)
    QUORVEX_NOTE(dialog_save)
    QUORVEX_NOTE(process_restart)
    QUORVEX_NOTE(updater_check)
    QUORVEX_NOTE(updater_download)
    QUORVEX_NOTE(updater_install)
    QUORVEX_NOTE(updater_download_and_install)
    QUORVEX_NOTE(window_set_title)
    QUORVEX_NOTE(window_destroy)
    QUORVEX_NOTE(window_title)
    QUORVEX_NOTE(webview_set_webview_zoom)
    QUORVEX_NOTE(event_listen)
    QUORVEX_NOTE(event_unlisten)
    QUORVEX_NOTE(app_name)
    QUORVEX_NOTE(app_version)
    QUORVEX_NOTE(app_identifier)
    QUORVEX_NOTE(app_shell_version)
    QUORVEX_NOTE(app_supports_multiple_windows)
#undef QUORVEX_NOTE
    void dialog_open(PluginDialogOpenArgs args, ReplyFn reply) {
        // A missing title is recorded as "-", so it can be told from an empty one.
        note("dialog_open " + args.title.value_or("-"), reply);
    }
};

TEST(PluginTable, RoutesEachOperationToItsMemberAndRefusesOtherNames) {
    // The not-found text depends on the area. A known area with an unknown operation, or with no
    // bar at all, names the whole command; an unknown area names only the plugin. Area names are
    // case-sensitive, and the empty area in `plugin:|open` leaves two spaces in the text.
    struct Case {
        std::string name, payload;
        std::string seen;   // the member called, empty when none is
        std::string reply;  // the reply's body
    } const cases[] = {
        {"plugin:dialog|open", R"({"title":"Pick"})", "dialog_open Pick", "null"},
        {"plugin:app|supports_multiple_windows", "{}", "app_supports_multiple_windows", "null"},
        {"plugin:updater|download_and_install", "{}", "updater_download_and_install", "null"},
        {"plugin:webview|set_webview_zoom", R"({"value":1.5})", "webview_set_webview_zoom", "null"},
        // A refused argument is the reply; the member is not called.
        {"plugin:dialog|open", R"({"title":7})", "",
         "invalid args `title` for command `plugin:dialog|open`: invalid type: integer `7`, expected a "
         "string"},
        // Names no operation has: an area with operations, one without, and the edges of the form.
        {"plugin:dialog|rename", "{}", "", "Command plugin:dialog|rename not found"},
        {"plugin:updater|uninstall", "{}", "", "Command plugin:updater|uninstall not found"},
        {"plugin:app|app_bundle_type", "{}", "", "Command plugin:app|app_bundle_type not found"},
        {"plugin:dialog", "{}", "", "Command plugin:dialog not found"},
        {"plugin:menu|append", "{}", "", "plugin menu not found"},
        {"plugin:|open", "{}", "", "plugin  not found"},
        {"plugin:dialog|open|x", "{}", "", "Command plugin:dialog|open|x not found"},
        {"plugin:Dialog|open", "{}", "", "plugin Dialog not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.payload);
        NotingShell shell;
        // Starts empty, so a call that was never answered can be told from one answered with an
        // empty body. The reply must arrive before dispatch returns, because it is checked right
        // after.
        std::optional<Reply> reply;
        PluginTable<NotingShell>::dispatch(shell, call_with(c.name, c.payload),
                                           [&](Reply r) { reply = std::move(r); });
        ASSERT_TRUE(reply) << "every call is answered";
        EXPECT_EQ(reply->body, c.reply);
        // Comparing the whole list also catches a member called twice, or a second member called
        // besides the expected one.
        EXPECT_EQ(shell.seen, c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen});
    }
}

}  // namespace
}  // namespace quorvex::commands
