// The kernel's index of a network interface, looked up by name in the calling thread's
// network namespace. A socket tied to a device by name holds the index the device had
// at the bind, so code that must follow an interface that was removed and made again
// (a USB adapter replugged) compares indexes. Any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zantry::platform {

// The index, or nothing when no interface has the name now.
std::optional<std::uint32_t> interface_index(const std::string& name);

}  // namespace zantry::platform
