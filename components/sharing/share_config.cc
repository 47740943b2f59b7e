/*
 * Reads IPv4 blocks, builds prefix masks, compares connection names and validates the sharing
 * settings, all without state. Both block readers use one routine, which differs only in whether
 * host bits are refused. Validation trims each text and checks the names, then the block, then the
 * host address. It returns at the first failure, so an error always carries one kind.
 */
#include "components/sharing/share_config.h"

#include <fmt/format.h>

#include "common/text.h"
#include "components/sharing/share_config_internal.h"

namespace zantry {
namespace {

// require_aligned decides whether host bits below the prefix are refused; text without a slash
// fails before the address is read.
std::expected<Ipv4Cidr, std::string> read_cidr(std::string_view text, bool require_aligned) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::unexpected(std::string("expected network/prefix"));
  std::string_view address_text = text.substr(0, slash);
  std::string_view prefix_text = text.substr(slash + 1);

  auto address = parse_ipv4(address_text);
  if (!address) return std::unexpected(fmt::format("invalid network address: {}", address_text));

  // A u8 in decimal: one optional "+", then at least one digit; leading zeros allowed.
  std::string_view digits = prefix_text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  unsigned value = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The loop stops at 255, so a long run of digits cannot overflow. For example "0024" reads as
    // 24, but "256" fails here as an invalid prefix; "33" passes the loop and fails on the range
    // check below.
    if (value > 255) {
      ok = false;
      break;
    }
  }
  if (!ok) return std::unexpected(fmt::format("invalid prefix length: {}", prefix_text));
  if (value > 32) return std::unexpected(fmt::format("prefix length out of range: {}", value));

  if (require_aligned && (address->to_u32() & ~prefix_mask(value)) != 0) {
    return std::unexpected(
        fmt::format("address {} is not network-aligned for /{}", address->to_string(), value));
  }
  return Ipv4Cidr{*address, static_cast<std::uint8_t>(value)};
}

}  // namespace

std::string message(const ShareConfigError& error) {
  using Kind = ShareConfigError::Kind;
  switch (error.kind) {
    case Kind::UplinkRequired:
      return "uplink interface is required";
    case Kind::DownlinkRequired:
      return "downlink interface is required";
    case Kind::SameInterface:
      return "uplink and downlink must be different interfaces";
    case Kind::DownlinkNotPoolInterface:
      return "downlink must match the DHCP pool interface";
    case Kind::LanCidrRequired:
      return "LAN CIDR is required";
    case Kind::InvalidLanCidr:
      return fmt::format("invalid LAN CIDR: {}", error.cidr_message);
    case Kind::HostIpRequired:
      return "downlink host IP is required";
    case Kind::HostIpOutsideLan:
      return fmt::format("downlink host IP {} is not inside the LAN CIDR", error.host_ip.to_string());
  }
  return {};
}

std::uint32_t prefix_mask(unsigned prefix) {
  // Prefix 0 is handled apart because a shift by 32 would be undefined for a 32-bit value; prefix
  // 24 gives 0xFFFFFF00.
  if (prefix == 0) return 0;
  if (prefix >= 32) return 0xFFFFFFFFu;
  return ~std::uint32_t{0} << (32 - prefix);
}

std::expected<Ipv4Cidr, std::string> parse_ipv4_cidr(std::string_view text) { return read_cidr(text, true); }

std::expected<Ipv4Cidr, std::string> parse_ipv4_cidr_unaligned(std::string_view text) {
  return read_cidr(text, false);
}

bool same_connection_name(std::string_view a, std::string_view b) {
  return equals_ignore_ascii_case(trim_unicode(a), trim_unicode(b));
}

std::expected<void, ShareConfigError> validate_share_config(const ShareConfig& config,
                                                            std::optional<std::string_view> pool_interface) {
  using Kind = ShareConfigError::Kind;
  auto fail = [](Kind kind) { return std::unexpected(ShareConfigError{kind, {}, {}}); };
  // A disabled configuration is accepted whatever its texts hold.
  if (!config.enabled) return {};

  std::string_view uplink = trim_unicode(config.uplink);
  std::string_view downlink = trim_unicode(config.downlink);
  if (uplink.empty()) return fail(Kind::UplinkRequired);
  if (downlink.empty()) return fail(Kind::DownlinkRequired);
  // The names are compared after trimming and ASCII case folding, so "Ethernet" and " ethernet "
  // count as the same connection.
  if (same_connection_name(uplink, downlink)) return fail(Kind::SameInterface);
  if (pool_interface) {
    std::string_view pool = trim_unicode(*pool_interface);
    if (!pool.empty() && !same_connection_name(downlink, pool)) return fail(Kind::DownlinkNotPoolInterface);
  }

  std::string_view lan = trim_unicode(config.lan_cidr);
  if (lan.empty()) return fail(Kind::LanCidrRequired);
  auto cidr = parse_ipv4_cidr(lan);
  if (!cidr) return std::unexpected(ShareConfigError{Kind::InvalidLanCidr, cidr.error(), {}});

  if (config.downlink_host_ip.is_unspecified()) return fail(Kind::HostIpRequired);
  if ((config.downlink_host_ip.to_u32() & prefix_mask(cidr->prefix)) != cidr->network.to_u32()) {
    return std::unexpected(ShareConfigError{Kind::HostIpOutsideLan, {}, config.downlink_host_ip});
  }
  return {};
}

}  // namespace zantry
