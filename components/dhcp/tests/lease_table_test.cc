#include "components/dhcp/lease_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zantry {
namespace {

using std::chrono::seconds;

MacAddr mac(std::uint8_t last) { return MacAddr{{0x02, 0, 0, 0, 0, last}}; }
Ipv4Addr ip(std::uint8_t last) { return Ipv4Addr{192, 168, 99, last}; }

PoolConfig pool(std::uint8_t start = 10, std::uint8_t end = 50) {
  PoolConfig p;
  p.interface_name = "eth0";
  p.range_start = ip(start);
  p.range_end = ip(end);
  return p;
}

class LeaseTableTest : public ::testing::Test {
 protected:
  // `who` is bound to `a` and declines it, at t0.
  void decline(LeaseTable& t, const PoolConfig& p, MacAddr who, Ipv4Addr a) {
    ASSERT_EQ(t.request(p, who, std::nullopt, a, t0)->ip, a);
    ASSERT_TRUE(t.decline(who, a, t0));
  }

  // `table` holds .10 from t0. At 0 s, 599 s and 600 s after, each check on a copy of
  // it: mac(1) and mac(2) are kept from .10 while it is held. `more(t, now, after,
  // held)` adds the caller's own checks, on a fresh copy.
  template <typename More>
  void expect_held_for_ten_minutes(More more) {
    for (const auto& [after, held] :
         {std::pair{seconds{0}, true}, std::pair{seconds{599}, true}, std::pair{seconds{600}, false}}) {
      const LeaseInstant now = t0 + after;
      const auto others = held ? ip(11) : ip(10);
      LeaseTable t = table;
      EXPECT_EQ(t.offer(pool(), mac(1), std::nullopt, std::nullopt, now)->ip, others) << after.count();
      t = table;
      EXPECT_EQ(t.offer(pool(), mac(2), std::nullopt, ip(10), now)->ip, others) << after.count();
      t = table;
      EXPECT_EQ(t.request(pool(), mac(2), std::nullopt, ip(10), now).has_value(), !held) << after.count();
      t = table;
      more(t, now, after, held);
    }
  }

  const LeaseInstant t0 = LeaseInstant{} + seconds{1000};
  LeaseTable table;
};

TEST_F(LeaseTableTest, OfferChoosesRequestedOnlyWhenFreeInRangeAndNotServer) {
  struct Case {
    const char* name;
    std::optional<Ipv4Addr> requested;
    Ipv4Addr expected;
    Ipv4Addr server = ip(1);
  };
  const Case cases[] = {
      {"none", std::nullopt, ip(11)},
      {"free in range", ip(30), ip(30)},
      {"range end", ip(50), ip(50)},
      {"held by another", ip(10), ip(11)},
      {"declined by another", ip(12), ip(11)},
      {"server address", ip(1), ip(11)},
      {"below range", ip(9), ip(11)},
      {"above range", ip(51), ip(11)},
      // Pool validation refuses such a pool; the table must hold on its own.
      {"server address inside the range", ip(30), ip(11), ip(30)},
  };
  for (const auto& c : cases) {
    LeaseTable t;
    PoolConfig p = pool();
    p.server_ip = c.server;
    ASSERT_TRUE(t.offer(p, mac(1), std::nullopt, std::nullopt, t0));  // takes .10
    decline(t, p, mac(3), ip(12));
    auto got = t.offer(p, mac(2), std::nullopt, c.requested, t0);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->ip, c.expected) << c.name;
  }
}

TEST_F(LeaseTableTest, WalkSkipsServerInsideRange) {
  PoolConfig p = pool(1, 3);  // validation would refuse this; the walk must still skip it
  EXPECT_EQ(table.offer(p, mac(1), std::nullopt, std::nullopt, t0)->ip, ip(2));
}

