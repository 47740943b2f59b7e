// Jobs run in posting order on worker threads of their own. With one worker this is the
// command thread (synchronous commands one at a time, in arrival order, off the GTK
// thread); with a few it is the task pool of the slow commands; a queue that grows is
// the pool for their blocking work.
//
// post() may be called from any thread. Workers are detached and keep the queue's shared
// state alive, so a queue may go away while a job runs; the program's queues live for
// the whole process. A job that throws is caught and dropped; the worker goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/native/commands/command_call.h"

namespace zantry::shell {

class WorkQueue final : public TaskRunner {
 public:
  // Starts `workers` threads, kept for the queue's life; throws std::system_error when a
  // thread cannot start.
  explicit WorkQueue(std::size_t workers);
  // Starts no thread yet: post() starts one when no worker is free, up to `max_workers`,
  // and a worker left without a job for `idle` ends. Past the bound, jobs wait in turn.
  WorkQueue(std::size_t max_workers, std::chrono::milliseconds idle);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  // Workers finish their current job and drop the rest.
  ~WorkQueue() override;

  // Throws std::system_error only when a thread is needed, none can start and no worker
  // is left to run the job; the job is then dropped.
  void post(std::function<void()> job) override;

  struct State;  // shared with the workers

 private:
  std::shared_ptr<State> state_;
};

// The task commands' pools: a few fixed workers for tasks, and a growing, bounded pool
// for the jobs that block (post_blocking), so those never hold up the workers.
class TaskPools final : public TaskRunner {
 public:
  TaskPools(std::size_t workers, std::size_t max_blocking, std::chrono::milliseconds idle);

  void post(std::function<void()> job) override { tasks_.post(std::move(job)); }
  void post_blocking(std::function<void()> job) override { blocking_.post(std::move(job)); }

 private:
  WorkQueue tasks_;
  WorkQueue blocking_;
};

}  // namespace zantry::shell
