// DHCPv4 messages (RFC 2131) with their options (RFC 2132), and the pure codec between
// a message and its wire bytes. No sockets, clocks or globals; safe from any thread.
//
// Decoding is strict where the system reads a value and tolerant elsewhere:
// - fewer than 240 bytes (236-byte header + magic cookie), or a wrong magic cookie:
//   not a DHCP message (plain BOOTP without the cookie is refused);
// - every option header and body is checked against the end of the buffer; one that
//   overruns refuses the whole message;
// - options 0 (pad) are skipped, 255 (end) stops the walk and what follows is ignored;
//   options that run to the exact end without 255 are accepted;
// - a repeated option is concatenated with its earlier instances (RFC 3396), then its
//   length is checked for the options that decide how a message is handled (50, 53, 54):
//   a wrong length refuses the message. Other options are kept as raw bytes; their typed
//   readers give nothing for a wrong length. So a server's offer with, say, a malformed
//   router option still reads as an offer, which the fail-safe probe relies on. The probe
//   also looks at messages refused for a deciding option's length, through the
//   unchecked decoder;
// - option overload (52) is not honoured: sname and file are kept as raw bytes.
// Encoding writes the options in ascending code order, each once (split into 255-byte
// pieces when longer), then 255, with no padding to a minimum length.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ipv4.h"

namespace zantry {

enum class DhcpMessageType : std::uint8_t {
  Discover = 1,
  Offer = 2,
  Request = 3,
  Decline = 4,
  Ack = 5,
  Nak = 6,
  Release = 7,
  Inform = 8,
};

namespace dhcp_option {
inline constexpr std::uint8_t kPad = 0;
inline constexpr std::uint8_t kSubnetMask = 1;
inline constexpr std::uint8_t kRouter = 3;
inline constexpr std::uint8_t kDomainNameServers = 6;
inline constexpr std::uint8_t kHostName = 12;
inline constexpr std::uint8_t kRequestedIp = 50;
inline constexpr std::uint8_t kLeaseTime = 51;
inline constexpr std::uint8_t kMessageType = 53;
inline constexpr std::uint8_t kServerId = 54;
inline constexpr std::uint8_t kParameterRequestList = 55;
inline constexpr std::uint8_t kClientId = 61;
inline constexpr std::uint8_t kEnd = 255;
}  // namespace dhcp_option

enum class DhcpCodecError {
  TooShort,
  BadMagicCookie,
  OptionOverrun,
  BadOptionLength,
  BadHardwareLength,
  ReservedOptionCode,
};

std::string_view message(DhcpCodecError e);

// Servers listen on 67, clients on 68 (RFC 2131 section 4.1).
inline constexpr std::uint16_t kDhcpServerPort = 67;
inline constexpr std::uint16_t kDhcpClientPort = 68;

inline constexpr std::uint8_t kBootRequest = 1;
inline constexpr std::uint8_t kBootReply = 2;
inline constexpr std::uint16_t kBroadcastFlag = 0x8000;

struct DhcpMessage {
  std::uint8_t op = kBootRequest;
  std::uint8_t htype = 1;  // Ethernet
  std::uint8_t hlen = 6;
  std::uint8_t hops = 0;
  std::uint32_t xid = 0;
  std::uint16_t secs = 0;
  std::uint16_t flags = 0;
  Ipv4Addr ciaddr;
  Ipv4Addr yiaddr;
  Ipv4Addr siaddr;
  Ipv4Addr giaddr;
  std::array<std::uint8_t, 16> chaddr{};
  std::array<std::uint8_t, 64> sname{};
  std::array<std::uint8_t, 128> file{};
  std::map<std::uint8_t, std::vector<std::uint8_t>> options;  // by code; 0 and 255 never

  // A message with these fields and client hardware address (hlen is its length, at
  // most 16 bytes are kept), hops and secs 0, empty sname and file, no options.
  // op, htype and flags are left at their defaults for the caller to set.
  static DhcpMessage make(std::uint32_t xid, Ipv4Addr ciaddr, Ipv4Addr yiaddr, Ipv4Addr siaddr,
                          Ipv4Addr giaddr, std::span<const std::uint8_t> chaddr);

  // The raw bytes of an option, or null when absent.
  const std::vector<std::uint8_t>* option(std::uint8_t code) const;
  // Adds an option; a second set of the same code replaces the first.
  void set_option(std::uint8_t code, std::vector<std::uint8_t> value);
  void remove_option(std::uint8_t code);

  // Typed readers: nothing when the option is absent or of another length.
  std::optional<DhcpMessageType> message_type() const;
  std::optional<Ipv4Addr> ip_option(std::uint8_t code) const;
  std::optional<std::uint32_t> u32_option(std::uint8_t code) const;
  std::vector<Ipv4Addr> ip_list_option(std::uint8_t code) const;
  // Lossy UTF-8 with trailing NUL bytes removed; nothing when absent or empty.
  std::optional<std::string> text_option(std::uint8_t code) const;

  void set_message_type(DhcpMessageType type);
  void set_ip_option(std::uint8_t code, Ipv4Addr value);
  void set_ip_list_option(std::uint8_t code, std::span<const Ipv4Addr> values);
  void set_u32_option(std::uint8_t code, std::uint32_t value);
  void set_text_option(std::uint8_t code, std::string_view text);

  friend bool operator==(const DhcpMessage&, const DhcpMessage&) = default;
};

[[nodiscard]] std::expected<DhcpMessage, DhcpCodecError> decode_dhcp_message(
    std::span<const std::uint8_t> bytes);
// The same walk without the length check of options 50, 53 and 54: never
// BadOptionLength. For callers that must see a sloppy sender's message anyway.
[[nodiscard]] std::expected<DhcpMessage, DhcpCodecError> decode_dhcp_message_unchecked(
    std::span<const std::uint8_t> bytes);

// Appends the wire form to `out` (cleared first, capacity kept). Fails for hlen above 16.
[[nodiscard]] std::expected<void, DhcpCodecError> encode_dhcp_message(const DhcpMessage& msg,
                                                                      std::vector<std::uint8_t>& out);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, DhcpCodecError> encode_dhcp_message(
    const DhcpMessage& msg);

}  // namespace zantry
