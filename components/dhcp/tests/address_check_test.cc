#include "components/dhcp/address_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "components/dhcp/tests/dhcp_builder.h"
#include "components/dhcp/tests/manual_clock.h"
#include "tests/support/fake_arp.h"
#include "tests/support/gathered.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::eventually;
using testing::FakeArp;
using testing::ManualClock;
using testing::test_mac;
using namespace std::chrono_literals;

const Ipv4Addr kOwnAddress{192, 168, 99, 1};
Ipv4Addr asked_ip(std::uint8_t last) { return Ipv4Addr{192, 168, 99, last}; }

// What the checks heard, from the check's thread.
struct Heards : testing::Gathered<AddressCheck::Heard> {
  AddressCheck::Answer answer() {
    return [this](AddressCheck::Heard h) { add(h); };
  }
  std::size_t count(bool asked) const {
    const auto heard = taken();
    return static_cast<std::size_t>(std::count_if(
        heard.begin(), heard.end(), [&](const AddressCheck::Heard& h) { return h.asked == asked; }));
  }
};

// A cable whose device answers while the request is still leaving: send returns only
// once the check's thread has taken the answer in and come round to the cable again.
class AnswersInSend final : public platform::ArpChannel {
 public:
  struct State {
    std::mutex mu;
    std::condition_variable changed;
    MacAddr own{{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01}};
    MacAddr device;
    std::optional<ArpPacket> answer;
    std::uint64_t receives = 0;  // begun
    std::uint64_t taken_by = 0;  // the receive that took the answer
  };

  explicit AnswersInSend(std::shared_ptr<State> state) : state_(std::move(state)) {}

  MacAddr local_mac() const override { return state_->own; }
  std::expected<void, platform::SocketError> send_request(Ipv4Addr sender_ip, Ipv4Addr target) override {
    std::unique_lock l(state_->mu);
    state_->answer = ArpPacket{ArpPacket::kReply, state_->device, target, state_->own, sender_ip};
    state_->taken_by = 0;
    state_->changed.notify_all();
    state_->changed.wait_for(l, 30s,
                             [&] { return state_->taken_by != 0 && state_->receives > state_->taken_by; });
    return {};
  }
  std::expected<std::optional<ArpPacket>, platform::SocketError> receive(
      std::chrono::milliseconds timeout) override {
    std::unique_lock l(state_->mu);
    const std::uint64_t me = ++state_->receives;
    state_->changed.notify_all();
    if (!state_->changed.wait_for(l, timeout, [&] { return state_->answer.has_value(); }))
      return std::nullopt;
    state_->taken_by = me;
    return std::exchange(state_->answer, std::nullopt);
  }

 private:
  std::shared_ptr<State> state_;
};

// The check waits before its request leaves: a device that answers at once, before send
// has returned, is heard.
TEST(AddressCheck, AnAnswerWhileTheRequestLeavesIsHeard) {
  ManualClock::reset();
  auto cable = std::make_shared<AnswersInSend::State>();
  cable->device = test_mac(0x77);
  Heards heards;
  AddressCheck check(std::make_unique<AnswersInSend>(cable), kOwnAddress, &ManualClock::now,
                     [](std::string_view) {});
  check.ask(asked_ip(10), test_mac(1), heards.answer());
  // The clock stands still: only the device's answer can have ended the check.
  const auto heard = heards.taken();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].asked);
  EXPECT_EQ(heard[0].holder, test_mac(0x77));
}

// At most 50 requests leave in a second; the rest wait in line, 64 at most, for half a
// second, and are answered as never asked when their turn does not come. The budget is
// whole again a second after.
TEST(AddressCheck, TheBudgetKeepsTheClocksTime) {
  ManualClock::reset();
  auto arp = std::make_shared<FakeArp::State>();
  Heards heards;
  AddressCheck check(std::make_unique<FakeArp>(arp), kOwnAddress, &ManualClock::now, [](std::string_view) {});
  const std::size_t budget = 50;
  const std::size_t line = 64;
  for (std::size_t i = 0; i < budget + line + 1; ++i) {
    check.ask(asked_ip(static_cast<std::uint8_t>(10 + i)), test_mac(1), heards.answer());
  }
  EXPECT_EQ(arp->requests().size(), budget);
  // The one beyond the line at once; the line and the checks sent wait.
  ASSERT_TRUE(arp->came_around());
  EXPECT_EQ(heards.count(false), 1u);
  ManualClock::advance(499ms);
  ASSERT_TRUE(arp->came_around());
  EXPECT_EQ(heards.taken().size(), 1u);
  EXPECT_EQ(arp->requests().size(), budget);
  ManualClock::advance(1ms);
  ASSERT_TRUE(eventually([&] { return heards.taken().size() == budget + line + 1; }));
  EXPECT_EQ(heards.count(true), budget);
  EXPECT_EQ(arp->requests().size(), budget);
  ManualClock::advance(499ms);
  check.ask(asked_ip(200), test_mac(2), heards.answer());
  EXPECT_EQ(arp->requests().size(), budget);
  ManualClock::advance(1ms);
  ASSERT_TRUE(eventually([&] { return arp->requests().size() == budget + 1; }));
  EXPECT_EQ(arp->requests().back(), asked_ip(200));
}

}  // namespace
}  // namespace zantry
