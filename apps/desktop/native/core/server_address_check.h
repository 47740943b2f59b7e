// The ARP check of the pool's server address, run beside the DHCP probe so that it adds
// no time to Start or to the watch's probes: on a thread of its own, whether another
// device on the cable answers for the address (probe_address_use).
//
// Made and finished on one thread; it takes no lock of the core. Destroying it stops a
// check under way and waits for its thread (within kAddressProbeWakeUp).
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "apps/desktop/native/core/seams.h"
#include "components/failsafe/address_probe.h"

namespace zantry {

class ServerAddressCheck {
 public:
  // Opens ARP on the interface (seams.open_arp) and starts asking for `address`. A
  // channel that cannot be opened (no right to send ARP, say) gives a Skipped check.
  ServerAddressCheck(const CoreSeams& seams, const std::string& interface_name, Ipv4Addr address);
  ServerAddressCheck(const ServerAddressCheck&) = delete;
  ServerAddressCheck& operator=(const ServerAddressCheck&) = delete;
  ~ServerAddressCheck();

  // Waits for the check's end and gives its outcome; once only.
  AddressProbeResult finish();

 private:
  void run(std::stop_token stop);

  std::unique_ptr<platform::ArpChannel> arp_;
  Ipv4Addr address_;
  std::chrono::milliseconds listen_;
  AddressProbeResult result_;
  std::jthread thread_;  // last: starts once the rest is ready
};

// The one log line of a check that could not ask: "[failsafe] the server address {address}
// goes unchecked on {interface}: {cause}". Nothing for a check that asked.
void log_unchecked_address(const AddressProbeResult& result, const std::string& interface_name,
                           Ipv4Addr address);

}  // namespace zantry
