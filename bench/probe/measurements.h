#pragma once

#include <sys/types.h>

#include <vector>

#include "json.h"

namespace bench {

// PSS of the program and all it started, in total and per kind of process.
Json memory(pid_t root);

// CPU time and wake-ups of the program and all it started while nothing
// happens for the given time. The driver itself sleeps meanwhile.
Json idle(pid_t root, double seconds);

// After the program has ended: waits until the processes it had started are
// gone too (they are our children now, as we are the subreaper), reaping them.
void wait_gone(const std::vector<pid_t>& pids, double timeout_ms);

}  // namespace bench
