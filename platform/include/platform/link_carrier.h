// Whether an interface can hear the cable: its carrier (the link's lower-layer state),
// read from the kernel over rtnetlink in the calling thread's network namespace. Any
// thread may call; nothing is kept between calls.
#pragma once

#include <expected>
#include <string>

namespace zantry::platform {

enum class LinkCarrier {
  kMissing,  // no interface has the name now
  kDown,     // the interface is down, or up without a carrier (no cable, peer off)
  kUp,       // up with a carrier
};

// The state, or the error text of the socket or of the kernel's answer.
[[nodiscard]] std::expected<LinkCarrier, std::string> link_carrier(const std::string& name);

}  // namespace zantry::platform
