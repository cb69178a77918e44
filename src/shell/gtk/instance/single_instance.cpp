/*
 * Decides at startup whether this process becomes the running copy or hands its launch over.
 * acquire first takes a per-display flock in the instance folder. If another copy holds that lock,
 * the launch goes to that copy and nullptr means it was acknowledged. If this process gets the
 * lock, it next locks the data folder and records its display there, and only then binds the
 * socket and starts a LaunchListener. The destructor undoes this in reverse: it stops listening
 * and removes the socket while it still holds the lock.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <glib.h>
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
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the holder to
    // exit.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockOutcome::held_elsewhere;
    return fail(std::string("cannot lock: ") + std::strerror(errno));
  }
}

// The data folder's lock records the display of its holder, so that a copy
// refused on another display can say where the running one is.
constexpr const char* kDataLockName = "instance.lock";

std::string holder_of(int fd) {
  // Reads at most 256 bytes and keeps the first line. A file containing ":1\n" yields "display
  // :1", and an empty or unreadable file yields "another display".
  std::string text(256, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (auto end = text.find('\n'); end != std::string::npos) text.erase(end);
  return text.empty() ? "another display" : "display " + text;
}

Result<UniqueFd> lock_data_folder(const std::string& data_folder, const std::string& display,
                                  const SingleInstanceGuard::Describe& describe) {
  const std::string path = data_folder + "/" + kDataLockName;
  // O_NOFOLLOW refuses a lock path that is a symbolic link instead of creating or locking its
  // target.
  UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return fail("cannot open lock file " + path + ": " + std::strerror(errno));
  auto outcome = try_lock(lock.get());
  if (!outcome) return fail(outcome.error() + " " + path);
  if (*outcome == LockOutcome::held_elsewhere)
    return fail(describe({.kind = shell::InstanceProblem::Kind::RunsElsewhere,
                          .holder = holder_of(lock.get()),
                          .data_folder = data_folder,
                          .reason = {}}));
  // The file is truncated first so that a shorter display name does not leave the tail of the
  // previous holder's record.
  const std::string record = display + "\n";
  if (::ftruncate(lock.get(), 0) != 0 ||
      ::pwrite(lock.get(), record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
    g_warning("cannot record the display in %s: %s", path.c_str(), std::strerror(errno));
  return lock;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(InstanceFolder folder, std::string socket_name, UniqueFd lock,
                                         UniqueFd data_lock)
    : folder_(std::move(folder)),
      socket_name_(std::move(socket_name)),
      lock_(std::move(lock)),
      data_lock_(std::move(data_lock)) {}

Result<std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::acquire(
    const std::string& identifier, const std::string& display, const std::string& data_folder, LaunchInfo my_launch,
    std::function<void(LaunchInfo)> on_second_launch, const Describe& describe) {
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
    // Only an acknowledged launch counts as handed over: anything else would
    // report success while nothing happened.
    auto address = socket_address(*folder, socket_name);
    // An unusable address becomes the same LaunchNotTaken refusal as a failed hand-over.
    auto handed = address ? hand_over_launch(*address, my_launch) : Result<>(fail(address.error()));
    if (!handed)
      return fail(describe({.kind = shell::InstanceProblem::Kind::LaunchNotTaken, .holder = {}, .data_folder = {},
                            .reason = handed.error()}));
    // nullptr tells the caller that the running copy took the launch and this process has nothing
    // more to do.
    return nullptr;
  }

  UniqueFd data_lock;
  // The data folder is locked only after the display lock, so a copy on the same display hands
  // over before it ever touches the data folder's lock.
  if (!data_folder.empty()) {
    auto taken = lock_data_folder(data_folder, display, describe);
    if (!taken) return fail(taken.error());
    data_lock = std::move(*taken);
  }

  // Listening comes last because listen_in_folder deletes whatever is at the socket name, which is
  // only done once both locks are held.
  auto listening = listen_in_folder(*folder, socket_name);
  if (!listening) return fail(listening.error());
  std::unique_ptr<SingleInstanceGuard> guard(
      new SingleInstanceGuard(std::move(*folder), socket_name, std::move(lock), std::move(data_lock)));
  guard->listener_ = std::make_unique<LaunchListener>(std::move(*listening), std::move(on_second_launch));
  return guard;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  // Destroying the listener first stops accepting new connections before the socket name
  // disappears.
  listener_.reset();
  // Still holding the lock here, so no newer copy can have bound this name yet.
  (void)::unlinkat(folder_.fd.get(), socket_name_.c_str(), 0);
  // The display lock is dropped only after the unlink. data_lock_ is released afterwards, when the
  // members are destroyed.
  lock_.reset();
}

}  // namespace shell::gtk
