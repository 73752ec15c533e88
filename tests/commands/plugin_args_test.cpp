#include <gtest/gtest.h>

#include <string>

#include "commands/call.h"
#include "commands/plugins.gen.h"

namespace quorvex::commands {
namespace {

Call call_with(const std::string& name, const std::string& payload) {
    auto node = json::parse_node(payload);
    EXPECT_TRUE(node) << payload;
    return Call(name, node ? std::move(*node) : json::Node{}, nullptr, {});
}

TEST(PluginArguments, AbsentAndNullAreNoneAndValuesReadAsGiven) {
    const auto none = read_plugin_dialog_open_args(call_with("plugin:dialog|open", R"({"title":null})"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->title || none->directory || none->multiple || none->default_path || none->filters);

    const auto given = read_plugin_dialog_open_args(call_with(
        "plugin:dialog|open",
        R"({"title":"Pick","directory":true,"defaultPath":"/tmp/a","filters":[{"name":"PNG","extensions":["png"]}]})"));
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ(given->title, "Pick");
    EXPECT_EQ(given->directory, true);
    EXPECT_EQ(given->default_path, "/tmp/a");
    EXPECT_TRUE(given->filters && given->filters->is_array());

    const auto zoom = read_plugin_webview_set_webview_zoom_args(call_with("plugin:webview|set_webview_zoom", R"({"value":2})"));
    ASSERT_TRUE(zoom) << zoom.error();
    EXPECT_EQ(zoom->value, 2.0);
}

TEST(PluginArguments, AWrongKindIsRefusedWithTheDispatchersText) {
    struct Case {
        std::string name, payload, error;
    } const cases[] = {
        {"plugin:dialog|save", R"({"multiple":"yes"})",
         "invalid args `multiple` for command `plugin:dialog|save`: invalid type: string \"yes\", expected a boolean"},
        {"plugin:dialog|message", R"({"message":5})",
         "invalid args `message` for command `plugin:dialog|message`: invalid type: integer `5`, expected a string"},
        {"plugin:webview|set_webview_zoom", R"({"value":"2"})",
         "invalid args `value` for command `plugin:webview|set_webview_zoom`: invalid type: string \"2\", expected f64"},
        {"plugin:event|listen", R"({"event":[]})",
         "invalid args `event` for command `plugin:event|listen`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.payload);
        const Call call = call_with(c.name, c.payload);
        auto error_of = [](const auto& read) { return read ? std::string("<read>") : read.error(); };
        std::string error;
        if (c.name == "plugin:dialog|save") error = error_of(read_plugin_dialog_save_args(call));
        if (c.name == "plugin:dialog|message") error = error_of(read_plugin_dialog_message_args(call));
        if (c.name == "plugin:webview|set_webview_zoom") error = error_of(read_plugin_webview_set_webview_zoom_args(call));
        if (c.name == "plugin:event|listen") error = error_of(read_plugin_event_listen_args(call));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace quorvex::commands
