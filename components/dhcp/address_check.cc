#include "components/dhcp/address_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/catch_and_log.h"
#include "platform/thread_name.h"

namespace zantry {
namespace {

constexpr std::chrono::milliseconds kReceiveErrorPause{100};
constexpr std::string_view kWhatFailed = "[dhcp] address check";

}  // namespace

AddressCheck::AddressCheck(std::unique_ptr<platform::ArpChannel> arp, Ipv4Addr sender_ip, Clock clock,
                           LogSink log)
    : arp_(std::move(arp)),
      sender_ip_(sender_ip),
      own_mac_(arp_->local_mac()),
      clock_(clock),
      log_(std::move(log)) {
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
  {
    std::lock_guard lock(mu_);
    if (queued_.size() >= kMaxQueued) {
      unasked_.push_back(std::move(answer));
      return;
    }
    queued_.push_back(Waiting{ip, client, clock_() + kBudgetWait, std::move(answer)});
  }
  send_queued(std::unique_lock(send_mu_));
}

void AddressCheck::ignore(const MacAddr& device) {
  std::lock_guard lock(mu_);
  if (std::find(ignored_.begin(), ignored_.end(), device) == ignored_.end()) ignored_.push_back(device);
}

void AddressCheck::send_queued(std::unique_lock<std::mutex> /*send_lock*/) {
  while (true) {
    Ipv4Addr ip;
    {
      std::lock_guard lock(mu_);
      if (queued_.empty()) return;
      const auto now = clock_();
      while (!sent_.empty() && sent_.front() <= now - std::chrono::seconds{1}) sent_.pop_front();
      if (sent_.size() >= kRequestsPerSecond) return;
      // Waiting before the request leaves: a device may answer before send returns.
      Waiting w = std::move(queued_.front());
      queued_.pop_front();
      w.until = now + kWait;
      ip = w.ip;
      waiting_.push_back(std::move(w));
    }
    // The ordinary request, from our own address, rather than RFC 5227's probe from
    // 0.0.0.0: that form is for a host that has no address yet, and some small device
    // stacks (cameras, printers) answer only a request from an address they can reach.
    (void)arp_->send_request(sender_ip_, ip);
    // Stamped once sent, so no second on the cable ever holds more than the budget.
    std::lock_guard lock(mu_);
    sent_.push_back(clock_());
  }
}

void AddressCheck::run() {
  platform::set_current_thread_name("zantry-arp");
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    // Nothing may escape the thread body.
    catch_and_log(
        kWhatFailed, [this] { listen_once(); }, log_);
  }
}

void AddressCheck::listen_once() {
  std::chrono::milliseconds timeout = kPoll;
  {
    std::lock_guard lock(mu_);
    const auto now = clock_();
    auto next = now + kPoll;
    if (!waiting_.empty()) next = std::min(next, waiting_.front().until);
    if (!queued_.empty()) {
      next = std::min(next, queued_.front().until);
      if (!sent_.empty()) next = std::min(next, sent_.front() + std::chrono::seconds{1});
    }
    if (!unasked_.empty()) next = now;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    timeout = std::clamp(left, std::chrono::milliseconds{0}, kPoll);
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
    if (first) log_(fmt::format("{}: {}", kWhatFailed, platform::message(got.error())));
    std::this_thread::sleep_for(kReceiveErrorPause);
  }

  // Never behind another thread's send, which sends the line itself: what the cable said
  // while a request was leaving is heard at once, so a check must wait before it leaves.
  if (std::unique_lock send_lock(send_mu_, std::try_to_lock); send_lock) send_queued(std::move(send_lock));
  std::vector<std::pair<Answer, Heard>> done;
  {
    std::lock_guard lock(mu_);
    if (got) failing_ = false;
    if (got && *got) {
      const ArpPacket& packet = **got;
      const bool foreign = packet.sender_mac != own_mac_ && packet.sender_mac != MacAddr{} &&
                           std::find(ignored_.begin(), ignored_.end(), packet.sender_mac) == ignored_.end();
      for (auto it = waiting_.begin(); foreign && it != waiting_.end();) {
        if (packet.sender_ip == it->ip && packet.sender_mac != it->client) {
          done.emplace_back(std::move(it->answer), Heard{true, packet.sender_mac});
          it = waiting_.erase(it);
        } else {
          ++it;
        }
      }
    }
    const auto now = clock_();
    while (!waiting_.empty() && waiting_.front().until <= now) {
      done.emplace_back(std::move(waiting_.front().answer), Heard{});
      waiting_.pop_front();
    }
    while (!queued_.empty() && queued_.front().until <= now) {
      done.emplace_back(std::move(queued_.front().answer), Heard{false, std::nullopt});
      queued_.pop_front();
    }
    for (auto& answer : unasked_) done.emplace_back(std::move(answer), Heard{false, std::nullopt});
    unasked_.clear();
  }
  for (auto& [answer, heard] : done) {
    // A fault in one answer loses that answer only.
    catch_and_log(
        kWhatFailed, [&] { answer(heard); }, log_);
  }
}

}  // namespace zantry
