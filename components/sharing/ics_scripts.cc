/*
 * Builds the PowerShell scripts that turn Internet Connection Sharing on between two named
 * connections, undo that from a saved record, or switch it off in an emergency. Each builder fills
 * placeholders in a fixed template with fill_template. Connection names and the gateway pass
 * through ps_quote because the templates put them inside single quotes. The restore record is
 * inserted raw into a here-string. The enable script prints, as one line, the JSON that
 * build_ics_restore_script expects back, with the keys that parse_ics_restore reads.
 */
#include "components/sharing/ics_scripts.h"

#include <array>
#include <span>
#include <utility>

#include "components/sharing/ics_scripts_internal.h"

namespace zantry {
namespace {

// Shared by every script that uses them. A COM member that cannot be called directly
// on some Windows builds is called through its Invoke form.
constexpr std::string_view kConnectionFunctions = R"PS(
function Get-ConnProps($net, $c) {
  try { return $net.NetConnectionProps($c) } catch { return $net.NetConnectionProps.Invoke($c) }
}

function Get-ConnConfig($net, $c) {
  try { return $net.INetSharingConfigurationForINetConnection($c) } catch { return $net.INetSharingConfigurationForINetConnection.Invoke($c) }
}
)PS";

// regsvr32 is a windowed program: piping it makes PowerShell wait for the registration,
// and keeps its output out of the function's result.
constexpr std::string_view kEnableScript = R"PS($ErrorActionPreference = 'Stop'
@@CONNECTION_FUNCTIONS@@
function Get-NetShare {
  regsvr32.exe /s hnetcfg.dll 2>$null | Out-Null
  return New-Object -ComObject HNetCfg.HNetShare
}

function Escape-Json($s) {
  if ($null -eq $s) { return '' }
  return ([string]$s).Replace('\', '\\').Replace('"', '\"')
}

function Restore-IcsSnapshot($net, $snapshot, $scopeChanged, $prevScope, $prevScopeBackup) {
  if ($scopeChanged -and (Test-Path $regPath)) {
    if (-not [string]::IsNullOrEmpty($prevScope)) {
      New-ItemProperty -Path $regPath -Name 'ScopeAddress' -Value $prevScope -PropertyType String -Force | Out-Null
    }
    if (-not [string]::IsNullOrEmpty($prevScopeBackup)) {
      New-ItemProperty -Path $regPath -Name 'ScopeAddressBackup' -Value $prevScopeBackup -PropertyType String -Force | Out-Null
    }
  }
  foreach ($c in $net.EnumEveryConnection) {
    $cfg = Get-ConnConfig $net $c
    try { $cfg.DisableSharing() } catch { }
  }
  foreach ($s in $snapshot) {
    if (-not $s.sharingEnabled) { continue }
    foreach ($c in $net.EnumEveryConnection) {
      if ([string](Get-ConnProps $net $c).Name -eq $s.name) {
        $cfg = Get-ConnConfig $net $c
        try { $cfg.EnableSharing([int]$s.sharingType) } catch { }
        break
      }
    }
  }
}

$net = Get-NetShare
if (-not $net.SharingInstalled) { throw 'Internet Connection Sharing is not installed on this Windows edition' }

$uplinkWanted = '@@UPLINK@@'
$downlinkWanted = '@@DOWNLINK@@'
$scopeGateway = '@@GATEWAY@@'

if ($uplinkWanted -eq $downlinkWanted) { throw 'uplink and downlink must differ' }

$regPath = 'HKLM:\SYSTEM\CurrentControlSet\Services\SharedAccess\Parameters'
$prevScope = $null
$prevScopeBackup = $null
$scopeChanged = $false
if (Test-Path $regPath) {
  $params = Get-ItemProperty -Path $regPath
  if ($null -ne $params.PSObject.Properties['ScopeAddress']) { $prevScope = [string]$params.ScopeAddress }
  if ($null -ne $params.PSObject.Properties['ScopeAddressBackup']) { $prevScopeBackup = [string]$params.ScopeAddressBackup }
  if (-not [string]::IsNullOrEmpty($scopeGateway) -and $scopeGateway -ne $prevScope) {
    New-ItemProperty -Path $regPath -Name 'ScopeAddress' -Value $scopeGateway -PropertyType String -Force | Out-Null
    New-ItemProperty -Path $regPath -Name 'ScopeAddressBackup' -Value $scopeGateway -PropertyType String -Force | Out-Null
    $scopeChanged = $true
  }
}

$snapshot = @()
$uplinkConn = $null
$downlinkConn = $null
foreach ($c in $net.EnumEveryConnection) {
  $name = [string](Get-ConnProps $net $c).Name
  $cfg = Get-ConnConfig $net $c
  $enabled = [bool]$cfg.SharingEnabled
  $type = 0
  if ($enabled) { $type = [int]$cfg.SharingConnectionType }
  $snapshot += [pscustomobject]@{ name = $name; sharingEnabled = $enabled; sharingType = $type }
  if ($name -eq $uplinkWanted) { $uplinkConn = $c }
  if ($name -eq $downlinkWanted) { $downlinkConn = $c }
}

if ($null -eq $uplinkConn) {
  Restore-IcsSnapshot $net $snapshot $scopeChanged $prevScope $prevScopeBackup
  throw "uplink connection not found: $uplinkWanted (use Network Connections display name)"
}
if ($null -eq $downlinkConn) {
  Restore-IcsSnapshot $net $snapshot $scopeChanged $prevScope $prevScopeBackup
  throw "downlink connection not found: $downlinkWanted (use Network Connections display name)"
}

try {
  $uplinkConfig = Get-ConnConfig $net $uplinkConn
  $downlinkConfig = Get-ConnConfig $net $downlinkConn
  $uplinkConfig.EnableSharing(0)
  $downlinkConfig.EnableSharing(1)
} catch {
  $failure = $_
  Restore-IcsSnapshot $net $snapshot $scopeChanged $prevScope $prevScopeBackup
  throw $failure
}

$entries = @()
foreach ($s in $snapshot) {
  $enabledJson = 'false'
  if ($s.sharingEnabled) { $enabledJson = 'true' }
  $entries += '{"name":"' + (Escape-Json $s.name) + '","sharingEnabled":' + $enabledJson + ',"sharingType":' + [string]$s.sharingType + '}'
}
$prevScopeJson = 'null'
if ($null -ne $prevScope) { $prevScopeJson = '"' + (Escape-Json $prevScope) + '"' }
$prevScopeBackupJson = 'null'
if ($null -ne $prevScopeBackup) { $prevScopeBackupJson = '"' + (Escape-Json $prevScopeBackup) + '"' }
$scopeChangedJson = 'false'
if ($scopeChanged) { $scopeChangedJson = 'true' }
Write-Output ('{"uplink":"' + (Escape-Json $uplinkWanted) + '","downlink":"' + (Escape-Json $downlinkWanted) + '","connections":[' + ($entries -join ',') + '],"previousScopeAddress":' + $prevScopeJson + ',"previousScopeAddressBackup":' + $prevScopeBackupJson + ',"scopeAddressChanged":' + $scopeChangedJson + ',"appliedScopeGateway":"' + (Escape-Json $scopeGateway) + '"}')
)PS";

// The record goes alone on the line after the here-string opener; compact JSON has no
// line break, so it cannot close the here-string early.
constexpr std::string_view kRestoreScript = R"PS($ErrorActionPreference = 'Stop'
@@CONNECTION_FUNCTIONS@@
regsvr32.exe /s hnetcfg.dll 2>$null | Out-Null
$net = New-Object -ComObject HNetCfg.HNetShare

$raw = @'
@@RESTORE_JSON@@
'@
$restore = $raw | ConvertFrom-Json

$regPath = 'HKLM:\SYSTEM\CurrentControlSet\Services\SharedAccess\Parameters'
if ($restore.scopeAddressChanged -and (Test-Path $regPath)) {
  if (-not [string]::IsNullOrEmpty($restore.previousScopeAddress)) {
    New-ItemProperty -Path $regPath -Name 'ScopeAddress' -Value ([string]$restore.previousScopeAddress) -PropertyType String -Force | Out-Null
  }
  if (-not [string]::IsNullOrEmpty($restore.previousScopeAddressBackup)) {
    New-ItemProperty -Path $regPath -Name 'ScopeAddressBackup' -Value ([string]$restore.previousScopeAddressBackup) -PropertyType String -Force | Out-Null
  }
}

foreach ($c in $net.EnumEveryConnection) {
  $cfg = Get-ConnConfig $net $c
  try { $cfg.DisableSharing() } catch { }
}

$errors = @()
foreach ($s in $restore.connections) {
  if (-not $s.sharingEnabled) { continue }
  $found = $null
  foreach ($c in $net.EnumEveryConnection) {
    if ([string](Get-ConnProps $net $c).Name -eq [string]$s.name) { $found = $c; break }
  }
  if ($null -eq $found) {
    $errors += "restore: connection not found: $($s.name)"
    continue
  }
  try {
    (Get-ConnConfig $net $found).EnableSharing([int]$s.sharingType)
  } catch {
    $errors += "restore EnableSharing failed for $($s.name): $_"
  }
}

if ($errors.Count -gt 0) { throw ($errors -join '; ') }
Write-Output 'OK'
)PS";

