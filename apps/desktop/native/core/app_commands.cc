/*
 * Implements CommandBodies by forwarding each command to the zantry free function of the same
 * name, passing the AppState and seams kept at construction. Three commands receive the shared
 * pointer itself, not a reference: poll_status, start_dhcp and open_web_ui. poll_status can pass
 * it to a block re-check thread that it starts. The task-style commands draw their number from one
 * atomic counter, so calls made at the same time on different threads still get distinct ids.
 */
#include "apps/desktop/native/core/app_commands.h"

#include "apps/desktop/native/core/dhcp_commands.h"
#include "apps/desktop/native/core/pool_commands.h"
#include "apps/desktop/native/core/profile_commands.h"
#include "apps/desktop/native/core/scan_commands.h"
#include "apps/desktop/native/core/task_job.h"
#include "apps/desktop/native/core/update_commands.h"
#include "apps/desktop/native/core/web_ui_command.h"

namespace zantry {

// Every body dereferences state_, so the pointer passed in must not be null.
AppCommands::AppCommands(std::shared_ptr<AppState> state, CoreSeams seams)
    : state_(std::move(state)), seams_(std::move(seams)) {}

// The state is locked to see whether the server has exited and to refresh the failsafe check
// before the snapshot is built.
AppSnapshot AppCommands::get_snapshot() { return zantry::get_snapshot(*state_, seams_); }
PollStatus AppCommands::poll_status() { return zantry::poll_status(state_, seams_); }
CommandResult<AppSnapshot> AppCommands::start_dhcp() { return zantry::start_dhcp(state_, seams_); }
// Stopping needs no seams: it takes the lock, stops serving and returns the new snapshot.
AppSnapshot AppCommands::stop_dhcp() { return zantry::stop_dhcp(*state_); }

AppSnapshot AppCommands::set_simulate_safe_network(bool safe) {
  return zantry::set_simulate_safe_network(*state_, seams_, safe);
}

CommandResult<AppSnapshot> AppCommands::simulate_assign(const AssignRequest& req) {
  return zantry::simulate_assign(*state_, req);
}

std::vector<InterfaceDto> AppCommands::list_interfaces() { return zantry::list_interfaces(*state_); }

CommandResult<AppSnapshot> AppCommands::set_pool_config(const PoolConfigDto& pool) {
  return zantry::set_pool_config(*state_, seams_, pool);
}

CommandResult<AppSnapshot> AppCommands::select_interface(const std::string& name, const std::string& ipv4) {
  return zantry::select_interface(*state_, seams_, name, ipv4);
}

CommandResult<AppSnapshot> AppCommands::save_profile(const SaveProfileRequest& req) {
  return zantry::save_profile(*state_, req);
}

CommandResult<AppSnapshot> AppCommands::rename_profile(const RenameProfileRequest& req) {
  return zantry::rename_profile(*state_, req);
}

CommandResult<AppSnapshot> AppCommands::delete_profile(const std::string& id) {
  return zantry::delete_profile(*state_, id);
}

CommandResult<AppSnapshot> AppCommands::apply_profile(const std::string& id) {
  return zantry::apply_profile(*state_, seams_, id);
}

CommandResult<AppSnapshot> AppCommands::set_share_config(const ShareConfigDto& share) {
  return zantry::set_share_config(*state_, share);
}

CommandResult<void> AppCommands::open_update_page(const std::optional<std::string>& url) {
  return zantry::open_update_page(seams_, url);
}

CommandResult<AppSnapshot> AppCommands::refresh_scan(const std::string& interface_name,
                                                     const std::string& ipv4, const std::string& netmask) {
  // The id is drawn before the scan runs, so a scan that fails still uses up its number.
  return zantry::refresh_scan(*state_, seams_, next_task_id(), interface_name, ipv4, netmask);
}

// This shares its counter with refresh_scan. If the first call is a refresh_scan and the second is
// this one, they get ids 1 and 2.
UpdateInfo AppCommands::check_for_update() { return zantry::check_for_update(seams_, next_task_id()); }

CommandResult<WebUiInfo> AppCommands::open_web_ui() { return zantry::open_web_ui(state_, seams_); }

// A cancelled job still takes an id, so its text is numbered like the job it replaces, and the
// next job does not reuse that number.
std::string AppCommands::refresh_scan_cancelled() { return task_cancelled_text(next_task_id()); }

UpdateInfo AppCommands::check_for_update_cancelled() {
  return zantry::check_for_update_cancelled(next_task_id());
}

}  // namespace zantry
