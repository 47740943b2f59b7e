/*
 * Judges Windows command output as plain text without running anything. parse_route_status and
 * parse_default_route_ip scan rows whose first two columns are 0.0.0.0. parse_ipconfig_dhcp_hint
 * first cuts the text into adapter blocks with ipconfig_blocks, then looks in each block for a
 * line naming the server and a DHCP line. output_lines feeds every reader, and each line is a view
 * into the caller's text, so that text must outlive the lines.
 */
#include "components/failsafe/windows_output.h"

#include <algorithm>
#include <limits>

#include "common/text.h"
#include "components/failsafe/windows_output_internal.h"

namespace zantry {
namespace {

// This value stands for an unreadable or too-large metric. Such a row loses to any readable metric
// but is still chosen when no other row is found.
constexpr std::uint32_t kWorstMetric = std::numeric_limits<std::uint32_t>::max();

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_default_route_row(const std::vector<std::string_view>& columns, std::size_t min_columns) {
  // The size test short-circuits before columns[1] is read, and both callers pass at least 4.
  return columns.size() >= min_columns && columns[0] == "0.0.0.0" && columns[1] == "0.0.0.0";
}

std::string_view trim_end(std::string_view line) {
  std::string_view trimmed = trim_unicode(line);
  if (trimmed.empty()) return {};
  // The end is computed as an offset from the line's own start, so leading white space is kept:
  // "Ethernet adapter:\t" becomes "Ethernet adapter:".
  return line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
}

bool is_block_title(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return false;
  std::string_view t = trim_end(line);
  // An unindented colon-ended line holding a "." is not a title, so "Host.local:" stays in the
  // current block.
  return !t.empty() && t.back() == ':' && !contains(t, ".");
}

bool names_server(std::string_view line, std::string_view server) {
  if (contains(line, server) && contains(ascii_lower(line), "address")) return true;
  auto words = split_unicode_white_space(line);
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return w.starts_with(server); });
}

bool is_dhcp_line(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string label = ascii_lower(line.substr(0, colon));
  // The label is lowercased first, so "DHCP Server" counts. A label containing "dhcpv6" is
  // excluded even though it also contains "dhcp".
  if (!contains(label, "dhcp") || contains(label, "dhcpv6")) return false;
  // Only a strict dotted quad after the colon counts, so "DHCP Enabled: Yes" is not a DHCP line.
  return parse_ipv4(trim_unicode(line.substr(colon + 1))).has_value();
}

bool blank_block(const std::vector<std::string_view>& block) {
  return std::all_of(block.begin(), block.end(), [](std::string_view l) { return trim_unicode(l).empty(); });
}

}  // namespace

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only a "\r" directly before "\n" is removed; a final unterminated line keeps a trailing
    // "\r".
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::uint32_t route_metric(std::string_view column) {
  if (column.starts_with('+')) column.remove_prefix(1);
  if (column.empty()) return kWorstMetric;
  std::uint64_t value = 0;
  for (char c : column) {
    if (c < '0' || c > '9') return kWorstMetric;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The test runs after each digit, so a long digit string stops before the 64-bit value can
    // overflow; "4294967296" gives kWorstMetric.
    if (value > kWorstMetric) return kWorstMetric;
  }
  return static_cast<std::uint32_t>(value);
}

RouteStatus parse_route_status(std::string_view output, Ipv4Addr server_ip) {
  const std::string server = server_ip.to_string();
  for (std::string_view line : output_lines(output)) {
    line = trim_unicode(line);
    // The line is trimmed first, so indented rows still match this cheap prefix test that comes
    // before the column split.
    if (!line.starts_with("0.0.0.0")) continue;
    auto columns = split_unicode_white_space(line);
    // A default row naming another address does not stop the scan.
    if (is_default_route_row(columns, 4) && columns[3] == server) return RouteStatus::Present;
  }
  // This is reached only when no row matched. Output that is all white space gives no basis for a
  // judgment.
  if (trim_unicode(output).empty()) return RouteStatus::Unknown;
  if (contains(ascii_lower(output), "route") || contains(output, "Network Destination")) {
    return RouteStatus::Absent;
  }
  return RouteStatus::Unknown;
}

std::optional<Ipv4Addr> parse_default_route_ip(std::string_view output) {
  std::optional<Ipv4Addr> best;
  std::uint32_t best_metric = kWorstMetric;
  for (std::string_view line : output_lines(output)) {
    auto columns = split_unicode_white_space(line);
    if (!is_default_route_row(columns, 5)) continue;
    auto address = parse_ipv4(columns[3]);
    if (!address) continue;
    std::uint32_t metric = route_metric(columns[4]);
    // Strict less-than keeps the earlier row on equal metrics. The !best test lets the first
    // readable row in even at kWorstMetric.
    if (!best || metric < best_metric) {
      best = address;
      best_metric = metric;
    }
  }
  return best;
}

std::vector<std::vector<std::string_view>> ipconfig_blocks(std::string_view text) {
  // The list starts with one empty block that collects lines before the first title. The emptiness
  // test stops a title on the first line from leaving an empty block ahead of it.
  std::vector<std::vector<std::string_view>> blocks(1);
  for (std::string_view line : output_lines(text)) {
    if (!blocks.back().empty() && is_block_title(line)) blocks.emplace_back();
    blocks.back().push_back(line);
  }
  // Only the last block is tested. Empty text yields no lines, so the lone empty block is dropped
  // and the result is empty.
  if (blank_block(blocks.back())) blocks.pop_back();
  return blocks;
}

bool parse_ipconfig_dhcp_hint(std::string_view output, Ipv4Addr server_ip) {
  const std::string server = server_ip.to_string();
  for (const auto& block : ipconfig_blocks(output)) {
    bool named =
        std::any_of(block.begin(), block.end(), [&](std::string_view l) { return names_server(l, server); });
    // Both tests must hold within one block: a server named in one adapter and a DHCP line in
    // another gives false.
    if (named && std::any_of(block.begin(), block.end(), is_dhcp_line)) return true;
  }
  return false;
}

}  // namespace zantry
