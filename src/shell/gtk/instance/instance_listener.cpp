#include "instance_listener.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "guarded_call.h"

namespace shell::gtk {
namespace {

GSourcePtr attach(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, nullptr);
  return GSourcePtr(source);
}

bool peer_is_us(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// The later copy sends its launch and then only waits for the answer: the
// end of its stream means it has given up.
bool peer_has_left(int fd) {
  char next = 0;
  ssize_t got;
  do {
    got = ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

class LaunchListener::Connection {
 public:
  Connection(LaunchListener& owner, UniqueFd fd) : owner_(owner), fd_(std::move(fd)) {
    io_ = attach(g_unix_fd_source_new(fd_.get(), G_IO_IN), G_SOURCE_FUNC(&Connection::on_readable), this);
    timer_ = attach(g_timeout_source_new(static_cast<guint>(owner.limits_.stall_limit.count())),
                    &Connection::on_stalled, this);
  }

  LaunchInfo take_launch() { return reader_.take(); }
  int fd() const { return fd_.get(); }
  void stop_watching() {
    io_.reset();
    timer_.reset();
  }

 private:
  enum class Progress { waiting, complete, failed };

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Connection*>(data);
    LaunchListener& owner = self->owner_;
    Progress progress = Progress::failed;
    // Reading may throw only for want of memory; the connection is dropped then.
    guarded_call("reading a launch", [&] { progress = self->read_available(); });
    switch (progress) {
      case Progress::waiting:
        return G_SOURCE_CONTINUE;
      case Progress::complete:
        owner.deliver(self);
        return G_SOURCE_REMOVE;
      case Progress::failed:
        break;
    }
    owner.detach(self);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_stalled(gpointer data) {
    auto* self = static_cast<Connection*>(data);
    self->owner_.detach(self);
    return G_SOURCE_REMOVE;
  }

  // Reads only as far as the message goes; anything after it is ignored.
  Progress read_available() {
    std::array<char, 4096> chunk;
    for (;;) {
      std::size_t want = std::min(reader_.wanted(), chunk.size());
      ssize_t got = ::recv(fd_.get(), chunk.data(), want, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
      if (got <= 0) return Progress::failed;
      switch (reader_.feed(std::span<const char>(chunk.data(), static_cast<std::size_t>(got)))) {
        case LaunchMessageReader::Status::need_more:
          continue;
        case LaunchMessageReader::Status::complete:
          return Progress::complete;
        case LaunchMessageReader::Status::invalid:
          return Progress::failed;
      }
    }
  }

  LaunchListener& owner_;
  UniqueFd fd_;
  LaunchMessageReader reader_;
  GSourcePtr io_;
  GSourcePtr timer_;
};

LaunchListener::LaunchListener(UniqueFd listening, Callback on_launch, Limits limits)
    : socket_(std::move(listening)), on_launch_(std::move(on_launch)), limits_(limits) {
  accept_source_ = attach(g_unix_fd_source_new(socket_.get(), G_IO_IN), G_SOURCE_FUNC(&LaunchListener::on_acceptable), this);
}

LaunchListener::~LaunchListener() = default;

gboolean LaunchListener::on_acceptable(gint, GIOCondition, gpointer self) {
  guarded_call("accepting a launch", [&] { static_cast<LaunchListener*>(self)->accept_pending(); });
  return G_SOURCE_CONTINUE;
}

void LaunchListener::accept_pending() {
  for (;;) {
    UniqueFd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // The folder is private already; this also turns away a socket that was
    // passed to another user's process.
    if (!peer_is_us(client.get())) continue;
    // A real launch sends its whole message at once, so the oldest connection
    // is the likeliest to be idle: it makes room, never the newcomer, so that
    // idle connections cannot starve a launch.
    if (connections_.size() >= limits_.max_connections) connections_.erase(connections_.begin());
    connections_.push_back(std::make_unique<Connection>(*this, std::move(client)));
  }
}

std::unique_ptr<LaunchListener::Connection> LaunchListener::detach(Connection* connection) {
  auto it = std::ranges::find_if(connections_, [&](const auto& c) { return c.get() == connection; });
  if (it == connections_.end()) return nullptr;
  std::unique_ptr<Connection> owned = std::move(*it);
  connections_.erase(it);
  return owned;
}

void LaunchListener::deliver(Connection* connection) {
  std::unique_ptr<Connection> done = detach(connection);
  if (!done) return;
  done->stop_watching();
  // A later copy that has stopped waiting (this copy was stopped or busy) has
  // already told its caller the launch failed; acting on it now would
  // contradict that.
  if (peer_has_left(done->fd())) return;
  // The callback may end this listener (the program quitting from it), so
  // nothing of ours is touched after it returns: only the detached connection.
  Callback callback = on_launch_;
  if (callback) guarded_call("second-launch callback", [&] { callback(done->take_launch()); });
  const char ack = static_cast<char>(kLaunchAcknowledged);
  (void)::send(done->fd(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace shell::gtk
