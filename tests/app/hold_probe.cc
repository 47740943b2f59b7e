// Preloaded into the program by a window test: holds its first fail-safe probe open. The
// first bind of a datagram socket to port 68 (the probe's client port) waits while the
// file named by HOLD_PROBE_GATE exists, after making "<gate>.held" to say that it waits;
// every other bind, and that one once the gate is gone, goes through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Bind = int (*)(int, const sockaddr*, socklen_t);

std::atomic<bool> held_once{false};

bool is_probe_socket(int fd, const sockaddr* address, socklen_t length) {
  if (address == nullptr || length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
  if (address->sa_family != AF_INET) return false;
  sockaddr_in in{};
  std::memcpy(&in, address, sizeof in);
  if (ntohs(in.sin_port) != 68) return false;
  int type = 0;
  socklen_t size = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM;
}

void hold_while(const char* gate) {
  const std::string marker = std::string(gate) + ".held";
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  const timespec step{0, 20'000'000};
  while (::access(gate, F_OK) == 0) ::nanosleep(&step, nullptr);
}

}  // namespace

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
  static const Bind next = reinterpret_cast<Bind>(::dlsym(RTLD_NEXT, "bind"));
  const char* gate = std::getenv("HOLD_PROBE_GATE");
  if (gate != nullptr && is_probe_socket(fd, address, length) && !held_once.exchange(true)) hold_while(gate);
  return next(fd, address, length);
}
