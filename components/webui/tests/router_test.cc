#include "components/webui/router.h"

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
    auto source = std::make_shared<testing::FakeSource>();
    const Router router = build_router(source);
    HttpAnswer answer = route_request(router, {c.method, c.target, {"127.0.0.1:17890"}}, kPort);
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.headers, c.headers);
    EXPECT_EQ(source->calls(), c.asks_source ? 1 : 0);
    EXPECT_EQ(answer.head_only, c.method == "HEAD");
    if (c.status != 200) {
      EXPECT_EQ(answer.body, "");
    }
  }
}

TEST(Router, AnswersAreBuiltFreshFromTheSource) {
  auto source = std::make_shared<testing::FakeSource>();
  const Router router = build_router(source);
  FieldStatus status;
  status.interface_name = "eth9";
  source->set(status);
  const HttpAnswer json = route_request(router, {"GET", "/api/status", {"localhost:17890"}}, kPort);
  EXPECT_EQ(json.body, serialize_field_status(status));
  status.dhcp_running = true;
  source->set(status);
  const HttpAnswer page = route_request(router, {"GET", "/", {"localhost:17890"}}, kPort);
  EXPECT_THAT(page.body, ::testing::HasSubstr("<span class=\"pill on\">Running</span>"));
  EXPECT_EQ(source->calls(), 2);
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
      {{"evil.localhost:17890"}, false},
      {{"127.0.0.1:17890", "127.0.0.1:17890"}, false},
      {{"127.0.0.1:17890", "evil.example"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.hosts));
    EXPECT_EQ(host_allowed(c.hosts, kPort), c.allowed);
    for (const std::string target : {"/", "/api/status", "/nothing"}) {
      auto source = std::make_shared<testing::FakeSource>();
      HttpAnswer answer = route_request(build_router(source), {"GET", target, c.hosts}, kPort);
      if (!c.allowed) {
        EXPECT_EQ(answer.status, 403u);
        EXPECT_EQ(answer.body, "");
      }
      EXPECT_EQ(source->calls(), c.allowed && target != "/nothing" ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace zantry
