#include "components/failsafe/dhcp_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <random>
#include <string_view>

#include "common/dhcp_message.h"
#include "components/failsafe/dhcp_probe_internal.h"

namespace zantry {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;

bool timed_out(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT; }

std::uint32_t fresh_xid() {
  std::random_device rd;
  return static_cast<std::uint32_t>(rd());
}

constexpr std::size_t kProbeBufferSize = 2048;

ProbeResult skipped(std::string cause) {
  return {ProbeOutcome::Skipped, {.no_carrier = false, .cause = std::move(cause)}};
}

// The Skipped result when the interface cannot hear the cable now, else nothing.
std::optional<ProbeResult> cannot_hear(const platform::CarrierLookup& carrier,
                                       const std::string& interface_name) {
  auto state = carrier(interface_name);
  if (!state) return skipped("carrier: " + state.error());
  switch (state->carrier) {
    case platform::LinkCarrier::kUp:
      return std::nullopt;
    case platform::LinkCarrier::kDown:
      return ProbeResult{ProbeOutcome::Skipped, {.no_carrier = true, .cause = {}}};
    case platform::LinkCarrier::kMissing:
      break;
  }
  return skipped("no such interface");
}

// A UDP socket on 0.0.0.0:68 with address reuse and broadcast, tied to the device when
// a name is given (an empty name is no device: ENODEV), with the receive time-out.
std::expected<platform::UdpSocket, platform::SocketError> bind_client_socket(
    std::optional<std::string_view> interface_name, nanoseconds receive_timeout) {
  if (interface_name && interface_name->empty())
    return std::unexpected(platform::SocketError::from_errno(ENODEV));
  platform::UdpBindOptions options;
  options.local = {Ipv4Addr(), kDhcpClientPort};
  options.reuse_address = true;
  options.broadcast = true;
  if (interface_name) options.device = std::string(*interface_name);
  options.receive_timeout = probe_receive_timeout(receive_timeout);
  return platform::UdpSocket::bind(options);
}

// One datagram to 255.255.255.255:67.
std::expected<void, platform::SocketError> send_to_servers(platform::DatagramSocket& socket,
                                                           std::span<const std::uint8_t> datagram) {
  return socket.send_to(datagram, {Ipv4Addr(255, 255, 255, 255), kDhcpServerPort});
}

// Sent to the probe's own DISCOVER: its transaction id and hardware address.
bool answers_probe(const DhcpMessage& msg, std::uint32_t xid) {
  return msg.xid == xid && std::equal(kProbeHardwareAddress.bytes.begin(), kProbeHardwareAddress.bytes.end(),
                                      msg.chaddr.begin());
}

}  // namespace

milliseconds probe_receive_timeout(nanoseconds timeout) {
  if (timeout <= nanoseconds::zero()) return milliseconds::zero();
  auto ms = std::chrono::duration_cast<milliseconds>(timeout);
  constexpr milliseconds kCap{std::numeric_limits<std::uint32_t>::max()};
  if (ms > kCap) return kCap;
  return ms < milliseconds(1) ? milliseconds(1) : ms;
}

std::vector<std::uint8_t> build_discover(const MacAddr& chaddr, std::uint32_t xid, std::uint16_t secs) {
  DhcpMessage m = DhcpMessage::make(xid, {}, {}, {}, {}, chaddr.bytes);
  m.op = kBootRequest;
  m.htype = 1;
  m.secs = secs;
  m.flags = kBroadcastFlag;
  m.set_message_type(DhcpMessageType::Discover);
  m.set_option(dhcp_option::kParameterRequestList,
               {dhcp_option::kSubnetMask, dhcp_option::kRouter, dhcp_option::kDomainNameServers});
  auto bytes = encode_dhcp_message(m);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};  // hlen is 6: encoding cannot fail
}

