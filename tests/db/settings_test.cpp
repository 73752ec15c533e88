/*
 * Runs the get and set commands through the handler table against a real database file and
 * compares the JSON text they answer with. The fixture opens the database, gives the connection to
 * an AppCtx and builds the settings store on that same database, so SQL run by a test sees what
 * the commands wrote and the other way round. A successful set answers null, as does a get for a
 * key that was never written.
 */
#include "db/settings.h"

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "commands/services.gen.h"
#include "db/connection.h"
#include "db/open.h"
#include "fixture_db.h"
#include "state/app.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::db {
namespace {

// The two commands against a real database file, called as the dispatcher calls them.
struct SettingsCommands {
    // Members are destroyed in reverse order, so the folder goes last, after the services that
    // hold the open database.
    quorvex::testing::TempDir dir;
    state::App app;
    // Not an owner: the shared pointer in services keeps the context alive.
    state::AppCtx* ctx = nullptr;
    commands::Services services;
    commands::HandlerTable table;

    SettingsCommands() {
        auto conn = open_database(dir / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        auto shared = std::make_shared<state::AppCtx>(dir.path(), std::move(*conn));
        ctx = shared.get();
        services.settings = std::make_shared<SettingsStore>(shared->db);
        services.ctx = shared;
        commands::register_all_handlers(table);
    }

    // The reply as the wire carries it: JSON text, errors as a JSON string.
    std::string call(commands::CommandId id, const std::string& payload) {
        auto node = json::parse_node(payload);
        EXPECT_TRUE(node) << node.error();
        // The id doubles as an index into command_specs, so the enum and that table must keep the
        // same order.
        commands::Call c(std::string(commands::command_specs[static_cast<std::size_t>(id)].name),
                         std::move(*node), &app, nullptr);
        // Has to precede the handler call below, which reaches the settings store through the
        // services.
        c.set_services(&services);
        return table.get(id)(c).wire_json();
    }
    // Takes the key as JSON text, quotes included, which also lets a test send a key that needs
    // escaping.
    std::string get(const std::string& key_json) {
        return call(commands::CommandId::get_setting, "{\"key\":" + key_json + "}");
    }
    std::string set(const std::string& key_json, const std::string& value_json) {
        return call(commands::CommandId::set_setting,
                    "{\"key\":" + key_json + ",\"value\":" + value_json + "}");
    }
    std::string column(const std::string& sql) {
        auto conn = ctx->db.lock();
        return fixture::query_text(*conn, sql);
    }
};

TEST(SettingsCommands, ValuesComeBackExactlyAsStored) {
    SettingsCommands s;
    EXPECT_EQ(s.get("\"never.written\""), "null");
    struct Case {
        const char* name;
        const char* value_json;  // sent, and expected back
    };
    for (const Case& c :
         {Case{"empty text is a value, not null", "\"\""},
          Case{"quotes, backslashes, line feeds", R"("say \"hi\"\\path\nnext\ttab")"},
          Case{"JSON text kept as text", R"("{\"rows\":[1,2]}")"}, Case{"non-ASCII", "\"Größe – 尺寸\""}}) {
        SCOPED_TRACE(c.name);
        // All cases write the same key, so each read also shows that the previous value is gone.
        EXPECT_EQ(s.set("\"k\"", c.value_json), "null");
        EXPECT_EQ(s.get("\"k\""), c.value_json);
    }
}

TEST(SettingsCommands, SecondWriteReplacesValueAndTime) {
    SettingsCommands s;
    ASSERT_EQ(s.set("\"ui.sidebarWidthPx\"", "\"264\""), "null");
    const std::string first = s.column("SELECT updated_at FROM settings WHERE key = 'ui.sidebarWidthPx'");
    ASSERT_EQ(s.set("\"ui.sidebarWidthPx\"", "\"300\""), "null");
    EXPECT_EQ(s.get("\"ui.sidebarWidthPx\""), "\"300\"");
    EXPECT_EQ(s.column("SELECT COUNT(*) FROM settings"), "1");
    // This compares strings, so stored times must sort as text and be fine enough to differ
    // between two writes in quick succession.
    EXPECT_GT(s.column("SELECT updated_at FROM settings WHERE key = 'ui.sidebarWidthPx'"), first);
    // One key per printer profile: a prefix is not a key of its own.
    ASSERT_EQ(s.set("\"native_print.setup.a\"", "\"1\""), "null");
    ASSERT_EQ(s.set("\"native_print.setup.b\"", "\"2\""), "null");
    EXPECT_EQ(s.get("\"native_print.setup.a\""), "\"1\"");
    EXPECT_EQ(s.get("\"native_print.setup.\""), "null");
}

TEST(SettingsCommands, DatabaseFailuresAnswerWithTheirText) {
    SettingsCommands s;
    {
        // The inner block gives the lock back before the commands need the same database.
        auto conn = s.ctx->db.lock();
        ASSERT_TRUE(conn->execute_batch("DROP TABLE settings"));
    }
    EXPECT_EQ(s.get("\"k\""), "\"Database error: no such table: settings\"");
    EXPECT_EQ(s.set("\"k\"", "\"v\""), "\"Database error: no such table: settings\"");
}

TEST(SettingsCommands, NonTextArgumentsAreRefusedBeforeTheDatabase) {
    SettingsCommands s;
    // A number is not converted to text: the call is refused while its arguments are read, and the
    // count below confirms that no row was written.
    EXPECT_NE(
        s.call(commands::CommandId::set_setting, R"({"key":"k","value":3})").find("invalid args `value`"),
        std::string::npos);
    EXPECT_NE(s.call(commands::CommandId::get_setting, "{}").find("invalid args `key`"), std::string::npos);
    EXPECT_EQ(s.column("SELECT COUNT(*) FROM settings"), "0");
}

}  // namespace
}  // namespace quorvex::db