TEST_F(LeaseTableTest, KnownClientKeepsAddressWhenPoolIsFull) {
  const PoolConfig p = pool(10, 11);
  ASSERT_TRUE(table.request(p, mac(1), std::nullopt, std::nullopt, t0));
  ASSERT_TRUE(table.request(p, mac(2), std::nullopt, std::nullopt, t0));
  auto again = table.offer(p, mac(1), std::nullopt, ip(11), t0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ip, ip(10));
  EXPECT_EQ(table.offer(p, mac(3), std::nullopt, std::nullopt, t0).error(), LeaseError::NoFreeAddress);
  EXPECT_EQ(table.request(p, mac(3), std::nullopt, std::nullopt, t0).error(), LeaseError::NoFreeAddress);
}

TEST_F(LeaseTableTest, RequestOutcomes) {
  constexpr auto unknown = std::nullopt;
  struct Case {
    const char* name;
    std::optional<LeaseState> known;  // mac(2) was given .20 first, offered or bound
    std::optional<Ipv4Addr> requested;
    std::expected<Ipv4Addr, LeaseError> expected;
    Ipv4Addr server = ip(1);
  };
  const Case cases[] = {
      {"unknown, free address, no offer", unknown, ip(30), ip(30)},
      {"unknown, no address", unknown, std::nullopt, ip(11)},
      {"unknown, held by another", unknown, ip(10), std::unexpected(LeaseError::RequestedUnavailable)},
      {"unknown, declined by another", unknown, ip(12), std::unexpected(LeaseError::RequestedUnavailable)},
      {"unknown, outside range", unknown, ip(60), std::unexpected(LeaseError::RequestedUnavailable)},
      {"known, own address", LeaseState::Offered, ip(20), ip(20)},
      {"known, no address", LeaseState::Offered, std::nullopt, ip(20)},
      {"known, other free address", LeaseState::Offered, ip(30),
       std::unexpected(LeaseError::RequestedUnavailable)},
      {"bound, renewing its own address", LeaseState::Bound, ip(20), ip(20)},
      {"bound, renewing another free address", LeaseState::Bound, ip(30),
       std::unexpected(LeaseError::RequestedUnavailable)},
      {"unknown, server address inside the range", unknown, ip(30),
       std::unexpected(LeaseError::RequestedUnavailable), ip(30)},
  };
  for (const auto& c : cases) {
    LeaseTable t;
    PoolConfig p = pool();
    p.server_ip = c.server;
    ASSERT_TRUE(t.request(p, mac(1), std::nullopt, ip(10), t0));
    decline(t, p, mac(3), ip(12));
    if (c.known == LeaseState::Offered) {
      ASSERT_EQ(t.offer(p, mac(2), "h", ip(20), t0)->ip, ip(20));
    } else if (c.known == LeaseState::Bound) {
      ASSERT_EQ(t.request(p, mac(2), "h", ip(20), t0)->ip, ip(20));
    }
    auto got = t.request(p, mac(2), std::nullopt, c.requested, t0);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->ip, *c.expected) << c.name;
      EXPECT_EQ(t.find(mac(2))->state, LeaseState::Bound) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
      // A refusal leaves the known entry as it was.
      if (c.known) {
        EXPECT_EQ(t.find(mac(2))->state, *c.known) << c.name;
      } else {
        EXPECT_EQ(t.find(mac(2)), nullptr) << c.name;
      }
    }
  }
}

TEST_F(LeaseTableTest, HoldTimes) {
  struct Case {
    std::uint32_t lease_secs;
    seconds lives;
  };
  for (const Case c : {Case{0, seconds{60}}, Case{30, seconds{60}}, Case{60, seconds{60}},
                       Case{61, seconds{61}}, Case{3600, seconds{3600}}}) {
    LeaseTable t;
    PoolConfig p = pool();
    p.lease_time_secs = c.lease_secs;
    ASSERT_TRUE(t.request(p, mac(1), std::nullopt, std::nullopt, t0));
    EXPECT_EQ(t.active_leases(t0 + c.lives - seconds{1}).size(), 1u) << c.lease_secs;
    EXPECT_TRUE(t.active_leases(t0 + c.lives).empty()) << c.lease_secs;
  }
}

TEST_F(LeaseTableTest, LongestLeaseDoesNotOverflowTheClock) {
  PoolConfig p = pool();
  p.lease_time_secs = 0xFFFFFFFF;
  const LeaseInstant late = LeaseInstant::max() - seconds{10};
  ASSERT_TRUE(table.request(p, mac(1), std::nullopt, std::nullopt, late));
  EXPECT_EQ(table.active_leases(late).size(), 1u);
}