// 'Continue' lets the loop go on past a failing call. The script only disables sharing on the two
// named connections and leaves the scope registry values as they are.
constexpr std::string_view kEmergencyDisableScript = R"PS($ErrorActionPreference = 'Continue'
@@CONNECTION_FUNCTIONS@@
regsvr32.exe /s hnetcfg.dll 2>$null | Out-Null
$net = New-Object -ComObject HNetCfg.HNetShare

$wanted = @('@@UPLINK@@', '@@DOWNLINK@@')
foreach ($c in $net.EnumEveryConnection) {
  if ($wanted -contains [string](Get-ConnProps $net $c).Name) {
    try { (Get-ConnConfig $net $c).DisableSharing() } catch { }
  }
}
Write-Output 'OK'
)PS";

using Fill = std::pair<std::string_view, std::string_view>;  // placeholder, value

// One left-to-right pass over the template: text inserted for a placeholder is never
// looked at again.
std::string fill_template(std::string_view tmpl, std::span<const Fill> fills) {
  std::string out;
  out.reserve(tmpl.size() + 256);
  std::size_t pos = 0;
  // Each round searches for every placeholder from pos and takes the nearest one; not found is
  // npos, which never wins. On a tie the fill listed first is used.
  while (pos < tmpl.size()) {
    std::size_t next = std::string_view::npos;
    const Fill* hit = nullptr;
    for (const auto& fill : fills) {
      auto at = tmpl.find(fill.first, pos);
      if (at < next) {
        next = at;
        hit = &fill;
      }
    }
    // No placeholder remains, so the loop stops and the tail is copied below.
    if (!hit) break;
    out.append(tmpl.substr(pos, next - pos));
    out.append(hit->second);
    // With "a@@UPLINK@@b" and an uplink of "x", the loop copies "a", then "x", then moves pos past
    // the 10-byte placeholder to 11, and the tail "b" is appended below, giving "axb".
    pos = next + hit->first.size();
  }
  if (pos < tmpl.size()) out.append(tmpl.substr(pos));
  return out;
}

}  // namespace

