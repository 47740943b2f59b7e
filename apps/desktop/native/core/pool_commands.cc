/*
 * Reads the pool's text form into a PoolConfig and carries out the pool and interface commands
 * over the locked state. Both changing commands hold `inner` for their whole run and refuse while
 * the server runs. They store the new pool, hand it to the server through apply_pool_to_server and
 * refresh the fail-safe check before answering a snapshot. A text that does not read stops the
 * command before anything is stored.
 */
#include "apps/desktop/native/core/pool_commands.h"

#include <fmt/format.h>

#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/text.h"

namespace zantry {

namespace {

// A pool never carries a lease time below a minute.
constexpr std::uint32_t kMinLeaseSecs = 60;

}  // namespace

// Only the parse sees the trimmed text; the error quotes `text` untrimmed, so a field sent as "
// 10.0.0.x " is reported with its spaces.
std::expected<Ipv4Addr, std::string> read_address(std::string_view field, std::string_view text) {
  if (auto ip = parse_ipv4(trim_unicode(text))) return *ip;
  return std::unexpected(fmt::format("invalid {}: {}", field, text));
}

std::expected<PoolConfig, std::string> parse_pool_config_dto(const PoolConfigDto& dto) {
  // Every field bound by name: a field added to the record stops the build here.
  const auto& [interface_name, server_ip, subnet_mask, gateway, dns, range_start, range_end,
               lease_time_secs] = dto;
  // The pool starts from PoolConfig's defaults, so the gateway and DNS list are emptied first and
  // hold only what the record gives.
  PoolConfig pool;
  pool.gateway.reset();
  // An absent or blank gateway leaves none; any other text must read as an address or the whole
  // parse fails.
  if (gateway && !trim_unicode(*gateway).empty()) {
    auto read = read_address("gateway", *gateway);
    if (!read) return std::unexpected(read.error());
    pool.gateway = *read;
  }
  pool.dns.clear();
  for (const auto& entry : dns) {
    if (trim_unicode(entry).empty()) continue;
    auto server = read_address("dns", entry);
    if (!server) return std::unexpected(server.error());
    pool.dns.push_back(*server);
  }
  pool.interface_name = std::string(trim_unicode(interface_name));

  // Binds each remaining address text to the pool field it fills, so the four are read in one loop
  // and the first bad one is the answer.
  struct AddressField {
    std::string_view name;
    const std::string& text;
    Ipv4Addr& target;
  };
  const AddressField fields[] = {
      {"server_ip", server_ip, pool.server_ip},
      {"subnet_mask", subnet_mask, pool.subnet_mask},
      {"range_start", range_start, pool.range_start},
      {"range_end", range_end, pool.range_end},
  };
  for (const auto& field : fields) {
    auto ip = read_address(field.name, field.text);
    if (!ip) return std::unexpected(ip.error());
    field.target = *ip;
  }
  // Example: 0 and 60 both become 60, while 61 stays 61.
  pool.lease_time_secs = lease_time_secs <= kMinLeaseSecs ? kMinLeaseSecs : lease_time_secs;
  if (auto e = pool.validate()) return std::unexpected(std::string(message(*e)));
  return pool;
}

std::expected<AppSnapshot, std::string> set_pool_config(AppState& state, const CoreSeams& seams,
                                                        const PoolConfigDto& pool) {
  auto inner = state.inner.lock();
  if (inner->dhcp_server.is_running()) {
    return std::unexpected(std::string("stop DHCP before changing pool settings"));
  }
  auto parsed = parse_pool_config_dto(pool);
  if (!parsed) return std::unexpected(parsed.error());
  // Stored before the server sees it, so a refusal from apply_pool_to_server still leaves this
  // pool current.
  inner->pool_config = std::move(*parsed);
  if (auto r = apply_pool_to_server(*inner); !r) return std::unexpected(r.error());
  refresh_failsafe(*inner, seams);
  return build_snapshot(*inner);
}

std::expected<AppSnapshot, std::string> select_interface(AppState& state, const CoreSeams& seams,
                                                         const std::string& name, const std::string& ipv4) {
  auto inner = state.inner.lock();
  if (inner->dhcp_server.is_running()) {
    return std::unexpected(std::string("stop DHCP before changing interface"));
  }
  // Without an address text the server takes the default pool's server address.
  Ipv4Addr address = PoolConfig::default_pool().server_ip;
  if (!trim_unicode(ipv4).empty()) {
    auto read = read_address("ipv4", ipv4);
    if (!read) return std::unexpected(read.error());
    address = *read;
  }
  PoolConfig& pool = inner->pool_config;
  pool.interface_name = name;
  pool.server_ip = address;
  // Only a missing gateway and an empty DNS list are filled; ones already set keep their values,
  // even ones that belong to an earlier address.
  if (!pool.gateway) pool.gateway = address;
  if (pool.dns.empty()) pool.dns.push_back(address);
  if (auto r = apply_pool_to_server(*inner); !r) return std::unexpected(r.error());
  refresh_failsafe(*inner, seams);
  return build_snapshot(*inner);
}

std::vector<InterfaceDto> list_interfaces(AppState& state) {
  auto inner = state.inner.lock();
  return interface_rows(inner->interface_list);
}

}  // namespace zantry
