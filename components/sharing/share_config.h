// The user's internet-sharing settings and their validation.
//
// Checks are pure (no I/O, no state) and report only the first failure, with the short
// lower-case sentence that the front end shows unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/ipv4.h"

namespace zantry {

// Texts are stored as given, untrimmed; every comparison or apply trims them first.
struct ShareConfig {
  std::string uplink;         // the connection that has the internet (Windows display name)
  std::string downlink;       // the connection the devices are cabled to
  std::string lan_cidr;       // the downlink's block, e.g. "192.168.99.0/24"
  Ipv4Addr downlink_host_ip;  // 0.0.0.0 means unset
  bool enabled = false;
};

struct ShareConfigError {
  enum class Kind {
    UplinkRequired,
    DownlinkRequired,
    SameInterface,
    DownlinkNotPoolInterface,
    LanCidrRequired,
    InvalidLanCidr,
    HostIpRequired,
    HostIpOutsideLan,
  };
  Kind kind = Kind::UplinkRequired;
  std::string cidr_message;  // InvalidLanCidr: the block reader's message
  Ipv4Addr host_ip;          // HostIpOutsideLan

  friend bool operator==(const ShareConfigError&, const ShareConfigError&) = default;
};

std::string message(const ShareConfigError& error);

struct Ipv4Cidr {
  Ipv4Addr network;
  std::uint8_t prefix = 0;
};

// Reads "a.b.c.d/n" (already trimmed): strict dotted quad, prefix 0..32 with an optional
// "+" and leading zeros; host bits may be set. Fails with the reader's message.
[[nodiscard]] std::expected<Ipv4Cidr, std::string> parse_ipv4_cidr_unaligned(std::string_view text);

// The n high-order bits set; 0 for n = 0.
std::uint32_t prefix_mask(unsigned prefix);

// Both trimmed, then equal byte for byte with only ASCII A..Z folded to a..z.
bool same_connection_name(std::string_view a, std::string_view b);

// The first failing check; a disabled configuration passes without any. A blank or
// absent pool interface skips the downlink-is-pool-interface check.
[[nodiscard]] std::expected<void, ShareConfigError> validate_share_config(
    const ShareConfig& config, std::optional<std::string_view> pool_interface);

}  // namespace zantry
