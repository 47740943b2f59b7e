#include "components/webui/router_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/webui/tests/fake_source.h"

namespace zantry {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
constexpr std::uint16_t kPort = 17890;

const Headers kPageHeaders = {{"Content-Type", "text/html; charset=utf-8"},
                              {"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"}};
const Headers kJsonHeaders = {{"Content-Type", "application/json"}};

// As the server does: the routed answer, or the status answer from one call of the source.
HttpAnswer served(FieldStatusSource& source, const HttpRequestHead& request) {
  Route route = route_request(request, kPort);
  if (auto* ready = std::get_if<HttpAnswer>(&route)) return *ready;
  return status_answer(std::get<StatusRequest>(route), source.collect_field_status());
}

TEST(Router, PathAndMethodTable) {
  struct Case {
    std::string method, target;
    unsigned status;
    Headers headers;
    bool asks_source;
  };
  const std::vector<Case> cases = {
      {"GET", "/", 200, kPageHeaders, true},
      {"GET", "/?x=1", 200, kPageHeaders, true},
      {"GET", "/api/status", 200, kJsonHeaders, true},
      {"GET", "/api/status?t=5", 200, kJsonHeaders, true},
      {"HEAD", "/", 200, kPageHeaders, true},
      {"HEAD", "/api/status", 200, kJsonHeaders, true},
      {"POST", "/", 405, {{"Allow", "GET,HEAD"}}, false},
      {"PUT", "/api/status", 405, {{"Allow", "GET,HEAD"}}, false},
      {"DELETE", "/api/status", 405, {{"Allow", "GET,HEAD"}}, false},
      {"get", "/", 405, {{"Allow", "GET,HEAD"}}, false},
      {"GET", "/index.html", 404, {}, false},
      {"GET", "/api/status/", 404, {}, false},
      {"GET", "/api", 404, {}, false},
      {"GET", "//", 404, {}, false},
      {"POST", "/other", 404, {}, false},
      {"GET", "*", 404, {}, false},
  };
  for (const auto& c : cases) {
    testing::FakeSource source;
    HttpAnswer answer = served(source, {c.method, c.target, {"127.0.0.1:17890"}, {}, {}});
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.headers, c.headers);
    EXPECT_EQ(source.calls(), c.asks_source ? 1 : 0);
    EXPECT_EQ(answer.head_only, c.method == "HEAD");
    if (c.status != 200) {
      EXPECT_EQ(answer.body, "");
    }
  }
}

TEST(Router, AnswersAreBuiltFreshFromTheSource) {
  testing::FakeSource source;
  FieldStatus status;
  status.interface_name = "eth9";
  source.set(status);
  const HttpAnswer json = served(source, {"GET", "/api/status", {"localhost:17890"}, {}, {}});
  EXPECT_EQ(json.body, serialize_field_status(status));
  status.dhcp_running = true;
  source.set(status);
  const HttpAnswer page = served(source, {"GET", "/", {"localhost:17890"}, {}, {}});
  EXPECT_THAT(page.body, ::testing::HasSubstr("<span id=\"dhcp\" class=\"pill on\">Running</span>"));
  EXPECT_EQ(source.calls(), 2);
}

TEST(Router, ForeignHostIsRefusedBeforeTheSourceIsAsked) {
  struct Case {
    std::vector<std::string> hosts;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{"127.0.0.1:17890"}, true},
      {{"localhost:17890"}, true},
      {{"LocalHost:17890"}, true},
      {{}, false},
      {{""}, false},
      {{"127.0.0.1"}, false},
      {{"localhost"}, false},
      {{"127.0.0.1:17891"}, false},
      {{"127.0.0.1:017890"}, false},
      {{"127.0.0.1:17890 "}, false},
      {{"127.0.0.2:17890"}, false},
      {{"[::1]:17890"}, false},
      {{"evil.example:17890"}, false},
      {{"localhost.evil.example:17890"}, false},
      {{"localhost.:17890"}, false},
      {{"127.0.0.1.:17890"}, false},
      {{"127.0.0.1:17890."}, false},
      {{"evil.localhost:17890"}, false},
      {{"127.0.0.1:17890", "127.0.0.1:17890"}, false},
      {{"127.0.0.1:17890", "evil.example"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.hosts));
    EXPECT_EQ(host_allowed(c.hosts, kPort), c.allowed);
    for (const std::string target : {"/", "/api/status", "/nothing"}) {
      testing::FakeSource source;
      HttpAnswer answer = served(source, {"GET", target, c.hosts, {}, {}});
      if (!c.allowed) {
        EXPECT_EQ(answer.status, 403u);
        EXPECT_EQ(answer.body, "");
      }
      EXPECT_EQ(source.calls(), c.allowed && target != "/nothing" ? 1 : 0);
    }
  }
}

TEST(Router, RequestsABrowserSendsFromAnotherSiteAreRefusedBeforeTheSourceIsAsked) {
  struct Case {
    std::vector<std::string> origins, fetch_sites;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{}, {}, true},
      {{}, {"none"}, true},
      {{}, {"same-origin"}, true},
      {{"http://127.0.0.1:17890"}, {}, true},
      {{"http://localhost:17890"}, {"same-origin"}, true},
      {{"http://LocalHost:17890"}, {}, true},
      {{}, {"cross-site"}, false},
      {{}, {"same-site"}, false},
      {{}, {"Same-Origin"}, false},
      {{}, {""}, false},
      {{}, {"same-origin", "cross-site"}, false},
      {{"http://127.0.0.1:17890"}, {"cross-site"}, false},
      {{"http://evil.example"}, {}, false},
      {{"http://evil.example"}, {"same-origin"}, false},
      {{"null"}, {}, false},
      {{""}, {}, false},
      {{"https://127.0.0.1:17890"}, {}, false},
      {{"http://127.0.0.1:17891"}, {}, false},
      {{"http://127.0.0.1"}, {}, false},
      {{"http://127.0.0.1:17890/"}, {}, false},
      {{"http://localhost.:17890"}, {}, false},
      {{"http://[::1]:17890"}, {}, false},
      {{"http://127.0.0.1:17890", "http://127.0.0.1:17890"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.origins) + " " + ::testing::PrintToString(c.fetch_sites));
    for (const std::string method : {"GET", "HEAD"}) {
      for (const std::string target : {"/", "/api/status", "/nothing"}) {
        testing::FakeSource source;
        const HttpRequestHead request{method, target, {"127.0.0.1:17890"}, c.origins, c.fetch_sites};
        EXPECT_EQ(site_allowed(request, kPort), c.allowed);
        HttpAnswer answer = served(source, request);
        if (c.allowed) {
          EXPECT_EQ(answer.status, target == "/nothing" ? 404u : 200u);
        } else {
          EXPECT_EQ(answer.status, 403u);
          EXPECT_EQ(answer.body, "");
        }
        EXPECT_EQ(source.calls(), c.allowed && target != "/nothing" ? 1 : 0);
      }
    }
  }
}

}  // namespace
}  // namespace zantry
