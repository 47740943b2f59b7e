/*
 * Keeps the pool's book of addresses: one entry per hardware address (Checking, Offered or Bound)
 * plus holds that keep an address from clients for a time, some tied to one device. offer and
 * request first purge what has expired, pick an address with choose_address and store it with
 * insert, which also drops that device's hold on the address. The check before an offer moves a
 * Checking entry on with confirm_offer, hold_for_device or cancel_check, and decline turns a Bound
 * entry into a hold. held_exhaust and active_leases purge nothing; they keep only what expires
 * after the time they are given.
 */
#include "components/dhcp/lease_table.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace zantry {
namespace {

// now + d, saturating: lease times up to 2^32-1 s must not overflow the clock.
LeaseInstant add_saturating(LeaseInstant now, std::chrono::seconds d) {
  // room is the time left before the clock's maximum. When d is at least that many whole seconds,
  // the sum would overflow, so the result is the maximum instant instead.
  const auto room = LeaseInstant::max() - now;
  if (std::chrono::duration_cast<std::chrono::seconds>(room) <= d) return LeaseInstant::max();
  return now + d;
}

bool contains(const std::vector<Ipv4Addr>& list, Ipv4Addr a) {
  return std::find(list.begin(), list.end(), a) != list.end();
}

}  // namespace

std::string_view message(LeaseError e) {
  switch (e) {
    case LeaseError::NoFreeAddress:
      return "no free addresses in pool";
    case LeaseError::RequestedUnavailable:
      return "requested address not available";
  }
  return "unknown lease error";
}

void LeaseTable::purge_expired(LeaseInstant now) {
  // An entry or hold whose expiry equals now counts as expired. This matches held_exhaust and
  // active_leases, which keep only times strictly after now.
  std::erase_if(entries_, [now](const auto& kv) { return kv.second.expires_at <= now; });
  std::erase_if(held_, [now](const Held& h) { return h.until <= now; });
}

std::vector<Ipv4Addr> LeaseTable::used_addresses(const MacAddr& mac) const {
  std::vector<Ipv4Addr> used;
  // Every entry's address counts as used. Holds tied to `mac` itself are left out, so a device can
  // get back an address that was held because it answered for it.
  used.reserve(entries_.size() + held_.size());
  for (const auto& [other, lease] : entries_) used.push_back(lease.ip);
  for (const Held& h : held_) {
    if (h.device != mac) used.push_back(h.ip);
  }
  return used;
}

std::expected<Ipv4Addr, LeaseError> LeaseTable::choose_address(const PoolConfig& pool,
                                                               std::optional<Ipv4Addr> requested,
                                                               const MacAddr& mac) const {
  // A device that has an entry keeps its address, whatever it requests.
  if (auto it = entries_.find(mac); it != entries_.end()) return it->second.ip;
  const auto used = used_addresses(mac);
  const std::uint32_t start = pool.range_start.to_u32();
  const std::uint32_t end = pool.range_end.to_u32();
  if (requested) {
    const std::uint32_t r = requested->to_u32();
    // A requested address is given only when it is inside the range, unused and not the server's.
    // Otherwise the scan picks the lowest free address: with a range of .100 to .110, a request
    // for .50 gets .100 if .100 is free.
    if (r >= start && r <= end && !contains(used, *requested) && *requested != pool.server_ip) {
      return *requested;
    }
  }
  // 64-bit counter: a range ending at 255.255.255.255 must not wrap around to 0.
  for (std::uint64_t v = start; v <= end; ++v) {
    const auto a = Ipv4Addr::from_u32(static_cast<std::uint32_t>(v));
    if (a != pool.server_ip && !contains(used, a)) return a;
  }
  return std::unexpected(LeaseError::NoFreeAddress);
}

ActiveLease LeaseTable::insert(Lease lease) {
  // A device that held the address by answering for it now has it as its entry.
  std::erase_if(held_, [&](const Held& h) { return h.ip == lease.ip && h.device == lease.mac; });
  ActiveLease out{lease.hostname, lease.ip, lease.mac};
  entries_.insert_or_assign(lease.mac, std::move(lease));
  return out;
}

std::expected<ActiveLease, LeaseError> LeaseTable::offer(const PoolConfig& pool, const MacAddr& mac,
                                                         std::optional<std::string> hostname,
                                                         std::optional<Ipv4Addr> requested, LeaseInstant now,
                                                         bool ask_first) {
  purge_expired(now);
  auto ip = choose_address(pool, requested, mac);
  if (!ip) return std::unexpected(ip.error());
  const Lease* own = find(mac);
  // An entry already Checking stays Checking, so a repeat DISCOVER does not skip the check in
  // progress. An Offered or Bound entry becomes Offered with only the offer's hold. With no entry,
  // ask_first decides.
  const bool checking = own ? own->state == LeaseState::Checking : ask_first;
  return insert(Lease{std::move(hostname), *ip, mac, add_saturating(now, kOfferHold),
                      checking ? LeaseState::Checking : LeaseState::Offered});
}

