#include "components/dhcp/checked_offers.h"

#include <utility>

namespace zantry {

CheckedOffers::CheckedOffers(std::unique_ptr<platform::ArpChannel> arp, LeaseTable& table,
                             std::mutex& table_mutex, const PoolConfig& pool, Now now, Send send,
                             AddressCheck::LogSink log)
    : table_(table),
      table_mutex_(table_mutex),
      pool_(pool),
      now_(now),
      send_(std::move(send)),
      check_(std::move(arp), pool.server_ip, std::move(log)) {}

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
  check_.ask(ip, client, [this, client, ip](std::optional<MacAddr> holder) { answered(client, ip, holder); });
}

void CheckedOffers::answered(const MacAddr& client, Ipv4Addr ip, std::optional<MacAddr> holder) {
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
  {
    std::lock_guard lock(table_mutex_);
    const LeaseInstant now = now_();
    if (!holder) {
      // Each DISCOVER is answered as the server thread would now: the address is the
      // client's own entry.
      if (table_.confirm_offer(client, ip, now)) {
        for (const auto& discover : waiting.discovers) {
          std::optional<PendingOffer> again;
          if (auto reply = handle_datagram(table_, pool_, discover, {}, now, &again)) {
            replies.push_back(std::move(*reply));
          }
        }
      }
    } else if (table_.hold_for_device(client, ip, *holder, now) && waiting.asked < kMaxAsked) {
      // The latest DISCOVER again: the table now chooses past the held address.
      if (auto reply = handle_datagram(table_, pool_, waiting.discovers.back(), {}, now, &next)) {
        replies.push_back(std::move(*reply));
      }
    }
  }
  for (const auto& reply : replies) send_(reply);
  if (next && next->client == client) {
    waiting.ip = next->ip;
    ++waiting.asked;
    ask(client, std::move(waiting));
  }
}

}  // namespace zantry
