/*
 * Builds a multicast DNS PTR query for an address's reverse name and sends it to the mDNS group.
 * It then reads replies until one carries a PTR answer or time runs out. build_mdns_query and
 * mdns_answer_name are the codec, and mdns_reverse_lookup ties them to a socket made by the
 * factory. mdns_pool runs that lookup for many addresses through lookup_pool. The only state
 * shared between calls is the atomic counter feeding query IDs.
 */
#include "components/scan/mdns.h"

#include <array>
#include <atomic>

#include <fmt/format.h>

#include "common/byte_order.h"
#include "components/scan/dns_name.h"
#include "components/scan/mdns_internal.h"
#include "components/scan/name_lookup.h"

namespace zantry {
namespace {

constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kClassIn = 1;
constexpr platform::UdpEndpoint kMdnsGroup{{224, 0, 0, 251}, 5353};

std::atomic<std::uint16_t> g_query_counter{0};

}  // namespace

std::string mdns_reverse_name(Ipv4Addr a) {
  const auto& o = a.octets;
  // Octets are written in reverse order, as reverse-lookup names require.
  return fmt::format("{}.{}.{}.{}.in-addr.arpa", o[3], o[2], o[1], o[0]);
}

std::vector<std::uint8_t> build_mdns_query(std::uint16_t id, Ipv4Addr address) {
  std::vector<std::uint8_t> out;
  put_be16(out, id);
  put_be16(out, 0);  // standard query, no recursion
  put_be16(out, 1);  // QDCOUNT
  // ANCOUNT, NSCOUNT and ARCOUNT are all zero.
  put_be16(out, 0);
  put_be16(out, 0);
  put_be16(out, 0);
  const std::string name = mdns_reverse_name(address);
  std::size_t start = 0;
  // The <= lets the label after the last dot be emitted, since a missing dot is treated as the end
  // of the string.
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    // Empty labels are skipped so no zero-length byte ends the name early.
    if (dot > start) {
      out.push_back(static_cast<std::uint8_t>(dot - start));
      out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                 name.begin() + static_cast<std::ptrdiff_t>(dot));
    }
    start = dot + 1;
  }
  // Zero-length root label ends the name.
  out.push_back(0);
  put_be16(out, kTypePtr);
  put_be16(out, kClassIn);  // unicast-response bit clear
  return out;
}

std::uint16_t next_mdns_query_id() {
  // Relaxed order is enough because the value only needs to differ between calls. The counter
  // wraps at 65536.
  const std::uint16_t counter = g_query_counter.fetch_add(1, std::memory_order_relaxed);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock before the epoch gives the counter alone.
  if (since_epoch.count() < 0) return counter;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
  // Example: counter 5 and 123456789 ns give 0x75BCD15, masked to 0xCD15, XOR 5 = 0xCD10.
  return static_cast<std::uint16_t>(counter ^ static_cast<std::uint16_t>(ns & 0xFFFF));
}

std::optional<std::string> mdns_answer_name(std::span<const std::uint8_t> m, std::uint16_t id) {
  if (m.size() < 12) return std::nullopt;
  // The ID must match and the QR bit (0x80 of byte 2) must be set. This rejects other queriers'
  // questions, including our own multicast echo.
  if (read_be16(m.data()) != id || (m[2] & 0x80) == 0) return std::nullopt;
  const std::uint16_t qdcount = read_be16(m.data() + 4);
  const std::uint16_t ancount = read_be16(m.data() + 6);
  std::size_t pos = 12;
  for (std::uint16_t i = 0; i < qdcount; ++i) {
    auto q = read_dns_name(m, pos);
    if (!q) return std::nullopt;
    // Skips QTYPE and QCLASS. If this passes the end, the next name read fails.
    pos = q->next + 4;
  }
  for (std::uint16_t i = 0; i < ancount; ++i) {
    auto owner = read_dns_name(m, pos);
    if (!owner) return std::nullopt;
    pos = owner->next;
    // Each record has 10 fixed bytes after its name: type, class, TTL and RDLENGTH, which sits at
    // offset 8.
    if (pos + 10 > m.size()) return std::nullopt;
    const std::uint16_t type = read_be16(m.data() + pos);
    const std::uint16_t rdlength = read_be16(m.data() + pos + 8);
    pos += 10;
    // The owner name is not compared with the question, so the first PTR record of a matching
    // response is taken.
    if (type == kTypePtr) {
      auto target = read_dns_name(m, pos);
      if (!target) return std::nullopt;
      return std::move(target->name);
    }
    // Skips a non-PTR record's data. An RDLENGTH past the end makes the next name read fail.
    pos += rdlength;
  }
  return std::nullopt;
}

std::optional<std::string> mdns_reverse_lookup(Ipv4Addr address, std::chrono::milliseconds timeout,
                                               Ipv4Addr interface_address, const MdnsSocketFactory& open) {
  const std::uint16_t id = next_mdns_query_id();
  const auto query = build_mdns_query(id, address);
  auto socket = open(interface_address);
  // Each lookup opens its own socket. A failed open or send yields no name.
  if (!socket || !socket->send_to(query, kMdnsGroup)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<std::uint8_t, kMdnsReceiveBuffer> buffer{};
  for (;;) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return std::nullopt;
    if (!socket->set_receive_timeout(remaining)) return std::nullopt;
    auto got = socket->receive(buffer);
    if (!got) return std::nullopt;
    // An unrelated datagram resumes waiting with the shrunken remaining time.
    if (auto name = mdns_answer_name(std::span(buffer).first(got->size), id)) return name;
  }
}

std::unique_ptr<platform::DatagramSocket> open_mdns_socket(Ipv4Addr interface_address) {
  platform::UdpBindOptions options;  // 0.0.0.0, a port the system chooses
  options.multicast_interface = interface_address;
  auto socket = platform::UdpSocket::bind(options);
  if (!socket) return nullptr;
  return std::make_unique<platform::UdpSocket>(std::move(*socket));
}

std::expected<std::map<Ipv4Addr, std::string>, std::string> mdns_pool(std::span<const Ipv4Addr> addresses,
                                                                      const LookupOptions& options,
                                                                      Ipv4Addr interface_address,
                                                                      const MdnsSocketFactory& open,
                                                                      const ThreadLauncher& launcher) {
  const auto timeout = options.timeout;
  // The timeout, interface address and factory are captured by value, so the callable holds its
  // own copies wherever the pool runs it.
  auto lookup = [timeout, interface_address, open](Ipv4Addr a) {
    return mdns_reverse_lookup(a, timeout, interface_address, open);
  };
  return lookup_pool(addresses, options, lookup, launcher);
}

}  // namespace zantry
