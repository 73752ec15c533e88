#pragma once
// Crash tests: run an operation in a forked child, stop it inside one step of the atomic writer
// and kill it there with SIGKILL, as a power cut or a crash would.
#include <functional>
#include <string>

#include "base/atomic_write.h"

namespace quorvex::testing {

// Forks; the child runs `operation` with the atomic writer's hook holding `step` of the first
// write whose final file name contains `name_part` open, and is killed with SIGKILL there. The
// child must open its own database connection: the parent's is not used across the fork. True
// when the child reached the step and was killed; false when it finished without reaching it.
bool kill_child_at_write_step(WriteStep step, const std::string& name_part,
                              const std::function<void()>& operation);

}  // namespace quorvex::testing
