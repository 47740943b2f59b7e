#include "components/webui/status_server.h"

#include <sys/socket.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/webui/listener.h"
#include "components/webui/status_page.h"
#include "components/webui/tests/fake_source.h"
#include "components/webui/tests/http_test_client.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using testing::closed_within;
using testing::connect_loopback;
using testing::http_request;
using testing::read_reply;
using testing::request_text;
using testing::send_all;

// A server on a system-chosen loopback port with a fake source; stopped at the end.
class StatusServerTest : public ::testing::Test {
 protected:
  void start(ServerLimits limits = {}) {
    auto listener = bind_loopback_listener(0);
    ASSERT_TRUE(listener) << listener.error();
    port_ = local_address(listener->get())->port;
    auto [sender, receiver] = make_shutdown_channel();
    sender_.emplace(std::move(sender));
    served_ = webui_serve_task(std::move(*listener), build_router(source_), std::move(receiver), limits);
  }
  void stop() {
    sender_.reset();
    ASSERT_EQ(served_.wait_for(10s), std::future_status::ready);
  }
  void TearDown() override {
    source_->release();
    if (sender_) stop();
  }

  std::shared_ptr<testing::FakeSource> source_ = std::make_shared<testing::FakeSource>();
  std::uint16_t port_ = 0;
  std::optional<ShutdownSender> sender_;
  std::shared_future<void> served_;
};

TEST_F(StatusServerTest, AnswersTheRoutingTableOverTheWire) {
  start();
  FieldStatus status;
  status.interface_name = "eth1";
  source_->set(status);

  auto page = http_request(port_, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("cache-control"), "no-store");
  EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(page.body, render_status_page(status));

  auto json = http_request(port_, "GET", "/api/status");
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.header("content-type"), "application/json");
  EXPECT_EQ(json.header("cache-control"), std::nullopt);
  EXPECT_EQ(json.header("x-content-type-options"), std::nullopt);
  EXPECT_EQ(json.body, serialize_field_status(status));

  EXPECT_EQ(http_request(port_, "GET", "/missing").status, 404);
  auto post = http_request(port_, "POST", "/", "abc");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.body, "");
  EXPECT_EQ(source_->calls(), 2);
}

TEST_F(StatusServerTest, HeadGivesTheLengthWithoutABodyAndTheConnectionStaysUsable) {
  start();
  auto fd = connect_loopback(port_);
  ASSERT_TRUE(send_all(fd.get(), request_text("HEAD", "/", port_)));
  auto head = read_reply(fd.get(), true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length"), std::to_string(render_status_page(FieldStatus{}).size()));
  EXPECT_EQ(head->body, "");

  ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_)));
  auto json = read_reply(fd.get());
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  EXPECT_EQ(json->body, serialize_field_status(FieldStatus{}));
}

TEST_F(StatusServerTest, ForeignHostIsRefusedAndTheSourceNeverAsked) {
  start();
  for (const std::string& host : {"Host: evil.example:" + std::to_string(port_) + "\r\n", std::string()}) {
    auto fd = connect_loopback(port_);
    ASSERT_TRUE(send_all(fd.get(), "GET /api/status HTTP/1.1\r\n" + host + "\r\n"));
    auto reply = read_reply(fd.get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
    EXPECT_EQ(reply->body, "");
  }
  EXPECT_EQ(source_->calls(), 0);
}

TEST_F(StatusServerTest, RequestHeadOverSixteenKibIsRefusedAndTheServerGoesOn) {
  start();
  auto with_filler = [&](std::size_t head_size) {
    std::string head = fmt::format("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Filler: ", port_);
    const std::size_t fixed = head.size() + 4;  // the filler line's and the head's ends
    head += std::string(head_size - fixed, 'a') + "\r\n\r\n";
    return head;
  };

  for (std::size_t size : {std::size_t{1024}, std::size_t{16 * 1024 - 1}}) {
    auto fd = connect_loopback(port_);
    ASSERT_TRUE(send_all(fd.get(), with_filler(size)));
    auto reply = read_reply(fd.get());
    ASSERT_TRUE(reply) << size;
    EXPECT_EQ(reply->status, 200) << size;
  }
  const int asked = source_->calls();

  for (std::size_t size : {std::size_t{16 * 1024 + 64}, std::size_t{1024 * 1024}}) {
    auto fd = connect_loopback(port_);
    send_all(fd.get(), with_filler(size));  // the server may stop reading early
    auto reply = read_reply(fd.get());
    if (reply) {
      EXPECT_EQ(reply->status, 431) << size;
    }
    EXPECT_TRUE(closed_within(fd.get(), 5s)) << size;
  }
  EXPECT_EQ(source_->calls(), asked);
  EXPECT_EQ(http_request(port_, "GET", "/api/status").status, 200);
}

TEST_F(StatusServerTest, IdleConnectionsAreClosedAfterTheTimeOut) {
  start({.idle_timeout = 300ms});
  auto silent = connect_loopback(port_);
  auto partial = connect_loopback(port_);
  ASSERT_TRUE(send_all(partial.get(), "GET / HTTP/1.1\r\nHost: 127"));
  auto kept = connect_loopback(port_);
  ASSERT_TRUE(send_all(kept.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(read_reply(kept.get()));

  for (int fd : {silent.get(), partial.get(), kept.get()}) EXPECT_TRUE(closed_within(fd, 5s));
  EXPECT_EQ(http_request(port_, "GET", "/api/status").status, 200);
}

TEST_F(StatusServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  start({.max_connections = 3});
  std::vector<platform::UniqueFd> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(connect_loopback(port_));
    // Each one answered proves the server counts it.
    ASSERT_TRUE(send_all(open.back().get(), request_text("GET", "/api/status", port_)));
    ASSERT_TRUE(read_reply(open.back().get()));
  }
  auto extra = connect_loopback(port_);
  EXPECT_TRUE(closed_within(extra.get(), 5s));
  for (auto& fd : open) EXPECT_FALSE(closed_within(fd.get(), 100ms));

  open.pop_back();  // one closes: a new connection is served again
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    auto fd = connect_loopback(port_);
    served = send_all(fd.get(), request_text("GET", "/api/status", port_)) && read_reply(fd.get(), false, 2s);
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
}

TEST_F(StatusServerTest, ShutdownFinishesTheRequestInProgressAndClosesTheRest) {
  start();
  auto idle = connect_loopback(port_);
  ASSERT_TRUE(send_all(idle.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(read_reply(idle.get()));

  source_->hold();
  auto busy = connect_loopback(port_);
  ASSERT_TRUE(send_all(busy.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(source_->wait_calls(2));

  sender_->send();
  EXPECT_TRUE(closed_within(idle.get(), 5s));
  // The listener closes: new connections are refused.
  bool refused = false;
  for (int attempt = 0; attempt < 100 && !refused; ++attempt) {
    try {
      connect_loopback(port_);
      std::this_thread::sleep_for(20ms);
    } catch (const std::runtime_error&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(served_.wait_for(100ms), std::future_status::timeout);

  source_->release();
  auto reply = read_reply(busy.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("connection"), "close");
  EXPECT_TRUE(closed_within(busy.get(), 5s));
  EXPECT_EQ(served_.wait_for(10s), std::future_status::ready);
}

TEST_F(StatusServerTest, DroppedSenderStopsTheServerToo) {
  start();
  EXPECT_EQ(http_request(port_, "GET", "/api/status").status, 200);
  stop();
  EXPECT_THROW(connect_loopback(port_), std::runtime_error);
}

}  // namespace
}  // namespace zantry
