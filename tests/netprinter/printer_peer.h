#pragma once
// The stand-in printer of tests/tools/printer_peer.py, started for one test and killed after it.
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/script_peer.h"
#include "testing/temp_dir.h"

namespace quorvex::netprinter::test {

class PrinterPeer {
public:
    // `scenario`: the peer's JSON scenario (routes, api_key, digest); `bind`: the address it listens on.
    explicit PrinterPeer(const json::Value& scenario, const std::string& bind = "127.0.0.1");
    PrinterPeer(const PrinterPeer&) = delete;
    PrinterPeer& operator=(const PrinterPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Every request that arrived so far: {"line": "GET / HTTP/1.1", "headers": [[name, value], ...]}.
    std::vector<json::Value> requests() const;
    std::vector<std::string> request_lines() const;

private:
    static std::string prepared(const testing::TempDir& dir, const json::Value& scenario);

    testing::TempDir dir_;
    testing::ScriptPeer peer_;
    std::uint16_t port_ = 0;
};

}  // namespace quorvex::netprinter::test
