// Settings of one LAN scan and of its pooled stages.
#pragma once

#include <chrono>
#include <optional>

namespace zantry {

// A name-lookup stage (reverse DNS, multicast DNS).
struct LookupOptions {
  unsigned workers = 0;                  // threads of the lookup pool before clamping to 1..64
  unsigned max_lookups = 0;              // most addresses looked up
  std::chrono::milliseconds timeout{0};  // how long one lookup is waited for
};

// The TCP liveness stage.
struct ProbeOptions {
  unsigned workers = 0;    // threads of the probe pool before clamping to 1..64
  unsigned max_hosts = 0;  // most candidate addresses probed
  std::chrono::milliseconds connect_timeout{0};
};

struct ScanOptions {
  std::optional<LookupOptions> reverse_dns;  // absent: no reverse-DNS stage
  std::optional<LookupOptions> mdns;         // absent: no multicast-DNS stage
  ProbeOptions tcp;
  bool reread_arp = false;  // read the ARP table again after the TCP stage
};

}  // namespace zantry
