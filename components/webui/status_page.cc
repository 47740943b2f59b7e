/*
 * Builds the status page as one HTML string from a FieldStatus. Every text taken from the status
 * passes through escape_html, and a missing optional value becomes an em dash. Lease and scan rows
 * are rendered into table bodies whose ids the embedded script later rewrites from /api/status.
 * The server and the script produce the same row markup, class names and empty-table row, so a
 * refresh replaces rows without changing the look. The scan table gains a Manufacturer column only
 * when oui_lookup is set.
 */
#include "components/webui/status_page.h"

#include <fmt/format.h>

#include "components/webui/status_page_internal.h"

namespace zantry {
namespace {

// Placeholder for absent values; it is the same character as the script's DASH, so server-rendered
// and refreshed rows agree.
constexpr std::string_view kDash = "\u2014";

// Each search resumes just past the inserted text, so a replacement that itself contains `from` is
// not rescanned. For example, escaping "a&b" yields "a&amp;b", and the next search starts after
// "&amp;" and finds nothing.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// An absent value gives the dash, inserted as is. A present value, even an empty one, is escaped
// and shown as it is.
std::string escaped_or_dash(const std::optional<std::string>& value) {
  return value ? escape_html(*value) : std::string(kDash);
}

// Concatenates the parts with no separator; an empty vector gives an empty string.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// Inserted through a named argument rather than placed in the format string, so its many braces
// need no doubling for fmt.
constexpr std::string_view kStyle =
    R"css(:root { --bg0:#0f1a17; --bg1:#163028; --ink:#e8f2ec; --muted:#9bb5a8; --accent:#3ecf8e; --warn:#e8b84a; --danger:#e07a6a; --line:rgba(232,242,236,.12); --font:"DM Sans","Segoe UI",sans-serif; --mono:"IBM Plex Mono",ui-monospace,monospace; }
* { box-sizing:border-box; }
body { margin:0; font-family:var(--font); color:var(--ink); background:radial-gradient(900px 500px at 10% -10%,rgba(62,207,142,.16),transparent 55%), linear-gradient(160deg,var(--bg0),var(--bg1)); min-height:100vh; }
main { max-width:720px; margin:0 auto; padding:1.25rem 1.25rem 2rem; }
header { display:flex; justify-content:space-between; align-items:flex-start; gap:1rem; border-bottom:1px solid var(--line); padding-bottom:.75rem; margin-bottom:1rem; }
.brand { margin:0; font-size:1.85rem; font-weight:700; letter-spacing:-.03em; }
.tag { margin:.3rem 0 0; color:var(--muted); font-size:.9rem; }
.pills { display:flex; flex-wrap:wrap; gap:.5rem; margin:1rem 0; }
.pill { font-size:.8rem; padding:.3rem .65rem; border-radius:4px; border:1px solid var(--line); }
.pill.on, .pill.ok { color:var(--accent); }
.pill.off { color:var(--muted); }
.pill.blocked { color:var(--danger); }
.banner { background:rgba(224,122,106,.12); border:1px solid rgba(224,122,106,.35); padding:.85rem 1rem; margin:1rem 0; border-radius:4px; }
.banner strong { display:block; margin-bottom:.35rem; }
.banner p { margin:0; color:var(--muted); font-size:.92rem; }
section { margin:1.35rem 0; }
h2 { margin:0 0 .5rem; font-size:1.05rem; }
.muted { color:var(--muted); font-size:.9rem; margin:.25rem 0 .75rem; }
.hint { color:var(--warn); font-size:.88rem; margin:0 0 1rem; }
table { width:100%; border-collapse:collapse; font-size:.92rem; }
th,td { text-align:left; padding:.45rem .35rem; border-bottom:1px solid var(--line); }
th { color:var(--muted); font-weight:500; font-size:.78rem; text-transform:uppercase; letter-spacing:.04em; }
.mono { font-family:var(--mono); font-size:.85rem; }
.empty { color:var(--muted); font-style:italic; }
footer { margin-top:2rem; color:var(--muted); font-size:.78rem; border-top:1px solid var(--line); padding-top:.75rem; }
)css";

// Pills and tables follow the JSON every 2 s; tag line, hint and banner stay as loaded.
// Any failure (no answer, not JSON, a missing key) waits for the next tick.
constexpr std::string_view kScript = R"js((function () {
  var DASH = "\u2014";
  function esc(value) {
    return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  }
  function orDash(value) {
    return value === null || value === undefined || value === "" ? DASH : value;
  }
  async function refresh() {
    try {
      var answer = await fetch("/api/status", { cache: "no-store" });
      if (!answer.ok) return;
      var s = await answer.json();
      var running = document.getElementById("dhcp"), failsafe = document.getElementById("failsafe");
      running.textContent = s.dhcpRunning ? "Running" : "Stopped";
      running.setAttribute("class", s.dhcpRunning ? "pill on" : "pill off");
      failsafe.textContent = s.failsafeOk ? "Failsafe OK" : s.failsafeHeading;
      failsafe.setAttribute("class", s.failsafeOk ? "pill ok" : "pill blocked");
      var waiting = esc(s.copy.waitingForDevice);
      var leases = s.leases.length === 0
        ? '<tr><td colspan="3" class="empty">' + waiting + "</td></tr>"
        : s.leases.map(function (l) {
            return '<tr><td class="mono">' + esc(l.ip) + '</td><td class="mono">' + esc(l.mac) +
              "</td><td>" + esc(orDash(l.hostname)) + "</td></tr>";
          }).join("");
      var oui = s.features.ouiLookup === true;
      var columns = oui ? 4 : 3;
      var scan = s.scanHosts.length === 0
        ? '<tr><td colspan="' + columns + '" class="empty">' + waiting + "</td></tr>"
        : s.scanHosts.map(function (h) {
            var row = '<tr><td class="mono">' + esc(h.ip) + '</td><td class="mono">' + esc(orDash(h.mac)) +
              "</td><td>" + esc(orDash(h.hostname)) + "</td>";
            if (oui) row += "<td>" + esc(orDash(h.manufacturer)) + "</td>";
            return row + "</tr>";
          }).join("");
      document.getElementById("leases").innerHTML = leases;
      document.getElementById("scan").innerHTML = scan;
    } catch (e) {
      // The next tick tries again.
    }
  }
  setInterval(refresh, 2000);
})();
)js";

}  // namespace

