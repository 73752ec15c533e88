#pragma once
// Starts the real quorvex-web binary on a fresh data directory and talks HTTP to it.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace quorvex::testing {

struct HttpReply {
    int status = 0;
    std::string content_type;
    std::string body;
};

// A blocking HTTP/1.1 request to 127.0.0.1:port (Connection: close); Host names the server unless
// `headers` gives one.
HttpReply http_request(int port, const std::string& method, const std::string& path,
                       const std::string& body = "", const std::map<std::string, std::string>& headers = {});

class WebProcess {
public:
    // Starts `binary` with XDG_DATA_HOME=`data_home` and QUORVEX_WEB_PORT=0 plus `env` (which replaces
    // the variables of ours that it names);
    // waits for its "listening" line.
    WebProcess(const std::string& binary, const std::filesystem::path& data_home,
               const std::map<std::string, std::string>& env = {})
        : WebProcess(binary, data_home, env, {}, {}) {}
    // The same, without the inherited variables named in `unset`, and with the process log
    // (standard error) written to `log_file` when one is given.
    WebProcess(const std::string& binary, const std::filesystem::path& data_home,
               const std::map<std::string, std::string>& env, const std::vector<std::string>& unset,
               const std::filesystem::path& log_file);
    ~WebProcess();  // SIGTERM, then wait

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& key() const { return key_; }
    bool started() const { return port_ > 0; }
    // POST /ipc/<command> with the right key.
    HttpReply ipc(const std::string& command, const std::string& json_body) const;

    // The parsed reply of a call that must succeed; a failed expectation (and null) otherwise.
    json::Value ok(const std::string& command, const std::string& json_body) const;
    // The error text of a call that must be refused with 400; a failed expectation otherwise.
    std::string refused(const std::string& command, const std::string& json_body) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string key_;
};

}  // namespace quorvex::testing
