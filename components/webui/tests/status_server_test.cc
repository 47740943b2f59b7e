#include "components/webui/status_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/webui/listener.h"
#include "components/webui/status_page.h"
#include "components/webui/status_server_internal.h"
#include "components/webui/tests/fake_source.h"
#include "components/webui/tests/http_test_client.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using testing::closed_within;
using testing::connect_loopback;
using testing::delivered_within;
using testing::http_request;
using testing::read_reply;
using testing::request_text;
using testing::send_all;

// A server on a system-chosen loopback port with a fake source; stopped at the end.
class StatusServerTest : public ::testing::Test {
 protected:
  // A socket the server accepts wakes it for a read only once `wake_at` bytes wait (the
  // receive low-water mark, which it takes from the listener); fewer wait unread in the
  // kernel, as they do on a busy server until a thread gets to the socket.
  void start(ServerLimits limits = {}, int wake_at = 1, ServerSeams seams = {}) {
    auto listener = bind_loopback_listener(0);
    ASSERT_TRUE(listener) << listener.error();
    ASSERT_EQ(::setsockopt(listener->get(), SOL_SOCKET, SO_RCVLOWAT, &wake_at, sizeof wake_at), 0);
    port_ = local_address(listener->get())->port;
    auto [sender, receiver] = make_shutdown_channel();
    sender_.emplace(std::move(sender));
    served_ = webui_serve_task(std::move(*listener), build_router(source_), std::move(receiver), limits,
                               std::move(seams));
  }
  void stop() {
    sender_.reset();
    ASSERT_EQ(served_.wait_for(30s), std::future_status::ready);
  }
  void TearDown() override {
    source_->release();
    if (sender_) stop();
  }

  // A connection that has had an answer and now waits for its next request.
  platform::UniqueFd answered_connection() {
    auto fd = connect_loopback(port_);
    EXPECT_TRUE(send_all(fd.get(), request_text("GET", "/missing", port_)));
    EXPECT_TRUE(read_reply(fd.get(), false, 30s));
    // The server counts the wait from the end of its write, which may come just after
    // the answer arrives here; this keeps the connections' waits in the order made.
    std::this_thread::sleep_for(100ms);
    return fd;
  }
  // A new connection asking for `path` at the cap, answered `status`: it got a place.
  platform::UniqueFd admitted_at_the_cap(const std::string& path, int status) {
    auto fd = connect_loopback(port_);
    EXPECT_TRUE(send_all(fd.get(), request_text("GET", path, port_)));
    auto reply = read_reply(fd.get(), false, 30s);
    EXPECT_TRUE(reply) << "refused at the cap";
    if (reply) {
      EXPECT_EQ(reply->status, status);
    }
    return fd;
  }
  // A connection in the middle of sending its next request: sent with the first in one
  // write, so the server has its bytes by the time the first is answered.
  platform::UniqueFd sending_connection() {
    auto fd = connect_loopback(port_);
    EXPECT_TRUE(send_all(fd.get(), request_text("GET", "/missing", port_) + kHalfRequest));
    EXPECT_TRUE(read_reply(fd.get(), false, 30s));
    return fd;
  }
  static constexpr char kHalfRequest[] = "GET /api/status HTTP/1.1\r\nHost: 127";
  std::string rest_of_half_request() const { return fmt::format(".0.0.1:{}\r\n\r\n", port_); }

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

TEST_F(StatusServerTest, PipelinedRequestsAreAllAnsweredInOrder) {
  start();
  auto fd = connect_loopback(port_);
  const std::string status = request_text("GET", "/api/status", port_);
  const std::string missing = request_text("GET", "/missing", port_);
  ASSERT_TRUE(send_all(fd.get(), status + missing + status + missing));
  for (int expected : {200, 404, 200, 404}) {
    auto reply = read_reply(fd.get(), false, 30s);
    ASSERT_TRUE(reply) << "no answer where " << expected << " was due";
    EXPECT_EQ(reply->status, expected);
    EXPECT_EQ(reply->body, expected == 200 ? serialize_field_status(FieldStatus{}) : "");
  }
  EXPECT_EQ(source_->calls(), 2);
}

// A kept-alive connection stays open request after request, however the next request's
// bytes and the server's last read cross: only the client's close ends it.
TEST_F(StatusServerTest, KeptAliveConnectionsStayOpenRequestAfterRequest) {
  start();
  constexpr int kClients = 16;
  constexpr int kRequests = 300;
  std::vector<int> answered(kClients, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      auto fd = connect_loopback(port_);
      for (int i = 0; i < kRequests; ++i) {
        if (!send_all(fd.get(), request_text("GET", "/missing", port_))) return;
        auto reply = read_reply(fd.get());
        if (!reply || reply->status != 404) return;
        ++answered[static_cast<std::size_t>(c)];
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, std::vector<int>(kClients, kRequests));
}

TEST_F(StatusServerTest, ForeignHostOrAnotherSiteIsRefusedAndTheSourceNeverAsked) {
  start();
  const std::string port = std::to_string(port_);
  for (const std::string& fields : {
           "Host: evil.example:" + port + "\r\n",
           std::string(),
           "Host: localhost.:" + port + "\r\n",
           "Host: 127.0.0.1:" + port + ".\r\n",
           "Host: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n",
           "Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: cross-site\r\n",
           "Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: same-site\r\n",
           "Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n",
           "Host: localhost:" + port + "\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://evil.example\r\n",
       }) {
    auto fd = connect_loopback(port_);
    ASSERT_TRUE(send_all(fd.get(), "GET /api/status HTTP/1.1\r\n" + fields + "\r\n"));
    auto reply = read_reply(fd.get());
    ASSERT_TRUE(reply) << fields;
    EXPECT_EQ(reply->status, 403) << fields;
    EXPECT_EQ(reply->body, "") << fields;
  }
  EXPECT_EQ(source_->calls(), 0);

  // What the page's own requests carry is served.
  for (const std::string& fields : {
           std::string("Sec-Fetch-Site: none\r\n"),
           "Sec-Fetch-Site: same-origin\r\nOrigin: http://127.0.0.1:" + port + "\r\n",
       }) {
    auto fd = connect_loopback(port_);
    ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_, fields)));
    auto reply = read_reply(fd.get());
    ASSERT_TRUE(reply) << fields;
    EXPECT_EQ(reply->status, 200) << fields;
  }
  EXPECT_EQ(source_->calls(), 2);
}

