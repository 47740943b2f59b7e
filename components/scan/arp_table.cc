/*
 * Turns the text printed by the system ARP command into a list of address and hardware-address
 * entries. read_arp_table runs each candidate command through the process runner and decodes its
 * stdout lossily as UTF-8. It hands that text to parse_arp_output, and the first command whose
 * output yields any entry wins. parse_arp_output splits the text into lines and tries the one-line
 * layout before the column layout. It keys results by address, so duplicates collapse and the list
 * comes out sorted.
 */
#include "components/scan/arp_table.h"

#include <algorithm>
#include <array>
#include <map>

#include "common/text.h"
#include "components/scan/arp_table_internal.h"

namespace zantry {
namespace {

// The first white-space-separated token of already trimmed text.
std::string_view first_token(std::string_view s) {
  auto tokens = split_unicode_white_space(s);
  // An input with no tokens gives an empty view, which callers treat as no value.
  return tokens.empty() ? std::string_view{} : tokens.front();
}

// Rejects a token that does not parse and the value-initialised MacAddr, which is what keeps the
// header's never-all-zeros promise for every entry.
std::optional<MacAddr> usable_mac(std::string_view token) {
  auto mac = parse_mac(token);
  if (!mac || *mac == MacAddr{}) return std::nullopt;
  return mac;
}

// "name (1.2.3.4) at 00:11:22:33:44:55 [ether] on eth0"
std::optional<ArpEntry> parse_one_line(std::string_view line) {
  auto open = line.find('(');
  auto close = line.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
    return std::nullopt;
  auto ip = parse_ipv4(line.substr(open + 1, close - open - 1));
  if (!ip) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  // Searched only after the closing parenthesis, so a hostname containing " at " cannot be
  // mistaken for the separator.
  auto at = rest.find(" at ");
  if (at == std::string_view::npos) return std::nullopt;
  // The 4 skips " at ". Only the first token is kept, so trailing "[ether] on eth0" is dropped.
  std::string_view token = first_token(trim_unicode(rest.substr(at + 4)));
  if (token.empty() || equals_ignore_ascii_case(token, "(incomplete)")) return std::nullopt;
  auto mac = usable_mac(token);
  if (!mac) return std::nullopt;
  ArpEntry e{std::nullopt, *ip, *mac};
  std::string_view name = trim_unicode(line.substr(0, open));
  // A "?" in the name position means no name, and leaves hostname empty.
  if (!name.empty() && name != "?") e.hostname = std::string(name);
  return e;
}

// "  192.168.1.1           00-11-22-33-44-55     dynamic"
std::optional<ArpEntry> parse_column(std::string_view line) {
  auto cols = split_unicode_white_space(line);
  // Only the first two columns matter. Heading rows fail the address parse and are dropped.
  if (cols.size() < 2) return std::nullopt;
  auto ip = parse_ipv4(cols[0]);
  if (!ip) return std::nullopt;
  auto mac = usable_mac(cols[1]);
  if (!mac) return std::nullopt;
  return ArpEntry{std::nullopt, *ip, *mac};
}

}  // namespace

std::vector<ArpEntry> parse_arp_output(std::string_view text) {
  std::map<Ipv4Addr, ArpEntry> by_ip;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Advances past the newline, and a final line without one is still processed.
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Strips the carriage return of CRLF output before trimming.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode(line);
    if (line.empty()) continue;
    // Section headings starting with "Interface:", in any ASCII case, carry no entry and are
    // skipped.
    if (line.size() >= 10 && equals_ignore_ascii_case(line.substr(0, 10), "interface:")) continue;
    auto entry = parse_one_line(line);
    if (!entry) entry = parse_column(line);
    // A later line for the same address replaces the earlier one.
    if (entry) by_ip.insert_or_assign(entry->ip, std::move(*entry));
  }
  std::vector<ArpEntry> out;
  out.reserve(by_ip.size());
  // Map iteration order makes the result sorted by address.
  for (auto& [_, e] : by_ip) out.push_back(std::move(e));
  return out;
}

std::vector<ArpEntry> read_arp_table(platform::ProcessRunner& runner) {
  struct Command {
    std::string_view program;
    std::string arg;
  };
  const std::array<Command, 3> commands{{{"arp", "-an"}, {"arp", "-a"}, {"arp.exe", "-a"}}};
  for (const auto& c : commands) {
    std::array<std::string, 1> args{c.arg};
    auto result = runner.run(c.program, args);
    // A command that cannot start or exits unsuccessfully just moves on to the next candidate.
    if (!result || !result->exited_ok()) continue;
    auto entries = parse_arp_output(lossy_utf8(result->stdout_bytes));
    // Output that parses to nothing also falls through, so a working but unexpected layout does
    // not end the search.
    if (!entries.empty()) return entries;
  }
  return {};
}

}  // namespace zantry
