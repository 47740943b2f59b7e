// The parts of the upkeep that only it and the tests reach; threads as in upkeep.h.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "components/failsafe/failsafe_check.h"
#include "components/failsafe/net_interface.h"

namespace zantry {

// `now` is read after the check has run; a time before 1970 gives checkedAtUnix 0.
[[nodiscard]] FailsafeDetails build_failsafe_details(const FailsafeCheck& check, const FailsafeReport& report,
                                                     std::chrono::system_clock::time_point now);

// The default-route interface as the internet source to suggest, or nothing: never the
// pool's own interface, and only when the list has it (byte for byte) with an address.
[[nodiscard]] std::optional<std::string> suggested_uplink(const std::optional<std::string>& uplink,
                                                          std::string_view pool_interface,
                                                          const std::vector<NetInterface>& interfaces);

}  // namespace zantry
