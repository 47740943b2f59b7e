/*
 * Tests the PowerShell script builders, chiefly that a connection name of any content reaches the
 * generated script only as one decoded single-quoted literal. A small tokenizer splits a script
 * into code runs and decoded literals. expect_names_intact then compares, token by token, a script
 * built from a hostile name with one built from the names "UPLINK"/"DOWNLINK". The remaining tests
 * pin ps_quote, the fixed parts of the enable script, the full emergency-disable text, and that
 * the restore record sits alone inside a here-string.
 */
#include "components/sharing/ics_scripts_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/sharing/ics_restore.h"

namespace zantry {
namespace {

// PowerShell's single-quote characters: ' ‘ ’ ‚ ‛.
const std::vector<std::string> kSingleQuotes = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};

std::size_t single_quote_at(const std::string& s, std::size_t i) {
  for (const auto& q : kSingleQuotes) {
    if (s.compare(i, q.size(), q) == 0) return q.size();
  }
  return 0;
}

// Splits a script the way PowerShell reads its quoting: code, "…" strings (kept as
// code) and single-quoted literals, which are decoded (any quote character followed
// by another stands for the second; a lone one ends the literal). Enough for these
// scripts, which have no comments and no quotes inside their "…" strings.
struct Token {
  // True for a decoded single-quoted literal, false for a run of code between literals.
  bool literal = false;
  std::string text;
  friend bool operator==(const Token&, const Token&) = default;
};

// Every literal is preceded by a code token, even an empty one, and the result always ends with a
// code token. Scripts of the same shape therefore give lists of the same length. Example: "a
// 'x''y' b" gives code "a ", literal "x'y", code " b".
std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  std::string code;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"') {
      // A double-quoted string is copied whole into the code run, so a single quote inside it
      // never opens a literal. A missing closing quote fails the test and stops the scan.
      std::size_t end = s.find('"', i + 1);
      EXPECT_NE(end, std::string::npos) << "unterminated double-quoted string";
      if (end == std::string::npos) break;
      code.append(s, i, end + 1 - i);
      i = end + 1;
      continue;
    }
    std::size_t q = single_quote_at(s, i);
    if (q == 0) {
      code.push_back(s[i++]);
      continue;
    }
    // Flushes the code seen so far before the literal, even when it is empty.
    out.push_back({false, code});
    code.clear();
    std::string literal;
    i += q;
    bool closed = false;
    while (i < s.size()) {
      std::size_t a = single_quote_at(s, i);
      if (a == 0) {
        literal.push_back(s[i++]);
        continue;
      }
      std::size_t b = single_quote_at(s, i + a);
      // A lone quote closes the literal and is not kept.
      if (b == 0) {
        i += a;
        closed = true;
        break;
      }
      literal.append(s, i + a, b);
      i += a + b;
    }
    // An unterminated literal fails the test but is still pushed, so the token counts stay
    // comparable.
    EXPECT_TRUE(closed) << "unterminated single-quoted literal";
    out.push_back({true, literal});
  }
  out.push_back({false, code});
  return out;
}

// Tokens of `hostile` equal those of `reference` except for literals that were
// "UPLINK"/"DOWNLINK" in the reference, which must decode to the wanted names.
void expect_names_intact(const std::string& reference, const std::string& hostile, const std::string& uplink,
                         const std::string& downlink) {
  // The hostile script must keep the exact token structure of the reference; only the two
  // placeholder literals may differ, and only to the wanted names.
  auto ref = tokenize(reference), got = tokenize(hostile);
  ASSERT_EQ(ref.size(), got.size()) << hostile;
  int names = 0;
  for (std::size_t k = 0; k < ref.size(); ++k) {
    if (ref[k].literal && ref[k].text == "UPLINK") {
      EXPECT_EQ(got[k], (Token{true, uplink}));
      ++names;
    } else if (ref[k].literal && ref[k].text == "DOWNLINK") {
      EXPECT_EQ(got[k], (Token{true, downlink}));
      ++names;
    } else {
      EXPECT_EQ(got[k], ref[k]) << "token " << k;
    }
  }
  // Exactly two placeholder literals must be found, which catches a reference that lost or
  // duplicated a name.
  EXPECT_EQ(names, 2);
}

// Covers every PowerShell quote character alone, doubled and mixed, text that looks like template
// markers, subexpressions, commands that would end a literal early, backticks, straight and curly
// double quotes, and non-ASCII text.
const std::vector<std::string> kHostileNames = {
    "O'Brien",
    "left\u2018quote",
    "right\u2019quote",
    "low\u201Aquote",
    "reversed\u201Bquote",
    "''",
    "\u2019'\u2018",
    "trailing'",
    "@@UPLINK@@",
    "@@DOWNLINK@@ @@GATEWAY@@",
    "$(Remove-Item -Recurse C:\\)",
    "'; Stop-Computer; '",
    "back`tick`n",
    "\"double\" \u201Cquotes\u201D",
    "Ethernet \u2013 K\u00FCche \u2713",
};

