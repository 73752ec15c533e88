#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <stdexcept>

#include "state/app.h"

namespace quorvex::commands {
namespace {

// Runs one call through a dispatcher and waits for its one reply.
struct Harness {
    Executor executor;
    HandlerTable table;
    state::App app;

    Harness() { register_all_handlers(table); }

    Reply call(const std::string& name, const std::string& payload_json) {
        auto node = json::parse_node(payload_json);
        EXPECT_TRUE(node) << node.error();
        return run(Call(name, std::move(*node), &app, nullptr));
    }
    Reply raw(const std::string& name) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        Dispatcher d(table, executor);
        d.dispatch(Call::raw_body(name, &app, [promise](Reply r) { promise->set_value(std::move(r)); }));
        return future.get();
    }

    Reply run(Call&& c) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        Call call(c.command(), c.payload(), c.app(), [promise](Reply r) { promise->set_value(std::move(r)); });
        Dispatcher d(table, executor);
        d.dispatch(std::move(call));
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }
};

Reply read_every_kind(Call& call) {
    // One handler reading the argument named after the kind under test.
    const std::string kind = call.payload().find("kind") ? call.payload().find("kind")->string : "";
    auto show = [](auto r) -> Reply {
        if (!r) return Reply::error(r.error());
        return Reply::json_text(json::to_text(*r));
    };
    if (kind == "text") return show(call.text("v"));
    if (kind == "opt_text") return show(call.optional_text("v"));
    if (kind == "bool") return show(call.boolean("v"));
    if (kind == "u32") return show(call.u32("v"));
    if (kind == "u64") return show(call.u64("v"));
    if (kind == "f64") return show(call.f64("v"));
    if (kind == "bytes") return show(call.bytes("v"));
    if (kind == "text_list") return show(call.text_list("v"));
    return Reply::error("no kind");
}

TEST(Dispatcher, NamesMatchExactly) {
    Harness h;
    EXPECT_EQ(h.call("quit_ack", "{}").body, "null");
    for (const char* name : {"Quit_ack", "quit_ack ", " quit_ack", "quit_ac", "six_by", "a_name_of_thirty_one_bytes_xxxx",
                             "", "plugin:dialog|open"}) {
        SCOPED_TRACE(name);
        Reply r = h.call(name, "{}");
        EXPECT_EQ(r.kind, Reply::Kind::Error);
        EXPECT_EQ(r.body, std::string("Command ") + name + " not found");
    }
}

TEST(Dispatcher, TheTableHasEveryCommandOnce) {
    EXPECT_EQ(command_count, 213u);
    std::size_t sync = 0, worker = 0, task = 0, inline_ = 0;
    for (const auto& spec : command_specs) {
        EXPECT_GE(spec.name.size(), 7u);
        EXPECT_LE(spec.name.size(), 30u);
        EXPECT_EQ(find_command(spec.name).has_value(), true) << spec.name;
        switch (spec.cls) {
        case CommandClass::Sync: ++sync; break;
        case CommandClass::Worker:
            ++worker;
            EXPECT_FALSE(spec.what.empty()) << spec.name;
            break;
        case CommandClass::Task: ++task; break;
        case CommandClass::Inline: ++inline_; break;
        }
    }
    EXPECT_EQ(sync, 85u);
    EXPECT_EQ(worker, 104u);
    EXPECT_EQ(task, 18u);
    EXPECT_EQ(inline_, 6u);
}

