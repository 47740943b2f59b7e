// zantry-bench-server: the project's DhcpServer on a pool given on the command line,
// for the interoperability tests and the benchmark. Run it inside a network namespace.
//
// Prints "listening" once the socket is bound; on SIGUSR1 the bound leases, one line
// each ("address hardware-address host-name-or-dash"), then "end"; exits 0 on SIGINT or
// SIGTERM, 1 when the server thread gives up, 2 on bad arguments or a failed start.
#include <fmt/format.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "common/pool_config.h"
#include "components/dhcp/dhcp_server.h"

namespace {

using zantry::Ipv4Addr;

// Printed after every argument error, beneath the error's own line.
constexpr std::string_view kUsage =
    "usage: zantry-bench-server --interface NAME --server-ip A --subnet-mask M --range-start A --range-end A [--gateway A] [--dns A,...] [--lease-secs N]";

// Exit code 2 is the one the header gives for bad arguments.
[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "zantry-bench-server: %s\n%s\n", text.c_str(), kUsage.data());
  std::exit(2);
}

Ipv4Addr address_arg(std::string_view name, std::string_view text) {
  auto a = zantry::parse_ipv4(text);
  if (!a) fail(fmt::format("invalid {}: {}", name, text));
  return *a;
}

// Starts from PoolConfig's defaults but empties gateway and DNS, so those come only from flags.
zantry::PoolConfig parse_args(int argc, char** argv) {
  zantry::PoolConfig pool;
  pool.gateway.reset();
  pool.dns.clear();
  // One slot per required flag, in the order interface, server IP, subnet mask, range start, range
  // end.
  bool seen[5] = {};
  // Flags are read in pairs; a repeated flag overwrites its field, except --dns, which appends.
  for (int i = 1; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    // A flag given last with no value after it is refused.
    if (i + 1 >= argc) fail(fmt::format("{} needs a value", flag));
    const std::string_view value = argv[i + 1];
    if (flag == "--interface") {
      pool.interface_name = value;
      seen[0] = true;
    } else if (flag == "--server-ip") {
      pool.server_ip = address_arg(flag, value);
      seen[1] = true;
    } else if (flag == "--subnet-mask") {
      pool.subnet_mask = address_arg(flag, value);
      seen[2] = true;
    } else if (flag == "--range-start") {
      pool.range_start = address_arg(flag, value);
      seen[3] = true;
    } else if (flag == "--range-end") {
      pool.range_end = address_arg(flag, value);
      seen[4] = true;
    } else if (flag == "--gateway") {
      pool.gateway = address_arg(flag, value);
    } else if (flag == "--dns") {
      std::string_view rest = value;
      while (true) {
        const auto comma = rest.find(',');
        pool.dns.push_back(address_arg(flag, rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (flag == "--lease-secs") {
      char* end = nullptr;
      const std::string text(value);
      const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
      // Refuses empty text, trailing characters, a leading '-' (which strtoull would accept and
      // negate) and anything above 4294967295; "3600" gives 3600.
      if (text.empty() || *end != '\0' || text[0] == '-' || n > 0xFFFFFFFFull)
        fail(fmt::format("invalid {}: {}", flag, value));
      pool.lease_time_secs = static_cast<std::uint32_t>(n);
    } else {
      fail(fmt::format("unknown option {}", flag));
    }
  }
  // Any of the five required flags missing fails after all arguments are read.
  for (bool s : seen) {
    if (!s) fail("missing a required option");
  }
  return pool;
}

// One line per bound lease, "-" for a missing host name, then "end"; the flush lets a reader on a
// pipe see the whole block at once.
void print_leases(const zantry::DhcpServer& server) {
  for (const auto& lease : server.leases()) {
    std::printf("%s %s %s\n", lease.ip.to_string().c_str(), zantry::format_mac(lease.mac).c_str(),
                lease.hostname ? lease.hostname->c_str() : "-");
  }
  std::printf("end\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  zantry::PoolConfig pool = parse_args(argc, argv);

  // Blocked before the server thread exists, so only sigtimedwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  zantry::DhcpServer server;
  // A pool the server refuses is reported as an argument error with the usage text; a failed start
  // below exits 2 without it.
  if (auto r = server.configure(pool); !r) fail(message(r.error()));
  if (auto r = server.start(); !r) {
    std::fprintf(stderr, "zantry-bench-server: %s\n", message(r.error()).c_str());
    return 2;
  }
  // Printed and flushed only after start succeeded, so a reader waiting for it knows the socket is
  // bound.
  std::printf("listening\n");
  std::fflush(stdout);

  // A one-second timeout lets the loop notice a dead server thread even when no signal arrives.
  const timespec tick{1, 0};
  while (true) {
    const int sig = sigtimedwait(&signals, nullptr, &tick);
    if (sig == SIGUSR1) {
      print_leases(server);
    } else if (sig == SIGINT || sig == SIGTERM) {
      server.stop();
      return 0;
    } else if (!server.is_running()) {
      const auto why = server.take_last_error();
      std::fprintf(stderr, "zantry-bench-server: server stopped: %s\n", why ? why->c_str() : "unknown");
      return 1;
    }
  }
}
