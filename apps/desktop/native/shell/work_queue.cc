#include "apps/desktop/native/shell/work_queue.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace zantry::shell {

struct WorkQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
};

namespace {

void worker_loop(const std::shared_ptr<WorkQueue::State>& state) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
      if (state->stopping) return;
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[shell] job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[shell] job failed\n");
    }
  }
}

}  // namespace

WorkQueue::WorkQueue(std::size_t workers) : state_(std::make_shared<State>()) {
  for (std::size_t i = 0; i < workers; ++i) {
    std::thread([state = state_] { worker_loop(state); }).detach();
  }
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
  }
  state_->wake.notify_all();
}

void WorkQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

}  // namespace zantry::shell
