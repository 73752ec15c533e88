#pragma once
// What the AI studio's command tests share: the loopback model hub, a self-signed certificate for
// 127.0.0.1, and readers of what stand-ins and the program leave.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/script_peer.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::ai::test {

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1 ("cert.pem", "key.pem" in `dir`), which curl trusts as
// its one authority through CURL_CA_BUNDLE. False when openssl failed.
inline bool make_test_certificate(const fs::path& dir) {
    fs::create_directories(dir);
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The loopback model hub (tests/tools/model_hub_peer.py) with its control folder.
class HubPeer {
public:
    explicit HubPeer(const fs::path& control)
        : peer_((testing::source_dir() / "tests/tools/model_hub_peer.py").string(), {made(control)}) {}
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(peer_.port()); }

    // A complete model in the hub cache, as a finished download leaves it.
    static void install_tiny_model(const fs::path& hub) {
        const fs::path model = hub / "models--black-forest-labs--FLUX.2-klein-4B";
        const fs::path snapshot = model / "snapshots/aaaa";
        for (const char* part : {"transformer", "text_encoder", "vae"}) {
            fs::create_directories(snapshot / part);
            std::ofstream(snapshot / part / "model.safetensors") << "weights";
        }
        fs::create_directories(model / "refs");
        std::ofstream(model / "refs/main") << "aaaa";
    }

private:
    static std::string made(const fs::path& folder) {
        fs::create_directories(folder);
        return folder.string();
    }
    testing::ScriptPeer peer_;
};

// A file of one JSON document per line (a stand-in's log).
inline std::vector<json::Value> read_json_lines(const fs::path& file) {
    std::vector<json::Value> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (auto v = json::parse(line)) out.push_back(*v);
    }
    return out;
}

// Bytes as the JSON array of numbers a byte argument takes.
inline std::string byte_array(std::string_view bytes) {
    std::string out = "[";
    for (const unsigned char c : bytes) {
        if (out.size() > 1) out += ',';
        out += std::to_string(c);
    }
    return out + "]";
}

// Every byte of every regular file under `folder` (links not followed).
inline std::string all_bytes_under(const fs::path& folder) {
    std::string all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && !it->is_symlink()) all += testing::read_file(it->path());
    }
    return all;
}

// The secret nowhere the program writes or says things: the activity log (through the
// diagnostics), the data folder and the process log.
inline void expect_secret_nowhere(const testing::WebProcess& web, const fs::path& data_home,
                                  const fs::path& process_log, const std::string& secret) {
    const auto diagnostics = web.ipc("get_diagnostics", "{}");
    EXPECT_EQ(diagnostics.body.find(secret), std::string::npos) << "activity log";
    EXPECT_EQ(all_bytes_under(data_home).find(secret), std::string::npos) << "data folder";
    EXPECT_EQ(testing::read_file(process_log).find(secret), std::string::npos) << "process log";
}

// No job's scratch folder is left in the data folder's "ai-work".
inline void expect_no_scratch_left(const fs::path& data_home) {
    const fs::path work = data_home / "com.quorvex.redozuvizera" / "ai-work";
    EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work)) << testing::file_names_in(work).size();
}

}  // namespace quorvex::ai::test