// A worked case: the text x<"y becomes x&lt;&quot;y. Because "&" is replaced before any entity is
// added, the entities' own ampersands are never escaped again.
std::string escape_html(std::string_view text) {
  std::string out(text);
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  replace_all(out, "\"", "&quot;");
  return out;
}

namespace {

// Three cells per lease. The ip and mac are always present and escaped, and the hostname may be
// the dash. This matches the row the script builds, so refreshed rows look the same.
std::string render_lease_rows(const std::vector<FieldLeaseRow>& rows) {
  std::vector<std::string> parts;
  parts.reserve(rows.size());
  for (const auto& row : rows) {
    parts.push_back(fmt::format(R"(<tr><td class="mono">{}</td><td class="mono">{}</td><td>{}</td></tr>)",
                                escape_html(row.ip), escape_html(row.mac), escaped_or_dash(row.hostname)));
  }
  return join(parts);
}

}  // namespace

// Builds the first three cells once, then either appends a manufacturer cell and closes the row or
// just closes it. This keeps the cell count equal to the header that render_status_page picks with
// the same flag.
std::string render_scan_rows(const std::vector<FieldScanRow>& rows, bool with_manufacturer) {
  std::vector<std::string> parts;
  parts.reserve(rows.size());
  for (const auto& row : rows) {
    std::string first =
        fmt::format(R"(<tr><td class="mono">{}</td><td class="mono">{}</td><td>{}</td>)", escape_html(row.ip),
                    escaped_or_dash(row.mac), escaped_or_dash(row.hostname));
    parts.push_back(with_manufacturer
                        ? fmt::format("{}<td>{}</td></tr>", first, escaped_or_dash(row.manufacturer))
                        : fmt::format("{}</tr>", first));
  }
  return join(parts);
}

