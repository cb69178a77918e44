#pragma once

// The running copy's side: accepts later copies' connections on the default
// main context and reads each launch without ever blocking the UI thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "instance_message.h"
#include "raii.h"

namespace shell::gtk {

class LaunchListener {
 public:
  using Callback = std::function<void(LaunchInfo)>;
  struct Limits {
    // A client that has not sent its whole launch by then is dropped, so a
    // stuck or hostile process cannot hold a slot for long.
    std::chrono::milliseconds stall_limit{5'000};
    std::size_t max_connections = 16;
  };

  // listening: a non-blocking socket that already listens.
  LaunchListener(UniqueFd listening, Callback on_launch, Limits limits);
  LaunchListener(UniqueFd listening, Callback on_launch) : LaunchListener(std::move(listening), std::move(on_launch), Limits{}) {}
  ~LaunchListener();
  LaunchListener(const LaunchListener&) = delete;
  LaunchListener& operator=(const LaunchListener&) = delete;

  std::size_t open_connections() const { return connections_.size(); }

 private:
  class Connection;

  static gboolean on_acceptable(gint fd, GIOCondition condition, gpointer self);
  void accept_pending();
  std::unique_ptr<Connection> detach(Connection* connection);
  void deliver(Connection* connection);

  UniqueFd socket_;
  Callback on_launch_;
  Limits limits_;
  GSourcePtr accept_source_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace shell::gtk
