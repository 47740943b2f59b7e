// ARP on one interface: broadcast a who-has request, hear the ARP packets on the cable
// (the packets and their codec are common/arp_packet.h).
// ArpChannel is the seam: code that asks the cable takes it, so unit tests hand in a
// fake. The Linux socket is a packet socket (AF_PACKET, ETH_P_ARP) bound to the
// interface; opening it needs CAP_NET_RAW.
//
// One thread may send while another receives. ArpSocket owns its descriptor (closed on
// destruction, close-on-exec always). Errors carry errno and its text, as UdpSocket's do.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/arp_packet.h"
#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "platform/udp_socket.h"
#include "platform/unique_fd.h"

namespace zantry::platform {

class ArpChannel {
 public:
  virtual ~ArpChannel() = default;
  // The interface's own hardware address.
  virtual MacAddr local_mac() const = 0;
  // Broadcasts one request for `target`, from the interface's address and `sender_ip`.
  virtual std::expected<void, SocketError> send_request(Ipv4Addr sender_ip, Ipv4Addr target) = 0;
  // Waits up to `timeout` for one ARP packet that arrived from the cable (never one this
  // host sent); nothing when the time is up first.
  [[nodiscard]] virtual std::expected<std::optional<ArpPacket>, SocketError> receive(
      std::chrono::milliseconds timeout) = 0;
};

class ArpSocket final : public ArpChannel {
 public:
  // The packet socket bound to `interface_name`: ENODEV when no interface has it,
  // EPERM without CAP_NET_RAW.
  [[nodiscard]] static std::expected<std::unique_ptr<ArpSocket>, SocketError> open(
      const std::string& interface_name);

  MacAddr local_mac() const override { return mac_; }
  std::expected<void, SocketError> send_request(Ipv4Addr sender_ip, Ipv4Addr target) override;
  [[nodiscard]] std::expected<std::optional<ArpPacket>, SocketError> receive(
      std::chrono::milliseconds timeout) override;

 private:
  ArpSocket(UniqueFd fd, int index, MacAddr mac) : fd_(std::move(fd)), index_(index), mac_(mac) {}
  UniqueFd fd_;
  int index_;
  MacAddr mac_;
};

// ArpSocket::open, as the channel callers are handed.
[[nodiscard]] std::expected<std::unique_ptr<ArpChannel>, SocketError> open_arp_channel(
    const std::string& interface_name);

// How ARP is opened where a caller may give another opener (tests answer for devices
// through it): open_arp_channel unless another is given.
using ArpOpener =
    std::function<std::expected<std::unique_ptr<ArpChannel>, SocketError>(const std::string& interface_name)>;

}  // namespace zantry::platform
