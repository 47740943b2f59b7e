/*
 * Converts DHCP messages between bytes and a DhcpMessage holding the fixed header fields and a map
 * of option code to raw value bytes. Decoding reads the fixed header, requires the magic cookie
 * after it, then walks the options up to End or the end of the bytes, joining repeated codes into
 * one value; the checked decoder then also refuses messages whose message type, requested IP or
 * server id has the wrong length. Typed getters and setters read and write values in that map.
 * Encoding writes the header, the cookie and each option in the map's iteration order, splitting
 * values over 255 bytes, then End.
 */
#include "common/dhcp_message.h"

#include <algorithm>
#include <utility>

#include "common/byte_order.h"
#include "common/dhcp_message_internal.h"
#include "common/text.h"

namespace zantry {
namespace {

// Sits right after the fixed header, at kDhcpHeaderSize.
constexpr std::array<std::uint8_t, 4> kMagicCookie{99, 130, 83, 99};

Ipv4Addr read_ip(const std::uint8_t* p) { return Ipv4Addr{p[0], p[1], p[2], p[3]}; }

void put_ip(std::vector<std::uint8_t>& out, Ipv4Addr a) {
  out.insert(out.end(), a.octets.begin(), a.octets.end());
}

// The options whose length decides whether a message can be read at all: those that
// say how it is handled. A row is for an option that must refuse the whole message when
// its joined instances have another length; every other option stays raw bytes, and its
// typed reader gives nothing for a wrong length.
struct CheckedOptionLength {
  std::uint8_t code;
  std::size_t length;
};
// Only these three codes are checked: a 2-byte message type fails the whole decode, while e.g. a
// 3-byte lease time only makes u32_option give nothing.
constexpr CheckedOptionLength kCheckedOptionLengths[] = {
    {dhcp_option::kRequestedIp, 4},
    {dhcp_option::kMessageType, 1},
    {dhcp_option::kServerId, 4},
};

}  // namespace

std::string_view message(DhcpCodecError e) {
  switch (e) {
    case DhcpCodecError::TooShort:
      return "message shorter than a DHCP header";
    case DhcpCodecError::BadMagicCookie:
      return "missing DHCP magic cookie";
    case DhcpCodecError::OptionOverrun:
      return "option runs past the end of the message";
    case DhcpCodecError::BadOptionLength:
      return "option has the wrong length";
    case DhcpCodecError::BadHardwareLength:
      return "hardware address longer than 16 bytes";
    case DhcpCodecError::ReservedOptionCode:
      return "options 0 and 255 cannot carry data";
  }
  // Reached only for a value outside DhcpCodecError's enumerators.
  return "unknown DHCP codec error";
}

DhcpMessage DhcpMessage::make(std::uint32_t xid, Ipv4Addr ciaddr, Ipv4Addr yiaddr, Ipv4Addr siaddr,
                              Ipv4Addr giaddr, std::span<const std::uint8_t> chaddr) {
  DhcpMessage m;
  m.xid = xid;
  m.ciaddr = ciaddr;
  m.yiaddr = yiaddr;
  m.siaddr = siaddr;
  m.giaddr = giaddr;
  // A hardware address longer than chaddr is cut to chaddr's size, and hlen records how many bytes
  // were copied; every other field keeps its default.
  const std::size_t n = std::min(chaddr.size(), m.chaddr.size());
  std::copy_n(chaddr.begin(), n, m.chaddr.begin());
  m.hlen = static_cast<std::uint8_t>(n);
  return m;
}

const std::vector<std::uint8_t>* DhcpMessage::option(std::uint8_t code) const {
  auto it = options.find(code);
  // Null when the option is absent.
  return it == options.end() ? nullptr : &it->second;
}

void DhcpMessage::set_option(std::uint8_t code, std::vector<std::uint8_t> value) {
  // Replaces any value already stored under the code.
  options.insert_or_assign(code, std::move(value));
}

void DhcpMessage::remove_option(std::uint8_t code) { options.erase(code); }

std::optional<DhcpMessageType> DhcpMessage::message_type() const {
  const auto* v = option(dhcp_option::kMessageType);
  if (!v || v->size() != 1) return std::nullopt;
  // Any one-byte value is cast, including one that matches no DhcpMessageType enumerator.
  return static_cast<DhcpMessageType>((*v)[0]);
}

std::optional<Ipv4Addr> DhcpMessage::ip_option(std::uint8_t code) const {
  const auto* v = option(code);
  if (!v || v->size() != 4) return std::nullopt;
  return read_ip(v->data());
}

std::optional<std::uint32_t> DhcpMessage::u32_option(std::uint8_t code) const {
  const auto* v = option(code);
  if (!v || v->size() != 4) return std::nullopt;
  return read_be32(v->data());
}

std::vector<Ipv4Addr> DhcpMessage::ip_list_option(std::uint8_t code) const {
  std::vector<Ipv4Addr> out;
  const auto* v = option(code);
  // The length must be a multiple of 4: 8 bytes give two addresses, while 6 bytes give an empty
  // list, the same as an absent option.
  if (!v || v->size() % 4 != 0) return out;
  for (std::size_t i = 0; i < v->size(); i += 4) out.push_back(read_ip(v->data() + i));
  return out;
}

std::optional<std::string> DhcpMessage::text_option(std::uint8_t code) const {
  const auto* v = option(code);
  if (!v) return std::nullopt;
  std::size_t n = v->size();
  while (n > 0 && (*v)[n - 1] == 0) --n;
  if (n == 0) return std::nullopt;
  return lossy_utf8(std::span<const unsigned char>(v->data(), n));
}

void DhcpMessage::set_message_type(DhcpMessageType type) {
  set_option(dhcp_option::kMessageType, {static_cast<std::uint8_t>(type)});
}

void DhcpMessage::set_ip_option(std::uint8_t code, Ipv4Addr value) {
  set_option(code, {value.octets.begin(), value.octets.end()});
}

void DhcpMessage::set_ip_list_option(std::uint8_t code, std::span<const Ipv4Addr> values) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(values.size() * 4);
  for (const auto& a : values) put_ip(bytes, a);
  set_option(code, std::move(bytes));
}

