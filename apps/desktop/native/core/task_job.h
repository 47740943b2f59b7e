// How a job on the task pool ends abnormally, and the texts that report it. A job that
// throws (or, for the scan, whose pool thread could not start) has "panicked"; one that
// no pool thread could take was "cancelled". The texts name the job's task number.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zantry {

// Why a job ended abnormally: its message, when it carried one.
struct TaskPanic {
  std::optional<std::string> message;
};

// "task {id} panicked with message {quoted}", or "task {id} panicked" without a message.
// The message is quoted in double quotes with quotation marks, backslashes and control
// characters escaped.
std::string task_panic_text(std::uint64_t task_id, const TaskPanic& panic);

// "task {id} was cancelled".
std::string task_cancelled_text(std::uint64_t task_id);

// Runs the job on the calling thread; whatever it throws becomes a TaskPanic.
template <typename Job>
auto run_task_job(Job&& job) -> std::expected<decltype(job()), TaskPanic> {
  try {
    return job();
  } catch (const std::exception& e) {
    return std::unexpected(TaskPanic{std::string(e.what())});
  } catch (...) {
    return std::unexpected(TaskPanic{});
  }
}

}  // namespace zantry
