#include "components/dhcp/packet_handler.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/dhcp_message.h"
#include "components/dhcp/packet_handler_internal.h"

namespace zantry {
namespace {

namespace opt = dhcp_option;

// The client's hardware address: the first six bytes of chaddr, when hlen is 6..16 and
// those bytes are not all zero.
std::optional<MacAddr> client_mac(const DhcpMessage& request) {
  if (request.hlen < 6 || request.hlen > 16) return std::nullopt;
  MacAddr mac;
  std::copy_n(request.chaddr.begin(), 6, mac.bytes.begin());
  if (mac == MacAddr{}) return std::nullopt;
  return mac;
}

// Option 50.
std::optional<Ipv4Addr> requested_ip(const DhcpMessage& request) {
  return request.ip_option(opt::kRequestedIp);
}

// Option 12.
std::optional<std::string> client_hostname(const DhcpMessage& request) {
  return request.text_option(opt::kHostName);
}

// Option 54.
std::optional<Ipv4Addr> server_identifier(const DhcpMessage& request) {
  return request.ip_option(opt::kServerId);
}

// No server answers from 0.0.0.0, a broadcast, loopback, multicast or reserved address:
// a REQUEST naming one was crafted or broken, and proves nothing about the cable.
bool is_unicast_host(Ipv4Addr a) {
  const std::uint32_t v = a.to_u32();
  if (v == 0 || (v >> 24) == 127) return false;
  return (v >> 28) < 0xE;  // 224/4 multicast, 240/4 reserved and 255.255.255.255
}

// A BOOTREPLY to `request` with the given yiaddr and no options: htype, hlen, xid,
// flags, giaddr and the first hlen bytes of chaddr copied, everything else zero.
DhcpMessage reply_base(const DhcpMessage& request, Ipv4Addr yiaddr) {
  const std::size_t hlen = std::min<std::size_t>(request.hlen, request.chaddr.size());
  DhcpMessage r = DhcpMessage::make(request.xid, Ipv4Addr{}, yiaddr, Ipv4Addr{}, request.giaddr,
                                    std::span(request.chaddr).first(hlen));
  r.op = kBootReply;
  r.htype = request.htype;
  r.flags = request.flags;
  return r;
}

// Options 53 (`type`), 54, 1, 51, and 3 and 6 when the pool has them.
void add_reply_options(DhcpMessage& reply, const PoolConfig& pool, DhcpMessageType type) {
  reply.set_message_type(type);
  reply.set_ip_option(opt::kServerId, pool.server_ip);
  reply.set_ip_option(opt::kSubnetMask, pool.subnet_mask);
  reply.set_u32_option(opt::kLeaseTime, pool.lease_time_secs);
  if (pool.gateway) reply.set_ip_option(opt::kRouter, *pool.gateway);
  if (!pool.dns.empty()) reply.set_ip_list_option(opt::kDomainNameServers, pool.dns);
}

// The wire bytes, or nothing when the message cannot be encoded.
std::optional<std::vector<std::uint8_t>> encode_reply(const DhcpMessage& reply) {
  std::vector<std::uint8_t> out;
  out.reserve(300);
  if (!encode_dhcp_message(reply, out)) return std::nullopt;
  return out;
}

PacketAnswer reply(const DhcpMessage& msg, std::optional<Ipv4Addr> destination) {
  auto bytes = encode_reply(msg);
  if (!bytes) return {};
  return DhcpReply{std::move(*bytes), destination};
}

// The address the client says it has, if any: offers and acks go there, else to the
// broadcast address (giaddr and the broadcast flag play no part). A ciaddr of
// 255.255.255.255 names no client, and the server never sends to the limited broadcast:
// that reply goes to the pool's broadcast address too.
std::optional<Ipv4Addr> client_address(const DhcpMessage& request) {
  if (request.ciaddr.is_unspecified() || request.ciaddr == Ipv4Addr{255, 255, 255, 255}) return std::nullopt;
  return request.ciaddr;
}

// A client renewing or rebinding names the address it holds in ciaddr, not in option
// 50. Once Stop and Start have emptied the table, that is the only word of which
// address is its own, so it asks for it like option 50 would.
std::optional<Ipv4Addr> address_asked(const DhcpMessage& request) {
  if (auto requested = requested_ip(request)) return requested;
  return client_address(request);
}

PacketAnswer answer(LeaseTable& leases, const PoolConfig& pool, const DhcpMessage& request, LeaseInstant now,
                    NewOffers offers) {
  if (request.op != kBootRequest) return {};
  const auto mac = client_mac(request);
  if (!mac) return {};
  const auto type = request.message_type();
  if (!type) return {};

  switch (*type) {
    case DhcpMessageType::Discover: {
      // Only option 50 asks: a discovering client's ciaddr is no address it holds, and a
      // stale one must not win over the table's order.
      const bool ask_cable = offers == NewOffers::AskCableFirst;
      auto lease = leases.offer(pool, *mac, client_hostname(request), requested_ip(request), now, ask_cable);
      if (!lease) return {};
      if (ask_cable && leases.find(*mac)->state == LeaseState::Checking) return PendingOffer{*mac, lease->ip};
      DhcpMessage offer = reply_base(request, lease->ip);
      add_reply_options(offer, pool, DhcpMessageType::Offer);
      return reply(offer, client_address(request));
    }
    case DhcpMessageType::Request: {
      if (auto sid = server_identifier(request); sid && *sid != pool.server_ip) return {};
      auto lease = leases.request(pool, *mac, client_hostname(request), address_asked(request), now);
      if (lease) {
        DhcpMessage ack = reply_base(request, lease->ip);
        add_reply_options(ack, pool, DhcpMessageType::Ack);
        return reply(ack, client_address(request));
      }
      DhcpMessage nak = reply_base(request, Ipv4Addr{});
      nak.flags = kBroadcastFlag;
      nak.set_message_type(DhcpMessageType::Nak);
      nak.set_ip_option(opt::kServerId, pool.server_ip);
      return reply(nak, std::nullopt);
    }
    case DhcpMessageType::Decline: {
      // Only the address this server bound to the client is the client's to decline
      // (an offer-only DECLINE would take an address from the pool for nothing).
      if (auto sid = server_identifier(request); sid && *sid != pool.server_ip) return {};
      if (auto declined = requested_ip(request)) (void)leases.decline(*mac, *declined, now);
      return {};
    }
    case DhcpMessageType::Release:
      leases.remove(*mac);
      return {};
    case DhcpMessageType::Inform: {
      DhcpMessage ack = reply_base(request, Ipv4Addr{});
      add_reply_options(ack, pool, DhcpMessageType::Ack);
      ack.remove_option(opt::kLeaseTime);
      return reply(ack, client_address(request));
    }
    default:
      return {};
  }
}

}  // namespace

PacketAnswer handle_packet(LeaseTable& leases, const PoolConfig& pool, std::span<const std::uint8_t> bytes,
                           LeaseInstant now, NewOffers offers) {
  auto request = decode_dhcp_message(bytes);
  if (!request) return {};
  return answer(leases, pool, *request, now, offers);
}

PacketAnswer handle_datagram(LeaseTable& leases, const PoolConfig& pool, std::span<const std::uint8_t> bytes,
                             std::span<const MacAddr> ignored_macs, LeaseInstant now, NewOffers offers) {
  auto request = decode_dhcp_message(bytes);
  if (!request) return {};
  return handle_request(leases, pool, *request, ignored_macs, now, offers);
}

PacketAnswer handle_request(LeaseTable& leases, const PoolConfig& pool, const DhcpMessage& request,
                            std::span<const MacAddr> ignored_macs, LeaseInstant now, NewOffers offers) {
  if (!ignored_macs.empty()) {
    const auto mac = client_mac(request);
    if (mac && std::find(ignored_macs.begin(), ignored_macs.end(), *mac) != ignored_macs.end()) return {};
  }
  return answer(leases, pool, request, now, offers);
}

std::optional<Ipv4Addr> other_server_chosen(const DhcpMessage& request, Ipv4Addr server_ip) {
  if (request.op != kBootRequest || request.message_type() != DhcpMessageType::Request) return std::nullopt;
  auto sid = server_identifier(request);
  if (!sid || *sid == server_ip || !is_unicast_host(*sid)) return std::nullopt;
  return sid;
}

}  // namespace zantry