std::expected<ActiveLease, LeaseError> LeaseTable::request(const PoolConfig& pool, const MacAddr& mac,
                                                           std::optional<std::string> hostname,
                                                           std::optional<Ipv4Addr> requested,
                                                           LeaseInstant now) {
  purge_expired(now);
  Ipv4Addr ip;
  if (auto it = entries_.find(mac); it != entries_.end()) {
    // A device that has an entry and requests a different address is refused; it is not moved.
    if (requested && *requested != it->second.ip) return std::unexpected(LeaseError::RequestedUnavailable);
    ip = it->second.ip;
    // When the request names no hostname, the entry's old one is kept.
    if (!hostname) hostname = it->second.hostname;
  } else {
    auto chosen = choose_address(pool, requested, mac);
    if (!chosen) return std::unexpected(chosen.error());
    // choose_address would fall back to another address. A request for a specific one refuses
    // instead of binding a different address.
    if (requested && *chosen != *requested) return std::unexpected(LeaseError::RequestedUnavailable);
    ip = *chosen;
  }
  // The lease lasts at least kOfferHold, so a lease time of 0 still binds for the offer's hold.
  const auto hold = std::max<std::chrono::seconds>(std::chrono::seconds{pool.lease_time_secs}, kOfferHold);
  return insert(Lease{std::move(hostname), ip, mac, add_saturating(now, hold), LeaseState::Bound});
}

void LeaseTable::remove(const MacAddr& mac) { entries_.erase(mac); }

void LeaseTable::hold(Ipv4Addr ip, std::optional<MacAddr> device, LeaseInstant now) {
  // No entry shares the address and no hold has it (neither is ever chosen), so each
  // address is held at most once.
  held_.push_back(Held{ip, add_saturating(now, kDeclineHold), device});
}

bool LeaseTable::decline(const MacAddr& mac, Ipv4Addr declined, LeaseInstant now) {
  auto it = entries_.find(mac);
  // Only a Bound lease on the declined address becomes a hold. With no device, the hold keeps the
  // address from every client until kDeclineHold runs out.
  if (it == entries_.end() || it->second.state != LeaseState::Bound || it->second.ip != declined)
    return false;
  hold(declined, std::nullopt, now);
  entries_.erase(it);
  return true;
}

bool LeaseTable::confirm_offer(const MacAddr& mac, Ipv4Addr ip, LeaseInstant now) {
  auto it = entries_.find(mac);
  // Acts only on a Checking entry still on the same address. A check result that arrives after a
  // new request or offer for this device finds no match and returns false, as in hold_for_device
  // and cancel_check.
  if (it == entries_.end() || it->second.state != LeaseState::Checking || it->second.ip != ip) return false;
  it->second.state = LeaseState::Offered;
  it->second.expires_at = add_saturating(now, kOfferHold);
  return true;
}

bool LeaseTable::hold_for_device(const MacAddr& mac, Ipv4Addr ip, const MacAddr& device, LeaseInstant now) {
  auto it = entries_.find(mac);
  if (it == entries_.end() || it->second.state != LeaseState::Checking || it->second.ip != ip) return false;
  entries_.erase(it);
  hold(ip, device, now);
  return true;
}

bool LeaseTable::cancel_check(const MacAddr& mac, Ipv4Addr ip) {
  auto it = entries_.find(mac);
  if (it == entries_.end() || it->second.state != LeaseState::Checking || it->second.ip != ip) return false;
  entries_.erase(it);
  return true;
}

void LeaseTable::release_holds_of(const MacAddr& device) {
  std::erase_if(held_, [&](const Held& h) { return h.device == device; });
}

bool LeaseTable::is_own_address(const MacAddr& device, Ipv4Addr ip) const {
  const Lease* own = find(device);
  return own && own->ip == ip;
}

bool LeaseTable::held_exhaust(const PoolConfig& pool, LeaseInstant now) const {
  std::unordered_set<std::uint32_t> used;
  bool any_held = false;
  for (const auto& [mac, lease] : entries_) {
    if (lease.expires_at > now) used.insert(lease.ip.to_u32());
  }
  for (const Held& h : held_) {
    if (h.until <= now) continue;
    used.insert(h.ip.to_u32());
    any_held = true;
  }
  // With no unexpired hold, a pool filled by leases alone is not reported as held.
  if (!any_held) return false;
  // The result is true only when every range address except the server's is taken by an unexpired
  // entry or hold. For example, with a range of .100 to .102, leases on .100 and .101 and a hold
  // on .102 make it true.
  for (std::uint64_t v = pool.range_start.to_u32(); v <= pool.range_end.to_u32(); ++v) {
    const auto a = static_cast<std::uint32_t>(v);
    if (a != pool.server_ip.to_u32() && !used.contains(a)) return false;
  }
  return true;
}

void LeaseTable::clear() {
  entries_.clear();
  held_.clear();
}

std::vector<ActiveLease> LeaseTable::active_leases(LeaseInstant now) const {
  std::vector<ActiveLease> out;
  for (const auto& [mac, lease] : entries_) {
    // Only unexpired Bound entries are listed; offers and entries under a check are not.
    if (lease.state == LeaseState::Bound && lease.expires_at > now) {
      out.push_back(ActiveLease{lease.hostname, lease.ip, lease.mac});
    }
  }
  return out;
}

const Lease* LeaseTable::find(const MacAddr& mac) const {
  auto it = entries_.find(mac);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace zantry
