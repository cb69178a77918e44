/*
 * Waits for a condition while keeping X events drained: each pass pumps X events, tests the
 * condition and sleeps in ppoll on the X connection plus the caller's descriptors for at most
 * step_ms. The returned time is when the test first passed. pause reuses it with a condition that
 * is never true.
 */
#include "waiter.h"

#include <poll.h>

#include <algorithm>
#include <cmath>

#include "clock.h"

namespace bench {

std::optional<double> Waiter::until(double deadline_ms, double step_ms, const std::function<bool()>& condition,
                                    const std::vector<int>& fds) {
  for (;;) {
    x_.pump();
    if (condition()) return now_ms();
    const double left = deadline_ms - now_ms();
    if (left <= 0) return std::nullopt;
    std::vector<pollfd> entries;
    entries.push_back({x_.fd(), POLLIN, 0});
    for (int fd : fds) entries.push_back({fd, POLLIN, 0});
    const double wait = std::min(step_ms, left);
    // Example: a 2500.5 ms wait becomes 2 s and 500500000 ns.
    const timespec timeout{static_cast<time_t>(wait / 1000),
                           static_cast<long>(std::fmod(wait, 1000.0) * 1e6)};
    ppoll(entries.data(), entries.size(), &timeout, nullptr);
  }
}

void Waiter::pause(double ms) {
  const double deadline = now_ms() + ms;
  until(deadline, 100, [] { return false; });
}

}  // namespace bench