// Escapes text for use between single quotes in PowerShell, which also accepts the four
// typographic single quotes as quote characters. Each quote character is therefore doubled, so
// "Bob's" becomes "Bob''s". All other bytes are copied unchanged.
std::string ps_quote(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kTypographic = {"\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      out.append("''");
      ++i;
      continue;
    }
    bool doubled = false;
    // Each typographic quote is a multi-byte UTF-8 sequence, so the whole sequence is matched and
    // skipped at once.
    for (auto quote : kTypographic) {
      if (text.substr(i).starts_with(quote)) {
        out.append(quote).append(quote);
        i += quote.size();
        doubled = true;
        break;
      }
    }
    if (!doubled) out.push_back(text[i++]);
  }
  return out;
}

// The script stops if the uplink and downlink names are equal. If gateway is non-empty and differs
// from the current ScopeAddress, it is written to both scope values. Every connection's sharing
// state is recorded before the uplink is shared as type 0 and the downlink as type 1. If either
// name is missing or enabling fails, the recorded state and scope values are put back and the
// error is thrown again. An empty gateway leaves the registry untouched.
std::string build_ics_enable_script(std::string_view uplink, std::string_view downlink,
                                    std::string_view gateway) {
  const std::string up = ps_quote(uplink), down = ps_quote(downlink), gw = ps_quote(gateway);
  const Fill fills[] = {{"@@CONNECTION_FUNCTIONS@@", kConnectionFunctions},
                        {"@@UPLINK@@", up},
                        {"@@DOWNLINK@@", down},
                        {"@@GATEWAY@@", gw}};
  return fill_template(kEnableScript, fills);
}

// restore_json is inserted without quoting, so it must be a single line. The compact JSON that
// serialize_ics_restore or the enable script produces fits that rule. The script disables sharing
// everywhere and then re-enables each recorded shared connection. It reports every failure in one
// error, or prints OK.
std::string build_ics_restore_script(std::string_view restore_json) {
  const Fill fills[] = {{"@@CONNECTION_FUNCTIONS@@", kConnectionFunctions},
                        {"@@RESTORE_JSON@@", restore_json}};
  return fill_template(kRestoreScript, fills);
}

// Only the two names need quoting, since this script uses no restore record or gateway.
std::string build_ics_emergency_disable_script(std::string_view uplink, std::string_view downlink) {
  const std::string up = ps_quote(uplink), down = ps_quote(downlink);
  const Fill fills[] = {
      {"@@CONNECTION_FUNCTIONS@@", kConnectionFunctions}, {"@@UPLINK@@", up}, {"@@DOWNLINK@@", down}};
  return fill_template(kEmergencyDisableScript, fills);
}

}  // namespace zantry
