/*
 * Runs a scripted HTTP printer as a child process: the scenario goes in as a file, and the
 * requests come back through a JSON-lines log in the same temporary directory.
 */
#include "printer_peer.h"

#include <fstream>

namespace quorvex::netprinter::test {

// The scenario is written before the peer starts, and the log exists before the first request.
std::string PrinterPeer::prepared(const testing::TempDir& dir, const json::Value& scenario) {
    std::ofstream(dir / "scenario.json") << json::write(scenario);
    std::ofstream(dir / "requests.jsonl").flush();
    return (dir / "scenario.json").string();
}

// dir_ is declared before peer_, so the directory exists when prepared() writes into it and is
// removed only after the peer is gone.
PrinterPeer::PrinterPeer(const json::Value& scenario, const std::string& bind)
    : peer_(QUORVEX_PRINTER_PEER, {prepared(dir_, scenario), (dir_ / "requests.jsonl").string(), bind}),
      port_(static_cast<std::uint16_t>(peer_.port())) {}

std::vector<json::Value> PrinterPeer::requests() const {
    std::vector<json::Value> out;
    std::ifstream in(dir_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);) {
        // A line that does not parse is skipped.
        if (auto v = json::parse(line)) out.push_back(*v);
    }
    return out;
}

std::vector<std::string> PrinterPeer::request_lines() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r["line"].get<std::string>());
    return out;
}

}  // namespace quorvex::netprinter::test
