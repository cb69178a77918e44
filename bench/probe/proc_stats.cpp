/*
 * Reads Linux /proc to find a process and its descendants, to measure their memory, to name and
 * group them, and to take per-thread CPU and context-switch counters. The intended flow is
 * process_tree to collect a family, sample_threads on that family before and after a window, then
 * compare to turn the two samples into an IdleReport. Every reader goes through read_file, so a
 * process or thread that vanishes mid-scan yields empty text and is skipped or read as zero rather
 * than failing. Nothing is shared between calls; each call rescans /proc.
 */
#include "proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

// An unreadable or missing file yields an empty string, with no error reported.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strips only trailing newlines and spaces, which is enough for one-line /proc files such as comm.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Keeps entries whose name starts with a digit, which in /proc and in a task folder are process or
// thread ids; a folder that cannot be opened gives an empty list.
std::vector<std::string> numeric_entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.emplace_back(e->d_name);
  }
  closedir(d);
  return out;
}

// The fields after "(comm)", which may itself hold spaces and parentheses.
std::vector<std::string> stat_fields(const std::string& stat) {
  std::vector<std::string> fields;
  // rfind finds the last ')', so a name like "a) b" cannot shift the fields; index 0 is then the
  // state, index 1 the parent pid, and 11 and 12 are utime and stime.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

// Returns 0 when the key is absent. find takes the first occurrence, so a key that is also the
// tail of an earlier line's name would match that line instead.
long long status_value(const std::string& status, const std::string& key) {
  const auto at = status.find(key + ":");
  if (at == std::string::npos) return 0;
  // Skips the key and the colon; atoll skips the spaces before the number.
  return std::atoll(status.c_str() + at + key.size() + 1);
}

}  // namespace

// Builds a parent-to-children multimap from every live process, then walks it breadth first from
// root, so the result is root, its children, then grandchildren.
std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : numeric_entries("/proc")) {
    const auto fields = stat_fields(read_file("/proc/" + entry + "/stat"));
    // Zombies and unreadable stat files are left out, so they neither appear nor link their
    // children.
    if (fields.size() < 2 || fields[0] == "Z") continue;
    children.emplace(static_cast<pid_t>(std::atoi(fields[1].c_str())), static_cast<pid_t>(std::atoi(entry.c_str())));
  }
  std::vector<pid_t> tree{root};
  // Indexing rather than iterators, because push_back may reallocate tree while it is being
  // walked.
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [from, to] = children.equal_range(tree[i]);
    for (auto it = from; it != to; ++it) tree.push_back(it->second);
  }
  return tree;
}

std::string process_name(pid_t pid) { return trimmed(read_file("/proc/" + std::to_string(pid) + "/comm")); }

MemoryUse memory_use(pid_t pid) {
  const std::string rollup = read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  auto field = [&rollup](const std::string& name) -> long long {
    // The leading newline keeps "SwapPss:" from matching "Pss:", and the colon keeps "Pss_Anon:"
    // out; the offset of name size plus 2 skips both.
    const auto at = rollup.find("\n" + name + ":");
    return at == std::string::npos ? 0 : std::atoll(rollup.c_str() + at + name.size() + 2);
  };
  // Values are in kB as smaps_rollup reports them; USS is the sum of private clean and dirty
  // pages.
  return {field("Pss"), field("Private_Clean") + field("Private_Dirty")};
}

// Counts every non-family process whose memory map text contains "libwebkit2gtk"; processes whose
// maps cannot be read count as non-users.
int outside_engine_users(const std::vector<pid_t>& family) {
  int users = 0;
  for (const auto& entry : numeric_entries("/proc")) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.c_str()));
    if (std::find(family.begin(), family.end(), pid) != family.end()) continue;
    if (read_file("/proc/" + entry + "/maps").find("libwebkit2gtk") != std::string::npos) ++users;
  }
  return users;
}

// Matches by prefix because comm is limited to 15 characters; an unrecognised name is used as its
// own role, and an empty one (process gone) becomes "other".
std::string process_role(pid_t root, pid_t pid) {
  if (pid == root) return "ui";
  const std::string name = process_name(pid);
  if (name.starts_with("WebKitNetwork")) return "network";
  if (name.starts_with("WebKitWebProc")) return "web";
  if (name.starts_with("WebKitGPU")) return "gpu";
  return name.empty() ? "other" : name;
}

std::vector<ThreadSample> sample_threads(pid_t root, const std::vector<pid_t>& pids) {
  std::vector<ThreadSample> samples;
  for (pid_t pid : pids) {
    const std::string role = process_role(root, pid);
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    for (const auto& tid : numeric_entries(base)) {
      const std::string dir = base + tid + "/";
      const auto fields = stat_fields(read_file(dir + "stat"));
      // A thread whose stat is unreadable or short is skipped, since fields 11 and 12 are needed.
      if (fields.size() < 13) continue;
      ThreadSample s;
      s.pid = pid;
      s.tid = static_cast<pid_t>(std::atoi(tid.c_str()));
      s.role = role;
      s.thread = trimmed(read_file(dir + "comm"));
      s.cpu_ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
      // The first number in schedstat is the time spent on the CPU, in nanoseconds.
      s.runtime_ns = std::atoll(read_file(dir + "schedstat").c_str());
      const std::string status = read_file(dir + "status");
      s.voluntary = status_value(status, "voluntary_ctxt_switches");
      s.involuntary = status_value(status, "nonvoluntary_ctxt_switches");
      samples.push_back(std::move(s));
    }
  }
  return samples;
}

IdleReport compare(pid_t root, const std::vector<ThreadSample>& before, const std::vector<ThreadSample>& after) {
  // With the common clock rate of 100 ticks per second, this is 10 ms per tick.
  const double ms_per_tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::map<pid_t, const ThreadSample*> earlier;
  // Pointers into before, so before must outlive this loop; threads present only in before are
  // dropped from the report.
  for (const auto& s : before) earlier[s.tid] = &s;
  IdleReport report;
  std::map<std::string, long long> per_thread;
  for (const auto& s : after) {
    // A thread born during the window counts from zero.
    const ThreadSample zero{};
    const auto found = earlier.find(s.tid);
    const ThreadSample& b = found != earlier.end() ? *found->second : zero;
    Usage u;
    u.cpu_ms = static_cast<double>(s.cpu_ticks - b.cpu_ticks) * ms_per_tick;
    u.runtime_ms = static_cast<double>(s.runtime_ns - b.runtime_ns) / 1e6;
    u.wakeups = (s.voluntary - b.voluntary) + (s.involuntary - b.involuntary);
    // Each delta is added twice, once to the total and once to its role; operator[] creates the
    // role entry on first use.
    for (Usage* into : {&report.total, &report.by_role[s.role]}) {
      into->cpu_ms += u.cpu_ms;
      into->runtime_ms += u.runtime_ms;
      into->wakeups += u.wakeups;
    }
    // The main thread's tid equals the pid, so this picks the root process's main thread.
    if (s.tid == root) report.ui_main_thread = u;
    // Threads of the same role and name are summed into one entry.
    per_thread[s.role + "/" + s.thread] += u.wakeups;
  }
  for (const auto& [name, n] : per_thread)
    if (n > 0) report.busiest_threads.emplace_back(name, n);
  std::sort(report.busiest_threads.begin(), report.busiest_threads.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  if (report.busiest_threads.size() > 8) report.busiest_threads.resize(8);
  return report;
}

}  // namespace bench
