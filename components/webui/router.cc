/*
 * Decides each request from its head alone. route_request applies the Host and origin checks, then
 * maps path and method to a fixed answer or to a StatusRequest. status_answer builds the page or
 * the JSON once the server has a fresh FieldStatus.
 */
#include "components/webui/router.h"

#include <fmt/format.h>

#include "common/text.h"
#include "components/webui/router_internal.h"
#include "components/webui/status_page.h"

namespace zantry {
namespace {

bool own_host(std::string_view host, std::uint16_t port) {
  const std::string suffix = fmt::format(":{}", port);
  if (!host.ends_with(suffix)) return false;
  host.remove_suffix(suffix.size());
  return host == "127.0.0.1" || equals_ignore_ascii_case(host, "localhost");
}

}  // namespace

HttpAnswer empty_answer(unsigned status) {
  HttpAnswer answer;
  answer.status = status;
  return answer;
}

Router build_router(std::shared_ptr<FieldStatusSource> source) {
  Router router;
  router.source = std::move(source);
  return router;
}

bool host_allowed(const std::vector<std::string>& hosts, std::uint16_t port) {
  return hosts.size() == 1 && own_host(hosts.front(), port);
}

bool site_allowed(const HttpRequestHead& request, std::uint16_t port) {
  // Fails closed: a value a browser does not send is no reason to serve.
  for (const auto& site : request.fetch_sites) {
    // A request with no Sec-Fetch-Site header passes; each value sent must be none or same-origin.
    if (site != "none" && site != "same-origin") return false;
  }
  if (request.origins.empty()) return true;
  if (request.origins.size() != 1) return false;
  std::string_view origin = request.origins.front();
  return origin.starts_with("http://") && own_host(origin.substr(7), port);
}

Route route_request(const HttpRequestHead& request, std::uint16_t port) {
  if (!host_allowed(request.hosts, port) || !site_allowed(request, port)) return empty_answer(403);

  std::string_view path = request.target;
  // The query is dropped, so "/api/status?x=1" gets the JSON.
  path = path.substr(0, path.find('?'));
  const bool page = path == "/";
  const bool json = path == "/api/status";
  // The path is checked before the method, so POST /other gets 404 and POST / gets 405.
  if (!page && !json) return empty_answer(404);
  if (request.method != "GET" && request.method != "HEAD") {
    HttpAnswer answer = empty_answer(405);
    answer.headers.emplace_back("Allow", "GET,HEAD");
    return answer;
  }
  return StatusRequest{.page = page, .head_only = request.method == "HEAD"};
}

HttpAnswer status_answer(const StatusRequest& request, const FieldStatus& status) {
  HttpAnswer answer;
  answer.head_only = request.head_only;
  if (request.page) {
    answer.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"}};
    answer.body = render_status_page(status);
  } else {
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = serialize_field_status(status);
  }
  return answer;
}

}  // namespace zantry