std::string render_status_page(const FieldStatus& s) {
  // One flag drives the scan header, the row cells and the colspan of the empty row, so all three
  // agree.
  const bool with_manufacturer = s.features.oui_lookup;
  // Escaped once and reused in the empty row of both tables.
  const std::string waiting = escape_html(s.copy.waiting_for_device);

  // With no leases, one row spanning all three columns shows the waiting text instead of leaving
  // the body empty.
  std::string lease_rows = s.leases.empty()
                               ? fmt::format(R"(<tr><td colspan="3" class="empty">{}</td></tr>)", waiting)
                               : render_lease_rows(s.leases);
  // The empty row spans 4 columns when the manufacturer column is shown, else 3. For example,
  // oui_lookup true gives colspan="4".
  std::string scan_rows = s.scan_hosts.empty()
                              ? fmt::format(R"(<tr><td colspan="{}" class="empty">{}</td></tr>)",
                                            with_manufacturer ? 4 : 3, waiting)
                              : render_scan_rows(s.scan_hosts, with_manufacturer);
  // The script never rewrites this header, so the columns shown follow the features at load time.
  std::string_view scan_head = with_manufacturer
                                   ? "<tr><th>IP</th><th>MAC</th><th>Hostname</th><th>Manufacturer</th></tr>"
                                   : "<tr><th>IP</th><th>MAC</th><th>Hostname</th></tr>";
  // Empty when the failsafe is fine, so nothing is inserted. Otherwise it holds the heading and
  // the reason, and an absent reason gives an empty paragraph.
  std::string banner =
      s.failsafe_ok
          ? std::string()
          : fmt::format(R"(<aside class="banner" role="alert"><strong>{}</strong><p>{}</p></aside>)",
                        escape_html(s.failsafe_heading), escape_html(s.failsafe_reason.value_or("")));

  // The ids dhcp, failsafe, leases and scan are the elements the script rewrites. Its class
  // strings "pill on", "pill off", "pill ok" and "pill blocked" match run_class and safe_class
  // here, so renaming either side breaks the refresh.
  return fmt::format(
      R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8"/>
<meta name="viewport" content="width=device-width, initial-scale=1"/>
<title>Zantry — field status</title>
<style>
{style}</style>
</head>
<body>
<main>
<header><div><h1 class="brand">Zantry</h1><p class="tag">Local field status · {interface} · {server}</p></div></header>
<p class="hint">{hint}</p>
<div class="pills"><span id="dhcp" class="pill {run_class}">{run_text}</span><span id="failsafe" class="pill {safe_class}">{safe_text}</span></div>
{banner}
<section><h2>Assigned IPs</h2><p class="muted"></p><table><thead><tr><th>IP</th><th>MAC</th><th>Hostname</th></tr></thead><tbody id="leases">{leases}</tbody></table></section>
<section><h2>LAN scan</h2><table><thead>{scan_head}</thead><tbody id="scan">{scan}</tbody></table></section>
<footer>Bound to 127.0.0.1 only · auto-refresh 2s · open from desktop: Open web UI</footer>
</main>
<script>
{script}</script>
</body>
</html>
)",
      fmt::arg("style", kStyle), fmt::arg("interface", escape_html(s.interface_name)),
      fmt::arg("server", escape_html(s.server_ip)), fmt::arg("hint", escape_html(s.control_hint)),
      fmt::arg("run_class", s.dhcp_running ? "on" : "off"),
      fmt::arg("run_text", s.dhcp_running ? "Running" : "Stopped"),
      fmt::arg("safe_class", s.failsafe_ok ? "ok" : "blocked"),
      fmt::arg("safe_text", s.failsafe_ok ? std::string("Failsafe OK") : escape_html(s.failsafe_heading)),
      fmt::arg("banner", banner), fmt::arg("leases", lease_rows), fmt::arg("scan_head", scan_head),
      fmt::arg("scan", scan_rows), fmt::arg("script", kScript));
}

}  // namespace zantry
