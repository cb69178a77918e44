/*
 * Lets a later copy of the program hand its launch to the copy already running and block until
 * that copy confirms it. hand_over_launch encodes the launch first, so a launch that cannot be
 * sent fails before any socket is opened. It then connects with retries, sends the whole message
 * and waits for the one-byte answer. Sending and waiting share one deadline, so answer_limit
 * bounds both steps together, while the time spent on connect retries is not counted against it.
 */
#include "instance_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket to become ready, never past the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps a remainder such as 0.4 ms as a 1 ms poll instead of ending the wait early
    // at 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    int rc = ::poll(&entry, 1, static_cast<int>(left));
    // Any readiness, including an error or hang-up, returns true; the caller's next send or recv
    // reports the actual failure. A timeout loops once more, finds no time left and returns false.
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

Result<UniqueFd> connect_with_retries(const SocketAddress& address, const HandOverTiming& timing) {
  Error last = "no connect attempt made";
  // With the defaults of 40 attempts 25 ms apart, a copy that holds the lock but is not yet
  // listening gets about one second to start listening.
  for (int attempt = 0; attempt < timing.connect_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(timing.retry_gap);
    auto fd = connect_once(address);
    if (fd) return fd;
    last = fd.error();
  }
  // If connect_attempts is zero or less, the loop never runs and the reason given is the initial
  // "no connect attempt made".
  return fail("running copy not reachable: " + last);
}

Result<> send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a peer that has closed the socket produce an EPIPE error here instead of
    // a SIGPIPE that would end the process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return fail("running copy did not take the launch in time");
    } else {
      return fail(std::string("cannot send launch: ") + std::strerror(errno));
    }
  }
  return {};
}

Result<> await_acknowledgement(int fd, Clock::time_point deadline) {
  for (;;) {
    unsigned char answer = 0;
    ssize_t got = ::recv(fd, &answer, 1, 0);
    if (got == 1) {
      if (answer == kLaunchAcknowledged) return {};
      return fail("running copy gave an unknown answer");
    }
    // A zero-byte read is end of stream: the running copy closed the connection before sending its
    // answer.
    if (got == 0) return fail("running copy closed the connection without an answer");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(std::string("cannot read answer: ") + std::strerror(errno));
    if (!wait_for(fd, POLLIN, deadline)) return fail("running copy did not answer in time");
  }
}

}  // namespace

Result<> hand_over_launch(const SocketAddress& address, const LaunchInfo& launch, const HandOverTiming& timing) {
  auto message = encode_launch_message(launch);
  if (!message) return fail(message.error());
  auto fd = connect_with_retries(address, timing);
  if (!fd) return fail(fd.error());
  auto deadline = Clock::now() + timing.answer_limit;
  if (auto sent = send_all(fd->get(), *message, deadline); !sent) return sent;
  return await_acknowledgement(fd->get(), deadline);
}

}  // namespace shell::gtk
