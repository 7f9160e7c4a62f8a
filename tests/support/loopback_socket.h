#pragma once

#include <cstdint>
#include <string>

namespace quillon::testing {

// A listening TCP socket on 127.0.0.1:*port (any free port when 0, which is then
// written back), close-on-exec with `type_flags` (SOCK_NONBLOCK) added, and free to
// bind again while old connections linger in TIME_WAIT; -1 when the port cannot be had.
int listen_on_loopback(std::uint16_t* port, int type_flags = 0);

// Sends every byte on a blocking socket; the number sent: all of them, or fewer when
// the peer went away.
std::size_t send_all(int fd, const std::string& bytes);

}  // namespace quillon::testing
