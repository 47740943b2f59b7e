// Asks the cable by ARP whether another device uses an address, as RFC 5227 probes one:
// requests from sender address 0.0.0.0 and the interface's own hardware address, sent at
// kAddressProbeSends, listening to the end of the listen for an ARP packet sent from the
// address. Packets from the interface's own hardware address do not count (a looped-back
// frame, a switch that echoes).
//
// Runs on the caller's thread and blocks it for up to the listen; a stop request ends it
// within kAddressProbeWakeUp. Failures fold into the result; nothing is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "platform/arp_socket.h"

namespace zantry {

enum class AddressUse : std::uint8_t {
  InUse,    // another device answered for the address
  Free,     // nobody did within the listen
  Skipped,  // a send or receive failed, or a stop came first: nothing to tell
};

struct AddressProbeResult {
  AddressUse use = AddressUse::Skipped;
  std::optional<MacAddr> holder;  // InUse: who answered
  std::string cause;              // Skipped: what failed, e.g. "send: Network is down (os error 100)"

  friend bool operator==(const AddressProbeResult&, const AddressProbeResult&) = default;
};

// When the requests go out, from the start of the probe, and how long it listens in all:
// three probes a second apart, then two seconds for a late answer, within the DHCP
// probe's 5 s listen beside it.
inline constexpr std::chrono::milliseconds kAddressProbeSends[] = {
    std::chrono::milliseconds(0), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
inline constexpr std::chrono::milliseconds kAddressProbeListen{4000};
// The longest the probe waits on the cable before it looks for a stop.
inline constexpr std::chrono::milliseconds kAddressProbeWakeUp{100};

// Ends at the first packet from another device whose sender address is `address` (a
// reply to the probe, or that device's own request or announcement). Only the sends
// that fall within `listen` go out.
AddressProbeResult probe_address_use(platform::ArpChannel& arp, Ipv4Addr address,
                                     std::chrono::milliseconds listen, std::stop_token stop = {});

}  // namespace zantry
