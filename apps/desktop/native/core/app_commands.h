// The command bodies over the one application state, as the dispatcher calls them.
// The program builds one from begin_app's state and the same seams, and keeps it for its
// whole life. Safe for the dispatcher's use: the at-once bodies on the command thread,
// and beside them, on task-pool threads, the bodies it posts as tasks (named in
// dispatcher.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "apps/desktop/native/commands/command_bodies.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

class AppCommands final : public CommandBodies {
 public:
  AppCommands(std::shared_ptr<AppState> state, CoreSeams seams);

  AppSnapshot get_snapshot() override;
  PollStatus poll_status() override;
  [[nodiscard]] CommandResult<AppSnapshot> start_dhcp() override;
  AppSnapshot stop_dhcp() override;
  AppSnapshot set_simulate_safe_network(bool safe) override;
  [[nodiscard]] CommandResult<AppSnapshot> simulate_assign(const AssignRequest& req) override;
  std::vector<InterfaceDto> list_interfaces() override;
  [[nodiscard]] CommandResult<AppSnapshot> set_pool_config(const PoolConfigDto& pool) override;
  [[nodiscard]] CommandResult<AppSnapshot> select_interface(const std::string& name,
                                                            const std::string& ipv4) override;
  [[nodiscard]] CommandResult<AppSnapshot> save_profile(const SaveProfileRequest& req) override;
  [[nodiscard]] CommandResult<AppSnapshot> rename_profile(const RenameProfileRequest& req) override;
  [[nodiscard]] CommandResult<AppSnapshot> delete_profile(const std::string& id) override;
  [[nodiscard]] CommandResult<AppSnapshot> apply_profile(const std::string& id) override;
  [[nodiscard]] CommandResult<AppSnapshot> set_share_config(const ShareConfigDto& share) override;
  [[nodiscard]] CommandResult<void> open_update_page(const std::optional<std::string>& url) override;

  [[nodiscard]] CommandResult<AppSnapshot> refresh_scan(const std::string& interface_name,
                                                        const std::string& ipv4,
                                                        const std::string& netmask) override;
  UpdateInfo check_for_update() override;
  [[nodiscard]] CommandResult<WebUiInfo> open_web_ui() override;
  std::string refresh_scan_cancelled() override;
  UpdateInfo check_for_update_cancelled() override;

 private:
  // Numbers the task jobs for their failure texts.
  std::uint64_t next_task_id() { return next_task_.fetch_add(1); }

  std::shared_ptr<AppState> state_;
  CoreSeams seams_;
  std::atomic<std::uint64_t> next_task_{1};
};

}  // namespace zantry