bool is_foreign_offer(std::span<const std::uint8_t> datagram, Ipv4Addr server_ip, std::uint32_t xid) {
  auto msg = decode_dhcp_message(datagram);
  if (!msg && msg.error() == DhcpCodecError::BadOptionLength) {
    // Refused only for a malformed 50, 53 or 54: a sloppy server is still a server. The
    // check must fail closed, so an offer or acknowledgement of that kind counts, its
    // type read from the first byte of option 53, whatever its server identifier says.
    auto raw = decode_dhcp_message_unchecked(datagram);
    const auto* type = raw ? raw->option(dhcp_option::kMessageType) : nullptr;
    if (!type || type->empty()) return false;
    const auto t = static_cast<DhcpMessageType>(type->front());
    return t == DhcpMessageType::Offer || t == DhcpMessageType::Ack;
  }
  if (!msg) return false;
  auto type = msg->message_type();
  if (type != DhcpMessageType::Offer && type != DhcpMessageType::Ack) return false;
  if (answers_probe(*msg, xid)) return true;
  auto server_id = msg->ip_option(dhcp_option::kServerId);
  return !server_id || *server_id != server_ip;
}

Ipv4Addr foreign_server_address(std::span<const std::uint8_t> datagram, Ipv4Addr sender) {
  // Unchecked: an answer refused for a deciding option's length still counts as foreign.
  auto raw = decode_dhcp_message_unchecked(datagram);
  const auto* id = raw ? raw->option(dhcp_option::kServerId) : nullptr;
  if (!id || id->size() != 4) return sender;
  return Ipv4Addr((*id)[0], (*id)[1], (*id)[2], (*id)[3]);
}

ProbeResult run_probe(platform::DatagramSocket& socket, const std::string& interface_name, Ipv4Addr server_ip,
                      nanoseconds timeout, const SteadyNow& now, const platform::CarrierLookup& carrier) {
  if (auto deaf = cannot_hear(carrier, interface_name)) return *deaf;
  const std::uint32_t xid = fresh_xid();
  if (auto sent = send_to_servers(socket, build_discover(kProbeHardwareAddress, xid)); !sent) {
    return skipped("send: " + message(sent.error()));
  }
  const auto sent = now();
  const auto deadline =
      timeout < steady_clock::time_point::max() - sent ? sent + timeout : steady_clock::time_point::max();
  std::size_t resent = 0;
  auto next_carrier_read = sent + kProbeWakeUp;
  std::vector<std::uint8_t> buffer(kProbeBufferSize, 0);
  for (;;) {
    const auto t = now();
    // Hearing nothing proves nothing unless the cable could be heard to the end.
    if (t >= deadline || t >= next_carrier_read) {
      if (auto deaf = cannot_hear(carrier, interface_name)) return *deaf;
      if (t >= deadline) return {ProbeOutcome::NoForeignServer, {}};
      next_carrier_read = t + kProbeWakeUp;
    }
    auto wake = std::min(deadline, next_carrier_read);
    if (resent < std::size(kProbeResends)) {
      const ProbeResend& resend = kProbeResends[resent];
      if (t - sent >= resend.after) {
        if (auto again = send_to_servers(socket, build_discover(kProbeHardwareAddress, xid, resend.secs));
            !again) {
          return skipped("send: " + message(again.error()));
        }
        ++resent;
        continue;
      }
      wake = std::min(wake, sent + resend.after);
    }
    if (auto set = socket.set_receive_timeout(probe_receive_timeout(wake - t)); !set) {
      return skipped("receive time-out: " + message(set.error()));
    }
    auto got = socket.receive(buffer);
    if (!got) {
      // Longer than the buffer: that datagram is lost, not the socket; listen on.
      if (timed_out(got.error().code) || got.error().code == EMSGSIZE) continue;
      return skipped("receive: " + message(got.error()));
    }
    const auto datagram = std::span(buffer).first(got->size);
    if (is_foreign_offer(datagram, server_ip, xid)) {
      return {ProbeOutcome::ForeignServer, {}, foreign_server_address(datagram, got->from.address)};
    }
  }
}

ProbeResult probe_dhcp_servers(std::string_view interface_name, Ipv4Addr server_ip, nanoseconds timeout,
                               const platform::CarrierLookup& carrier) {
  const std::string name(interface_name);
  if (auto deaf = cannot_hear(carrier, name)) return *deaf;
  auto socket = bind_client_socket(interface_name, std::min<nanoseconds>(timeout, kProbeWakeUp));
  if (!socket) return skipped("bind: " + message(socket.error()));
  return run_probe(
      *socket, name, server_ip, timeout, [] { return steady_clock::now(); }, carrier);
}

}  // namespace zantry
