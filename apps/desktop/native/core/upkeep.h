// The operations that keep AppStateInner consistent and turn it into answers. Every
// one takes the caller's already-locked state and locks nothing itself; they run on the
// caller's thread (the server's own locks are taken inside, the server thread joined on
// stop, and the fail-safe check may probe for its time-out: kFailsafeProbeTimeout, or
// kServingProbeTimeout right before serving and in the re-check of a probe's block).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "components/failsafe/failsafe_check.h"

namespace zantry {

// The interface list as answered to the front end.
std::vector<InterfaceDto> interface_rows(const std::vector<NetInterface>& interfaces);

// The whole user-visible state; reads the lease table once, so leases and the merged
// device list show the same moment, and the pool's carrier once (AppStateInner's
// link_carrier), so carrier and servingState agree. Changes nothing.
AppSnapshot build_snapshot(const AppStateInner& inner);

// poll_status's answer: only what can change without a command (the watcher's list and
// uplink, the check, a server death, the cable and whom the server answers), so that
// frequent polls stay light.
PollStatus build_poll_status(const AppStateInner& inner);

// The check of the pool's interface and address; it probes only when asked, for
// `probe_timeout`.
FailsafeCheck failsafe_check_of(const PoolConfig& pool, bool active_probe,
                                std::chrono::nanoseconds probe_timeout = kFailsafeProbeTimeout);

// With the simulation switch set, clears the fail-safe reason and details, checks
// nothing and gives nothing. Otherwise checks the pool (probing for `probe_timeout`,
// only while the server is stopped), stores the refusal text and the details
// (store_failsafe_outcome) and gives the check's report. start_dhcp passes
// kServingProbeTimeout; every other check keeps the default.
std::optional<FailsafeReport> refresh_failsafe(
    AppStateInner& inner, const CoreSeams& seams,
    std::chrono::nanoseconds probe_timeout = kFailsafeProbeTimeout);

// Whether a block that the probe found is remembered for this interface.
bool holds_probe_block(const AppStateInner& inner, std::string_view interface_name);

// Remembers a block that the probe found (its details name the interface) and, when
// that is the pool's interface, shows it: the refusal text and the details are stored
// and failsafe_stores advances. Only store_failsafe_outcome clears it again.
void remember_probe_block(AppStateInner& inner, FailsafeDetails block);

// Stores the outcome of a check made for the current pool and advances
// failsafe_stores. A probe that meets a foreign server always stores its block and
// remembers it for the interface. A block remembered for the interface is forgotten
// only by a probe that listened at least kServingProbeTimeout, with carrier throughout
// (a probe without it is Skipped), and met none; after any other check (without the
// probe, a shorter or a skipped probe, another address) the block shows: the refusal
// text, its probe verdict and time, and the route and OS-hint results of this check.
void store_failsafe_outcome(AppStateInner& inner, const FailsafeCheck& check, const FailsafeReport& report,
                            std::chrono::system_clock::time_point now);

// Whether a probe's silence counts: it listened with carrier to its end and heard no
// other server. A skipped probe heard nothing because nothing could be heard: it proves
// nothing either way, so it opens no gate, clears no block, and Start does not serve on it.
constexpr bool heard_no_server(ProbeOutcome outcome) { return outcome == ProbeOutcome::NoForeignServer; }

// Whether a check clears a block that the probe found on its interface: its probe
// listened at least kServingProbeTimeout (many servers answer a second or more late)
// and heard no server (heard_no_server).
bool clears_probe_block(const FailsafeCheck& check, const FailsafeReport& report);

// Whether a check tells the standing of its cable: it clears a block, or its probe heard
// a server. Each such store advances cable_verdicts for the interface.
bool tells_cable_standing(const FailsafeCheck& check, const FailsafeReport& report);

// Where a check run without the lock began: what it checks, and the store counts read
// then, with `inner` held.
struct CheckStart {
  FailsafeCheck check;
  std::uint64_t stores = 0;    // failsafe_stores
  std::uint64_t verdicts = 0;  // cable_verdicts of the checked interface
};
CheckStart check_start(const AppStateInner& inner, FailsafeCheck check);

// Whether the state is still the one `check` was made for: the simulation switch off,
// the server stopped, the pool's interface (byte for byte) and address the checked ones.
bool check_still_applies(const AppStateInner& inner, const FailsafeCheck& check);

// A poll's check run without the lock is still current while it applies and no other
// check was stored since it began; then it is stored (store_failsafe_outcome).
bool poll_check_still_current(const AppStateInner& inner, const CheckStart& begun);

// A block's re-check (a probe of kServingProbeTimeout run without the lock) is still
// current while it applies and no check that tells the cable's standing was stored for
// its interface since it began; a shorter check stored meanwhile does not void it.
bool recheck_still_current(const AppStateInner& inner, const CheckStart& begun);

// Stores a current re-check: whole when no other check was stored since it began, or
// when it heard the server. Otherwise the newer check's route and OS results stand, and
// a re-check that clears the block only forgets it: the next check shows the cable clear.
void store_recheck(AppStateInner& inner, const CheckStart& begun, const FailsafeReport& report,
                   std::chrono::system_clock::time_point now);

// Hands the server a copy of the pool and tells the share manager; the first failure
// is its text, and the share manager is told only on success.
//
// The pool's check is the server's: DhcpServer::configure refuses a pool that fails
// PoolConfig::validate with the pool's own text, so a start after a call here never
// refuses the pool. Commands that must refuse before they change pool_config
// (parse_pool_config_dto, apply_profile) check first by the same rule. pool_config
// changes only while the server is stopped, so while it runs the pool passes any
// check, and the answer is the server's "DHCP server is already running".
[[nodiscard]] std::expected<void, std::string> apply_pool_to_server(AppStateInner& inner);

// A server thread that gave up: sharing is torn down (errors stay with the share
// manager), the server stopped and server_error set to "DHCP stopped unexpectedly ({}).
// …" with the server's error. The error is taken out of the server, so a second call
// changes nothing.
void check_server_exit(AppStateInner& inner);

// Sharing torn down (errors dropped; the share manager keeps them), then the server
// stopped and its watch of the cable ended. Also undoes a half-done start.
void stop_serving(AppStateInner& inner);

// Remembers the block of a foreign server heard while serving (remember_probe_block), as
// a block the check before serving finds: details for the interface and address with
// the probe verdict "foreign-server", checked at `now`. The route and OS-hint results
// are those stored for that interface and address, else "unknown" and false.
void store_serving_block(AppStateInner& inner, const std::string& interface_name, Ipv4Addr server_ip,
                         std::chrono::system_clock::time_point now);

// Another server answers on the cable while ours serves (`other` is its address):
// stop_for_cable_finding with "DHCP stopped: another DHCP server ({other}) answers on
// {interface}. Start works again once it has gone."
void stop_for_other_server(AppStateInner& inner, Ipv4Addr other, std::chrono::system_clock::time_point now);

// What Start answers, and the finding a stop for it begins with, when another device on
// the cable answers ARP for the pool's server address: "Another device on {interface}
// already uses {address}, the server address of this pool: …".
std::string address_in_use_text(std::string_view interface_name, Ipv4Addr address);

// Another device uses the pool's server address while ours serves: stopped as for another
// server (stop_for_cable_finding), the finding address_in_use_text.
void stop_for_address_in_use(AppStateInner& inner, std::chrono::system_clock::time_point now);

// The cable shows that ours must not serve there: serving stops as a give-up does
// (stop_serving: sharing off, the table cleared), the block is stored for the pool's
// interface and address (store_serving_block), and server_error becomes `first_sentence`,
// followed by " Internet sharing was switched off." when the stop tore down sharing that
// was applied.
void stop_for_cable_finding(AppStateInner& inner, std::string_view first_sentence,
                            std::chrono::system_clock::time_point now);

void store_scan_results(AppStateInner& inner, std::string interface_name, std::vector<ScanHost> hosts,
                        std::unordered_map<Ipv4Addr, bool> icmp);

}  // namespace zantry
