// The operating system's ARP table, read by running the system's ARP command and
// parsing what it prints (the column layout of Windows and the one-line layout of
// other systems).
//
// Thread-safe; read_arp_table blocks on its child processes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "platform/process.h"

namespace zantry {

struct ArpEntry {
  std::optional<std::string> hostname;  // one-line layout only
  Ipv4Addr ip;
  MacAddr mac;  // never all zeros

  friend bool operator==(const ArpEntry&, const ArpEntry&) = default;
};

// Tries "arp -an", "arp -a", "arp.exe -a" in turn; the first that starts, exits 0 and
// parses to something non-empty is the answer. Never fails: empty when none does.
std::vector<ArpEntry> read_arp_table(platform::ProcessRunner& runner);

}  // namespace zantry
