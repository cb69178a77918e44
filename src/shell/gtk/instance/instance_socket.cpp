/*
 * Builds Unix socket addresses for names inside the instance folder, and opens listening or
 * connecting sockets on them. Paths too long for sun_path are rewritten to go through
 * /proc/self/fd and the folder's open descriptor. The lock holder calls listen_in_folder after
 * removing any leftover socket file. Later copies call connect_once, possibly several times, with
 * the address from socket_address.
 */
#include "instance_socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell::gtk {
namespace {

Result<SocketAddress> make_address(const std::string& path) {
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL inside sun_path, so a path exactly as long as
  // sun_path is rejected.
  if (path.size() >= sizeof result.address.sun_path) return fail("socket path too long: " + path);
  std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
  // The length counts the family field, the path and its NUL, rather than the whole sockaddr_un.
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return result;
}

}  // namespace

Result<SocketAddress> socket_address(const InstanceFolder& folder, const std::string& name) {
  if (auto direct = make_address(folder.path + "/" + name)) return direct;
  // The /proc form names the folder through this process's descriptor, so its length no longer
  // depends on the runtime path. It fails only if even this shorter form does not fit.
  return make_address("/proc/self/fd/" + std::to_string(folder.fd.get()) + "/" + name);
}

Result<UniqueFd> listen_in_folder(const InstanceFolder& folder, const std::string& name) {
  auto address = socket_address(folder, name);
  if (!address) return fail(address.error());
  // A missing file is the normal case; any other unlink failure stops the setup, since bind would
  // fail on the existing name anyway.
  if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT)
    return fail("cannot remove stale socket " + name + ": " + std::strerror(errno));

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail(std::string("cannot create socket: ") + std::strerror(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0)
    return fail("cannot bind " + folder.path + "/" + name + ": " + std::strerror(errno));
  if (::listen(fd.get(), SOMAXCONN) != 0)
    return fail("cannot listen on " + folder.path + "/" + name + ": " + std::strerror(errno));
  return fd;
}

Result<UniqueFd> connect_once(const SocketAddress& address) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail(std::string("cannot create socket: ") + std::strerror(errno));
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length);
  } while (rc != 0 && errno == EINTR);
  // Every failure, including no listener being bound yet, is returned, so that
  // connect_with_retries can try again.
  if (rc != 0) return fail(std::string("cannot connect: ") + std::strerror(errno));
  return fd;
}

}  // namespace shell::gtk