TEST_F(LeaseTableTest, OffersExpireAfterSixtySeconds) {
  ASSERT_EQ(table.offer(pool(), mac(1), std::nullopt, std::nullopt, t0)->ip, ip(10));
  EXPECT_TRUE(table.active_leases(t0).empty());
  // Still held one second before the end.
  EXPECT_EQ(table.offer(pool(), mac(2), std::nullopt, ip(10), t0 + seconds{59})->ip, ip(11));
  // Purged exactly at expiry: the address is free again.
  EXPECT_EQ(table.offer(pool(), mac(3), std::nullopt, ip(10), t0 + seconds{60})->ip, ip(10));
  EXPECT_EQ(table.find(mac(1)), nullptr);
}

TEST_F(LeaseTableTest, RediscoverDemotesBoundClient) {
  ASSERT_TRUE(table.request(pool(), mac(1), "cam", std::nullopt, t0));
  ASSERT_EQ(table.active_leases(t0).size(), 1u);
  ASSERT_TRUE(table.offer(pool(), mac(1), std::nullopt, std::nullopt, t0));
  EXPECT_TRUE(table.active_leases(t0).empty());
  EXPECT_EQ(table.find(mac(1))->hostname, std::nullopt);
  // Without a REQUEST, the address frees 60 s later.
  EXPECT_EQ(table.offer(pool(), mac(2), std::nullopt, ip(10), t0 + seconds{60})->ip, ip(10));
}

TEST_F(LeaseTableTest, RemoveFreesAddressAtOnce) {
  ASSERT_TRUE(table.request(pool(), mac(1), std::nullopt, std::nullopt, t0));
  table.remove(mac(1));
  table.remove(mac(9));  // unknown client: nothing happens
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.offer(pool(), mac(2), std::nullopt, std::nullopt, t0)->ip, ip(10));
}

// Another host answers on a declined address: it is kept from every client, the
// declining one too, for ten minutes; it is no lease.
TEST_F(LeaseTableTest, DeclinedAddressIsHeldForTenMinutes) {
  ASSERT_TRUE(table.request(pool(), mac(1), "cam", std::nullopt, t0));
  ASSERT_TRUE(table.decline(mac(1), ip(10), t0));
  EXPECT_EQ(table.find(mac(1)), nullptr);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(table.active_leases(t0).empty());
  expect_held_for_ten_minutes([&](LeaseTable& t, LeaseInstant now, seconds after, bool held) {
    EXPECT_EQ(t.request(pool(), mac(2), std::nullopt, std::nullopt, now)->ip, held ? ip(11) : ip(10))
        << after.count();
  });
}

// Only the address bound to the client is its to decline; any other DECLINE changes
// nothing: the entry stays as it was and no address is held.
TEST_F(LeaseTableTest, DeclineCountsOnlyForTheClientsBoundAddress) {
  struct Case {
    const char* name;
    std::optional<LeaseState> entry;  // mac(1)'s entry at .10 before the DECLINE
    Ipv4Addr declined;
    bool honoured;
  };
  const Case cases[] = {
      {"bound, its own address", LeaseState::Bound, ip(10), true},
      {"bound, another address", LeaseState::Bound, ip(11), false},
      {"only offered", LeaseState::Offered, ip(10), false},
      {"no entry", std::nullopt, ip(10), false},
  };
  for (const auto& c : cases) {
    LeaseTable t;
    if (c.entry == LeaseState::Bound) {
      ASSERT_TRUE(t.request(pool(), mac(1), std::nullopt, ip(10), t0));
    }
    if (c.entry == LeaseState::Offered) {
      ASSERT_TRUE(t.offer(pool(), mac(1), std::nullopt, ip(10), t0));
    }
    EXPECT_EQ(t.decline(mac(1), c.declined, t0), c.honoured) << c.name;
    if (c.honoured) {
      EXPECT_EQ(t.find(mac(1)), nullptr) << c.name;
    } else if (c.entry) {
      ASSERT_NE(t.find(mac(1)), nullptr) << c.name;
      EXPECT_EQ(t.find(mac(1))->state, *c.entry) << c.name;
    }
    // .10 is free again only when nothing holds it: no entry and no decline.
    const Ipv4Addr next = c.honoured || c.entry ? ip(11) : ip(10);
    EXPECT_EQ(t.offer(pool(), mac(2), std::nullopt, std::nullopt, t0)->ip, next) << c.name;
  }
}

