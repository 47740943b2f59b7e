#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/byte_order.h"
#include "platform/arp_socket.h"

namespace zantry::platform {
namespace {

constexpr std::uint16_t kHardwareEthernet = 1;
constexpr std::uint16_t kProtocolIpv4 = 0x0800;
constexpr std::size_t kArpLength = 28;

std::unexpected<SocketError> last_error() { return std::unexpected(SocketError::from_errno(errno)); }

void put_mac(std::vector<std::uint8_t>& out, const MacAddr& mac) {
  out.insert(out.end(), mac.bytes.begin(), mac.bytes.end());
}

MacAddr read_mac(const std::uint8_t* p) {
  MacAddr mac;
  std::copy_n(p, 6, mac.bytes.begin());
  return mac;
}

}  // namespace

std::vector<std::uint8_t> encode_arp(const ArpPacket& packet) {
  std::vector<std::uint8_t> out;
  out.reserve(kArpLength);
  put_be16(out, kHardwareEthernet);
  put_be16(out, kProtocolIpv4);
  out.push_back(6);
  out.push_back(4);
  put_be16(out, packet.operation);
  put_mac(out, packet.sender_mac);
  put_be32(out, packet.sender_ip.to_u32());
  put_mac(out, packet.target_mac);
  put_be32(out, packet.target_ip.to_u32());
  return out;
}

std::optional<ArpPacket> decode_arp(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kArpLength) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  if (read_be16(p) != kHardwareEthernet || read_be16(p + 2) != kProtocolIpv4 || p[4] != 6 || p[5] != 4) {
    return std::nullopt;
  }
  ArpPacket packet;
  packet.operation = read_be16(p + 6);
  if (packet.operation != ArpPacket::kRequest && packet.operation != ArpPacket::kReply) return std::nullopt;
  packet.sender_mac = read_mac(p + 8);
  packet.sender_ip = Ipv4Addr::from_u32(read_be32(p + 14));
  packet.target_mac = read_mac(p + 18);
  packet.target_ip = Ipv4Addr::from_u32(read_be32(p + 24));
  return packet;
}

std::expected<std::unique_ptr<ArpSocket>, SocketError> ArpSocket::open(const std::string& interface_name) {
  if (interface_name.empty() || interface_name.size() >= IFNAMSIZ) {
    return std::unexpected(SocketError::from_errno(ENODEV));
  }
  const unsigned index = ::if_nametoindex(interface_name.c_str());
  if (index == 0) return last_error();
  // A cooked socket: the kernel writes and strips the Ethernet header.
  UniqueFd fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (!fd) return last_error();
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
  if (bound.sll_halen != 6) return std::unexpected(SocketError::from_errno(EAFNOSUPPORT));
  return std::unique_ptr<ArpSocket>(
      new ArpSocket(std::move(fd), static_cast<int>(index), read_mac(bound.sll_addr)));
}

std::expected<void, SocketError> ArpSocket::send_request(Ipv4Addr sender_ip, Ipv4Addr target) {
  const auto bytes = encode_arp(ArpPacket{ArpPacket::kRequest, mac_, sender_ip, MacAddr{}, target});
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_ARP);
  to.sll_ifindex = index_;
  to.sll_halen = 6;
  std::fill_n(to.sll_addr, 6, 0xFF);
  if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
      0) {
    return last_error();
  }
  return {};
}

std::expected<std::optional<ArpPacket>, SocketError> ArpSocket::receive(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::uint8_t buffer[256];
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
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
    const ssize_t n = ::recvfrom(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return last_error();
    }
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    if (auto packet = decode_arp(std::span(buffer, static_cast<std::size_t>(n)))) return packet;
  }
}

}  // namespace zantry::platform
