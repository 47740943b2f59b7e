// The probe's judgement of one received datagram, on arbitrary bytes. Whatever the
// strict decoder accepts as a foreign offer or acknowledgement must still count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/dhcp_message.h"
#include "common/probe_address.h"
#include "components/failsafe/dhcp_probe_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const zantry::Ipv4Addr server{192, 168, 99, 1};
  constexpr std::uint32_t kXid = 0x01020304;
  const bool foreign = zantry::is_foreign_offer(bytes, server, kXid);
  if (auto msg = zantry::decode_dhcp_message(bytes)) {
    const auto type = msg->message_type();
    const bool answer = type == zantry::DhcpMessageType::Offer || type == zantry::DhcpMessageType::Ack;
    const auto id = msg->ip_option(zantry::dhcp_option::kServerId);
    const bool ours =
        msg->xid == kXid && std::equal(zantry::kProbeHardwareAddress.bytes.begin(),
                                       zantry::kProbeHardwareAddress.bytes.end(), msg->chaddr.begin());
    if (foreign != (answer && (ours || !id || *id != server))) std::abort();
  }
  return 0;
}
