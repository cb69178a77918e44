#pragma once

// The later copy's side: give the launch to the running copy and wait for it
// to be taken. Runs before this process has a main loop, so it blocks.

#include <chrono>

#include "instance_message.h"
#include "instance_socket.h"
#include "shell/types.h"

namespace shell::gtk {

struct HandOverTiming {
  // A copy that is itself still starting may hold the lock before it listens.
  int connect_attempts = 40;
  std::chrono::milliseconds retry_gap{25};
  std::chrono::milliseconds answer_limit{10'000};
};

// Succeeds once the running copy has acknowledged the launch.
Result<> hand_over_launch(const SocketAddress& address, const LaunchInfo& launch, const HandOverTiming& timing = {});

}  // namespace shell::gtk