TEST(Dispatcher, ArgumentKindsAcceptAndRefuseWithExactTexts) {
    Harness h;
    h.table.set(CommandId::get_setting, &read_every_kind);
    struct Case {
        const char* kind;
        const char* value;  // JSON of "v", or nullptr for absent
        bool ok;
        const char* reply;
    };
    const std::string pre = "invalid args `v` for command `get_setting`: ";
    const Case cases[] = {
        {"text", "\"abc\"", true, "\"abc\""},
        {"text", nullptr, false, "command get_setting missing required key v"},
        {"text", "null", false, "invalid type: null, expected a string"},
        {"text", "5", false, "invalid type: integer `5`, expected a string"},
        {"opt_text", nullptr, true, "null"},
        {"opt_text", "null", true, "null"},
        {"opt_text", "\"x\"", true, "\"x\""},
        {"opt_text", "[]", false, "invalid type: sequence, expected a string"},
        {"bool", "true", true, "true"},
        {"bool", "1", false, "invalid type: integer `1`, expected a boolean"},
        {"u32", "4294967295", true, "4294967295"},
        {"u32", "4294967296", false, "invalid value: integer `4294967296`, expected u32"},
        {"u32", "-1", false, "invalid value: integer `-1`, expected u32"},
        {"u32", "1.0", false, "invalid type: floating point `1.0`, expected u32"},
        {"u32", "1e400", false, ""},  // refused by the JSON reader itself
        {"u64", "18446744073709551615", true, "18446744073709551615"},
        {"u64", "-5", false, "invalid value: integer `-5`, expected u64"},
        {"f64", "3", true, "3.0"},
        {"f64", "-0.5", true, "-0.5"},
        {"f64", "\"3\"", false, "invalid type: string \"3\", expected f64"},
        {"bytes", "[0,255,7]", true, "[0,255,7]"},
        {"bytes", "[]", true, "[]"},
        {"bytes", "[1,256]", false, "invalid value: integer `256`, expected u8"},
        {"bytes", "[1,-1]", false, "invalid value: integer `-1`, expected u8"},
        {"bytes", "\"AAEC\"", false, "invalid type: string \"AAEC\", expected a sequence"},
        {"text_list", "[\"a\",\"b\"]", true, "[\"a\",\"b\"]"},
        {"text_list", "[\"a\",1]", false, "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + (c.value ? c.value : "<absent>"));
        std::string payload = std::string("{\"kind\":\"") + c.kind + "\"";
        if (c.value) payload += std::string(",\"v\":") + c.value;
        payload += ",\"extra\":{\"ignored\":true}}";
        auto node = json::parse_node(payload);
        if (!node) {
            EXPECT_FALSE(c.ok);
            continue;
        }
        Reply r = h.call("get_setting", payload);
        if (c.ok) {
            EXPECT_EQ(r.kind, Reply::Kind::Json);
            EXPECT_EQ(r.body, c.reply);
        } else {
            EXPECT_EQ(r.kind, Reply::Kind::Error);
            EXPECT_EQ(r.body, pre + c.reply);
        }
    }
}

TEST(Dispatcher, PayloadsThatAreNotObjectsAndRawBodies) {
    Harness h;
    h.table.set(CommandId::get_setting, &read_every_kind);
    h.table.set(CommandId::set_setting, [](Call& call) -> Reply {
        QUORVEX_ARG(key, call.text("key"));
        return Reply::json_text(json::to_text(key));
    });
    for (const char* payload : {"[]", "null", "\"key\"", "7"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(h.call("set_setting", payload).body,
                  "invalid args `key` for command `set_setting`: command set_setting missing required key key");
    }
    EXPECT_EQ(h.raw("set_setting").body,
              "invalid args `key` for command `set_setting`: command set_setting expected a value for key key but "
              "the IPC call used a bytes payload");
    EXPECT_EQ(h.call("set_setting", R"({"Key":"x","key ":"y"})").body,
              "invalid args `key` for command `set_setting`: command set_setting missing required key key");
}

TEST(Dispatcher, ContextThatIsNotManagedIsRefused) {
    Harness h;
    h.table.set(CommandId::get_setting, [](Call& call) -> Reply {
        QUORVEX_ARG(ctx, call.app_ctx());
        (void)ctx;
        return Reply::null();
    });
    EXPECT_EQ(h.call("get_setting", R"({"key":"a"})").body,
              "state not managed for field `state` on command `get_setting`. You must call `.manage()` before using "
              "this command");
}

TEST(Dispatcher, WorkerFailuresBecomeMessagesWithTheirWhat) {
    Harness h;
    h.table.set(CommandId::rip_job, [](Call&) -> Reply { throw std::runtime_error("plane count mismatch"); });
    EXPECT_EQ(h.call("rip_job", R"({"id":"j"})").body, "RIP worker failed: task panicked: plane count mismatch");
    h.table.set(CommandId::rip_job, [](Call& call) -> Reply {
        QUORVEX_ARG(id, call.text("id"));
        return Reply::json_text(json::to_text(id));
    });
    EXPECT_EQ(h.call("rip_job", R"({"id":7})").body,
              "invalid args `id` for command `rip_job`: invalid type: integer `7`, expected a string");
}

TEST(Dispatcher, CommandsNotBuiltYetReadTheirArgumentsThenSaySo) {
    Harness h;
    struct Case {
        const char* command;
        const char* payload;
        const char* reply;
    };
    const Case cases[] = {
        {"cut_model", R"({"filePath":"a.stl","matrix":[1],"heightMm":2,"outDir":"o"})",
         "Unsupported: cut_model is not available in this build yet"},
        {"cut_model", R"({"filePath":"a.stl","matrix":[1],"heightMm":"2","outDir":"o"})",
         "invalid args `heightMm` for command `cut_model`: invalid type: string \"2\", expected f64"},
        {"cut_model", R"({"filePath":"a.stl","heightMm":2,"outDir":"o"})",
         "invalid args `matrix` for command `cut_model`: command cut_model missing required key matrix"},
        {"printer3d_control_disconnect", "{}", "Unsupported: printer3d_control_disconnect is not available in this build yet"},
        {"printer3d_control_disconnect", R"({"force":1})",
         "invalid args `force` for command `printer3d_control_disconnect`: invalid type: integer `1`, expected a boolean"},
        {"list_craft_projects", "{}",
         "state not managed for field `state` on command `list_craft_projects`. You must call `.manage()` before using "
         "this command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        Reply r = h.call(c.command, c.payload);
        EXPECT_EQ(r.kind, Reply::Kind::Error);
        EXPECT_EQ(r.body, c.reply);
    }
    EXPECT_EQ(Reply::error("a \"b\"").wire_json(), "\"a \\\"b\\\"\"");
}

TEST(Dispatcher, AsynchronousCallsRunConcurrently) {
    // Two worker calls that each wait for the other can only both finish if they run at once.
    static std::mutex m;
    static std::condition_variable cv;
    static int arrived = 0;
    Harness h;
    h.table.set(CommandId::rip_job, [](Call&) -> Reply {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        bool both = cv.wait_for(lock, std::chrono::seconds(5), [] { return arrived >= 2; });
        return both ? Reply::null() : Reply::error("alone");
    });
    Dispatcher d(h.table, h.executor);
    std::promise<Reply> a, b;
    d.dispatch(Call("rip_job", json::Node{}, &h.app, [&](Reply r) { a.set_value(r); }));
    d.dispatch(Call("rip_job", json::Node{}, &h.app, [&](Reply r) { b.set_value(r); }));
    EXPECT_EQ(a.get_future().get().body, "null");
    EXPECT_EQ(b.get_future().get().body, "null");
}

TEST(Dispatcher, QuitAckSetsTheFlag) {
    Harness h;
    state::quit_acknowledged = false;
    EXPECT_EQ(h.call("quit_ack", "{}").body, "null");
    EXPECT_EQ(h.call("quit_ack", "[1,2]").body, "null");
    EXPECT_TRUE(state::quit_acknowledged.load());
}

}  // namespace
}  // namespace quorvex::commands