TEST_F(StatusServerTest, OversizedOrAmbiguousRequestsAreRefusedAndTheServerGoesOn) {
  start();
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port_);
  auto with_filler = [&](std::size_t head_size) {
    std::string head = "GET /api/status HTTP/1.1\r\n" + host + "X-Filler: ";
    const std::size_t fixed = head.size() + 4;  // the filler line's and the head's ends
    head += std::string(head_size - fixed, 'a') + "\r\n\r\n";
    return head;
  };
  auto with_body = [&](std::size_t body_size) {
    return fmt::format("POST / HTTP/1.1\r\n{}Content-Length: {}\r\n\r\n{}", host, body_size,
                       std::string(body_size, 'b'));
  };

  for (std::size_t size : {std::size_t{1024}, std::size_t{16 * 1024 - 1}}) {
    auto fd = connect_loopback(port_);
    ASSERT_TRUE(send_all(fd.get(), with_filler(size)));
    auto reply = read_reply(fd.get());
    ASSERT_TRUE(reply) << size;
    EXPECT_EQ(reply->status, 200) << size;
  }
  EXPECT_EQ(http_request(port_, "POST", "/", std::string(16 * 1024, 'b')).status, 405);
  const int asked = source_->calls();

  struct Case {
    std::string name, request;
    int status;
  };
  const std::vector<Case> cases = {
      {"head just over 16 KiB", with_filler(16 * 1024 + 64), 431},
      {"head of 1 MiB", with_filler(1024 * 1024), 431},
      {"body just over 16 KiB", with_body(16 * 1024 + 1), 413},
      {"body of 1 MiB", with_body(1024 * 1024), 413},
      {"length announced over the limit",
       fmt::format("GET /api/status HTTP/1.1\r\n{}Content-Length: 1048576\r\n\r\n", host), 413},
      {"length, then chunked",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400},
      {"chunked, then length",
       "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fd = connect_loopback(port_);
    send_all(fd.get(), c.request);  // the server may stop reading early
    auto reply = read_reply(fd.get());
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("connection"), "close");
    EXPECT_TRUE(closed_within(fd.get(), 30s));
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

TEST_F(StatusServerTest, RequestsWaitingForTheSourceHoldUpNothingElse) {
  const ServerLimits limits{.idle_timeout = 500ms};
  start(limits);
  source_->hold();
  std::vector<platform::UniqueFd> waiting;
  for (int i = 0; i < 2 * limits.threads; ++i) {
    waiting.push_back(connect_loopback(port_));
    ASSERT_TRUE(send_all(waiting.back().get(), request_text("GET", i % 2 ? "/" : "/api/status", port_)));
  }
  ASSERT_TRUE(source_->wait_calls(1));
  std::this_thread::sleep_for(100ms);  // the rest reach the server

  const auto begin = std::chrono::steady_clock::now();
  auto idle = connect_loopback(port_);
  auto other = connect_loopback(port_);
  ASSERT_TRUE(send_all(other.get(), request_text("GET", "/missing", port_)));
  auto missing = read_reply(other.get());
  ASSERT_TRUE(missing) << "a 404 waits behind the source";
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(closed_within(idle.get(), 3s)) << "the idle time-out waits behind the source";
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_EQ(source_->calls(), 1) << "one request asks the source at a time";

  source_->release();
  for (auto& fd : waiting) {
    auto reply = read_reply(fd.get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_EQ(source_->calls(), 1) << "the requests that waited share the collection";
}

TEST_F(StatusServerTest, StatusRequestsBeyondTheWaitingOnesAreAnswered503) {
  start({.max_source_queue = 2});
  source_->hold();
  auto first = connect_loopback(port_);
  ASSERT_TRUE(send_all(first.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(source_->wait_calls(1));
  auto second = connect_loopback(port_);
  ASSERT_TRUE(send_all(second.get(), request_text("GET", "/", port_)));
  std::this_thread::sleep_for(100ms);  // the second waits in the queue

  auto refused = connect_loopback(port_);
  ASSERT_TRUE(send_all(refused.get(), request_text("GET", "/api/status", port_)));
  auto reply = read_reply(refused.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(reply->body, "");
  EXPECT_EQ(http_request(port_, "GET", "/missing").status, 404);

  source_->release();
  for (int fd : {first.get(), second.get()}) {
    auto answered = read_reply(fd);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
  }
  // The refused connection stays usable and is served once there is room.
  ASSERT_TRUE(send_all(refused.get(), request_text("GET", "/api/status", port_)));
  reply = read_reply(refused.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(source_->calls(), 2) << "the two that waited share one collection";
}

// A burst of status requests whose clients give up costs the next real request nothing:
// it is answered once the collection that runs is done, not after one per gone client.
TEST_F(StatusServerTest, AfterABurstThatGaveUpARealRequestIsAnsweredOnceItsCollectionsAreDone) {
  start();
  source_->hold();
  auto first = connect_loopback(port_);
  ASSERT_TRUE(send_all(first.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(source_->wait_calls(1));
  for (int i = 0; i < 40; ++i) {
    auto gone = connect_loopback(port_);
    ASSERT_TRUE(send_all(gone.get(), request_text("GET", i % 2 ? "/" : "/api/status", port_)));
  }  // each closes here, unanswered
  auto real = connect_loopback(port_);
  ASSERT_TRUE(send_all(real.get(), request_text("GET", "/api/status", port_)));

  source_->release();
  auto reply = read_reply(real.get(), false, 30s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_LE(source_->calls(), 2) << "collected for clients that had gone";
  reply = read_reply(first.get(), false, 30s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// A waiting request whose client leaves gives its place at once, and nothing is
// collected for it. A client that only stops sending counts as gone: nothing tells the
// two apart without writing to it.
TEST_F(StatusServerTest, AWaitingRequestWhoseClientLeavesGivesItsPlace) {
  start({.max_source_queue = 2});
  source_->hold();
  auto first = connect_loopback(port_);
  ASSERT_TRUE(send_all(first.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(source_->wait_calls(1));
  // Two more for the one place left: the one refused is answered at once, the other waits.
  std::array<platform::UniqueFd, 2> fds{connect_loopback(port_), connect_loopback(port_)};
  for (auto& fd : fds) ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_)));
  std::array<pollfd, 2> ready{pollfd{fds[0].get(), POLLIN, 0}, pollfd{fds[1].get(), POLLIN, 0}};
  ASSERT_EQ(::poll(ready.data(), ready.size(), 30'000), 1);
  const int refused = ready[0].revents ? fds[0].get() : fds[1].get();
  const int leaving = ready[0].revents ? fds[1].get() : fds[0].get();
  auto reply = read_reply(refused);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 503);

  ASSERT_EQ(::shutdown(leaving, SHUT_WR), 0);
  const auto got = testing::read_some(leaving, 30s);
  ASSERT_TRUE(got) << "still waiting for a client that had gone";
  EXPECT_EQ(*got, "") << "answered a client that had gone";
  // Its place is free again: the refused one, asking again, waits.
  ASSERT_TRUE(send_all(refused, request_text("GET", "/api/status", port_)));
  pollfd again{refused, POLLIN, 0};
  EXPECT_EQ(::poll(&again, 1, 500), 0) << "refused though a place was free";

  source_->release();
  for (int fd : {first.get(), refused}) {
    reply = read_reply(fd, false, 30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_LE(source_->calls(), 2) << "collected for the client that had gone";
}

TEST_F(StatusServerTest, RefusalsBeyondTheWaitingOnesTakeNoPlaceRoundAfterRound) {
  constexpr std::size_t kWaiting = 3;
  start({.max_source_queue = kWaiting});
  std::vector<platform::UniqueFd> fds;
  for (std::size_t i = 0; i <= kWaiting; ++i) fds.push_back(connect_loopback(port_));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    source_->hold();
    const int asked = source_->calls();
    for (auto& fd : fds) ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_)));
    // The source is held: exactly one request finds every place taken and is answered.
    std::vector<pollfd> ready;
    for (auto& fd : fds) ready.push_back({fd.get(), POLLIN, 0});
    ASSERT_EQ(::poll(ready.data(), ready.size(), 30'000), 1);
    std::size_t refused = 0;
    while (!ready[refused].revents) ++refused;
    auto reply = read_reply(fds[refused].get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);

    source_->release();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (i == refused) continue;
      reply = read_reply(fds[i].get(), false, 30s);
      ASSERT_TRUE(reply) << i;
      EXPECT_EQ(reply->status, 200) << i;
    }
    EXPECT_EQ(source_->calls(), asked + 1) << "the waiting ones share one collection";
  }
}

TEST_F(StatusServerTest, AtTheCapANewConnectionTakesThePlaceOfTheLongestIdle) {
  // Longer than the test's patience: an answer within it did not wait for a time-out.
  start({.max_connections = 4, .idle_timeout = 60s});
  std::vector<platform::UniqueFd> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(answered_connection());
  for (std::size_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    auto fd = admitted_at_the_cap("/api/status", 200);
    EXPECT_TRUE(closed_within(idle[round].get(), 30s)) << "the longest idle keeps its place";
    for (std::size_t i = round + 1; i < idle.size(); ++i)
      EXPECT_FALSE(closed_within(idle[i].get(), 100ms)) << i;
    idle.push_back(std::move(fd));
  }
}

// Wherever the first bytes of its next request wait, a connection that has begun it is
// not idle: the oldest connection, it keeps its place and is answered in turn.
TEST_F(StatusServerTest, AtTheCapAConnectionSendingItsRequestKeepsItsPlace) {
  struct Case {
    const char* name;
    int wake_at;
    // The connection, answered once and its next request begun, and the rest of that request.
    std::function<std::pair<platform::UniqueFd, std::string>()> begin;
  };
  const Case cases[] = {
      {"read with the request before it, in the server's buffer", 1,
       [&] { return std::pair(sending_connection(), rest_of_half_request()); }},
      {"read on its own, in the server's buffer", 1,
       [&] {
         auto fd = answered_connection();
         EXPECT_TRUE(send_all(fd.get(), kHalfRequest));
         EXPECT_TRUE(delivered_within(fd.get(), 30s));
         std::this_thread::sleep_for(100ms);  // the server reads it from the socket
         return std::pair(std::move(fd), rest_of_half_request());
       }},
      {"waiting unread in the kernel", 2,
       [&] {
         auto fd = answered_connection();
         const std::string request = request_text("GET", "/api/status", port_);
         EXPECT_TRUE(send_all(fd.get(), request.substr(0, 1)));
         // On a busy machine the byte may take a while to leave; it must wait in the socket.
         EXPECT_TRUE(delivered_within(fd.get(), 30s));
         return std::pair(std::move(fd), request.substr(1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({.max_connections = 3, .idle_timeout = 60s}, c.wake_at);
    auto [sending, rest] = c.begin();
    auto first_idle = answered_connection();
    auto second_idle = answered_connection();

    auto fd = admitted_at_the_cap("/api/status", 200);
    EXPECT_TRUE(closed_within(first_idle.get(), 30s));
    EXPECT_FALSE(closed_within(second_idle.get(), 100ms));

    ASSERT_TRUE(send_all(sending.get(), rest));
    auto reply = read_reply(sending.get(), false, 30s);
    ASSERT_TRUE(reply) << "the request being sent was cut off";
    EXPECT_EQ(reply->status, 200);
    stop();
  }
}

// Holds the first call of a server seam until opened (or 30 s); later calls pass. The
// seam shares the gate's state, so it outlives a test that ends early.
class FirstCallGate {
 public:
  ~FirstCallGate() { open(); }
  std::function<void()> seam() const {
    return [state = state_] {
      std::unique_lock lock(state->mu);
      if (++state->calls > 1) return;
      state->cv.notify_all();
      state->cv.wait_for(lock, 30s, [&] { return state->open; });
    };
  }
  // Waits until the first call is held.
  bool wait_held() {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, 30s, [&] { return state_->calls > 0; });
  }
  void open() {
    {
      std::lock_guard lock(state_->mu);
      state_->open = true;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// At the cap the idle candidate is asked whether a request is unread in its socket, and
// the ask is held at one of its two steps while the candidate's next request comes. It
// moved on meanwhile: it is answered and keeps its place, and the one idle longer goes.
TEST_F(StatusServerTest, AtTheCapACandidateThatMovedOnKeepsItsPlace) {
  struct Case {
    const char* name;
    std::function<void()> ServerSeams::*held;
    bool answered_while_held;  // and idle again, now for a shorter time than the other
  };
  const Case cases[] = {
      {"its request arrives as its socket is asked", &ServerSeams::candidate_asked, false},
      {"answered and idle again before the ask's answer is judged", &ServerSeams::candidate_answered, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirstCallGate gate;
    ServerSeams seams;
    seams.*c.held = gate.seam();
    start({.max_connections = 2, .idle_timeout = 60s}, 1, std::move(seams));
    auto candidate = answered_connection();
    auto other = answered_connection();
    auto fd = connect_loopback(port_);
    ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_)));
    ASSERT_TRUE(gate.wait_held()) << "no candidate was asked";
    ASSERT_TRUE(send_all(candidate.get(), request_text("GET", "/missing", port_)));
    // In the candidate's socket on the server's side before the held ask goes on.
    ASSERT_TRUE(delivered_within(candidate.get(), 30s));
    std::optional<testing::HttpReply> answer;
    if (c.answered_while_held) {
      answer = read_reply(candidate.get(), false, 30s);
      // Room for its write to end and its new wait to begin before the judging.
      std::this_thread::sleep_for(100ms);
    }
    gate.open();
    if (!c.answered_while_held) answer = read_reply(candidate.get(), false, 30s);
    ASSERT_TRUE(answer) << "the candidate's request was cut off";
    EXPECT_EQ(answer->status, 404);

    auto reply = read_reply(fd.get(), false, 30s);
    ASSERT_TRUE(reply) << "refused at the cap";
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(closed_within(other.get(), 30s)) << "the one idle longest keeps its place";
    EXPECT_FALSE(closed_within(candidate.get(), 100ms)) << "the candidate, which moved on, was closed";
    stop();
  }
}

// The admission gives the idle candidate's place while its request's first bytes arrive:
// it is closed unanswered, and the new connection is served in its place.
TEST_F(StatusServerTest, AtTheCapACandidateEvictedAsItsRequestArrivesIsNotAnswered) {
  FirstCallGate gate;
  ServerSeams seams;
  seams.candidate_evicted = gate.seam();
  start({.max_connections = 2, .idle_timeout = 60s}, 1, std::move(seams));
  auto candidate = answered_connection();
  auto other = answered_connection();
  auto fd = connect_loopback(port_);
  ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(gate.wait_held()) << "no candidate gave its place";
  ASSERT_TRUE(send_all(candidate.get(), request_text("GET", "/missing", port_)));
  const auto got = testing::read_some(candidate.get(), 30s);
  ASSERT_TRUE(got) << "the evicted connection is still open";
  EXPECT_EQ(*got, "") << "an evicted connection was answered";
  gate.open();

  auto reply = read_reply(fd.get(), false, 30s);
  ASSERT_TRUE(reply) << "refused at the cap";
  EXPECT_EQ(reply->status, 200);
  EXPECT_FALSE(closed_within(other.get(), 100ms));
}

// A next request already read with the one before it is arriving from the moment its
// turn comes: sent too slowly, it gives its place at the cap like any slow sender.
TEST_F(StatusServerTest, AtTheCapASlowRequestPipelinedInTheBufferGivesItsPlace) {
  constexpr auto kSlow = 100ms;
  start({.max_connections = 2, .idle_timeout = 60s, .slow_request = kSlow});
  source_->hold();
  auto waiting = connect_loopback(port_);  // read whole and waiting: never the one closed
  ASSERT_TRUE(send_all(waiting.get(), request_text("GET", "/api/status", port_)));
  ASSERT_TRUE(source_->wait_calls(1));
  auto sending = sending_connection();
  std::this_thread::sleep_for(5 * kSlow);  // its next request now arrives too slowly

  auto fd = admitted_at_the_cap("/missing", 404);
  EXPECT_TRUE(closed_within(sending.get(), 30s)) << "the slow pipelined request kept its place";
  EXPECT_FALSE(closed_within(waiting.get(), 100ms));
}

// A sender that trickles its request: a header byte every half second, as a slowloris does.
struct SlowSender {
  platform::UniqueFd fd;
  std::chrono::steady_clock::time_point since;  // its first byte went out
};

TEST_F(StatusServerTest, AtTheCapSlowSendersGiveTheirPlaceRoundAfterRound) {
  constexpr std::size_t kCap = 4;
  start({.max_connections = kCap, .idle_timeout = 60s});
  auto slow_sender = [&] {
    SlowSender s{connect_loopback(port_), std::chrono::steady_clock::now()};
    EXPECT_TRUE(send_all(s.fd.get(), fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Slow: ", port_)));
    std::this_thread::sleep_for(100ms);  // keeps the server's order of their first bytes
    return s;
  };
  auto is_closed = [](int fd) { return closed_within(fd, 10ms); };
  std::vector<SlowSender> senders;
  for (std::size_t i = 0; i < kCap; ++i) senders.push_back(slow_sender());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // Every sender's request has been arriving for over a second by the end of this.
    for (int tick = 0; tick < 3; ++tick) {
      std::this_thread::sleep_for(500ms);
      for (auto& s : senders) {
        ASSERT_FALSE(is_closed(s.fd.get())) << "closed with no new connection";
        ASSERT_TRUE(send_all(s.fd.get(), "a"));
      }
    }
    auto fd = connect_loopback(port_);
    ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_)));
    auto reply = read_reply(fd.get(), false, 30s);
    ASSERT_TRUE(reply) << "refused at the cap";
    EXPECT_EQ(reply->status, 200);
    // The one arriving longest made room; the rest keep their places.
    EXPECT_TRUE(closed_within(senders.front().fd.get(), 30s));
    EXPECT_GT(std::chrono::steady_clock::now() - senders.front().since, 1s);
    for (std::size_t i = 1; i < senders.size(); ++i)
      EXPECT_FALSE(closed_within(senders[i].fd.get(), 100ms)) << i;
    // The sender comes back at once, as an attacker would; the answered connection goes.
    senders.erase(senders.begin());
    fd.reset();
    senders.push_back(slow_sender());
  }
}

// Only a request still arriving gives its place: one read whole, waiting for the
// source, keeps it however long it waits. A slow body counts as arriving.
TEST_F(StatusServerTest, AtTheCapARequestReadWholeKeepsItsPlace) {
  start({.max_connections = 3, .idle_timeout = 60s});
  source_->hold();
  std::vector<platform::UniqueFd> waiting;
  for (const char* path : {"/api/status", "/"}) {
    waiting.push_back(connect_loopback(port_));
    ASSERT_TRUE(send_all(waiting.back().get(), request_text("GET", path, port_)));
  }
  ASSERT_TRUE(source_->wait_calls(1));
  auto slow_body = connect_loopback(port_);
  ASSERT_TRUE(
      send_all(slow_body.get(),
               fmt::format("POST / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 100\r\n\r\nab", port_)));
  std::this_thread::sleep_for(1500ms);  // all three past the second

  auto fd = admitted_at_the_cap("/missing", 404);
  EXPECT_TRUE(closed_within(slow_body.get(), 30s));
  for (auto& w : waiting) EXPECT_FALSE(closed_within(w.get(), 100ms));

  source_->release();
  for (auto& w : waiting) {
    auto reply = read_reply(w.get(), false, 30s);
    ASSERT_TRUE(reply) << "a request read whole was cut off";
    EXPECT_EQ(reply->status, 200);
  }
}

TEST_F(StatusServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  // Longer than the test's patience: none of the requests being sent is slow yet.
  start({.max_connections = 3, .slow_request = 60s});
  std::vector<platform::UniqueFd> open;
  // None of them idle: each one is sending a request, so none gives up its place.
  for (int i = 0; i < 3; ++i) open.push_back(sending_connection());
  auto extra = connect_loopback(port_);
  EXPECT_TRUE(closed_within(extra.get(), 5s));
  for (auto& fd : open) EXPECT_FALSE(closed_within(fd.get(), 100ms));

  open.pop_back();  // one closes: a new connection is served again
  bool served = false;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!served && std::chrono::steady_clock::now() < until) {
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
  EXPECT_TRUE(closed_within(idle.get(), 30s));
  // The listener closes: new connections are refused.
  bool refused = false;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!refused && std::chrono::steady_clock::now() < until) {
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
  EXPECT_TRUE(closed_within(busy.get(), 30s));
  EXPECT_EQ(served_.wait_for(30s), std::future_status::ready);
}

TEST_F(StatusServerTest, ShutdownLetsAnAnswerStillBeingSentArriveWhole) {
  // Taking 16 MiB can outlast the usual time-out under the sanitizers on a busy machine.
  start({.idle_timeout = 300s});
  FieldStatus status;
  for (int i = 0; i < 4000; ++i) {
    status.leases.push_back(
        {fmt::format("10.0.{}.{}", i / 256, i % 256), "02:00:00:00:00:01", std::string(4096, 'h')});
  }
  source_->set(status);
  auto fd = connect_loopback(port_);
  ASSERT_TRUE(send_all(fd.get(), request_text("GET", "/api/status", port_)));
  // Read late: the answer (16 MiB) starts, then waits in the server for this reader.
  // Its first byte follows the whole encoding, which takes tens of seconds under the
  // sanitizers on a busy machine.
  pollfd ready{fd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 120000), 1);
  std::this_thread::sleep_for(200ms);

  sender_->send();
  EXPECT_EQ(served_.wait_for(200ms), std::future_status::timeout);
  auto reply = read_reply(fd.get());
  ASSERT_TRUE(reply) << "the answer was cut off";
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->body == serialize_field_status(status));
  EXPECT_TRUE(closed_within(fd.get(), 30s));
  EXPECT_EQ(served_.wait_for(30s), std::future_status::ready);
}

TEST_F(StatusServerTest, DroppedSenderStopsTheServerToo) {
  start();
  EXPECT_EQ(http_request(port_, "GET", "/api/status").status, 200);
  stop();
  EXPECT_THROW(connect_loopback(port_), std::runtime_error);
}

}  // namespace
}  // namespace zantry
