// The status server's routing: the Host check, then GET "/" (the page) and
// GET "/api/status" (the JSON), HEAD answered like GET without a body, 405 for other
// methods on those two paths and 404 elsewhere. Independent of the transport, so the
// whole table is testable without sockets.
//
// route_request runs on a server worker thread; it calls the shared source, which may
// block (it waits for the application's state).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/webui/field_status.h"

namespace zantry {

struct HttpRequestHead {
  std::string method;              // as sent; methods are case-sensitive
  std::string target;              // origin form, query included
  std::vector<std::string> hosts;  // every Host field value, in order
};

struct HttpAnswer {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is the server's
  std::string body;
  bool head_only = false;  // HEAD: the GET answer's headers and length, no body
};

// One request asks the source at a time: requests take turns on the application's
// state lock anyway, and this way a command waiting for that lock competes with one
// request rather than with every worker thread.
struct Router {
  std::shared_ptr<FieldStatusSource> source;
  std::shared_ptr<std::mutex> source_turn = std::make_shared<std::mutex>();
};

Router build_router(std::shared_ptr<FieldStatusSource> source);

// True for exactly one Host of "127.0.0.1:<port>" or "localhost:<port>" (the name in
// any ASCII case). Anything else could be a rebound name of another site.
bool host_allowed(const std::vector<std::string>& hosts, std::uint16_t port);

// A foreign Host gets 403 before any routing, so the source is never asked for it.
HttpAnswer route_request(const Router& router, const HttpRequestHead& request, std::uint16_t port);

}  // namespace zantry
