#include "components/dhcp/address_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "platform/thread_name.h"

namespace zantry {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kReceiveErrorPause{100};

}  // namespace

AddressCheck::AddressCheck(std::unique_ptr<platform::ArpChannel> arp, Ipv4Addr sender_ip, LogSink log)
    : arp_(std::move(arp)), sender_ip_(sender_ip), own_mac_(arp_->local_mac()), log_(std::move(log)) {
  thread_ = std::thread([this] { run(); });
}

AddressCheck::~AddressCheck() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  thread_.join();
}

void AddressCheck::ask(Ipv4Addr ip, const MacAddr& client, Answer answer) {
  // Waiting before the request leaves: a device may answer before send returns.
  {
    std::lock_guard lock(mu_);
    waiting_.push_back(Waiting{ip, client, Clock::now() + kWait, std::move(answer)});
  }
  // The ordinary request, from our own address, rather than RFC 5227's probe from
  // 0.0.0.0: that form is for a host that has no address yet, and some small device
  // stacks (cameras, printers) answer only a request from an address they can reach.
  (void)arp_->send_request(sender_ip_, ip);
}

void AddressCheck::run() {
  platform::set_current_thread_name("zantry-arp");
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    // Nothing may escape the thread body.
    try {
      listen_once();
    } catch (const std::exception& e) {
      log_(fmt::format("[dhcp] address check: {}", e.what()));
    } catch (...) {
      log_("[dhcp] address check: unknown failure");
    }
  }
}

void AddressCheck::listen_once() {
  std::chrono::milliseconds timeout = kPoll;
  {
    std::lock_guard lock(mu_);
    if (!waiting_.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().until - Clock::now());
      timeout = std::clamp(left, std::chrono::milliseconds{0}, kPoll);
    }
  }
  auto got = arp_->receive(timeout);
  if (!got) {
    // The interface going away makes every receive fail until the server follows it;
    // the checks meanwhile run out as if nobody answered.
    bool first = false;
    {
      std::lock_guard lock(mu_);
      first = !std::exchange(failing_, true);
    }
    if (first) log_(fmt::format("[dhcp] address check: {}", platform::message(got.error())));
    std::this_thread::sleep_for(kReceiveErrorPause);
  }

  std::vector<std::pair<Answer, std::optional<MacAddr>>> done;
  {
    std::lock_guard lock(mu_);
    if (got) failing_ = false;
    if (got && *got) {
      const platform::ArpPacket& packet = **got;
      const bool foreign = packet.sender_mac != own_mac_ && packet.sender_mac != MacAddr{};
      for (auto it = waiting_.begin(); foreign && it != waiting_.end();) {
        if (packet.sender_ip == it->ip && packet.sender_mac != it->client) {
          done.emplace_back(std::move(it->answer), packet.sender_mac);
          it = waiting_.erase(it);
        } else {
          ++it;
        }
      }
    }
    const auto now = Clock::now();
    while (!waiting_.empty() && waiting_.front().until <= now) {
      done.emplace_back(std::move(waiting_.front().answer), std::nullopt);
      waiting_.pop_front();
    }
  }
  for (auto& [answer, holder] : done) {
    // A fault in one answer loses that answer only.
    try {
      answer(holder);
    } catch (const std::exception& e) {
      log_(fmt::format("[dhcp] address check: {}", e.what()));
    } catch (...) {
      log_("[dhcp] address check: unknown failure");
    }
  }
}

}  // namespace zantry