// An address another device answered for on the cable is held like a declined one,
// but for that device: it holds the address already, so its DISCOVER and REQUEST get
// it; every other client is kept from it for ten minutes. It is no lease until bound.
TEST_F(LeaseTableTest, AddressAnsweredForIsHeldForThatDevice) {
  const MacAddr device = mac(9);
  ASSERT_EQ(table.offer(pool(), mac(1), std::nullopt, std::nullopt, t0, true)->ip, ip(10));
  ASSERT_EQ(table.find(mac(1))->state, LeaseState::Checking);
  ASSERT_TRUE(table.hold_for_device(mac(1), ip(10), device, t0));
  EXPECT_EQ(table.find(mac(1)), nullptr);
  EXPECT_TRUE(table.active_leases(t0).empty());
  expect_held_for_ten_minutes([&](LeaseTable& t, LeaseInstant now, seconds after, bool) {
    EXPECT_EQ(t.offer(pool(), device, std::nullopt, std::nullopt, now)->ip, ip(10)) << after.count();
    t = table;
    EXPECT_EQ(t.request(pool(), device, std::nullopt, ip(10), now)->ip, ip(10)) << after.count();
    EXPECT_EQ(t.active_leases(now), (std::vector<ActiveLease>{{std::nullopt, ip(10), device}}))
        << after.count();
    // Bound, the device holds it as a lease: once released, nothing is left holding it.
    t.remove(device);
    EXPECT_EQ(t.offer(pool(), mac(2), std::nullopt, std::nullopt, now)->ip, ip(10)) << after.count();
  });
  table.clear();
  EXPECT_EQ(table.offer(pool(), mac(2), std::nullopt, std::nullopt, t0)->ip, ip(10));
}

// The cable's answer comes after the check's wait; it counts only for the Checking
// entry it was asked for. Confirmed, the entry is an offer held 60 s from then.
TEST_F(LeaseTableTest, CheckAnswersCountOnlyForTheEntryTheyWereAskedFor) {
  struct Case {
    const char* name;
    std::function<void(LeaseTable&)> meanwhile;  // after mac(1) was given .10 to check
    std::optional<LeaseState> state;             // mac(1)'s entry after, at .10 when set
  };
  const Case cases[] = {
      {"nothing", [](LeaseTable&) {}, LeaseState::Checking},
      {"released", [](LeaseTable& t) { t.remove(mac(1)); }, std::nullopt},
      {"bound by its REQUEST",
       [&](LeaseTable& t) { ASSERT_TRUE(t.request(pool(), mac(1), std::nullopt, ip(10), t0)); },
       LeaseState::Bound},
  };
  for (const auto& c : cases) {
    for (const bool answered : {false, true}) {
      LeaseTable t;
      ASSERT_TRUE(t.offer(pool(), mac(1), std::nullopt, std::nullopt, t0, true));
      c.meanwhile(t);
      const bool checking = c.state == LeaseState::Checking;
      const LeaseInstant later = t0 + seconds{30};
      if (answered) {
        EXPECT_EQ(t.hold_for_device(mac(1), ip(10), mac(9), later), checking) << c.name;
        // A stale answer holds nothing: .10 is still mac(1)'s or free.
        if (!checking) {
          EXPECT_EQ(t.offer(pool(), mac(2), std::nullopt, ip(10), later)->ip, c.state ? ip(11) : ip(10));
        }
      } else {
        EXPECT_EQ(t.confirm_offer(mac(1), ip(10), later), checking) << c.name;
        if (checking) {
          EXPECT_EQ(t.find(mac(1))->state, LeaseState::Offered) << c.name;
          EXPECT_EQ(t.find(mac(1))->expires_at, later + seconds{60}) << c.name;
        } else if (c.state) {
          EXPECT_EQ(t.find(mac(1))->state, *c.state) << c.name;
        }
      }
    }
    // An answer for another address than the entry's changes nothing.
    LeaseTable t;
    ASSERT_TRUE(t.offer(pool(), mac(1), std::nullopt, std::nullopt, t0, true));
    EXPECT_FALSE(t.confirm_offer(mac(1), ip(11), t0)) << c.name;
    EXPECT_FALSE(t.hold_for_device(mac(1), ip(11), mac(9), t0)) << c.name;
    EXPECT_EQ(t.find(mac(1))->state, LeaseState::Checking) << c.name;
  }
}

