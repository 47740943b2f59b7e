/*
 * Runs posted jobs on detached threads that share one State under its mutex. post() appends a job
 * and wakes a worker, starting a thread when more jobs are queued than workers wait, as far as the
 * bound allows. Each worker takes the front job, runs it with the lock released, and ends when the
 * queue stops or, in a growing queue, when the idle time passes with no job. The destructor only
 * marks the queue as stopping and drops queued jobs; workers hold the State through a shared_ptr,
 * so it outlives the queue.
 */
#include "apps/desktop/native/shell/work_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/catch_and_log.h"

namespace zantry::shell {

struct WorkQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::size_t max_workers = 0;
  std::optional<std::chrono::milliseconds> idle;  // none: workers stay
  std::size_t workers = 0;                        // started and not ended
  // post compares the queue length with this count to decide whether a new thread is needed.
  std::size_t waiting = 0;                        // of those, the ones without a job
};

namespace {

void run_job(const std::function<void()>& job) { catch_and_log("[shell] job failed", job); }

void worker_loop(const std::shared_ptr<WorkQueue::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    auto has_work = [&] { return state->stopping || !state->jobs.empty(); };
    ++state->waiting;
    bool woken = true;
    if (state->idle) {
      // Returns false only when the idle time ran out with no work and no stop; the worker then
      // ends.
      woken = state->wake.wait_for(lock, *state->idle, has_work);
    } else {
      state->wake.wait(lock, has_work);
    }
    --state->waiting;
    // Stopping is checked first, so a stopped queue ends its workers even if jobs remain.
    if (state->stopping || !woken) {
      --state->workers;
      return;
    }
    {
      auto job = std::move(state->jobs.front());
      state->jobs.pop_front();
      // Unlocked while the job runs, so post and the other workers can go on.
      lock.unlock();
      run_job(job);
    }
    lock.lock();
  }
}

// Called with the mutex held.
void start_worker(const std::shared_ptr<WorkQueue::State>& state) {
  // Counted before the thread starts, so posts made meanwhile see it; taken back if the thread
  // cannot be created.
  ++state->workers;
  try {
    std::thread([state] { worker_loop(state); }).detach();
  } catch (...) {
    --state->workers;
    throw;
  }
}

}  // namespace

WorkQueue::WorkQueue(std::size_t workers) : state_(std::make_shared<State>()) {
  state_->max_workers = workers;
  std::lock_guard lock(state_->mutex);
  for (std::size_t i = 0; i < workers; ++i) start_worker(state_);
}

WorkQueue::WorkQueue(std::size_t max_workers, std::chrono::milliseconds idle)
    : state_(std::make_shared<State>()) {
  state_->max_workers = max_workers;
  state_->idle = idle;
}

WorkQueue::~WorkQueue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Jobs are swapped out so they are destroyed when the destructor returns, outside the lock.
    dropped.swap(state_->jobs);
  }
  state_->wake.notify_all();
}

void WorkQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // Example: with bound 3, two waiting workers and a third job queued, 3 > 2 starts a worker,
    // while a second job with two waiting starts none.
    if (state_->jobs.size() > state_->waiting && state_->workers < state_->max_workers) {
      try {
        start_worker(state_);
      } catch (const std::system_error&) {
        // A worker that is busy now takes the job later; with none, nobody would.
        if (state_->workers == 0) {
          state_->jobs.pop_back();
          throw;
        }
      }
    }
  }
  state_->wake.notify_one();
}

TaskPools::TaskPools(std::size_t workers, std::size_t max_blocking, std::chrono::milliseconds idle)
    : tasks_(workers), blocking_(max_blocking, idle) {}

}  // namespace zantry::shell
