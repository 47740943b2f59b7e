#include "apps/desktop/native/shell/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zantry::shell {
namespace {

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
      if (i == 99) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(WorkQueue, AThrowingJobDoesNotStopTheWorker) {
  WorkQueue queue(1);
  std::promise<void> done;
  queue.post([] { throw std::runtime_error("boom"); });
  queue.post([&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(WorkQueue, SeveralWorkersRunJobsSideBySide) {
  WorkQueue pool(2);
  std::promise<void> first_running;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> second_done;
  pool.post([&first_running, released] {
    first_running.set_value();
    released.wait();
  });
  first_running.get_future().wait();
  pool.post([&] { second_done.set_value(); });
  EXPECT_EQ(second_done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

}  // namespace
}  // namespace zantry::shell
