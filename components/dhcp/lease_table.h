// The DHCP lease table: which client (by hardware address) holds which pool address,
// offered or bound, until when; which addresses are kept from clients for a while (one a
// client declined, kept from all; one another device answered for on the cable, kept for
// that device alone); and the choice of address for a client.
//
// Not thread-safe and without a lock of its own: the DhcpServer keeps it behind one
// mutex shared with its server thread and the thread of its checks before offers. The pool is passed to each
// operation and never copied. Time is a steady-clock instant passed in by the caller, so wall-clock changes
// never touch leases and tests need no sleeping.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/active_lease.h"
#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "common/pool_config.h"

namespace zantry {

using LeaseClock = std::chrono::steady_clock;
using LeaseInstant = LeaseClock::time_point;

enum class LeaseState {
  Bound,
  Offered,
  // Held for the client while the cable is asked whether another device answers for the
  // address; no OFFER has gone out yet. Counts as Offered for every other client.
  Checking,
};

enum class LeaseError {
  NoFreeAddress,         // no address of the range is free for this client
  RequestedUnavailable,  // the client asked for an address it cannot have
};

// "no free addresses in pool", "requested address not available".
std::string_view message(LeaseError e);

struct Lease {
  std::optional<std::string> hostname;
  Ipv4Addr ip;
  MacAddr mac;
  LeaseInstant expires_at;
  LeaseState state = LeaseState::Offered;
};

class LeaseTable {
 public:
  // An offer is held this long; a bound lease at least this long.
  static constexpr std::chrono::seconds kOfferHold{60};
  // A declined address is kept from every client this long.
  static constexpr std::chrono::minutes kDeclineHold{10};

  // Purges, chooses an address and stores it as Offered for 60 s, replacing any entry
  // of the client (a bound client that discovers again is demoted; the stored host
  // name is exactly the one given). With `ask_first`, an address that was not already
  // the client's is stored as Checking instead; a Checking entry stays Checking. On
  // failure the table is unchanged but for the purge.
  [[nodiscard]] std::expected<ActiveLease, LeaseError> offer(const PoolConfig& pool, const MacAddr& mac,
                                                             std::optional<std::string> hostname,
                                                             std::optional<Ipv4Addr> requested,
                                                             LeaseInstant now, bool ask_first = false);

  // Purges and binds. A known client keeps its own address and is refused
  // (RequestedUnavailable, entry untouched) when it names another; a missing host name
  // keeps the stored one. An unknown client gets the chosen address, refused when it
  // differs from the one it named. Bound for max(lease_time_secs, 60) s.
  [[nodiscard]] std::expected<ActiveLease, LeaseError> request(const PoolConfig& pool, const MacAddr& mac,
                                                               std::optional<std::string> hostname,
                                                               std::optional<Ipv4Addr> requested,
                                                               LeaseInstant now);

  // Removes the client's entry, whatever its state (RELEASE).
  void remove(const MacAddr& mac);
  // When `declined` is the client's bound lease: removes the entry and keeps the address
  // from every offer and request for kDeclineHold (another host answers on it; the held
  // address is no lease) and answers true. Anything else changes nothing: an address
  // only offered, or never given, is no one's to decline.
  bool decline(const MacAddr& mac, Ipv4Addr declined, LeaseInstant now);

  // The cable's answer for a Checking entry of the client at `ip`; each answers false
  // and changes nothing when the entry is no longer that (released, bound, replaced).
  // No device answered: the entry becomes Offered for 60 s from `now`.
  bool confirm_offer(const MacAddr& mac, Ipv4Addr ip, LeaseInstant now);
  // `device` answered for it: the entry goes, and the address is kept for kDeclineHold
  // from every client but `device` itself, which holds it already (its DISCOVER may be
  // offered it, its REQUEST bound).
  bool hold_for_device(const MacAddr& mac, Ipv4Addr ip, const MacAddr& device, LeaseInstant now);
  // The cable was never asked (ARP's budget stayed spent): the Checking entry goes, as
  // if the DISCOVER had found the pool full.
  bool cancel_check(const MacAddr& mac, Ipv4Addr ip);
  // Ends every hold for `device`: its answers proved nothing (a proxy answers for all).
  void release_holds_of(const MacAddr& device);
  // Whether `device` holds `ip` as its entry.
  bool is_own_address(const MacAddr& device, Ipv4Addr ip) const;
  // True when, at `now`, no address of the range is free for a new client and at least
  // one is held (declined, or answered for by another device).
  bool held_exhaust(const PoolConfig& pool, LeaseInstant now) const;
  // Removes every entry and every held address; the map keeps its storage.
  void clear();

  // Copies of the Bound entries expiring strictly after `now`, in no set order.
  std::vector<ActiveLease> active_leases(LeaseInstant now) const;

  const Lease* find(const MacAddr& mac) const;
  std::size_t size() const { return entries_.size(); }

 private:
  // The client's own address if it has an entry; else the requested address when it is
  // in range, unused and not the server's; else the lowest free address of the range.
  [[nodiscard]] std::expected<Ipv4Addr, LeaseError> choose_address(const PoolConfig& pool,
                                                                   std::optional<Ipv4Addr> requested,
                                                                   const MacAddr& mac) const;
  // The address of every entry, offered and bound, in no set order, then the held ones
  // but those held for `mac`'s own device.
  std::vector<Ipv4Addr> used_addresses(const MacAddr& mac) const;

  // Removes every entry and ends every hold expiring at or before `now`.
  void purge_expired(LeaseInstant now);

  ActiveLease insert(Lease lease);

  struct Held {
    Ipv4Addr ip;
    LeaseInstant until;
    std::optional<MacAddr> device;  // the device that answered for it; none: declined
  };

  void hold(Ipv4Addr ip, std::optional<MacAddr> device, LeaseInstant now);

  std::unordered_map<MacAddr, Lease> entries_;
  std::vector<Held> held_;
};

}  // namespace zantry
