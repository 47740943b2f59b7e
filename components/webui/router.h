// The status server's routing: the Host check and the check that a browser did not send
// the request from another site, then GET "/" (the page) and GET "/api/status" (the
// JSON), HEAD answered like GET without a body, 405 for other methods on those two paths
// and 404 elsewhere. Independent of the transport, so the whole table is testable
// without sockets.
//
// Pure functions; safe on any thread. The server asks the source itself, between
// route_request and status_answer, so that waiting for the source holds up nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "components/webui/field_status.h"

namespace zantry {

struct HttpRequestHead {
  std::string method;                    // as sent; methods are case-sensitive
  std::string target;                    // origin form, query included
  std::vector<std::string> hosts;        // every Host field value, in order
  std::vector<std::string> origins;      // every Origin field value
  std::vector<std::string> fetch_sites;  // every Sec-Fetch-Site field value
};

struct HttpAnswer {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is the server's
  std::string body;
  bool head_only = false;  // HEAD: the GET answer's headers and length, no body
};

// The shared source of every request of one server.
struct Router {
  std::shared_ptr<FieldStatusSource> source;
};

Router build_router(std::shared_ptr<FieldStatusSource> source);

// A request that is answered from a fresh status: the page or the JSON.
struct StatusRequest {
  bool page = false;
  bool head_only = false;
};

// An answer that needs no source, or the status answer the request asks for.
using Route = std::variant<HttpAnswer, StatusRequest>;

// A foreign Host, or a request from another site, gets 403 before any routing, so the
// source is never asked for it.
Route route_request(const HttpRequestHead& request, std::uint16_t port);

// An answer of `status` alone: no headers but the server's, no body.
HttpAnswer empty_answer(unsigned status);

// The page or the JSON of `status`, with their headers.
HttpAnswer status_answer(const StatusRequest& request, const FieldStatus& status);

}  // namespace zantry
