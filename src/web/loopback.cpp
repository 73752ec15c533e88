/*
 * Judges each request by its head in check(), then answers it in handle(), which picks a route by
 * path. Command calls are turned into dispatcher calls whose replies come back through the
 * responder; event streams are kept in a list that emit() writes to. set_port() has to run before
 * check() lets anything through. The stream list is shared between threads under its mutex.
 */
#include "web/loopback.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "lib/invoke_key.h"

namespace quorvex::web {
namespace {

HttpResponse text(int status, std::string body) {
    return {status, "text/plain; charset=utf-8", std::move(body), {}};
}

// The body is the message alone as one JSON string, not an object with fields.
HttpResponse json_error(int status, std::string_view message) {
    std::string body;
    json::append_string(body, message);
    return {status, "application/json", std::move(body), {}};
}

constexpr std::string_view ipc_prefix = "/ipc/";

}  // namespace

// The dispatcher and the app are held by reference and the save dialog by plain pointer, so all
// three must outlive this object.
Loopback::Loopback(commands::Dispatcher& dispatcher, state::App& app, std::string invoke_key,
                   AssetHandler assets, AssetHandler data_files, StandInSaveDialog* save_dialog)
    : dispatcher_(dispatcher),
      app_(app),
      key_(std::move(invoke_key)),
      assets_(std::move(assets)),
      data_files_(std::move(data_files)),
      save_dialog_(save_dialog) {
    // Read once here: a later change of the variable has no effect, and a value such as "true"
    // leaves the hooks off.
    const char* hooks = std::getenv("QUORVEX_WEB_TEST_HOOKS");
    test_hooks_ = hooks && std::string_view(hooks) == "1";
}

// The functions every call passes through are marked hot: placed side by side, a call that
// arrives after an idle spell fetches fewer lines of code.
[[gnu::hot]] bool Loopback::has_key(const HttpRequest& request) const {
    // A wrong key in the header does not refuse at once; the query is still tried on the paths
    // that allow it.
    if (const std::string_view* given = request.find_header("x-quorvex-key");
        given && lib::invoke_key_matches(*given, key_)) {
        return true;
    }
    // EventSource and <img> cannot send headers, so the event stream and data-folder files may
    // name the key in their query.
    auto it = request.query.find("key");
    // A command call that names its key only in the query is refused, as is "/events/" with a
    // trailing slash, since that path must match exactly.
    const bool query_allowed = request.path == "/events" || request.path.starts_with(data_file_prefix);
    return query_allowed && it != request.query.end() && lib::invoke_key_matches(it->second, key_);
}

void Loopback::set_port(std::uint16_t port) {
    if (ready_) return;
    hosts_[0] = "127.0.0.1:" + std::to_string(port);
    hosts_[1] = "localhost:" + std::to_string(port);
    ready_ = true;
}

[[gnu::hot]] std::optional<HttpResponse> Loopback::check(const HttpRequest& head) const {
    const std::string_view* host = head.find_header("host");
    // The flag is tested first so that the host strings are not read while set_port() may be
    // writing them. The port is part of the match: a Host of plain "localhost" is refused.
    if (!ready_ || !host || (!ascii_iequals(*host, hosts_[0]) && !ascii_iequals(*host, hosts_[1]))) {
        return text(403, "refused: the Host header does not name this server");
    }
    if (const std::string_view* origin = head.find_header("origin")) {
        const std::string_view scheme = "http://";
        if (origin->size() < scheme.size() || !ascii_iequals(origin->substr(0, scheme.size()), scheme) ||
            !ascii_iequals(origin->substr(scheme.size()), *host)) {
            return text(403, "refused: the request comes from another origin");
        }
    }

    if (head.path.starts_with(ipc_prefix)) {
        // The method is judged before the key, so a GET here gets 405 whether or not its key is
        // right.
        if (head.method != "POST") return text(405, "POST only");
        if (!has_key(head)) return json_error(403, "invalid invoke key");
        return std::nullopt;
    }
    if (head.path == "/events") {
        if (head.method != "GET") return text(405, "GET only");
        if (!has_key(head)) return json_error(403, "invalid invoke key");
        return std::nullopt;
    }
    if (head.path.starts_with(data_file_prefix)) {
        if (head.method != "GET" && head.method != "HEAD") return text(405, "GET only");
        if (!has_key(head)) return json_error(403, "invalid invoke key");
        return std::nullopt;
    }
    // With the hooks off these paths fall to the general rule below: a POST gets 405 and a GET
    // goes on to the front-end files.
    if ((head.path == "/test/emit" || head.path == "/test/save-dialog") && test_hooks_) {
        if (head.method != "POST") return text(405, "POST only");
        if (!has_key(head)) return json_error(403, "invalid invoke key");
        return std::nullopt;
    }
    if (head.method != "GET" && head.method != "HEAD") return text(405, "method not allowed");
    return std::nullopt;
}

// Tests neither method nor key again, so it must only be given requests that check() has passed.
[[gnu::hot]] void Loopback::handle(HttpRequest&& request, const Responder& responder) {
    if (request.path.starts_with(ipc_prefix)) return ipc(request, responder);
    if (request.path == "/events") {
        if (auto stream = responder.open_stream()) add_stream(std::move(stream));
        return;
    }
    if (request.path.starts_with(data_file_prefix)) {
        if (data_files_) {
            if (auto res = data_files_(request)) return responder.respond(std::move(*res));
        }
        // A missing data file ends here and is never looked up among the front-end files.
        return responder.respond(text(404, "not found"));
    }
    // Lets a browser test make the back end send an event ("menu") as the native menu would.
    if (request.path == "/test/emit" && test_hooks_) {
        auto body = json::parse(request.body);
        if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string()) {
            return responder.respond(json_error(400, "expected {\"event\": text, \"payload\": value}"));
        }
        const json::Value payload = body->contains("payload") ? (*body)["payload"] : json::Value();
        const bool sent = emit((*body)["event"].get<std::string>(), json::write(payload));
        // The status is 200 even when no stream took the event; the body tells which it was.
        return responder.respond({200, "application/json", sent ? "true" : "false", {}});
    }
    // Sets what the next save dialog answers, as the user would in the desktop's dialog.
    if (request.path == "/test/save-dialog" && test_hooks_) {
        auto body = json::parse(request.body);
        // This text stands only when there is no dialog to set. Otherwise the dialog's own result
        // replaces it, and nullopt from there means accepted.
        std::optional<std::string> refused = "this shell has no save dialog";
        if (!body) {
            refused = "invalid JSON: " + body.error();
        } else if (save_dialog_) {
            refused = save_dialog_->set_next_answer(*body);
        }
        if (refused) return responder.respond(json_error(400, *refused));
        return responder.respond({200, "application/json", "true", {}});
    }
    if (assets_) {
        // With an asset handler present, nullopt for "/" leads to the 404 below, not to the
        // placeholder page.
        if (auto res = assets_(request)) return responder.respond(std::move(*res));
    } else if (request.path == "/" || request.path == "/index.html") {
        return responder.respond(placeholder_page());
    }
    responder.respond(text(404, "not found"));
}