void DhcpMessage::set_u32_option(std::uint8_t code, std::uint32_t value) {
  std::vector<std::uint8_t> bytes;
  put_be32(bytes, value);
  set_option(code, std::move(bytes));
}

void DhcpMessage::set_text_option(std::uint8_t code, std::string_view text) {
  // The text's bytes are stored as they are, with no terminator added.
  set_option(code, {text.begin(), text.end()});
}

std::expected<DhcpMessage, DhcpCodecError> decode_dhcp_message_unchecked(
    std::span<const std::uint8_t> bytes) {
  // Options start at kDhcpMinSize, right after the cookie, so this check also guards the cookie
  // read.
  if (bytes.size() < kDhcpMinSize) return std::unexpected(DhcpCodecError::TooShort);
  const std::uint8_t* p = bytes.data();
  if (!std::equal(kMagicCookie.begin(), kMagicCookie.end(), p + kDhcpHeaderSize)) {
    return std::unexpected(DhcpCodecError::BadMagicCookie);
  }
  DhcpMessage m;
  m.op = p[0];
  m.htype = p[1];
  m.hlen = p[2];
  m.hops = p[3];
  m.xid = read_be32(p + 4);
  m.secs = read_be16(p + 8);
  m.flags = read_be16(p + 10);
  m.ciaddr = read_ip(p + 12);
  m.yiaddr = read_ip(p + 16);
  m.siaddr = read_ip(p + 20);
  m.giaddr = read_ip(p + 24);
  // The fixed layout puts chaddr at 28, sname at 44 and file at 108; hlen is read as is and not
  // checked against chaddr's size here.
  std::copy_n(p + 28, m.chaddr.size(), m.chaddr.begin());
  std::copy_n(p + 44, m.sname.size(), m.sname.begin());
  std::copy_n(p + 108, m.file.size(), m.file.begin());

  std::size_t i = kDhcpMinSize;
  const std::size_t end = bytes.size();
  // End stops the walk and any bytes after it are ignored; Pad is one byte; any other option is a
  // code, a length byte and that many value bytes, so code 53 with length 1 at offset i takes byte
  // i+2 and moves i to i+3. A message with no End is read up to its last byte.
  while (i < end) {
    const std::uint8_t code = p[i];
    if (code == dhcp_option::kEnd) break;
    if (code == dhcp_option::kPad) {
      ++i;
      continue;
    }
    // The length byte itself must lie inside the bytes.
    if (i + 1 >= end) return std::unexpected(DhcpCodecError::OptionOverrun);
    const std::size_t len = p[i + 1];
    if (i + 2 + len > end) return std::unexpected(DhcpCodecError::OptionOverrun);
    auto& value = m.options[code];  // repeated instances concatenate (RFC 3396)
    value.insert(value.end(), p + i + 2, p + i + 2 + len);
    i += 2 + len;
  }
  return m;
}

