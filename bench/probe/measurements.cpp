/*
 * Measures the program's process family through /proc. memory sums PSS and USS per process and per
 * role. idle compares thread samples taken before and after a sleep. wait_gone reaps the given
 * processes and, past a deadline, kills whatever is left. Each call takes its own process_tree
 * snapshot, so it also sees processes started since the last call.
 */
#include "measurements.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "clock.h"
#include "proc_stats.h"

namespace bench {
namespace {

Json usage_json(const Usage& u) {
  return Json().set("cpu_ms", u.cpu_ms).set("runtime_ms", u.runtime_ms).set("wakeups", u.wakeups);
}

// A process counts as gone when its stat file yields no text or its state is Z (a zombie).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  if (text.empty()) return true;
  // The name in parentheses may itself contain ')', so the last one is used; the state letter
  // follows after one space, as in "42 (a) b) Z".
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

Json memory(pid_t root) {
  const auto family = process_tree(root);
  MemoryUse total;
  std::map<std::string, MemoryUse> by_role;
  for (pid_t pid : family) {
    const MemoryUse use = memory_use(pid);
    // Each process is added both to the total and to its role's bucket, so the role figures sum to
    // the total.
    for (MemoryUse* into : {&total, &by_role[process_role(root, pid)]}) {
      into->pss_kb += use.pss_kb;
      into->uss_kb += use.uss_kb;
    }
  }
  Json pss, uss;
  for (const auto& [role, use] : by_role) {
    pss.set(role, use.pss_kb);
    uss.set(role, use.uss_kb);
  }
  return Json()
      .set("pss_kb", total.pss_kb)
      .set("uss_kb", total.uss_kb)
      .set("processes", static_cast<int>(family.size()))
      .set("by_role", pss)
      .set("uss_by_role", uss)
      .set("outside_engine_users", outside_engine_users(family));
}

Json idle(pid_t root, double seconds) {
  const auto pids = process_tree(root);
  const auto before = sample_threads(root, pids);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // The tree is taken again, so processes started during the sleep appear in the after sample.
  const auto after = sample_threads(root, process_tree(root));
  const IdleReport report = compare(root, before, after);
  Json roles;
  for (const auto& [role, u] : report.by_role) roles.set(role, usage_json(u));
  Json busiest;
  for (const auto& [name, n] : report.busiest_threads) busiest.set(name, n);
  return Json()
      .set("seconds", seconds)
      .set("total", usage_json(report.total))
      .set("ui_main_thread", usage_json(report.ui_main_thread))
      .set("by_role", roles)
      .set("busiest_threads", busiest);
}

void wait_gone(const std::vector<pid_t>& pids, double timeout_ms) {
  const double deadline = now_ms() + timeout_ms;
  for (;;) {
    // Reaps any that have already exited, so they do not linger as zombies once the loop ends.
    for (pid_t pid : pids) waitpid(pid, nullptr, WNOHANG);
    bool all_gone = true;
    for (pid_t pid : pids) all_gone = all_gone && gone(pid);
    if (all_gone) return;
    if (now_ms() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Past the deadline, each process still present is sent SIGKILL and then waited for.
  for (pid_t pid : pids) {
    if (gone(pid)) continue;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace bench
