// Not for callers outside the component: the head the router reads of a parsed request,
// shared by the server and the router's fuzz target so both route the same thing.
#pragma once

#include <string>
#include <vector>

#include "components/webui/asio.h"
#include "components/webui/router.h"

namespace zantry {

inline HttpRequestHead request_head_of(
    const boost::beast::http::request<boost::beast::http::string_body>& request) {
  namespace http = boost::beast::http;
  HttpRequestHead head{std::string(request.method_string()), std::string(request.target()), {}, {}, {}};
  // Every value of a field, in order: a request with two Hosts or Origins is refused.
  auto values = [&request](auto field) {
    std::vector<std::string> out;
    for (auto [it, end] = request.equal_range(field); it != end; ++it) out.emplace_back(it->value());
    return out;
  };
  head.hosts = values(http::field::host);
  head.origins = values(http::field::origin);
  head.fetch_sites = values("Sec-Fetch-Site");
  return head;
}

}  // namespace zantry
