// The controller of internet sharing: the user's settings, whether sharing is only
// armed (waiting for the DHCP server) or applied, the snapshot that undoes an applied
// share, and the last error. Every change to the system goes through the ShareBackend.
//
// One per application, owned by the application state; no lock and no thread of its
// own: the owner serialises every call. Nothing is persisted.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/ipv4.h"
#include "components/sharing/share_backend.h"
#include "components/sharing/share_config.h"

namespace zantry {

struct ShareState {
  enum class Kind { Off, Armed, NatActive, Error, Unsupported };
  Kind kind = Kind::Off;
  std::string text;  // Error and Unsupported: the error's display text

  // "Off", "Armed", "NAT active", "Error", "Unsupported".
  std::string_view label() const;

  friend bool operator==(const ShareState&, const ShareState&) = default;
};

struct ShareStatusView {
  ShareState state;
  std::string state_label;
  std::string uplink;  // the stored texts, untrimmed
  std::string downlink;
  std::string lan_cidr;
  std::optional<std::string> last_error;
  bool enabled = false;
  bool platform_supports_nat = true;
  SharePlatform platform = SharePlatform::Windows;
};

class ShareManager {
 public:
  // A manager for a platform that cannot share starts Unsupported, with the display
  // text of an Unsupported error carrying `unsupported_reason`, and stays there.
  explicit ShareManager(std::unique_ptr<ShareBackend> backend,
                        SharePlatform platform = SharePlatform::Windows, std::string unsupported_reason = {});
  // Undoes what is still applied; results are ignored.
  ~ShareManager();
  ShareManager(ShareManager&&) = default;
  ShareManager& operator=(ShareManager&&) = delete;
  ShareManager(const ShareManager&) = delete;
  ShareManager& operator=(const ShareManager&) = delete;

  // Stores new settings: fills the block and downlink from the pool when blank, takes
  // the host address from the pool, validates an enabled configuration (a refusal
  // changes nothing) and tears down when sharing is switched off.
  [[nodiscard]] std::expected<void, SharingError> update_share_config(ShareConfig next,
                                                                      std::string_view pool_interface,
                                                                      Ipv4Addr server, Ipv4Addr mask);
  // Follows a pool change; no validation, no state change, nothing re-applied.
  void sync_share_with_pool(std::string_view pool_interface, Ipv4Addr server, Ipv4Addr mask);

  [[nodiscard]] std::expected<void, SharingError> apply_nat();
  std::expected<void, SharingError> apply_ics();
  // A failed restore keeps the snapshot for the next teardown to retry.
  [[nodiscard]] std::expected<void, SharingError> teardown_ics();
  std::expected<void, SharingError> teardown_nat();

  ShareStatusView share_status_view() const;

  const ShareState& state() const { return state_; }
  const ShareConfig& config() const { return config_; }
  const std::optional<ShareSnapshot>& ics_snapshot() const { return ics_snapshot_; }
  const std::optional<NatSnapshot>& nat_snapshot() const { return nat_snapshot_; }
  const std::optional<std::string>& last_error() const { return last_error_; }

 private:
  void set_state(ShareState::Kind kind, std::string text = {});

  ShareState state_;
  ShareConfig config_;
  std::optional<ShareSnapshot> ics_snapshot_;
  std::optional<NatSnapshot> nat_snapshot_;
  std::optional<std::string> last_error_;
  std::unique_ptr<ShareBackend> backend_;
  SharePlatform platform_;
};

}  // namespace zantry
