/*
 * Tests WorkQueue in its fixed form, with workers started up front, and in its growing form, with
 * workers started by post up to a bound and ended after an idle time. It also tests TaskPools,
 * whose blocking pool takes the commands that wait on the network. Each wait has a time limit or
 * goes through eventually, so a hang shows as a failure.
 */
#include "apps/desktop/native/shell/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/native/commands/dispatcher.h"
#include "apps/desktop/native/commands/tests/fake_bodies.h"
#include "tests/support/test_helpers.h"

namespace zantry::shell {
namespace {

using namespace std::chrono_literals;
using zantry::testing::eventually;

TEST(WorkQueue, OneWorkerRunsJobsInPostingOrderOffTheCallersThread) {
  WorkQueue queue(1);
  std::mutex mutex;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::promise<void> done;
  for (int i = 0; i < 100; ++i) {
    queue.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      // The last job signals; with a single worker in posting order, all 100 have run by then.
      if (i == 99) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  // The test's own thread never ran a job.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(WorkQueue, AThrowingJobDoesNotStopTheWorker) {
  WorkQueue queue(1);
  std::promise<void> done;
  queue.post([] { throw std::runtime_error("boom"); });
  // Runs on the same single worker after the first job threw.
  queue.post([&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(WorkQueue, SeveralWorkersRunJobsSideBySide) {
  WorkQueue pool(2);
  std::promise<void> first_running;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> second_done;
  // The first job holds its worker until release, so the second job can only finish on the other
  // worker.
  pool.post([&first_running, released] {
    first_running.set_value();
    released.wait();
  });
  first_running.get_future().wait();
  pool.post([&] { second_done.set_value(); });
  EXPECT_EQ(second_done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Lets the held job return so its worker does not wait forever.
  release.set_value();
}

// Jobs that wait on a gate, counting how many run at once.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> done{0};

  std::function<void()> job() {
    return [this] {
      int now = ++running;
      // compare_exchange_weak reloads peak into seen when it fails, so the loop ends once the
      // store succeeds or peak already holds a count at least as high; peak keeps the most jobs
      // running at once.
      for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
      opened.wait();
      --running;
      ++done;
    };
  }
};

TEST(WorkQueue, AGrowingQueueStartsWorkersUpToItsBoundAndThenQueues) {
  for (std::size_t bound : {1u, 3u}) {
    // Bounds 1 and 3, four jobs each; the 10 s idle time keeps workers from ending during the
    // test.
    WorkQueue pool(bound, 10s);
    Gate gate;
    for (int i = 0; i < 4; ++i) pool.post(gate.job());
    EXPECT_TRUE(eventually([&] { return gate.running == static_cast<int>(bound); })) << bound;
    std::this_thread::sleep_for(100ms);  // room for a worker past the bound, were there one
    // A peak equal to the bound shows the fourth job waited in the queue.
    EXPECT_EQ(gate.peak, static_cast<int>(bound)) << bound;
    gate.open.set_value();
    EXPECT_TRUE(eventually([&] { return gate.done == 4; })) << bound;
  }
}

// A worker left idle by an earlier job takes one job; the queue must still start a
// worker for each of the others, or a job waits behind one that never ends.
TEST(WorkQueue, AGrowingQueueWithAnIdleWorkerRunsABurstAllAtOnce) {
  WorkQueue pool(3, 60s);
  std::promise<void> first;
  pool.post([&] { first.set_value(); });
  ASSERT_EQ(first.get_future().wait_for(30s), std::future_status::ready);
  // One worker now sits idle, which post counts as waiting.
  std::this_thread::sleep_for(100ms);  // room for its worker to go back to waiting
  Gate gate;
  // The three gated jobs need three workers at once, the idle one and two new; if any waits,
  // eventually gives up before the gate opens.
  for (int i = 0; i < 3; ++i) pool.post(gate.job());
  EXPECT_TRUE(eventually([&] { return gate.running == 3; }, 30s))
      << gate.running.load() << " of 3 ran at once";
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return gate.done == 3; }, 30s));
}

// Set on a worker's thread; its destructor runs when that thread ends.
struct ThreadEnd {
  std::promise<void>* ended = nullptr;
  ~ThreadEnd() {
    if (ended) ended->set_value();
  }
};
// Each worker thread has its own copy, so a job that sets it gets a signal when that worker's
// thread exits.
thread_local ThreadEnd thread_end;

TEST(WorkQueue, AnIdleWorkerOfAGrowingQueueEndsAndANewOneTakesTheNextJob) {
  // A 50 ms idle time lets the only worker end soon after its job.
  WorkQueue pool(1, 50ms);
  std::promise<void> ended;
  std::promise<void> ran;
  pool.post([&] { thread_end.ended = &ended; });
  EXPECT_EQ(ended.get_future().wait_for(30s), std::future_status::ready);
  // Posted after the only worker ended, so it runs only if post starts a new worker.
  pool.post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}

// Scans and update checks wait on the network: held on a gate, however many, they leave
// the task workers to the other tasks.
TEST(TaskPools, SlowCommandsOnAGateLeaveTheTaskWorkersFree) {
  // Four fixed task workers and up to eight blocking ones.
  TaskPools pools(4, 8, 10s);
  zantry::testing::FakeBodies bodies;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> held{0};
  // Every command but open_web_ui is held on the gate.
  bodies.on_call = [&](const std::string& call) {
    if (call != "open_web_ui") {
      ++held;
      opened.wait();
    }
  };
  constexpr const char* kScan = R"({"interfaceName":"eth1","ipv4":"192.168.99.1","netmask":"255.255.255.0"})";
  const std::pair<const char*, const char*> slow[] = {
      {"refresh_scan", kScan}, {"refresh_scan", kScan},    {"refresh_scan", kScan},
      {"refresh_scan", kScan}, {"check_for_update", "{}"},
  };
  std::vector<std::promise<CommandOutcome>> answers(std::size(slow) + 1);
  auto responder = [&answers](std::size_t i) {
    return [&answers, i](CommandOutcome o) { answers[i].set_value(o); };
  };
  for (std::size_t i = 0; i < std::size(slow); ++i) {
    EXPECT_TRUE(invoke_handler({slow[i].first, slow[i].second, false, responder(i)}, bodies, pools));
  }
  // Five calls held at once is more than the four task workers could hold.
  EXPECT_TRUE(eventually([&] { return held == static_cast<int>(std::size(slow)); }));

  auto web_ui = answers.back().get_future();
  EXPECT_TRUE(invoke_handler({"open_web_ui", "{}", false, responder(std::size(slow))}, bodies, pools));
  // open_web_ui must answer while all five slow calls are still held.
  EXPECT_EQ(web_ui.wait_for(30s), std::future_status::ready) << "open_web_ui waited behind the slow commands";

  // Every call answers once the gate opens, before the test's state goes away.
  open.set_value();
  // Each slow call answers successfully once the gate is open.
  for (std::size_t i = 0; i < std::size(slow); ++i) {
    auto answer = answers[i].get_future();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << slow[i].first;
    EXPECT_TRUE(answer.get().ok) << slow[i].first;
  }
  ASSERT_EQ(web_ui.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(web_ui.get().ok);
}

}  // namespace
}  // namespace zantry::shell
