// The bodies of the native commands, behind one interface, so the dispatcher knows no
// application state: the program implements it over its state, the tests with fakes.
//
// The dispatcher reads and checks the arguments before it calls a body, and writes the
// returned record itself. A body's error text is answered unchanged. Bodies run on the
// dispatching thread, except refresh_scan, check_for_update and open_web_ui, which run
// on a task-pool thread, possibly beside each other and beside the at-once commands.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/commands/argument_records.h"

namespace zantry {

template <typename T>
using CommandResult = std::expected<T, std::string>;

class CommandBodies {
 public:
  virtual ~CommandBodies() = default;

  // Run at once.
  virtual AppSnapshot get_snapshot() = 0;
  virtual PollStatus poll_status() = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> start_dhcp() = 0;
  virtual AppSnapshot stop_dhcp() = 0;
  virtual AppSnapshot set_simulate_safe_network(bool safe) = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> simulate_assign(const AssignRequest& req) = 0;
  virtual std::vector<InterfaceDto> list_interfaces() = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> set_pool_config(const PoolConfigDto& pool) = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> select_interface(const std::string& name,
                                                                    const std::string& ipv4) = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> save_profile(const SaveProfileRequest& req) = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> rename_profile(const RenameProfileRequest& req) = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> delete_profile(const std::string& id) = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> apply_profile(const std::string& id) = 0;
  [[nodiscard]] virtual CommandResult<AppSnapshot> set_share_config(const ShareConfigDto& share) = 0;
  [[nodiscard]] virtual CommandResult<void> open_update_page(const std::optional<std::string>& url) = 0;

  // Run on the task pool.
  [[nodiscard]] virtual CommandResult<AppSnapshot> refresh_scan(const std::string& interface_name,
                                                                const std::string& ipv4,
                                                                const std::string& netmask) = 0;
  virtual UpdateInfo check_for_update() = 0;
  [[nodiscard]] virtual CommandResult<WebUiInfo> open_web_ui() = 0;

  // The answers of the two blocking tasks whose job was dropped before it ran (no pool
  // thread could take it), on the dispatching thread: refresh_scan's error text, and
  // check_for_update's record, since that command never answers an error.
  virtual std::string refresh_scan_cancelled() = 0;
  virtual UpdateInfo check_for_update_cancelled() = 0;
};

}  // namespace zantry
