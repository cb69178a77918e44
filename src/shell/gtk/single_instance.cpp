#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "instance_client.h"
#include "instance_socket.h"

namespace shell::gtk {
namespace {

enum class LockOutcome { taken, held_elsewhere };

// flock belongs to the open file, so a crashed holder leaves no lock behind,
// only the file, which is simply locked again.
Result<LockOutcome> try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockOutcome::held_elsewhere;
    return fail(std::string("cannot lock: ") + std::strerror(errno));
  }
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(InstanceFolder folder, std::string socket_name, UniqueFd lock)
    : folder_(std::move(folder)), socket_name_(std::move(socket_name)), lock_(std::move(lock)) {}

Result<std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::acquire(
    const std::string& identifier, const std::string& display, LaunchInfo my_launch,
    std::function<void(LaunchInfo)> on_second_launch) {
  auto folder = open_instance_folder(identifier);
  if (!folder) return fail(folder.error());
  const std::string key = display_key(display);
  const std::string lock_name = key + ".lock";
  const std::string socket_name = key + ".sock";

  UniqueFd lock(::openat(folder->fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return fail("cannot open lock file " + folder->path + "/" + lock_name + ": " + std::strerror(errno));
  auto outcome = try_lock(lock.get());
  if (!outcome) return fail(outcome.error() + " " + folder->path + "/" + lock_name);

  if (*outcome == LockOutcome::held_elsewhere) {
    // Whether or not the running copy takes it, this launch is done.
    if (auto address = socket_address(*folder, socket_name)) (void)hand_over_launch(*address, my_launch);
    return nullptr;
  }

  auto listening = listen_in_folder(*folder, socket_name);
  if (!listening) return fail(listening.error());
  std::unique_ptr<SingleInstanceGuard> guard(new SingleInstanceGuard(std::move(*folder), socket_name, std::move(lock)));
  guard->listener_ = std::make_unique<LaunchListener>(std::move(*listening), std::move(on_second_launch));
  return guard;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  listener_.reset();
  // Still holding the lock here, so no newer copy can have bound this name yet.
  (void)::unlinkat(folder_.fd.get(), socket_name_.c_str(), 0);
  lock_.reset();
}

}  // namespace shell::gtk
