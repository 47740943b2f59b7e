// The commands that change or show the pool and the serving interface, and the reader
// of the pool's text form. The changing ones are refused while the server runs; every
// accepted change goes to the server and is followed by a fresh fail-safe check.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "common/ipv4.h"
#include "common/pool_config.h"

namespace zantry {

// The text trimmed of Unicode White_Space, read as a strict dotted quad. Failure:
// "invalid {field}: {text}" with the text exactly as received.
[[nodiscard]] std::expected<Ipv4Addr, std::string> read_address(std::string_view field,
                                                                std::string_view text);

// Checks in order: gateway (blank: none), dns entries (blank ones skipped), the trimmed
// interface name, server_ip, subnet_mask, range_start, range_end; a lease time below 61
// becomes 60; then the pool's validation, whose text is the answer.
[[nodiscard]] std::expected<PoolConfig, std::string> parse_pool_config_dto(const PoolConfigDto& dto);

[[nodiscard]] std::expected<AppSnapshot, std::string> set_pool_config(AppState& state, const CoreSeams& seams,
                                                                      const PoolConfigDto& pool);

// Takes the name untrimmed and the address (blank: 192.168.99.1); fills a missing
// gateway and an empty DNS list with it. The pool is stored even when the server then
// refuses it.
[[nodiscard]] std::expected<AppSnapshot, std::string> select_interface(AppState& state,
                                                                       const CoreSeams& seams,
                                                                       const std::string& name,
                                                                       const std::string& ipv4);

// The list the watcher stored last; enumerates nothing.
std::vector<InterfaceDto> list_interfaces(AppState& state);

}  // namespace zantry
