/*
 * Checks probe_address_use against a scripted ARP fake and against a channel that always fails. It
 * covers which frames mark the address as held, how many requests go out and from which sender
 * address, the cause text a failed send or receive leaves, and that a stop request cuts a long
 * listen short. Each case builds its own shared fake state, so nothing carries over between cases.
 */
#include "components/failsafe/address_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stop_token>
#include <thread>

#include "tests/support/fake_arp.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using testing::FakeArp;

const Ipv4Addr kAddress(192, 168, 99, 1);
const MacAddr kHolder{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};

TEST(ProbeAddressUse, WhoAnswersForTheAddress) {
  // The fake's own hardware address, read from a freshly built state, so a frame sent from it
  // looks like one of ours come back.
  const auto own = FakeArp::State().mac;
  struct Case {
    std::string what;
    std::optional<MacAddr> device;  // answers for kAddress
    std::optional<ArpPacket> pushed;
    AddressProbeResult want;
  } cases[] = {
      {"nobody", std::nullopt, std::nullopt, {AddressUse::Free, std::nullopt, {}}},
      {"a device at the address", kHolder, std::nullopt, {AddressUse::InUse, kHolder, {}}},
      // A frame of our own that came back (a switch that echoes, a looped cable).
      {"our own hardware address", own, std::nullopt, {AddressUse::Free, std::nullopt, {}}},
      {"that device's own request",
       std::nullopt,
       ArpPacket{ArpPacket::kRequest, kHolder, kAddress, MacAddr{}, Ipv4Addr(192, 168, 99, 7)},
       {AddressUse::InUse, kHolder, {}}},
      {"a device answering for another address",
       std::nullopt,
       ArpPacket{ArpPacket::kReply, kHolder, Ipv4Addr(192, 168, 99, 2), own, Ipv4Addr()},
       {AddressUse::Free, std::nullopt, {}}},
      {"another device probing for the address",
       std::nullopt,
       ArpPacket{ArpPacket::kRequest, kHolder, Ipv4Addr(), MacAddr{}, kAddress},
       {AddressUse::Free, std::nullopt, {}}},
  };
  for (const auto& c : cases) {
    auto state = std::make_shared<FakeArp::State>();
    if (c.device) state->add_device(kAddress, *c.device);
    if (c.pushed) state->push(*c.pushed);
    FakeArp arp(state);
    EXPECT_EQ(probe_address_use(arp, kAddress, 50ms), c.want) << c.what;
    // An RFC 5227 probe: from 0.0.0.0, so no cache on the cable learns our address.
    EXPECT_EQ(state->requests(), std::vector<Ipv4Addr>{kAddress}) << c.what;
    std::lock_guard l(state->mu);
    EXPECT_EQ(state->senders, std::vector<Ipv4Addr>{Ipv4Addr()}) << c.what;
  }
}

TEST(ProbeAddressUse, AsksThreeTimesASecondApartWithinItsListen) {
  auto state = std::make_shared<FakeArp::State>();
  FakeArp arp(state);
  const auto start = std::chrono::steady_clock::now();
  // With nobody answering, a 2100 ms listen must last the full 2100 ms and send three requests.
  // The last line puts the third send two seconds before the end of the full listen.
  EXPECT_EQ(probe_address_use(arp, kAddress, 2100ms).use, AddressUse::Free);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2100ms);
  EXPECT_EQ(state->requests().size(), 3u);
  EXPECT_EQ(kAddressProbeSends[2] + 2s, kAddressProbeListen);
}

// A channel whose sends or receives fail.
class FailingArp final : public platform::ArpChannel {
 public:
  explicit FailingArp(bool send_fails) : send_fails_(send_fails) {}
  MacAddr local_mac() const override { return {}; }
  std::expected<void, platform::SocketError> send_request(Ipv4Addr, Ipv4Addr) override {
    // ENETDOWN renders as "Network is down (os error 100)". The probe prefixes the step that
    // failed, which gives the two causes checked below.
    if (send_fails_) return std::unexpected(platform::SocketError::from_errno(ENETDOWN));
    return {};
  }
  std::expected<std::optional<ArpPacket>, platform::SocketError> receive(std::chrono::milliseconds) override {
    return std::unexpected(platform::SocketError::from_errno(ENETDOWN));
  }

 private:
  bool send_fails_;
};

TEST(ProbeAddressUse, AFailureSkips) {
  FailingArp send(true);
  EXPECT_EQ(probe_address_use(send, kAddress, 50ms),
            (AddressProbeResult{AddressUse::Skipped, std::nullopt, "send: Network is down (os error 100)"}));
  FailingArp receive(false);
  EXPECT_EQ(
      probe_address_use(receive, kAddress, 50ms),
      (AddressProbeResult{AddressUse::Skipped, std::nullopt, "receive: Network is down (os error 100)"}));
}

TEST(ProbeAddressUse, AStopEndsItSoon) {
  auto state = std::make_shared<FakeArp::State>();
  FakeArp arp(state);
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // The stopper asks to stop after 50 ms of a 30 s listen. The probe must give Skipped, and the 10
  // s bound shows it did not wait out the listen.
  EXPECT_EQ(probe_address_use(arp, kAddress, 30s, stop.get_token()).use, AddressUse::Skipped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace zantry