std::expected<DhcpMessage, DhcpCodecError> decode_dhcp_message(std::span<const std::uint8_t> bytes) {
  auto m = decode_dhcp_message_unchecked(bytes);
  // Structural errors from the walk are passed on unchanged.
  if (!m) return m;
  for (const auto& [code, length] : kCheckedOptionLengths) {
    const auto* value = m->option(code);
    // An absent checked option is allowed; only a present one with another length refuses the
    // message.
    if (value && value->size() != length) return std::unexpected(DhcpCodecError::BadOptionLength);
  }
  return m;
}

std::expected<void, DhcpCodecError> encode_dhcp_message(const DhcpMessage& m,
                                                        std::vector<std::uint8_t>& out) {
  // Cleared first and again on a reserved code, so out is empty after either failure.
  out.clear();
  // hlen above chaddr's size is refused, since it says how many chaddr bytes form the address.
  if (m.hlen > m.chaddr.size()) return std::unexpected(DhcpCodecError::BadHardwareLength);
  out.push_back(m.op);
  out.push_back(m.htype);
  out.push_back(m.hlen);
  out.push_back(m.hops);
  put_be32(out, m.xid);
  put_be16(out, m.secs);
  put_be16(out, m.flags);
  put_ip(out, m.ciaddr);
  put_ip(out, m.yiaddr);
  put_ip(out, m.siaddr);
  put_ip(out, m.giaddr);
  out.insert(out.end(), m.chaddr.begin(), m.chaddr.end());
  out.insert(out.end(), m.sname.begin(), m.sname.end());
  out.insert(out.end(), m.file.begin(), m.file.end());
  out.insert(out.end(), kMagicCookie.begin(), kMagicCookie.end());
  for (const auto& [code, value] : m.options) {
    // Pad and End cannot carry data, so neither may be a key in the map.
    if (code == dhcp_option::kPad || code == dhcp_option::kEnd) {
      out.clear();
      return std::unexpected(DhcpCodecError::ReservedOptionCode);
    }
    // Values over 255 bytes go out as consecutive instances (RFC 3396); an empty value
    // still goes out once.
    std::size_t pos = 0;
    do {
      // A 600-byte value goes out as instances of 255, 255 and 90 bytes; the do-while sends an
      // empty value once with length 0.
      const std::size_t n = std::min<std::size_t>(255, value.size() - pos);
      out.push_back(code);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), value.begin() + static_cast<std::ptrdiff_t>(pos),
                 value.begin() + static_cast<std::ptrdiff_t>(pos + n));
      pos += n;
    } while (pos < value.size());
  }
  // End closes the options.
  out.push_back(dhcp_option::kEnd);
  return {};
}

std::expected<std::vector<std::uint8_t>, DhcpCodecError> encode_dhcp_message(const DhcpMessage& m) {
  std::vector<std::uint8_t> out;
  // Only a starting capacity; out grows for larger messages.
  out.reserve(300);
  auto r = encode_dhcp_message(m, out);
  // On failure the error is passed on and no bytes are returned.
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace zantry
