#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// A process and every process below it, the root first.
std::vector<pid_t> process_tree(pid_t root);
std::string process_name(pid_t pid);

struct MemoryUse {
  long long pss_kb = 0;  // proportional: shared pages divided among all their users
  long long uss_kb = 0;  // private pages only: blind to who else maps the libraries
};
// From /proc/<pid>/smaps_rollup; zero once the process is gone.
MemoryUse memory_use(pid_t pid);

// Processes outside the family that map the engine's libraries. Each one
// lowers the family's PSS, as the library pages are shared with it.
int outside_engine_users(const std::vector<pid_t>& family);

// What the engine's processes are, so reports can group them.
std::string process_role(pid_t root, pid_t pid);

struct ThreadSample {
  pid_t pid = 0;
  pid_t tid = 0;
  std::string role;
  std::string thread;
  long long cpu_ticks = 0;  // utime + stime
  long long runtime_ns = 0; // schedstat: finer than the ticks
  long long voluntary = 0;
  long long involuntary = 0;
};

std::vector<ThreadSample> sample_threads(pid_t root, const std::vector<pid_t>& pids);

struct Usage {
  double cpu_ms = 0;
  double runtime_ms = 0;
  long long wakeups = 0;  // voluntary + involuntary context switches
};

struct IdleReport {
  Usage total;
  std::map<std::string, Usage> by_role;
  Usage ui_main_thread;  // the thread that runs the program's own code
  std::vector<std::pair<std::string, long long>> busiest_threads;  // "role/thread", wake-ups
};

IdleReport compare(pid_t root, const std::vector<ThreadSample>& before, const std::vector<ThreadSample>& after);

}  // namespace bench
