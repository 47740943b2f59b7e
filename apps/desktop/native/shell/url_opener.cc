/*
 * Opens an address with GIO's default handler for it, returning GIO's error text on failure.
 */
#include "apps/desktop/native/shell/url_opener.h"

#include <gio/gio.h>

namespace zantry::shell {

std::expected<void, std::string> open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  // When GIO fails without a GError, the text names the address.
  std::string text = error ? error->message : "no handler for " + url;
  if (error) g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace zantry::shell
