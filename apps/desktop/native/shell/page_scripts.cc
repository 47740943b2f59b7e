/*
 * Makes the bridge's launch token from random bytes, along with three scripts injected into the
 * page. The bridge script posts JSON messages carrying the token over the message channel. The
 * click rule sends new-window links to the shell's open command. The frame ticker keeps the page
 * painting for automation.
 */
#include "apps/desktop/native/shell/page_scripts.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "common/os_error.h"

namespace zantry::shell {

RandomSource kernel_random() {
  // With flags 0, getrandom waits until the kernel's pool is ready and may return fewer bytes than
  // asked for.
  return [](std::span<std::uint8_t> buffer) { return ::getrandom(buffer.data(), buffer.size(), 0); };
}

std::expected<std::string, std::string> new_launch_token(const RandomSource& source) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // Short reads are kept and the loop asks only for the rest; EINTR retries, and any other failure
  // ends the token.
  while (filled < bytes.size()) {
    ssize_t n = source(std::span(bytes).subspan(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("no random bytes for the bridge token: {}", last_os_error_text()));
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string token;
  // The 16 bytes become 32 lowercase hex characters, two per byte with a leading zero kept.
  for (auto b : bytes) token += fmt::format("{:02x}", b);
  return token;
}

std::string bridge_script(std::string_view token) {
  // The channel is captured once, so a page script that later replaces
  // window.webkit cannot intercept calls. `args` travels as JSON text of its own so
  // the dispatcher reads exactly what the page passed.
  return fmt::format(R"js((() => {{
  "use strict";
  const token = "{0}";
  const channel = window.webkit.messageHandlers.{1};
  const asText = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));
  function invoke(command, args, options) {{
    let message;
    try {{
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const text = bytes || args === undefined ? "{{}}" : JSON.stringify(args);
      message = JSON.stringify({{ token, command: String(command), args: text === undefined ? "{{}}" : text, bytes }});
    }} catch (e) {{
      return Promise.reject(asText(e));
    }}
    let sent;
    try {{
      sent = channel.postMessage(message);
    }} catch (e) {{
      return Promise.reject(asText(e));
    }}
    return Promise.resolve(sent).then(
      (reply) => {{
        let envelope;
        try {{
          envelope = JSON.parse(reply);
        }} catch (e) {{
          throw asText(e);
        }}
        if (envelope.ok) return envelope.value;
        throw String(envelope.error);
      }},
      (e) => {{
        throw asText(e);
      }});
  }}
  Object.defineProperty(window, "__ZANTRY_SHELL__", {{
    value: Object.freeze({{ invoke }}),
    writable: false,
    enumerable: false,
    configurable: false,
  }});
}})();
)js",
                     token, kMessageChannel);
}

// The listener runs in the capture phase, before the page's own handlers. Only links with target
// _blank whose href starts with one of the four schemes that openable_address accepts are handled.
// For those, the default navigation is cancelled and the address goes to "plugin:shell|open", with
// any rejection ignored.
std::string link_rule_script() {
  return R"js((() => {
  "use strict";
  const opened = /^(https?:\/\/|mailto:|tel:)/;
  window.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (!link || link.target !== "_blank") return;
    const href = typeof link.href === "string" ? link.href : link.getAttribute("href") || "";
    if (!href || !opened.test(href)) return;
    event.preventDefault();
    window.__ZANTRY_SHELL__.invoke("plugin:shell|open", { path: href }).catch(() => {});
  }, true);
})();
)js";
}

// Once DOMContentLoaded fires, a 1×1 fixed element is appended to the root element, and its
// background switches between two transparent colours every 100 ms.
std::string automation_frames_script() {
  // Outside the body, hidden from assistive tools, never in the way of a click; the two
  // colours differ only in what cannot be seen, which still counts as a change to paint.
  return R"js((() => {
  "use strict";
  const start = () => {
    const pixel = document.createElement("zantry-frame");
    pixel.setAttribute("aria-hidden", "true");
    pixel.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
    document.documentElement.appendChild(pixel);
    let flip = false;
    setInterval(() => {
      flip = !flip;
      pixel.style.backgroundColor = flip ? "rgba(255,255,255,0)" : "rgba(0,0,0,0)";
    }, 100);
  };
  document.addEventListener("DOMContentLoaded", start, { once: true });
})();
)js";
}

}  // namespace zantry::shell
