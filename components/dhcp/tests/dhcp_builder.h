// Builds client requests for the packet-handling and server tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dhcp_message.h"
#include "common/mac_addr.h"

namespace zantry::testing {

// The first byte 0x02 marks a locally administered unicast address, so test addresses cannot clash
// with real hardware; only the last byte varies between clients.
inline MacAddr test_mac(std::uint8_t last) { return MacAddr{{0x02, 0x5A, 0x00, 0x00, 0x00, last}}; }

// Each setter edits one field or option of msg_ and returns *this, so a request is built in one
// chained expression and finished by bytes().
class RequestBuilder {
 public:
  // All addresses start empty and chaddr carries the client's MAC; a test may override the default
  // xid.
  RequestBuilder(DhcpMessageType type, MacAddr mac, std::uint32_t xid = 0x1234ABCD) {
    msg_ = DhcpMessage::make(xid, {}, {}, {}, {}, mac.bytes);
    msg_.set_message_type(type);
  }
  RequestBuilder& requested(Ipv4Addr a) { return ip(dhcp_option::kRequestedIp, a); }
  RequestBuilder& server_id(Ipv4Addr a) { return ip(dhcp_option::kServerId, a); }
  RequestBuilder& hostname(const std::string& h) {
    msg_.set_text_option(dhcp_option::kHostName, h);
    return *this;
  }
  RequestBuilder& ciaddr(Ipv4Addr a) {
    msg_.ciaddr = a;
    return *this;
  }
  RequestBuilder& giaddr(Ipv4Addr a) {
    msg_.giaddr = a;
    return *this;
  }
  RequestBuilder& flags(std::uint16_t f) {
    msg_.flags = f;
    return *this;
  }
  RequestBuilder& op(std::uint8_t o) {
    msg_.op = o;
    return *this;
  }
  RequestBuilder& hlen(std::uint8_t n) {
    msg_.hlen = n;
    return *this;
  }
  RequestBuilder& chaddr(const std::array<std::uint8_t, 16>& bytes) {
    msg_.chaddr = bytes;
    return *this;
  }
  RequestBuilder& chaddr_zero() {
    msg_.chaddr = {};
    return *this;
  }
  RequestBuilder& option(std::uint8_t code, std::vector<std::uint8_t> v) {
    msg_.set_option(code, std::move(v));
    return *this;
  }
  RequestBuilder& without(std::uint8_t code) {
    msg_.remove_option(code);
    return *this;
  }
  const DhcpMessage& message() const { return msg_; }
  // hlen may be set out of range on purpose, so the wire form is patched after encoding.
  std::vector<std::uint8_t> bytes() const {
    // Encoding uses hlen 6 so an out-of-range value set by hlen() cannot stop the encoder.
    DhcpMessage m = msg_;
    m.hlen = 6;
    auto b = *encode_dhcp_message(m);
    // Byte 2 of the DHCP header is hlen, so the wire form gets the requested value back.
    b[2] = msg_.hlen;
    return b;
  }

 private:
  RequestBuilder& ip(std::uint8_t code, Ipv4Addr a) {
    msg_.set_ip_option(code, a);
    return *this;
  }
  DhcpMessage msg_;
};

}  // namespace zantry::testing
