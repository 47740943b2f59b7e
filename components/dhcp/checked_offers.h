// OFFERs that wait for the cable. For each PendingOffer the server thread meets, the
// address is asked about (AddressCheck). When no device answers, the offer stands and
// the client's DISCOVERs get their OFFERs. When another device answers, the address is
// held for that device and the next free one is asked about, at most kMaxAsked per
// DISCOVER; then the DISCOVER goes unanswered and the client's retry starts again. A
// DISCOVER whose check never left (ARP's budget spent) goes unanswered too.
//
// A device that answers for kProxyAddresses different addresses within kProxyWindow,
// none its own entry, answers for whatever it is asked (proxy ARP): from then on its
// answers hold nothing, what it held is free again, and the address it answered for
// last is asked about once more, for a device behind it that may really have it.
//
// wait() runs on the server thread; answers on the check's thread. The lease table's
// lock is taken only to apply an answer and build the replies, never while a check
// waits. Destroying the object stops the check first; waiting DISCOVERs are dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/mac_addr.h"
#include "common/pool_config.h"
#include "components/dhcp/address_check.h"
#include "components/dhcp/lease_table.h"
#include "components/dhcp/packet_handler.h"
#include "platform/arp_socket.h"

namespace zantry {

class CheckedOffers {
 public:
  static constexpr int kMaxAsked = 4;
  // DISCOVERs of one client kept for its check (a client retrying meanwhile); the
  // latest replaces the last beyond that.
  static constexpr std::size_t kMaxWaiting = 8;
  static constexpr std::size_t kProxyAddresses = 3;
  static constexpr std::chrono::minutes kProxyWindow{10};

  using Now = LeaseInstant (*)();
  // Sends a reply the way the server thread does; called on the check's thread.
  using Send = std::function<void(const DhcpReply& reply)>;

  // The table and its lock are the server's and outlive this object; `pool` is read
  // only. `now` is the server's clock, for the table and the check's waits alike.
  // Throws what std::thread throws.
  CheckedOffers(std::unique_ptr<platform::ArpChannel> arp, LeaseTable& table, std::mutex& table_mutex,
                const PoolConfig& pool, Now now, Send send, AddressCheck::LogSink log);

  // `discover` (the datagram) left `pending`: asks about its address, or, while that
  // client's check runs, waits with it.
  void wait(const PendingOffer& pending, std::span<const std::uint8_t> discover);

 private:
  struct Waiting {
    Ipv4Addr ip;
    int asked = 1;
    std::vector<std::vector<std::uint8_t>> discovers;
  };

  void ask(const MacAddr& client, Waiting waiting);
  void answered(const MacAddr& client, Ipv4Addr ip, AddressCheck::Heard heard);
  // Notes that `device` answered for `ip`; true when that makes it a proxy. Under the
  // table's lock.
  bool found_proxy(const MacAddr& device, Ipv4Addr ip, LeaseInstant now);

  struct AnsweredFor {
    Ipv4Addr ip;
    LeaseInstant at;
  };

  LeaseTable& table_;
  std::mutex& table_mutex_;
  const PoolConfig& pool_;
  Now now_;
  Send send_;
  std::mutex mu_;
  std::unordered_map<MacAddr, Waiting> waiting_;
  // Under the table's lock: what each device answered for lately, and the proxies.
  std::unordered_map<MacAddr, std::vector<AnsweredFor>> answered_for_;
  std::vector<MacAddr> proxies_;
  AddressCheck::LogSink log_;
  AddressCheck check_;  // last: its thread ends before the rest goes
};

}  // namespace zantry
