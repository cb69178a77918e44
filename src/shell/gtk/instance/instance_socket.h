#pragma once

// Unix stream sockets inside the instance folder.

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "instance_folder.h"
#include "raii.h"
#include "shell/types.h"

namespace shell::gtk {

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// Long runtime paths do not fit sun_path; those go through the folder's
// descriptor in /proc instead.
Result<SocketAddress> socket_address(const InstanceFolder& folder, const std::string& name);

// A non-blocking, listening socket bound at the address. Whatever file is at
// that name is removed first: only the lock holder calls this, so nothing
// there can belong to a live copy.
Result<UniqueFd> listen_in_folder(const InstanceFolder& folder, const std::string& name);

// One non-blocking connect attempt.
Result<UniqueFd> connect_once(const SocketAddress& address);

}  // namespace shell::gtk
