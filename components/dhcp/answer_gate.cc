/*
 * Each shut gets the next number under the mutex, so a resume opens only for the latest.
 */
#include "components/dhcp/answer_gate.h"

namespace zantry {

std::uint64_t AnswerGate::shut() {
  std::lock_guard lock(mu_);
  open_.store(false);
  return ++events_;
}

bool AnswerGate::resume(std::uint64_t event) {
  std::lock_guard lock(mu_);
  // After shut() gives 1 and then 2, resume(1) leaves the gate shut.
  if (event == events_) open_.store(true);
  return open_.load();
}

}  // namespace zantry