TEST_F(LeaseTableTest, PoolOfDeclinedAddressesOffersNothing) {
  const PoolConfig p = pool(10, 12);
  decline(table, p, mac(1), ip(10));
  decline(table, p, mac(2), ip(11));
  ASSERT_TRUE(table.request(p, mac(3), std::nullopt, ip(12), t0));
  EXPECT_EQ(table.offer(p, mac(4), std::nullopt, std::nullopt, t0).error(), LeaseError::NoFreeAddress);
  EXPECT_EQ(table.request(p, mac(4), std::nullopt, std::nullopt, t0).error(), LeaseError::NoFreeAddress);
  EXPECT_EQ(table.offer(p, mac(1), std::nullopt, std::nullopt, t0).error(), LeaseError::NoFreeAddress);
  EXPECT_EQ(table.active_leases(t0), (std::vector<ActiveLease>{{std::nullopt, ip(12), mac(3)}}));
}

// The server clears the table when it starts and when it stops.
TEST_F(LeaseTableTest, ClearReleasesDeclinedAddresses) {
  decline(table, pool(), mac(1), ip(10));
  table.clear();
  EXPECT_EQ(table.offer(pool(), mac(2), std::nullopt, std::nullopt, t0)->ip, ip(10));
}

TEST_F(LeaseTableTest, HostNameRules) {
  ASSERT_TRUE(table.offer(pool(), mac(1), "first", std::nullopt, t0));
  EXPECT_EQ(table.request(pool(), mac(1), std::nullopt, std::nullopt, t0)->hostname, "first");
  EXPECT_EQ(table.request(pool(), mac(1), "second", std::nullopt, t0)->hostname, "second");
  EXPECT_EQ(table.offer(pool(), mac(1), std::nullopt, std::nullopt, t0)->hostname, std::nullopt);
  EXPECT_EQ(table.find(mac(1))->hostname, std::nullopt);
}

TEST_F(LeaseTableTest, RangeEndingAtTopOfAddressSpace) {
  PoolConfig p = pool();
  p.server_ip = Ipv4Addr{10, 0, 0, 1};
  p.range_start = Ipv4Addr{255, 255, 255, 254};
  p.range_end = Ipv4Addr{255, 255, 255, 255};
  EXPECT_EQ(table.offer(p, mac(1), std::nullopt, std::nullopt, t0)->ip, p.range_start);
  EXPECT_EQ(table.offer(p, mac(2), std::nullopt, std::nullopt, t0)->ip, p.range_end);
  EXPECT_EQ(table.offer(p, mac(3), std::nullopt, std::nullopt, t0).error(), LeaseError::NoFreeAddress);
}

TEST_F(LeaseTableTest, InvertedRangeHasNoAddress) {
  EXPECT_EQ(table.offer(pool(50, 10), mac(1), std::nullopt, std::nullopt, t0).error(),
            LeaseError::NoFreeAddress);
}

TEST_F(LeaseTableTest, ActiveLeasesListsOnlyLiveBoundEntries) {
  EXPECT_TRUE(table.active_leases(t0).empty());
  ASSERT_TRUE(table.request(pool(), mac(1), "a", std::nullopt, t0));
  ASSERT_TRUE(table.offer(pool(), mac(2), "b", std::nullopt, t0));
  auto list = table.active_leases(t0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (ActiveLease{"a", ip(10), mac(1)}));
  table.clear();
  EXPECT_TRUE(table.active_leases(t0).empty());
}

}  // namespace
}  // namespace zantry
