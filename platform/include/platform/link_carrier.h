// Whether an interface can hear the cable: its carrier (the link's lower-layer state),
// read from the kernel over rtnetlink in the calling thread's network namespace. Any
// thread may call; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace zantry::platform {

enum class LinkCarrier {
  kMissing,  // no interface has the name now
  kDown,     // the interface is down, or up without a carrier (no cable, peer off)
  kUp,       // up with a carrier
};

// The carrier and how many times it has come up since the interface was made, so a
// pull and replug between two looks is still seen (0 where the kernel does not count).
struct LinkCarrierState {
  LinkCarrier carrier = LinkCarrier::kMissing;
  std::uint32_t ups = 0;
};

// The state, or the error text of the socket or of the kernel's answer.
[[nodiscard]] std::expected<LinkCarrierState, std::string> link_carrier_state(const std::string& name);

// How the carrier is read where a caller may give another reader (tests pull and plug
// the cable through it): link_carrier_state unless another is given.
using CarrierLookup =
    std::function<std::expected<LinkCarrierState, std::string>(const std::string& interface_name)>;

}  // namespace zantry::platform
