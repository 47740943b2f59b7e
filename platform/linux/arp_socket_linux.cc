/*
 * Talks ARP on one interface through a cooked AF_PACKET socket that the kernel binds to the
 * interface's index and that only carries ARP frames. open resolves the name, binds, and reads
 * back the device's six-byte hardware address, which the socket keeps as the sender address of
 * every request. send_request broadcasts a request on that index. receive waits until one fixed
 * deadline, skipping the socket's own outgoing frames and any datagram that does not decode.
 * open_arp_channel only converts the owning pointer to the ArpChannel interface.
 */
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>

#include "platform/arp_socket.h"

namespace zantry::platform {
namespace {

// errno is read here, straight after the failing call, before anything else can overwrite it.
std::unexpected<SocketError> last_error() { return std::unexpected(SocketError::from_errno(errno)); }

// Copies exactly six bytes; open calls it only after checking that sll_halen is 6.
MacAddr read_mac(const std::uint8_t* p) {
  MacAddr mac;
  std::copy_n(p, 6, mac.bytes.begin());
  return mac;
}

}  // namespace

std::expected<std::unique_ptr<ArpSocket>, SocketError> ArpSocket::open(const std::string& interface_name) {
  // A name that is empty or does not fit IFNAMSIZ with its terminator cannot name an interface, so
  // ENODEV is returned without asking the kernel.
  if (interface_name.empty() || interface_name.size() >= IFNAMSIZ) {
    return std::unexpected(SocketError::from_errno(ENODEV));
  }
  const unsigned index = ::if_nametoindex(interface_name.c_str());
  // if_nametoindex gives 0 and sets errno when no interface has the name now.
  if (index == 0) return last_error();
  // A cooked socket: the kernel writes and strips the Ethernet header.
  UniqueFd fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (!fd) return last_error();
  // Binding to the index with ETH_P_ARP limits the socket to ARP frames of this one interface.
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_ARP);
  local.sll_ifindex = static_cast<int>(index);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return last_error();
  // Our own requests would wake the receiver once each; the kernel can leave them out
  // (4.20 and later). receive() skips them too, for older kernels.
  const int on = 1;
  (void)::setsockopt(fd.get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
  // A bound packet socket names its device's hardware address.
  sockaddr_ll bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return last_error();
  // Only six-byte hardware addresses are accepted; any other length is refused with EAFNOSUPPORT.
  if (bound.sll_halen != 6) return std::unexpected(SocketError::from_errno(EAFNOSUPPORT));
  return std::unique_ptr<ArpSocket>(
      new ArpSocket(std::move(fd), static_cast<int>(index), read_mac(bound.sll_addr)));
}

std::expected<std::unique_ptr<ArpChannel>, SocketError> open_arp_channel(const std::string& interface_name) {
  auto socket = ArpSocket::open(interface_name);
  if (!socket) return std::unexpected(socket.error());
  return std::unique_ptr<ArpChannel>(std::move(*socket));
}

std::expected<void, SocketError> ArpSocket::send_request(Ipv4Addr sender_ip, Ipv4Addr target) {
  // The target hardware address is left default-constructed, since a request asks for it.
  const auto bytes = encode_arp_packet(ArpPacket{ArpPacket::kRequest, mac_, sender_ip, MacAddr{}, target});
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_ARP);
  to.sll_ifindex = index_;
  to.sll_halen = 6;
  // All-0xFF is the link-layer broadcast address, so every host on the segment gets the request.
  std::fill_n(to.sll_addr, 6, 0xFF);
  if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
      0) {
    return last_error();
  }
  return {};
}

std::expected<std::optional<ArpPacket>, SocketError> ArpSocket::receive(std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so EINTR retries, skipped frames and undecodable datagrams never
  // lengthen the total wait.
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::uint8_t buffer[256];
  while (true) {
    // Rounds up so a sub-millisecond remainder still waits: 0.4 ms left gives 1 ms, not a zero
    // poll that returns at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // A passed deadline is no packet, not an error.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (ready == 0) return std::nullopt;
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    // MSG_DONTWAIT keeps recvfrom from blocking past the deadline if the datagram poll saw is
    // gone; EAGAIN then loops back to poll.
    const ssize_t n = ::recvfrom(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return last_error();
    }
    // Own frames are dropped here as well, for kernels that ignore PACKET_IGNORE_OUTGOING.
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    // A datagram that does not decode is dropped and the wait goes on; without MSG_TRUNC, n is at
    // most the 256 bytes copied.
    if (auto packet = decode_arp_packet(std::span(buffer, static_cast<std::size_t>(n)))) return packet;
  }
}

}  // namespace zantry::platform
