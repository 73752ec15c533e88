/*
 * Adds a ring-buffer sink to a named logger for the object's lifetime, so a test creates it before
 * the code whose messages it checks.
 */
#pragma once
// Collects what one module logger writes while the object lives.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.h"

namespace quorvex::db::fixture {

class LogCapture {
public:
    // The buffer holds 1000 messages; once it is full, the oldest are dropped.
    explicit LogCapture(const std::string& target)
        : logger_(log::get(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
        sink_->set_pattern("%v");
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        // Comparing pointers takes out just this object's sink and leaves the logger's other sinks
        // attached.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    // The lines without their line ends.
    std::vector<std::string> lines() const {
        // Formatted lines carry a line end, which would spoil exact comparisons.
        auto out = sink_->last_formatted();
        for (auto& line : out) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        }
        return out;
    }
    bool contains(const std::string& part) const {
        for (const auto& l : lines()) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace quorvex::db::fixture