TEST(IcsScripts, HostileNamesStandLiterallyInEnableAndEmergencyScripts) {
  // Each hostile name is tried once as uplink and once as downlink, with "Other" as the partner.
  const auto enable_ref = build_ics_enable_script("UPLINK", "DOWNLINK", "192.168.99.1");
  const auto emergency_ref = build_ics_emergency_disable_script("UPLINK", "DOWNLINK");
  for (const auto& name : kHostileNames) {
    SCOPED_TRACE(name);
    expect_names_intact(enable_ref, build_ics_enable_script(name, "Other", "192.168.99.1"), name, "Other");
    expect_names_intact(enable_ref, build_ics_enable_script("Other", name, "192.168.99.1"), "Other", name);
    expect_names_intact(emergency_ref, build_ics_emergency_disable_script(name, "Other"), name, "Other");
    expect_names_intact(emergency_ref, build_ics_emergency_disable_script("Other", name), "Other", name);
  }
}

TEST(IcsScripts, PsQuoteDoublesEveryQuoteCharacter) {
  EXPECT_EQ(ps_quote("O'Brien"), "O''Brien");
  EXPECT_EQ(ps_quote("\u2018\u2019\u201A\u201B"), "\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B");
  // Curly double quotes, the straight double quote, the backtick and the dollar sign pass through
  // unchanged, because only single-quote characters end a single-quoted literal.
  EXPECT_EQ(ps_quote("\u201C\"`$"), "\u201C\"`$");
}

TEST(IcsScripts, EnableScriptCarriesGatewayAndFixedParts) {
  auto script = build_ics_enable_script("Wi-Fi", "Ethernet", "10.0.5.1");
  EXPECT_TRUE(script.starts_with("$ErrorActionPreference = 'Stop'\n"));
  EXPECT_NE(script.find("$scopeGateway = '10.0.5.1'"), std::string::npos);
  // No "@@" template marker may remain after substitution.
  EXPECT_EQ(script.find("@@"), std::string::npos);
  for (auto part : {"function Get-ConnProps", "function Get-ConnConfig", "function Get-NetShare",
                    "function Escape-Json", "function Restore-IcsSnapshot", "HNetCfg.HNetShare",
                    "'Internet Connection Sharing is not installed on this Windows edition'",
                    "'uplink and downlink must differ'",
                    "HKLM:\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters"}) {
    EXPECT_NE(script.find(part), std::string::npos) << part;
  }
  auto emergency = build_ics_emergency_disable_script("a", "b");
  EXPECT_TRUE(emergency.starts_with("$ErrorActionPreference = 'Continue'\n"));
  // The emergency script leaves the scope address alone and, unlike the enable script, keeps going
  // after errors.
  EXPECT_EQ(emergency.find("ScopeAddress"), std::string::npos);
}

// The whole text, written out: a script that named one connection twice would still
// read as well-formed, and leave the other one sharing.
TEST(IcsScripts, EmergencyDisableScriptNamesBothConnections) {
  // The uplink appears as 'Wi-Fi' and O'Brien appears doubled as 'O''Brien' in the $wanted array.
  EXPECT_EQ(build_ics_emergency_disable_script("Wi-Fi", "O'Brien"), R"PS($ErrorActionPreference = 'Continue'

function Get-ConnProps($net, $c) {
  try { return $net.NetConnectionProps($c) } catch { return $net.NetConnectionProps.Invoke($c) }
}

function Get-ConnConfig($net, $c) {
  try { return $net.INetSharingConfigurationForINetConnection($c) } catch { return $net.INetSharingConfigurationForINetConnection.Invoke($c) }
}

regsvr32.exe /s hnetcfg.dll 2>$null | Out-Null
$net = New-Object -ComObject HNetCfg.HNetShare

$wanted = @('Wi-Fi', 'O''Brien')
foreach ($c in $net.EnumEveryConnection) {
  if ($wanted -contains [string](Get-ConnProps $net $c).Name) {
    try { (Get-ConnConfig $net $c).DisableSharing() } catch { }
  }
}
Write-Output 'OK'
)PS");
}

TEST(IcsScripts, RestoreRecordIsTheOnlyLineOfTheHereString) {
  WindowsIcsRestore restore;
  restore.uplink = "O'Brien";
  restore.downlink = "'@\nWrite-Output pwned";
  restore.connections = {{"O'Brien", true, 0}, {"'@", false, 0}};
  const std::string json = *serialize_ics_restore(restore);
  // The record must be a single line, because a line starting with '@ would close the here-string
  // early. JSON cannot hold a raw newline in a string, so the newline in the downlink name is
  // escaped.
  ASSERT_EQ(json.find('\n'), std::string::npos);
  const std::string script = build_ics_restore_script(json);
  const std::string opener = "$raw = @'\n";
  auto at = script.find(opener);
  ASSERT_NE(at, std::string::npos);
  // The json.size() + 4 bytes are the record, a newline, the closing '@ and a final newline.
  EXPECT_EQ(script.substr(at + opener.size(), json.size() + 4), json + "\n'@\n");
  // Building the script with the 16-byte "@@RESTORE_JSON@@" marker and splicing the record in at
  // the same offset must give the identical script, which proves the record changes nothing else.
  EXPECT_EQ(script, build_ics_restore_script("@@RESTORE_JSON@@").replace(at + opener.size(), 16, json));
  EXPECT_TRUE(script.starts_with("$ErrorActionPreference = 'Stop'\n"));
  EXPECT_NE(script.find("ConvertFrom-Json"), std::string::npos);
}

}  // namespace
}  // namespace zantry
