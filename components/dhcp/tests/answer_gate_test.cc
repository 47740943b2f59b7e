// The gate a link event shuts: numbered events, and resumes that open it only for the
// latest of them.
#include "components/dhcp/answer_gate.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

TEST(AnswerGate, StartsOpenOnAPresentLinkWithACarrier) {
  const AnswerGate gate;
  EXPECT_TRUE(gate.open());
  EXPECT_TRUE(gate.link_present());
  EXPECT_TRUE(gate.carrier_up());
  EXPECT_TRUE(gate.answering());
}

TEST(AnswerGate, EventsCountFromOneAndEachShuts) {
  AnswerGate gate;
  for (std::uint64_t want = 1; want <= 3; ++want) {
    EXPECT_EQ(gate.shut(), want);
    EXPECT_FALSE(gate.open()) << want;
    EXPECT_FALSE(gate.answering()) << want;
    EXPECT_TRUE(gate.resume(want)) << want;
  }
}

// `shuts` link events, then resume(`resume`).
TEST(AnswerGate, OnlyAResumeOfTheLatestEventOpens) {
  struct Case {
    const char* name;
    int shuts;
    std::uint64_t resume;
    bool opens;
  } cases[] = {
      {"no event: open already", 0, 0, true},       {"the only event", 1, 1, true},
      {"the event before the latest", 2, 1, false}, {"the first of three", 3, 1, false},
      {"the latest of three", 3, 3, true},          {"one not given yet", 1, 2, false},
      {"none when one came", 1, 0, false},
  };
  for (const auto& c : cases) {
    AnswerGate gate;
    for (int i = 0; i < c.shuts; ++i) (void)gate.shut();
    EXPECT_EQ(gate.resume(c.resume), c.opens) << c.name;
    EXPECT_EQ(gate.open(), c.opens) << c.name;
    EXPECT_EQ(gate.answering(), c.opens) << c.name;
  }
}

// A check that began before the latest event answers too late: its resume, coming after
// that event, lets nothing through; nor does one that comes again once the gate is open.
TEST(AnswerGate, AResumeNeverLetsThroughALaterEvent) {
  AnswerGate gate;
  const std::uint64_t first = gate.shut();
  const std::uint64_t second = gate.shut();
  EXPECT_FALSE(gate.resume(first));
  EXPECT_TRUE(gate.resume(second));
  EXPECT_EQ(gate.shut(), 3u);
  EXPECT_FALSE(gate.resume(second)) << "a second resume of an event already answered";
  EXPECT_FALSE(gate.open());
}

TEST(AnswerGate, AnswersOnlyWhileOpenOnThePoolsLink) {
  struct Case {
    const char* name;
    bool shut, present, carrier;
    bool answering;
  } cases[] = {
      {"open, present", false, true, true, true},
      {"open, no carrier: no datagram comes, none is refused", false, true, false, true},
      {"open, the name names another link", false, false, true, false},
      {"shut, present", true, true, true, false},
      {"shut, not present", true, false, false, false},
  };
  for (const auto& c : cases) {
    AnswerGate gate;
    if (c.shut) (void)gate.shut();
    gate.see_link(c.present);
    gate.see_carrier(c.carrier);
    EXPECT_EQ(gate.answering(), c.answering) << c.name;
    EXPECT_EQ(gate.link_present(), c.present) << c.name;
    EXPECT_EQ(gate.carrier_up(), c.carrier) << c.name;
    EXPECT_EQ(gate.open(), !c.shut) << c.name;
  }
}

}  // namespace
}  // namespace zantry
