#include "components/dhcp/checked_offers.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace zantry {

CheckedOffers::CheckedOffers(std::unique_ptr<platform::ArpChannel> arp, LeaseTable& table,
                             std::mutex& table_mutex, const PoolConfig& pool, Now now, Send send,
                             AddressCheck::LogSink log)
    : table_(table),
      table_mutex_(table_mutex),
      pool_(pool),
      now_(now),
      send_(std::move(send)),
      log_(log),
      check_(std::move(arp), pool.server_ip, now, std::move(log)) {}

void CheckedOffers::wait(const PendingOffer& pending, std::span<const std::uint8_t> discover) {
  {
    std::lock_guard lock(mu_);
    auto it = waiting_.find(pending.client);
    if (it != waiting_.end() && it->second.ip == pending.ip) {
      auto& discovers = it->second.discovers;
      if (discovers.size() >= kMaxWaiting) discovers.pop_back();
      discovers.emplace_back(discover.begin(), discover.end());
      return;
    }
  }
  ask(pending.client, Waiting{pending.ip, 1, {{discover.begin(), discover.end()}}});
}

void CheckedOffers::ask(const MacAddr& client, Waiting waiting) {
  const Ipv4Addr ip = waiting.ip;
  {
    std::lock_guard lock(mu_);
    waiting_.insert_or_assign(client, std::move(waiting));
  }
  check_.ask(ip, client, [this, client, ip](AddressCheck::Heard heard) { answered(client, ip, heard); });
}

bool CheckedOffers::found_proxy(const MacAddr& device, Ipv4Addr ip, LeaseInstant now) {
  // A device answering for its own address is no sign of anything.
  if (table_.is_own_address(device, ip)) return false;
  const auto stale = [now](const AnsweredFor& a) { return now - a.at >= kProxyWindow; };
  // Devices that answered long ago are forgotten, so hostile answers cannot grow the map.
  if (answered_for_.size() > 256) {
    for (auto it = answered_for_.begin(); it != answered_for_.end();) {
      std::erase_if(it->second, stale);
      it = it->second.empty() ? answered_for_.erase(it) : std::next(it);
    }
  }
  auto& seen = answered_for_[device];
  std::erase_if(seen, stale);
  auto it = std::find_if(seen.begin(), seen.end(), [ip](const AnsweredFor& a) { return a.ip == ip; });
  if (it != seen.end()) {
    it->at = now;
  } else {
    seen.push_back(AnsweredFor{ip, now});
  }
  // An address that has become its own since it answered for it counts no more.
  const auto others = std::count_if(
      seen.begin(), seen.end(), [&](const AnsweredFor& a) { return !table_.is_own_address(device, a.ip); });
  if (static_cast<std::size_t>(others) < kProxyAddresses) return false;
  answered_for_.erase(device);
  proxies_.push_back(device);
  table_.release_holds_of(device);
  return true;
}

void CheckedOffers::answered(const MacAddr& client, Ipv4Addr ip, AddressCheck::Heard heard) {
  Waiting waiting;
  {
    std::lock_guard lock(mu_);
    auto it = waiting_.find(client);
    // Another address was asked about since: that check answers for the client.
    if (it == waiting_.end() || it->second.ip != ip) return;
    waiting = std::move(it->second);
    waiting_.erase(it);
  }
  std::vector<DhcpReply> replies;
  std::optional<PendingOffer> next;
  std::optional<MacAddr> proxy;
  {
    std::lock_guard lock(table_mutex_);
    const LeaseInstant now = now_();
    const auto& holder = heard.holder;
    if (holder && std::find(proxies_.begin(), proxies_.end(), *holder) == proxies_.end() &&
        found_proxy(*holder, ip, now)) {
      proxy = holder;
      // Asked again below, past the proxy: the entry stays Checking meanwhile.
      next = PendingOffer{client, ip};
      --waiting.asked;
    } else if (!heard.asked) {
      (void)table_.cancel_check(client, ip);
    } else if (holder && std::find(proxies_.begin(), proxies_.end(), *holder) != proxies_.end()) {
      // Its answer in flight when it was found: the address is asked about again.
      next = PendingOffer{client, ip};
      --waiting.asked;
    } else if (!holder) {
      // Each DISCOVER is answered as the server thread would now: the address is the
      // client's own entry.
      if (table_.confirm_offer(client, ip, now)) {
        for (const auto& discover : waiting.discovers) {
          auto answer = handle_datagram(table_, pool_, discover, {}, now, NewOffers::AskCableFirst);
          if (auto* reply = std::get_if<DhcpReply>(&answer)) replies.push_back(std::move(*reply));
        }
      }
    } else if (table_.hold_for_device(client, ip, *holder, now) && waiting.asked < kMaxAsked) {
      // The latest DISCOVER again: the table now chooses past the held address.
      auto answer =
          handle_datagram(table_, pool_, waiting.discovers.back(), {}, now, NewOffers::AskCableFirst);
      if (auto* reply = std::get_if<DhcpReply>(&answer)) replies.push_back(std::move(*reply));
      if (auto* pending = std::get_if<PendingOffer>(&answer)) next = *pending;
    }
  }
  if (proxy) {
    check_.ignore(*proxy);
    log_(fmt::format(
        "[dhcp] {} answers ARP for every address it is asked about (a proxy): its answers no longer hold "
        "addresses",
        format_mac(*proxy)));
  }
  for (const auto& reply : replies) send_(reply);
  if (next && next->client == client) {
    waiting.ip = next->ip;
    ++waiting.asked;
    ask(client, std::move(waiting));
  }
}

}  // namespace zantry
