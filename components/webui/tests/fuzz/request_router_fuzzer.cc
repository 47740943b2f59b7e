// The status page's routing on any request a local program can send: the bytes are read
// by Beast's request parser as the server reads them, the head is routed, and a status
// request is answered from a fake source whose record carries the request's target, so
// outside text reaches the page and the JSON. Only the answers the table knows come
// out, a refused request never reaches the source, the target adds no markup to the
// page, and the JSON is valid and carries valid text unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_record.h"
#include "common/text.h"
#include "components/webui/asio.h"
#include "components/webui/request_head.h"
#include "components/webui/router_internal.h"
#include "components/webui/status_page.h"
#include "components/webui/tests/fake_source.h"

namespace {

namespace http = boost::beast::http;

constexpr std::uint16_t kPort = 17890;
constexpr std::size_t kHeadLimit = 16 * 1024;  // the server's default

std::size_t tag_opens(const std::string& page) {
  return static_cast<std::size_t>(std::count(page.begin(), page.end(), '<'));
}

void check_status_answer(const zantry::StatusRequest& wanted, const zantry::HttpRequestHead& head) {
  zantry::testing::FakeSource source;
  zantry::FieldStatus record;
  record.interface_name = head.target;
  source.set(record);
  const zantry::HttpAnswer answer = zantry::status_answer(wanted, source.collect_field_status());
  if (answer.status != 200 || answer.head_only != (head.method == "HEAD")) std::abort();
  if (wanted.page) {
    // Outside text adds no markup to the page.
    static const std::size_t plain = tag_opens(zantry::render_status_page(zantry::FieldStatus{}));
    if (tag_opens(answer.body) != plain) std::abort();
    return;
  }
  auto json = zantry::read_json_value(answer.body);
  if (!json || !json->is_object()) std::abort();
  const auto name = json->find("interfaceName");
  if (name == json->end() || !name->is_string()) std::abort();
  if (zantry::is_valid_utf8(head.target) && name->get<std::string>() != head.target) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(static_cast<std::uint32_t>(kHeadLimit));
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(data, size), error);
  if (error && error != http::error::need_more) return 0;
  if (!parser.is_header_done()) return 0;

  // The head as the server takes it from the parsed request.
  const auto& request = parser.get();
  const zantry::HttpRequestHead head = zantry::request_head_of(request);

  const bool allowed = zantry::host_allowed(head.hosts, kPort) && zantry::site_allowed(head, kPort);
  const zantry::Route route = zantry::route_request(head, kPort);
  if (const auto* ready = std::get_if<zantry::HttpAnswer>(&route)) {
    if (!ready->body.empty() || ready->head_only) std::abort();
    if ((ready->status == 403) == allowed) std::abort();
    if (ready->status != 403 && ready->status != 404 && ready->status != 405) std::abort();
    if ((ready->status == 405) != !ready->headers.empty()) std::abort();
    return 0;
  }
  if (!allowed || (head.method != "GET" && head.method != "HEAD")) std::abort();
  check_status_answer(std::get<zantry::StatusRequest>(route), head);
  return 0;
}
