/*
 * Drives Windows Internet Connection Sharing by running generated PowerShell scripts through the
 * injected process runner and mapping their outcomes to SharingError kinds. enable_ics trims and
 * checks the config, derives the scope gateway from the LAN CIDR, runs the enable script, then
 * parses and validates the restore record that script prints. If the record is unusable, it runs
 * the emergency disable on both names. restore_ics serializes the held record back to JSON and
 * feeds it to the restore script. Every script goes through run_ics_powershell, which sorts a
 * failed run into a privilege, teardown or apply error.
 */
#include "components/sharing/windows_ics_backend.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/text.h"
#include "components/sharing/ics_scripts.h"
#include "components/sharing/windows_ics_backend_internal.h"

namespace zantry {
namespace {

// Byte cap on the stdout excerpt placed in error messages; longer output is cut and gets an
// ellipsis.
constexpr std::size_t kExcerptBytes = 400;
constexpr unsigned kLargestGatewayPrefix = 30;
// Entries must be lower-case, because the message is folded before it is searched and each entry
// is matched as a substring.
constexpr std::array<std::string_view, 5> kPrivilegeWords = {"access is denied", "access denied",
                                                             "0x80070005", "privileged", "administrator"};

// A missing exit code means the process ended by signal. Codes with the top bit set print in hex,
// so -1 shows as "exit code: 0xffffffff" while 1 shows as "exit code: 1".
std::string exit_status_text(const platform::ProcessResult& result) {
  if (!result.exit_code) return fmt::format("signal: {}", result.signal);
  auto code = static_cast<std::uint32_t>(*result.exit_code);
  if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

// Decides whether a failed run is reported as InsufficientPrivileges instead of a mode-specific
// error.
bool mentions_privileges(std::string_view message) {
  // ASCII folding finds these words exactly as full Unicode lower-casing would: no
  // other character lower-cases into the letters they are made of.
  std::string lower = ascii_lower(message);
  for (auto word : kPrivilegeWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::expected<std::string, SharingError> WindowsIcsBackend::run_ics_powershell(const std::string& script,
                                                                               IcsRunMode mode) {
  using Kind = SharingError::Kind;
  // The whole script travels as the single -Command argument; no profile loads and the shell stays
  // non-interactive, so a prompt fails instead of waiting on the caller's thread.
  const std::vector<std::string> args = {
      "-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script};
  auto ran = runner_.run(program_, args);
  // Any spawn failure is reported as a privilege problem, whatever the runner's reason, with that
  // reason appended.
  if (!ran) {
    return std::unexpected(SharingError::of(
        Kind::InsufficientPrivileges,
        fmt::format("failed to spawn powershell.exe for ICS (need Administrator?): {}", ran.error())));
  }
  // Success returns stdout untouched; callers do their own trimming.
  if (ran->exited_ok()) return lossy_utf8(ran->stdout_bytes);

  const std::string err = lossy_utf8(ran->stderr_bytes);
  const std::string out = lossy_utf8(ran->stdout_bytes);
  std::string message;
  // The message prefers trimmed stderr, then trimmed stdout, then the exit status; blank streams
  // with exit code 1 yield "exit status exit code: 1".
  if (auto e = trim_unicode(err); !e.empty()) {
    message = e;
  } else if (auto o = trim_unicode(out); !o.empty()) {
    message = o;
  } else {
    message = fmt::format("exit status {}", exit_status_text(*ran));
  }
  // Privilege words win over the mode, so a denied restore reports InsufficientPrivileges, not
  // TeardownFailed.
  if (mentions_privileges(message)) {
    return std::unexpected(
        SharingError::of(Kind::InsufficientPrivileges,
                         fmt::format("Windows ICS requires an elevated Administrator process: {}", message)));
  }
  // Restore-mode failures, including the emergency disable's, become TeardownFailed; everything
  // else is ApplyFailed.
  if (mode == IcsRunMode::Restore) {
    return std::unexpected(
        SharingError::of(Kind::TeardownFailed, fmt::format("Windows ICS restore failed: {}", message)));
  }
  return std::unexpected(
      SharingError::of(Kind::ApplyFailed, fmt::format("Windows ICS PowerShell failed: {}", message)));
}

std::expected<ShareSnapshot, SharingError> WindowsIcsBackend::enable_ics(const ShareConfig& config) {
  using Kind = SharingError::Kind;
  // Trimming comes first, so a whitespace-only name counts as empty, and the snapshot keeps the
  // trimmed names.
  const std::string uplink(trim_unicode(config.uplink));
  const std::string downlink(trim_unicode(config.downlink));
  const std::string lan(trim_unicode(config.lan_cidr));
  if (uplink.empty() || downlink.empty()) {
    return std::unexpected(
        SharingError::of(Kind::ApplyFailed, "uplink and downlink are required for Windows ICS"));
  }
  // Differing only in ASCII letter case still counts as the same interface.
  if (equals_ignore_ascii_case(uplink, downlink)) {
    return std::unexpected(
        SharingError::of(Kind::ApplyFailed, "uplink and downlink must be different interfaces"));
  }
  // The gateway is handed to the enable script as dotted text.
  auto gateway = derive_ics_scope_gateway(lan);
  if (!gateway) {
    return std::unexpected(SharingError::of(
        Kind::ApplyFailed, fmt::format("cannot derive ICS ScopeAddress from LAN CIDR: {}", gateway.error())));
  }

  auto out =
      run_ics_powershell(build_ics_enable_script(uplink, downlink, gateway->to_string()), IcsRunMode::Apply);
  // A failed enable run returns its error unchanged; the emergency disable runs only after a
  // successful run whose record is unusable.
  if (!out) return std::unexpected(out.error());

  // Sharing may now be on with no way to undo it precisely: switch it off on the two
  // connections rather than leave it applied untracked.
  auto emergency_disable = [&] {
    (void)run_ics_powershell(build_ics_emergency_disable_script(uplink, downlink), IcsRunMode::Restore);
  };
  const std::string_view trimmed = trim_unicode(*out);
  auto restore = parse_ics_restore(trimmed);
  if (!restore) {
    // The disable's own result is ignored; the caller still sees ApplyFailed.
    emergency_disable();
    return std::unexpected(SharingError::of(
        Kind::ApplyFailed,
        fmt::format(
            "ICS enable returned unparseable restore JSON ({}); attempted emergency disable. stdout={}",
            restore.error(), ics_stdout_excerpt(trimmed))));
  }
  if (auto valid = validate_ics_restore(*restore); !valid) {
    emergency_disable();
    return std::unexpected(SharingError::of(
        Kind::ApplyFailed,
        fmt::format("ICS restore blob invalid ({}); attempted emergency disable", valid.error())));
  }
  // The snapshot pairs the trimmed config names with the moved-in restore record that restore_ics
  // later replays.
  return ShareSnapshot{uplink, downlink, lan, std::move(*restore)};
}

std::expected<void, SharingError> WindowsIcsBackend::restore_ics(const ShareSnapshot& snapshot) {
  using Kind = SharingError::Kind;
  // Without a record nothing is run.
  if (!snapshot.windows_ics) {
    return std::unexpected(SharingError::of(Kind::TeardownFailed, "missing Windows ICS restore snapshot"));
  }
  auto json = serialize_ics_restore(*snapshot.windows_ics);
  if (!json) {
    return std::unexpected(
        SharingError::of(Kind::TeardownFailed, fmt::format("serialize ICS restore blob: {}", json.error())));
  }
  // Restore mode makes a non-privilege failure TeardownFailed; the script's stdout is discarded.
  auto ran = run_ics_powershell(build_ics_restore_script(*json), IcsRunMode::Restore);
  if (!ran) return std::unexpected(ran.error());
  return {};
}

std::expected<Ipv4Addr, std::string> derive_ics_scope_gateway(std::string_view lan_cidr) {
  auto cidr = parse_ipv4_cidr_unaligned(lan_cidr);
  if (!cidr) return std::unexpected(cidr.error());
  if (cidr->prefix > kLargestGatewayPrefix) {
    return std::unexpected(fmt::format("LAN CIDR /{} is too small for a host gateway (.1)", cidr->prefix));
  }
  const std::uint32_t network = cidr->network.to_u32();
  const std::uint32_t gateway = network == 0xFFFFFFFFu ? network : network + 1;
  if ((gateway & prefix_mask(cidr->prefix)) != network) {
    return std::unexpected(
        fmt::format("gateway {} escaped network {}", Ipv4Addr::from_u32(gateway).to_string(), lan_cidr));
  }
  return Ipv4Addr::from_u32(gateway);
}

std::expected<void, std::string> validate_ics_restore(const WindowsIcsRestore& restore) {
  // Names are checked after trimming but reported as stored.
  if (trim_unicode(restore.uplink).empty() || trim_unicode(restore.downlink).empty()) {
    return std::unexpected(std::string("restore blob missing uplink/downlink names"));
  }
  if (same_connection_name(restore.uplink, restore.downlink)) {
    return std::unexpected(std::string("restore blob uplink and downlink are the same"));
  }
  // Linear scan of the record's connections with the same name comparison used above.
  auto listed = [&](const std::string& name) {
    for (const auto& c : restore.connections) {
      if (same_connection_name(c.name, name)) return true;
    }
    return false;
  };
  if (!listed(restore.uplink)) {
    return std::unexpected(fmt::format("restore blob missing uplink connection '{}'", restore.uplink));
  }
  if (!listed(restore.downlink)) {
    return std::unexpected(fmt::format("restore blob missing downlink connection '{}'", restore.downlink));
  }
  return {};
}

std::string ics_stdout_excerpt(std::string_view stdout_text) {
  std::string_view text = trim_unicode(stdout_text);
  // Short output is returned whole, with no ellipsis.
  if (text.size() <= kExcerptBytes) return std::string(text);
  // Walk back from byte 400 while it is a UTF-8 continuation byte (10xxxxxx). For a three-byte
  // character at bytes 399–401, cut becomes 399 and only 399 bytes are kept.
  std::size_t cut = kExcerptBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // The ellipsis is appended as its UTF-8 bytes.
  return std::string(text.substr(0, cut)) + "\u2026";
}

}  // namespace zantry