[[gnu::hot]] void Loopback::ipc(const HttpRequest& request, const Responder& responder) {
    const std::string_view segment = std::string_view(request.path).substr(ipc_prefix.size());
    // "/ipc/save%5Fall" gives "save_all". A broken escape such as "a%2" is answered here, with the
    // segment quoted as it was sent.
    auto command = percent_decode(segment);
    if (!command) return responder.respond(json_error(400, fmt::format("Command {} not found", segment)));

    // Holds its own copy of the responder, because the reply may come after this method has
    // returned.
    commands::ReplyFn reply_fn = [responder](commands::Reply r) {
        switch (r.kind) {
            case commands::Reply::Kind::Json:
                return responder.respond(200, "application/json", std::move(r.body));
            case commands::Reply::Kind::Bytes:
                return responder.respond(200, "application/octet-stream", std::move(r.body));
            case commands::Reply::Kind::Error:
                return responder.respond(400, "application/json", r.wire_json());
        }
    };

    const std::string_view* content_type = request.find_header("content-type");
    // A prefix match, so parameters after the type are accepted. It is decided before the body is
    // looked at, so a raw call is never parsed as JSON.
    const bool raw = content_type && content_type->starts_with("application/octet-stream");
    if (raw) {
        dispatcher_.dispatch(commands::Call::raw_body(std::move(*command), &app_, std::move(reply_fn)));
        return;
    }
    // An empty or blank body counts as a call without arguments, not as a JSON error.
    if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
        dispatcher_.dispatch(
            commands::Call(std::move(*command), json::empty_object(), &app_, std::move(reply_fn)));
        return;
    }
    if (request.body == "{}") {
        // What every call without arguments sends: read once, and each call shares that reading.
        static const json::Document empty_braces = *json::parse_node("{}");
        dispatcher_.dispatch(commands::Call(std::move(*command), empty_braces, &app_, std::move(reply_fn)));
        return;
    }
    auto parsed = json::parse_node(request.body);
    if (!parsed) return responder.respond(json_error(400, "invalid JSON payload: " + parsed.error()));
    dispatcher_.dispatch(commands::Call(std::move(*command), std::move(*parsed), &app_, std::move(reply_fn)));
}

void Loopback::add_stream(std::shared_ptr<EventStream> stream) {
    std::lock_guard lock(streams_mutex_);
    // Closed streams are cleared here too; otherwise, with no events being sent, each reconnecting
    // page would leave one behind.
    std::erase_if(streams_, [](const auto& s) { return !s->alive(); });
    streams_.push_back(std::move(stream));
}

bool Loopback::emit(std::string_view event, std::string json_payload) {
    std::lock_guard lock(streams_mutex_);
    bool any = false;
    // The lock is held across all sends, so events from several threads go out one at a time. A
    // stream that refuses is dropped at once: with two streams and one gone, the result is true
    // and one stays.
    std::erase_if(streams_, [&](const auto& s) {
        const bool sent = s->send(std::string(event), json_payload);
        any = any || sent;
        return !sent;
    });
    return any;
}

HttpResponse placeholder_page() {
    return {200,
            "text/html; charset=utf-8",
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvex Redozu "
            "Vizera</title></head><body><p>Quorvex Redozu Vizera</p></body></html>",
            {}};
}

}  // namespace quorvex::web
