#include "web/loopback.h"

#include <condition_variable>
#include <cstdlib>

namespace quorvex::web {
namespace {

bool same_key(const std::string& a, const std::string& b) {
    // Compare in time independent of where the texts differ.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.size() ? b.size() : 1)]);
    return diff == 0 && !b.empty();
}

}  // namespace

Loopback::Loopback(commands::Dispatcher& dispatcher, state::App& app, std::string invoke_key, AssetHandler assets)
    : dispatcher_(dispatcher), app_(app), key_(std::move(invoke_key)), assets_(std::move(assets)) {
    const char* hooks = std::getenv("QUORVEX_WEB_TEST_HOOKS");
    test_hooks_ = hooks && std::string_view(hooks) == "1";
}

HttpResponse Loopback::handle(const HttpRequest& request) {
    static const std::string prefix = "/ipc/";
    if (request.path.rfind(prefix, 0) == 0) {
        if (request.method != "POST") return {405, "text/plain", "POST only", {}};
        return ipc(request, request.path.substr(prefix.size()));
    }
    // Lets a browser test make the back end send an event ("menu") as the native menu would.
    if (request.path == "/test/emit" && request.method == "POST" && test_hooks_) {
        if (!same_key(request.header("x-quorvex-key"), key_)) return {403, "application/json", "\"invalid invoke key\"", {}};
        auto body = json::parse(request.body);
        if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string()) {
            return {400, "application/json", "\"expected {\\\"event\\\": text, \\\"payload\\\": value}\"", {}};
        }
        const json::Value payload = body->contains("payload") ? (*body)["payload"] : json::Value();
        bool sent = emit((*body)["event"].get<std::string>(), json::write(payload));
        return {200, "application/json", sent ? "true" : "false", {}};
    }
    if (request.method == "GET" || request.method == "HEAD") {
        if (assets_) {
            if (auto res = assets_(request)) return *res;
        } else if (request.path == "/" || request.path == "/index.html") {
            return placeholder_page();
        }
        return {404, "text/plain", "not found", {}};
    }
    return {405, "text/plain", "method not allowed", {}};
}

HttpResponse Loopback::ipc(const HttpRequest& request, const std::string& command) {
    if (!same_key(request.header("x-quorvex-key"), key_)) {
        return {403, "application/json", "\"invalid invoke key\"", {}};
    }

    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<commands::Reply> reply;
    };
    auto waiter = std::make_shared<Waiter>();
    commands::ReplyFn reply_fn = [waiter](commands::Reply r) {
        std::lock_guard lock(waiter->mutex);
        waiter->reply = std::move(r);
        waiter->done.notify_all();
    };

    const bool raw = request.header("content-type").rfind("application/octet-stream", 0) == 0;
    if (raw) {
        dispatcher_.dispatch(commands::Call::raw_body(command, &app_, reply_fn));
    } else {
        json::Node payload;
        if (request.body.find_first_not_of(" \t\r\n") != std::string::npos) {
            auto parsed = json::parse_node(request.body);
            if (!parsed) {
                std::string text;
                json::append_string(text, "invalid JSON payload: " + parsed.error());
                return {400, "application/json", text, {}};
            }
            payload = std::move(*parsed);
        } else {
            payload.kind = json::Node::Kind::Object;
        }
        dispatcher_.dispatch(commands::Call(command, std::move(payload), &app_, reply_fn));
    }

    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->reply.has_value(); });
    const commands::Reply& r = *waiter->reply;
    switch (r.kind) {
    case commands::Reply::Kind::Json: return {200, "application/json", r.body, {}};
    case commands::Reply::Kind::Bytes: return {200, "application/octet-stream", r.body, {}};
    case commands::Reply::Kind::Error: return {400, "application/json", r.wire_json(), {}};
    }
    return {500, "text/plain", "", {}};
}

void Loopback::add_stream(std::shared_ptr<EventStream> stream) {
    std::lock_guard lock(streams_mutex_);
    streams_.push_back(std::move(stream));
}

bool Loopback::emit(std::string_view event, std::string json_payload) {
    std::lock_guard lock(streams_mutex_);
    bool any = false;
    std::vector<std::shared_ptr<EventStream>> alive;
    for (auto& s : streams_) {
        if (s->send(std::string(event), json_payload)) {
            any = true;
            alive.push_back(s);
        }
    }
    streams_.swap(alive);
    return any;
}

HttpResponse placeholder_page() {
    return {200, "text/html; charset=utf-8",
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvex Redozu Vizera</title></head>"
            "<body><p>Quorvex Redozu Vizera</p></body></html>",
            {}};
}

}  // namespace quorvex::web
