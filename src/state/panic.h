#pragma once
// The panic log: a programming error (an uncaught exception, a failed invariant, a crash
// signal) on any thread leaves one redacted line in the data directory's panic log and in
// the activity log. The hook never waits for a lock.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/panic.h"
#include "platform/data_layout.h"

namespace quorvex::state {

struct App;

// Installs the hook for the rest of the process (terminate handler, crash signals and the
// reporter of `panic`).
void install_panic_hook(App& app, const platform::DataLayout& layout);

// The redacted line written for a panic at `location` with text `message` (no line feed).
std::string panic_line(std::string_view location, std::string_view message, bool has_message = true);

// A panic (base/panic.h) reports through the hook once it is installed, then aborts.
using ::quorvex::panic;

// Writes a panic through the installed hook without ending the process (used by workers that
// caught one, and by tests).
void report_panic(std::string_view location, std::string_view message, bool has_message = true);

}  // namespace quorvex::state
