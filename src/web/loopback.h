#pragma once
// The loopback shell's request handling. Every request must name this server in its Host (and
// in its Origin, when one is sent), so that a page of another site cannot reach it by re-binding
// its own name to 127.0.0.1. POST /ipc/<command> with the invoke key reaches the dispatcher;
// GET /events with the key streams back-end events; GET /asset/<absolute path> with the key is a
// data-folder file within the asset scope; GET of anything else is the front end's files, none of
// which carries the key. The event stream and data-folder files may name the key in the query
// ("?key="), since EventSource and <img> cannot send headers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "state/app.h"
#include "web/http_server.h"
#include "web/save_dialog.h"

namespace quorvex::web {

// Answers a GET for a front-end (or data-folder) file, or nullopt for 404.
using AssetHandler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

class Loopback : public state::EventSink {
public:
    // `save_dialog`, when given, takes the answers a browser test sets through the hooks.
    Loopback(commands::Dispatcher& dispatcher, state::App& app, std::string invoke_key, AssetHandler assets,
             AssetHandler data_files = nullptr, StandInSaveDialog* save_dialog = nullptr);

    // The port the server listens on; requests are refused until it is set, once.
    void set_port(std::uint16_t port);

    // Decides from the head alone whether the request may go on (nullopt) or is refused.
    std::optional<HttpResponse> check(const HttpRequest& head) const;
    // Answers a request that check() let through.
    void handle(HttpRequest&& request, const Responder& responder);

    // Sends the event to every open /events stream; false when none took it.
    bool emit(std::string_view event, std::string json_payload) override;

private:
    void ipc(const HttpRequest& request, const Responder& responder);
    void add_stream(std::shared_ptr<EventStream> stream);
    bool has_key(const HttpRequest& request) const;

    commands::Dispatcher& dispatcher_;
    state::App& app_;
    std::string key_;
    AssetHandler assets_;
    AssetHandler data_files_;
    // The Host values that name this server ("127.0.0.1:PORT", "localhost:PORT"), written once
    // before `ready_` is set.
    std::string hosts_[2];
    std::atomic<bool> ready_{false};
    // QUORVEX_WEB_TEST_HOOKS=1: POST /test/emit sends an event, POST /test/save-dialog sets the
    // next answer of the save dialog.
    bool test_hooks_ = false;
    StandInSaveDialog* save_dialog_ = nullptr;
    std::mutex streams_mutex_;
    std::vector<std::shared_ptr<EventStream>> streams_;
};

// Where data-folder files are served: GET /asset/<absolute path, percent-encoded>.
inline constexpr std::string_view data_file_prefix = "/asset/";

// The page served at "/" until the front end is embedded.
HttpResponse placeholder_page();

}  // namespace quorvex::web
