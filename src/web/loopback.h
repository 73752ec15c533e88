#pragma once
// The loopback shell's request handling: POST /ipc/<command> with the invoke key reaches the
// dispatcher; GET /events streams back-end events; anything else is the front end's files.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "state/app.h"
#include "web/http_server.h"

namespace quorvex::web {

// Answers a GET for a front-end file, or nullopt for 404.
using AssetHandler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

class Loopback : public state::EventSink {
public:
    Loopback(commands::Dispatcher& dispatcher, state::App& app, std::string invoke_key, AssetHandler assets);

    HttpResponse handle(const HttpRequest& request);
    void add_stream(std::shared_ptr<EventStream> stream);

    // Sends the event to every open /events stream; false when none took it.
    bool emit(std::string_view event, std::string json_payload) override;

private:
    HttpResponse ipc(const HttpRequest& request, const std::string& command);

    commands::Dispatcher& dispatcher_;
    state::App& app_;
    std::string key_;
    AssetHandler assets_;
    bool test_hooks_ = false;  // QUORVEX_WEB_TEST_HOOKS=1: POST /test/emit sends an event
    std::mutex streams_mutex_;
    std::vector<std::shared_ptr<EventStream>> streams_;
};

// The page served at "/" until the front end is embedded.
HttpResponse placeholder_page();

}  // namespace quorvex::web
