// The generated readers: arguments read in manifest order with the dispatcher's texts, every
// kind mapped to its C++ type, and replies made from what the typed handler returns.
#include <gtest/gtest.h>

#include "kinds.gen.h"
#include "services.gen.h"
#include "state/app.h"

namespace quorvex::commands::every_kind {

// One shared signature lets the case table below hold any of these as an Invoke pointer. The
// services pointer may be null; that alone is not an error, because a command that needs no
// service still runs with it.
Reply invoke_echo_text(Call& call, Services* services);
Reply invoke_echo_paths(Call& call, Services* services);
Reply invoke_echo_numbers(Call& call, Services* services);
Reply invoke_echo_lists(Call& call, Services* services);
Reply invoke_echo_records(Call& call, Services* services);
Reply invoke_needs_app(Call& call, Services* services);
Reply invoke_raw_reply(Call& call, Services* services);
Reply invoke_opt_reply(Call& call, Services* services);
Reply invoke_echo_enum(Call& call, Services* services);

// The handlers echo what they were given, so the test sees the typed arguments.
Result<json::Value> echo_text(KindsService& service, EchoTextArgs args) {
    // Counting happens here, inside the handler, so a call refused while its arguments are read
    // leaves the number unchanged.
    ++service.calls;
    // A missing `b` is written out as an explicit null, so `{"a":"x"}` comes back as
    // `{"a":"x","b":null}`. The body therefore shows that the optional was empty, not merely
    // unused.
    return json::Value{{"a", args.a}, {"b", args.b ? json::Value(*args.b) : json::Value()}};
}

Result<json::Value> echo_paths(EchoPathsArgs args) {
    // Path arguments reach the handler as plain strings. Checking the types at compile time means
    // that a changed mapping breaks the build, even if the echoed JSON would look the same.
    static_assert(std::is_same_v<decltype(args.a), std::string> &&
                  std::is_same_v<decltype(args.b), std::optional<std::string>>);
    return json::Value{{"a", args.a}, {"b", args.b ? json::Value(*args.b) : json::Value()}};
}

Result<json::Value> echo_numbers(EchoNumbersArgs args) {
    // The exact widths matter, since they set the accepted range: 255 fits `b` and 256 is refused.
    // The signed 64-bit `f` takes -9 but not 1.5.
    static_assert(std::is_same_v<decltype(args.b), std::uint8_t> &&
                  std::is_same_v<decltype(args.c), std::uint16_t> &&
                  std::is_same_v<decltype(args.f), std::int64_t>);
    // The values go out by position, so two swapped arguments would show up as a changed order in
    // the body.
    return json::Value::array({args.a, args.b, args.c, args.d, args.e, args.f, args.g});
}

Result<json::Value> echo_lists(EchoListsArgs args) {
    return json::Value{{"a", args.a}, {"b", args.b}, {"c", args.c}};
}

// The required `a` and the list `b` come back as read. Each optional that is present adds one
// made-up record named after its key, so the names in the reply tell which optionals arrived.
Result<std::vector<Swatch>> echo_records(EchoRecordsArgs args) {
    std::vector<Swatch> out{args.a};
    out.insert(out.end(), args.b.begin(), args.b.end());
    if (args.c) out.push_back(Swatch{"c", args.c, {}});
    if (args.d) out.push_back(Swatch{"d", std::nullopt, {static_cast<double>(*args.d)}});
    // Only the element count of `e` is echoed: `[1,2]` becomes a record whose levels are `[2.0]`.
    if (args.e) out.push_back(Swatch{"e", std::nullopt, {static_cast<double>(args.e->size())}});
    return out;
}

// The argument is tested before the shell, so "fail" gives its own error whether or not the app
// has a shell. The two errors also differ in form: one is shown with the prefix "Invalid input: ",
// the other as its bare text.
Status needs_app(state::App& app, NeedsAppArgs args) {
    if (args.x == "fail") return fail(AppError::invalid_input("x was fail"));
    return app.shell ? Status{} : fail(AppError::message("no shell"));
}

Result<std::vector<std::uint8_t>> raw_reply(RawReplyArgs args) {
    // The byte 0xff never occurs in valid UTF-8, so the reply matches only if the bytes pass
    // through without being treated as text. With `n` 3 the body is exactly three such bytes.
    return std::vector<std::uint8_t>(args.n, 0xff);
}

Result<std::optional<Shade>> opt_reply(OptReplyArgs) {
    // An empty optional is a successful reply whose body is the text `null`, not an empty body.
    return std::nullopt;
}

Result<json::Value> echo_enum(EchoEnumArgs args) {
    static_assert(std::is_same_v<decltype(args.a), Shade> &&
                  std::is_same_v<decltype(args.b), std::optional<Shade>>);
    // Both values are turned back into their wire names, so the second enumerator is echoed as
    // "DARK" and not as a number.
    return json::Value{{"a", json::enum_name(args.a)},
                       {"b", args.b ? json::Value(json::enum_name(*args.b)) : json::Value()}};
}

namespace {

using Invoke = Reply (*)(Call&, Services*);

// Builds a call from JSON text and passes it straight to one invoker, without a dispatcher lookup.
// The app stays null unless a test gives one, which is how the missing-app refusal is reached.
Reply run(Invoke invoke, const char* command, const char* payload, Services* services,
          state::App* app = nullptr) {
    auto node = json::parse_node(payload);
    // The payload must be well-formed JSON, since the node is dereferenced next whatever this
    // check finds. An ASSERT macro cannot stand here because the function returns a value.
    EXPECT_TRUE(node) << node.error();
    Call call(command, std::move(*node), app, nullptr);
    return invoke(call, services);
}

// Wraps a detail in the common refusal text: key `b`, command `echo_text` and detail D give
// "invalid args `b` for command `echo_text`: D". The cases then spell out only the part that
// differs.
std::string refused(const char* key, const char* command, const std::string& detail) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + detail;
}

TEST(GeneratedCommands, EveryKindReadsAndRefusesLikeTheDispatcher) {
    Services services;
    // `echo_text` is refused without this service, so it must be set before the loop. The test
    // keeps reading the same object afterwards for its call count.
    services.kinds = std::make_shared<KindsService>();
    struct Case {
        Invoke invoke;
        const char* command;
        const char* payload;
        bool ok;
        // The exact reply body: the handler's result when `ok` is true, the refusal text
        // otherwise.
        std::string body;
    };
    // Where a payload has two faults, the expected text names the first in argument order:
    // `{"b":5}` reports the missing `a`, and `b` 256 with `c` "x" reports only `b`. A record may
    // also be given as an array read by field position, so `["b",null,[1]]` is name, shade,
    // levels. Missing levels become an empty list, while an absent shade is left out of the reply
    // instead of being written as null.
    const Case cases[] = {
        {invoke_echo_text, "echo_text", R"({"a":"x"})", true, R"({"a":"x","b":null})"},
        {invoke_echo_text, "echo_text", R"({"a":"x","b":"y"})", true, R"({"a":"x","b":"y"})"},
        {invoke_echo_text, "echo_text", R"({"b":5})", false,
         refused("a", "echo_text", "command echo_text missing required key a")},
        {invoke_echo_text, "echo_text", R"({"a":"x","b":5})", false,
         refused("b", "echo_text", "invalid type: integer `5`, expected a string")},
        {invoke_echo_paths, "echo_paths", R"({"a":"/x y","b":null})", true, R"({"a":"/x y","b":null})"},
        {invoke_echo_paths, "echo_paths", R"({"a":"/x\u0000.png"})", false,
         refused("a", "echo_paths",
                 "invalid value: a path with a NUL character, expected a file or folder path")},
        {invoke_echo_paths, "echo_paths", R"({"a":"/x","b":"\u0000"})", false,
         refused("b", "echo_paths",
                 "invalid value: a path with a NUL character, expected a file or folder path")},
        {invoke_echo_paths, "echo_paths", R"({"a":7})", false,
         refused("a", "echo_paths", "invalid type: integer `7`, expected a string")},
        {invoke_echo_numbers, "echo_numbers", R"({"a":true,"b":255,"c":65535,"d":7,"e":8,"f":-9,"g":0.5})",
         true, "[true,255,65535,7,8,-9,0.5]"},
        {invoke_echo_numbers, "echo_numbers", R"({"a":true,"b":256,"c":"x"})", false,
         refused("b", "echo_numbers", "invalid value: integer `256`, expected u8")},
        {invoke_echo_numbers, "echo_numbers", R"({"a":true,"b":1,"c":1,"d":1,"e":1,"f":1.5,"g":1})", false,
         refused("f", "echo_numbers", "invalid type: floating point `1.5`, expected i64")},
        {invoke_echo_lists, "echo_lists", R"({"a":[1,2],"b":["p"],"c":{"z":[null]}})", true,
         R"({"a":[1,2],"b":["p"],"c":{"z":[null]}})"},
        {invoke_echo_lists, "echo_lists", R"({"a":[1,2],"b":["p"]})", false,
         refused("c", "echo_lists", "command echo_lists missing required key c")},
        {invoke_echo_records, "echo_records", R"({"a":{"name":"a","shade":"DARK"},"b":[["b",null,[1]]]})",
         true, R"([{"name":"a","shade":"DARK","levels":[]},{"name":"b","levels":[1.0]}])"},
        {invoke_echo_records, "echo_records", R"({"a":{"name":"a"},"b":[],"c":"LIGHT","d":3,"e":[1,2]})",
         true,
         R"([{"name":"a","levels":[]},{"name":"c","shade":"LIGHT","levels":[]},{"name":"d","levels":[3.0]},)"
         R"({"name":"e","levels":[2.0]}])"},
        {invoke_echo_records, "echo_records", R"({"a":{"name":"a"},"b":[],"c":null,"d":null,"e":null})", true,
         R"([{"name":"a","levels":[]}])"},
        {invoke_echo_records, "echo_records", R"({"a":{"shade":"DARK"},"b":[]})", false,
         refused("a", "echo_records", "missing field `name`")},
        // A key twice inside a record argument is refused, at any depth; the later one never wins unseen.
        {invoke_echo_records, "echo_records", R"({"a":{"name":"a","name":"b"},"b":[]})", false,
         refused("a", "echo_records", "duplicate field `name`")},
        {invoke_echo_records, "echo_records",
         R"({"a":{"name":"a"},"b":[{"name":"b","levels":[],"levels":[1]}]})", false,
         refused("b", "echo_records", "duplicate field `levels`")},
        {invoke_echo_records, "echo_records", R"({"a":{"name":"a"},"b":[],"c":"GREY"})", false,
         refused("c", "echo_records", "unknown variant `GREY`, expected `LIGHT` or `DARK`")},
        // An enumeration is read by its wire names only: exact case, no numbers, no records.
        {invoke_echo_enum, "echo_enum", R"({"a":"DARK"})", true, R"({"a":"DARK","b":null})"},
        {invoke_echo_enum, "echo_enum", R"({"a":"LIGHT","b":"DARK"})", true, R"({"a":"LIGHT","b":"DARK"})"},
        {invoke_echo_enum, "echo_enum", R"({"a":"dark"})", false,
         refused("a", "echo_enum", "unknown variant `dark`, expected `LIGHT` or `DARK`")},
        {invoke_echo_enum, "echo_enum", R"({"a":1})", false,
         refused("a", "echo_enum", "invalid type: integer `1`, expected string or map")},
        {invoke_echo_enum, "echo_enum", R"({"a":"DARK","b":""})", false,
         refused("b", "echo_enum", "unknown variant ``, expected `LIGHT` or `DARK`")},
        {invoke_echo_enum, "echo_enum", R"({"a":{"DARK":1}})", false,
         refused("a", "echo_enum", "invalid type: integer `1`, expected unit variant")},
        {invoke_echo_enum, "echo_enum", R"({"b":"DARK"})", false,
         refused("a", "echo_enum", "command echo_enum missing required key a")},
        {invoke_raw_reply, "raw_reply", R"({"n":3})", true, "\xff\xff\xff"},
        {invoke_opt_reply, "opt_reply", "{}", true, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        // Every case gets a fresh call but shares the one services object, so the handler count
        // adds up over the whole table.
        Reply r = run(c.invoke, c.command, c.payload, &services);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.body, c.body);
    }
    // The body alone cannot tell bytes from text, so the reply's kind is checked separately.
    EXPECT_EQ(run(invoke_raw_reply, "raw_reply", R"({"n":1})", &services).kind, Reply::Kind::Bytes);
    // Of the four `echo_text` cases two are accepted and two refused, which gives 2. Adding an
    // accepted `echo_text` case changes this number.
    EXPECT_EQ(services.kinds->calls, 2);
}

TEST(GeneratedCommands, ServiceAndAppAreCheckedInReadOrder) {
    // `state` comes first: a command without its service is refused before any argument is read.
    const std::string not_managed =
        "state not managed for field `state` on command `echo_text`. You must call `.manage()` before using "
        "this command";
    Services empty;
    // The payload `{}` also lacks the required `a`, so getting the service text shows which check
    // runs first. A null services pointer must give the same text as an object whose service is
    // unset.
    EXPECT_EQ(run(invoke_echo_text, "echo_text", "{}", &empty).body, not_managed);
    EXPECT_EQ(run(invoke_echo_text, "echo_text", "{}", nullptr).body, not_managed);

    // `x` is valid here, so the null app is the only reason left to refuse.
    EXPECT_EQ(run(invoke_needs_app, "needs_app", R"({"x":"a"})", nullptr).body,
              "the application handle is not available");
    state::App app;
    // With an app present, reading goes on to the arguments and the missing key is reported.
    EXPECT_EQ(run(invoke_needs_app, "needs_app", "{}", nullptr, &app).body,
              refused("x", "needs_app", "command needs_app missing required key x"));
    EXPECT_EQ(run(invoke_needs_app, "needs_app", R"({"x":"fail"})", nullptr, &app).body,
              "Invalid input: x was fail");
    // "a" passes the handler's own test, so the call gets as far as the shell check, and a
    // default-constructed app has no shell.
    Reply ok = run(invoke_needs_app, "needs_app", R"({"x":"a"})", nullptr, &app);
    EXPECT_EQ(ok.body, "no shell");
}

}  // namespace
}  // namespace quorvex::commands::every_kind
