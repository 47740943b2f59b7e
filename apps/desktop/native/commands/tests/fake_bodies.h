// Fakes shared by the command-layer tests, the fuzzer and the benchmarks: bodies that
// record what they were given and answer a fixed record, a task pool run by hand, and a
// responder that counts its outcomes.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/desktop/native/commands/command_bodies.h"
#include "apps/desktop/native/commands/command_call.h"

namespace zantry::testing {

class FakeBodies final : public CommandBodies {
 public:
  // One line per body run: the body's name and its arguments, e.g. "delete_profile(p1)".
  std::vector<std::string> calls;
  // Set: every body that can fail answers this error text.
  std::optional<std::string> fail;
  // Set: every body throws std::runtime_error with this text.
  std::optional<std::string> throw_text;
  // Set: every body calls it with its line before it answers, on its own thread (a
  // test's gate). Bodies may run side by side; `calls` is written under a lock.
  std::function<void(const std::string&)> on_call;
  AppSnapshot snapshot;
  PollStatus poll;
  std::vector<InterfaceDto> interfaces;
  UpdateInfo update;
  WebUiInfo web_ui{"http://127.0.0.1:17890", 17890, "127.0.0.1"};
  std::string cancelled = "task 7 was cancelled";  // a dropped scan's answer

  AppSnapshot get_snapshot() override { return plain("get_snapshot", snapshot); }
  PollStatus poll_status() override { return plain("poll_status", poll); }
  CommandResult<AppSnapshot> start_dhcp() override { return fallible("start_dhcp", snapshot); }
  AppSnapshot stop_dhcp() override { return plain("stop_dhcp", snapshot); }
  AppSnapshot set_simulate_safe_network(bool safe) override {
    return plain(std::string("set_simulate_safe_network(") + (safe ? "true" : "false") + ")", snapshot);
  }
  CommandResult<AppSnapshot> simulate_assign(const AssignRequest& req) override {
    return fallible("simulate_assign(" + req.mac + "," + opt(req.hostname) + ")", snapshot);
  }
  std::vector<InterfaceDto> list_interfaces() override { return plain("list_interfaces", interfaces); }
  CommandResult<AppSnapshot> set_pool_config(const PoolConfigDto& pool) override {
    return fallible("set_pool_config(" + pool_text(pool) + ")", snapshot);
  }
  CommandResult<AppSnapshot> select_interface(const std::string& name, const std::string& ipv4) override {
    return fallible("select_interface(" + name + "," + ipv4 + ")", snapshot);
  }
  CommandResult<AppSnapshot> save_profile(const SaveProfileRequest& req) override {
    return fallible("save_profile(" + req.name + "," + (req.pool ? pool_text(*req.pool) : "none") + ")",
                    snapshot);
  }
  CommandResult<AppSnapshot> rename_profile(const RenameProfileRequest& req) override {
    return fallible("rename_profile(" + req.id + "," + req.name + ")", snapshot);
  }
  CommandResult<AppSnapshot> delete_profile(const std::string& id) override {
    return fallible("delete_profile(" + id + ")", snapshot);
  }
  CommandResult<AppSnapshot> apply_profile(const std::string& id) override {
    return fallible("apply_profile(" + id + ")", snapshot);
  }
  CommandResult<AppSnapshot> set_share_config(const ShareConfigDto& s) override {
    return fallible("set_share_config(" + std::string(s.enabled ? "true" : "false") + "," + s.uplink_iface +
                        "," + opt(s.downlink_iface) + "," + opt(s.lan_cidr) + ")",
                    snapshot);
  }
  CommandResult<void> open_update_page(const std::optional<std::string>& url) override {
    record("open_update_page(" + opt(url) + ")");
    if (fail) return std::unexpected(*fail);
    return {};
  }
  CommandResult<AppSnapshot> refresh_scan(const std::string& interface_name, const std::string& ipv4,
                                          const std::string& netmask) override {
    return fallible("refresh_scan(" + interface_name + "," + ipv4 + "," + netmask + ")", snapshot);
  }
  UpdateInfo check_for_update() override { return plain("check_for_update", update); }
  CommandResult<WebUiInfo> open_web_ui() override { return fallible("open_web_ui", web_ui); }
  std::string refresh_scan_cancelled() override { return plain("refresh_scan_cancelled", cancelled); }
  UpdateInfo check_for_update_cancelled() override { return plain("check_for_update_cancelled", update); }

 private:
  std::mutex calls_mutex_;

  static std::string opt(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "none"; }
  static std::string pool_text(const PoolConfigDto& p) {
    std::string dns;
    for (std::size_t i = 0; i < p.dns.size(); ++i) dns += (i ? "|" : "") + p.dns[i];
    return p.interface_name + "," + p.server_ip + "," + p.subnet_mask + "," + opt(p.gateway) + ",[" + dns +
           "]," + p.range_start + "," + p.range_end + "," + std::to_string(p.lease_time_secs);
  }
  void record(std::string call) {
    if (on_call) on_call(call);
    {
      std::lock_guard lock(calls_mutex_);
      calls.push_back(std::move(call));
    }
    if (throw_text) throw std::runtime_error(*throw_text);
  }
  template <typename T>
  T plain(std::string call, const T& value) {
    record(std::move(call));
    return value;
  }
  template <typename T>
  CommandResult<T> fallible(std::string call, const T& value) {
    record(std::move(call));
    if (fail) return std::unexpected(*fail);
    return value;
  }
};

// Keeps posted jobs until the test runs them, on the test's own thread; counts the
// jobs posted as blocking.
class ManualTaskRunner final : public TaskRunner {
 public:
  void post(std::function<void()> job) override { jobs_.push_back(std::move(job)); }
  void post_blocking(std::function<void()> job) override {
    ++blocking_posted;
    post(std::move(job));
  }
  std::size_t blocking_posted = 0;
  std::size_t pending() const { return jobs_.size(); }
  void run_all() {
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
  }

 private:
  std::deque<std::function<void()>> jobs_;
};

// Collects the outcomes a call's responder was given; exactly one is the rule.
struct OutcomeLog {
  std::vector<CommandOutcome> outcomes;

  CommandResponder responder() {
    return [this](CommandOutcome o) { outcomes.push_back(std::move(o)); };
  }
};

}  // namespace zantry::testing
