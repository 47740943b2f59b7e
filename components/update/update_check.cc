/*
 * Builds the update record from a fetched manifest. fetch_manifest turns the HTTPS answer into a
 * manifest or one error text; fetch_update_info prints that text and falls back to the not-checked
 * record; update_info_from_manifest fills the addresses with built-in fallbacks. Built-in
 * addresses join fixed paths onto base addresses the build must define. update_available is
 * decided last, from both versions.
 */
#include "components/update/update_check.h"

#include <fmt/format.h>

#include <cstdio>
#include <expected>

#include "common/text.h"
#include "components/update/release_version.h"
#include "components/update/update_check_internal.h"

#ifndef ZANTRY_DOWNLOAD_BASE_URL
#error "ZANTRY_DOWNLOAD_BASE_URL must be set by the build"
#endif
#ifndef ZANTRY_SITE_BASE_URL
#error "ZANTRY_SITE_BASE_URL must be set by the build"
#endif

namespace zantry {
namespace {

std::string on_base(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return fmt::format("{}{}", base, path);
}

// Trimmed, or none when blank or absent.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Checks run in a fixed order: no status (no answer at all), then a non-2xx status, then a body
// that failed to arrive, then parsing, then the version. So a non-2xx answer whose body failed
// still reports its HTTP code.
std::expected<LatestManifest, std::string> fetch_manifest(std::string_view url, const HttpsOptions& options) {
  auto response = https_get(url, options);
  if (response.status == 0) return std::unexpected(response.error);
  if (response.status < 200 || response.status > 299) {
    return std::unexpected(fmt::format("HTTP {}", response.status));
  }
  if (response.failed_in_body) return std::unexpected(fmt::format("read body: {}", response.error));
  auto manifest = parse_latest_manifest(lossy_utf8(response.body));
  if (!manifest) return std::unexpected(fmt::format("parse: {}", manifest.error()));
  // A manifest whose version does not parse is refused here, so a checked record from a fetch
  // always has a parseable latest version.
  if (!parse_release_version(manifest->version)) {
    return std::unexpected(fmt::format("invalid version in manifest: {}", manifest->version));
  }
  return manifest;
}

}  // namespace

std::string manifest_url() { return on_base(ZANTRY_DOWNLOAD_BASE_URL, "/zantry/macos-arm64/latest.json"); }
std::string default_package_url() {
  return on_base(ZANTRY_DOWNLOAD_BASE_URL, "/zantry/macos-arm64/latest.dmg");
}
std::string product_page_url() { return on_base(ZANTRY_SITE_BASE_URL, "/zantry"); }

UpdateInfo run_update_check(std::string_view current_version) {
  return fetch_update_info(current_version, manifest_url());
}

UpdateInfo fetch_update_info(std::string_view current_version, std::string_view url,
                             const HttpsOptions& options) {
  auto manifest = fetch_manifest(url, options);
  if (!manifest) {
    // Flushed so that the line appears at once, even when standard error is buffered.
    fmt::print(stderr, "[update] check skipped: {}\n", manifest.error());
    std::fflush(stderr);
    return update_info_unchecked(current_version);
  }
  UpdateInfo info = update_info_from_manifest(current_version, *manifest);
  auto current = parse_release_version(current_version);
  auto latest = parse_release_version(manifest->version);
  // False when either version fails to parse. "0.1.2" against "v9.0.0" gives 0.1.2 < 9.0.0, so
  // true.
  info.update_available = current && latest && *current < *latest;
  return info;
}

UpdateInfo update_info_from_manifest(std::string_view current_version, const LatestManifest& manifest) {
  UpdateInfo info;
  info.current_version = std::string(current_version);
  info.latest_version = manifest.version;
  info.download_url = manifest_download_url(manifest);
  info.page_url = non_blank(manifest.page).value_or(product_page_url());
  info.dmg_url = non_blank(manifest.dmg).value_or(default_package_url());
  info.checked = true;
  return info;
}

std::string manifest_download_url(const LatestManifest& manifest) {
  if (auto page = non_blank(manifest.page)) return *page;
  if (auto dmg = non_blank(manifest.dmg)) return *dmg;
  return product_page_url();
}

// Every field but current_version keeps its default: false, or none.
UpdateInfo update_info_unchecked(std::string_view current_version) {
  UpdateInfo info;
  info.current_version = std::string(current_version);
  return info;
}

std::string update_page_url(std::optional<std::string_view> url) {
  if (url) {
    auto trimmed = trim_unicode(*url);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return product_page_url();
}

}  // namespace zantry
