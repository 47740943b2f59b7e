// What the tests, and a reader that must never wait, reach of a Guarded value; threads as
// in guarded.h.
#pragma once

#include <mutex>
#include <optional>

#include "apps/desktop/native/core/guarded.h"

namespace zantry {

// The lock at once, or nothing while another holds it or waits for it.
template <typename T>
[[nodiscard]] std::optional<typename Guarded<T>::Lock> try_lock_guarded(Guarded<T>& guarded) {
  typename Guarded<T>::Lock lock(guarded, std::try_to_lock);
  if (!lock.lock_.owns_lock()) return std::nullopt;
  return lock;
}

}  // namespace zantry
