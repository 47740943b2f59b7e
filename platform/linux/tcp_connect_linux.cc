/*
 * Probes whether a TCP port accepts connections within a time limit and reports connected, refused
 * or failed. The connect is non-blocking. If it is still in progress, the socket is polled for
 * writability until the deadline, and the final result is read from SO_ERROR.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/tcp_connect.h"
#include "platform/unique_fd.h"

namespace zantry::platform {

ConnectOutcome tcp_connect_probe(Ipv4Addr address, std::uint16_t port, std::chrono::milliseconds timeout) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return ConnectOutcome::kFailed;

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address.to_u32());

  auto classify = [](int err) {
    if (err == 0) return ConnectOutcome::kConnected;
    if (err == ECONNREFUSED) return ConnectOutcome::kRefused;
    return ConnectOutcome::kFailed;
  };

  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
    return ConnectOutcome::kConnected;
  if (errno != EINPROGRESS) return classify(errno);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Rounding up keeps a remainder under 1 ms as a 1 ms wait rather than a timeout. After EINTR
    // the wait restarts with whatever time is left.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ConnectOutcome::kFailed;
    pollfd p{fd.get(), POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the deadline passed with no result.
    if (n <= 0) return ConnectOutcome::kFailed;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return ConnectOutcome::kFailed;
    return classify(err);
  }
}

}  // namespace zantry::platform
