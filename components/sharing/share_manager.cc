/*
 * Keeps the sharing settings, the undo snapshots and the shown state in step, and sends every
 * system change through the backend. update_share_config stores the settings and only arms
 * sharing. apply_ics and apply_nat later apply through the backend and keep the snapshot it
 * returns, and the teardowns hand that snapshot back to undo the change. A held snapshot turns a
 * repeated apply into a no-op and makes a teardown do work. On the Unsupported platform, set_state
 * keeps the state at Unsupported while the settings and snapshots still change.
 */
#include "components/sharing/share_manager.h"

#include <fmt/format.h>

#include <bit>
#include <utility>

#include "common/text.h"

namespace zantry {

std::string_view ShareState::label() const {
  switch (kind) {
    case Kind::Off:
      return "Off";
    case Kind::Armed:
      return "Armed";
    case Kind::NatActive:
      return "NAT active";
    case Kind::Error:
      return "Error";
    case Kind::Unsupported:
      return "Unsupported";
  }
  return {};
}

namespace {

// The pool's block: server AND mask, "/", the number of one bits in the mask.
std::string pool_block(Ipv4Addr server, Ipv4Addr mask) {
  return fmt::format("{}/{}", Ipv4Addr::from_u32(server.to_u32() & mask.to_u32()).to_string(),
                     std::popcount(mask.to_u32()));
}

}  // namespace

ShareManager::ShareManager(std::unique_ptr<ShareBackend> backend, SharePlatform platform,
                           std::string unsupported_reason)
    : backend_(std::move(backend)), platform_(platform) {
  // The state is set directly here because set_state refuses every change on this platform.
  if (platform_ == SharePlatform::Unsupported) {
    state_ = {ShareState::Kind::Unsupported,
              message(SharingError::of(SharingError::Kind::Unsupported, std::move(unsupported_reason)))};
  }
}

ShareManager::~ShareManager() {
  // A moved-from manager has no backend, so the teardowns, which call the backend, are skipped.
  if (!backend_) return;  // moved from
  (void)teardown_ics();
  (void)teardown_nat();
}

void ShareManager::set_state(ShareState::Kind kind, std::string text) {
  // A platform that cannot share reports so whatever happens to the settings.
  if (platform_ == SharePlatform::Unsupported) return;
  state_ = {kind, std::move(text)};
}

std::expected<void, SharingError> ShareManager::update_share_config(ShareConfig next,
                                                                    std::string_view pool_interface,
                                                                    Ipv4Addr server, Ipv4Addr mask) {
  // A blank block and a blank downlink are filled from the pool before validation, and the host
  // address is always replaced by the pool's server.
  if (trim_unicode(next.lan_cidr).empty()) next.lan_cidr = pool_block(server, mask);
  if (trim_unicode(next.downlink).empty() && !trim_unicode(pool_interface).empty()) {
    next.downlink = std::string(pool_interface);
  }
  next.downlink_host_ip = server;
  if (next.enabled) {
    // A refusal returns before config_ is changed.
    if (auto valid = validate_share_config(next, pool_interface); !valid) {
      return std::unexpected(SharingError::invalid_config(valid.error()));
    }
  }

  const bool was_enabled = config_.enabled;
  config_ = std::move(next);
  last_error_.reset();
  if (config_.enabled) {
    // Enabling applies nothing: the state becomes Armed until apply_ics succeeds, or NatActive if
    // a snapshot is already held.
    set_state(ics_snapshot_ ? ShareState::Kind::NatActive : ShareState::Kind::Armed);
    return {};
  }
  if (was_enabled || ics_snapshot_) {
    // A failed restore returns with the new settings already stored and the state at Error.
    if (auto torn = teardown_ics(); !torn) return torn;
  }
  set_state(ShareState::Kind::Off);
  return {};
}

void ShareManager::sync_share_with_pool(std::string_view pool_interface, Ipv4Addr server, Ipv4Addr mask) {
  if (!trim_unicode(pool_interface).empty()) config_.downlink = std::string(pool_interface);
  config_.lan_cidr = pool_block(server, mask);
  config_.downlink_host_ip = server;
}

std::expected<void, SharingError> ShareManager::apply_nat() {
  if (!config_.enabled) return {};
  if (auto valid = validate_share_config(config_, std::nullopt); !valid) {
    return std::unexpected(SharingError::invalid_config(valid.error()));
  }
  // A held NAT snapshot makes this call a no-op.
  if (nat_snapshot_) return {};
  auto enabled = backend_->enable_nat(config_);
  if (!enabled) {
    std::string text = message(enabled.error());
    set_state(ShareState::Kind::Error, text);
    last_error_ = std::move(text);
    return std::unexpected(enabled.error());
  }
  // The backend may return no snapshot; then nothing is held, so every later call reaches the
  // backend again. A success leaves the state unchanged.
  nat_snapshot_ = std::move(*enabled);
  last_error_.reset();
  return {};
}

std::expected<void, SharingError> ShareManager::apply_ics() {
  if (!config_.enabled) return {};
  if (auto valid = validate_share_config(config_, std::nullopt); !valid) {
    return std::unexpected(SharingError::invalid_config(valid.error()));
  }
  if (ics_snapshot_) {
    set_state(ShareState::Kind::NatActive);
    return {};
  }
  auto snapshot = backend_->enable_ics(config_);
  if (!snapshot) {
    std::string text = message(snapshot.error());
    // An Unsupported error from the backend shows as the Unsupported state, and any other kind as
    // Error.
    set_state(snapshot.error().kind == SharingError::Kind::Unsupported ? ShareState::Kind::Unsupported
                                                                       : ShareState::Kind::Error,
              text);
    last_error_ = std::move(text);
    return std::unexpected(snapshot.error());
  }
  ics_snapshot_ = std::move(*snapshot);
  set_state(ShareState::Kind::NatActive);
  last_error_.reset();
  return {};
}

std::expected<void, SharingError> ShareManager::teardown_ics() {
  // The snapshot is taken out before the restore so that it is gone on success; on failure it is
  // put back for a later teardown to retry.
  std::optional<ShareSnapshot> held = std::exchange(ics_snapshot_, std::nullopt);
  if (!held) {
    // With nothing applied, only an Armed state whose settings are now off moves to Off.
    if (state_.kind == ShareState::Kind::Armed && !config_.enabled) set_state(ShareState::Kind::Off);
    return {};
  }
  auto restored = backend_->restore_ics(*held);
  if (!restored) {
    ics_snapshot_ = std::move(held);
    std::string text = message(restored.error());
    set_state(ShareState::Kind::Error, text);
    last_error_ = std::move(text);
    return std::unexpected(restored.error());
  }
  set_state(config_.enabled ? ShareState::Kind::Armed : ShareState::Kind::Off);
  last_error_.reset();
  return {};
}

std::expected<void, SharingError> ShareManager::teardown_nat() {
  // Unlike teardown_ics, this drops the snapshot even when disabling fails, and it leaves the
  // state and last error untouched.
  std::optional<NatSnapshot> held = std::exchange(nat_snapshot_, std::nullopt);
  if (!held) return {};
  return backend_->disable_nat(*held);
}

ShareStatusView ShareManager::share_status_view() const {
  return ShareStatusView{
      .state = state_,
      .state_label = std::string(state_.label()),
      .uplink = config_.uplink,
      .downlink = config_.downlink,
      .lan_cidr = config_.lan_cidr,
      .last_error = last_error_,
      .enabled = config_.enabled,
      .platform_supports_nat = platform_ != SharePlatform::Unsupported,
      .platform = platform_,
  };
}

}  // namespace zantry
