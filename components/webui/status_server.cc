#include "components/webui/status_server.h"
#include "components/webui/status_server_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "common/catch_and_log.h"
#include "components/webui/asio.h"
#include "components/webui/listener.h"
#include "components/webui/request_head.h"
#include "platform/thread_name.h"

namespace zantry {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// After a refused request the client may still be sending; reading a little of it
// before closing lets the refusal arrive instead of a reset.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::chrono::milliseconds kAcceptRetry{50};

constexpr std::string_view kServerError = "Zantry WebUI server error";

void write_server_error(std::string_view text) { log_failure(kServerError, text); }

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server)
      : stream_(std::move(socket)), idle_timer_(stream_.get_executor()), server_(server) {}
  ~Session();

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(); });
  }

  // Closes the connection now when it waits for a request, else after the answer.
  void stop_when_idle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->stopping_ = true;
      if (!self->busy_) self->close();
    });
  }

  // Closes a connection that the server took out of its count while it waited for a
  // request or was still receiving one; its pending read ends with the close.
  void evict() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  // Whether bytes of a request are in its socket, not yet read (none in a closed one).
  // On its executor only, like every use of the socket.
  bool request_unread() {
    error_code error;
    return stream_.socket().available(error) > 0;
  }
  beast::tcp_stream::executor_type executor() { return stream_.get_executor(); }

  // The answer of a status request that waited for the source: on its executor.
  void on_status(StatusRequest wanted, std::optional<FieldStatus> status);

 private:
  void read_request();
  void wait_first_bytes();
  void parse_request() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code error, std::size_t) { self->on_read(error); });
  }
  void on_read(error_code error);
  void ask_source(StatusRequest wanted);
  bool client_gone();
  void watch_client();
  void answer(HttpAnswer answer);
  void on_written(bool keep_alive, error_code error) {
    busy_ = false;
    if (error || !keep_alive || stopping_) return close();
    read_request();
  }
  void refuse(http::status status);
  void drain();
  void close() {
    idle_timer_.cancel();
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  asio::steady_timer idle_timer_;  // while it waits for a request's first bytes
  Server& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::array<char, 1> first_byte_{};    // peeked, left in the socket
  std::array<char, 1> watched_byte_{};  // peeked while the answer waits for the source
  std::array<char, 4096> drain_buffer_{};
  std::size_t drained_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  bool waiting_ = false;  // for the source's answer
};

class Server {
 public:
  Server(Router router, const ServerLimits& limits, ServerSeams seams)
      : router_(std::move(router)),
        limits_(limits),
        seams_(std::move(seams)),
        strand_(asio::make_strand(ioc_)),
        acceptor_(strand_),
        retry_(strand_) {
    asio::post(source_thread_, [] { platform::set_current_thread_name("zantry-webui"); });
  }

  std::optional<std::string> adopt(platform::UniqueFd listener) {
    auto address = local_address(listener.get());
    if (!address) return address.error();
    port_ = address->port;
    error_code error;
    acceptor_.assign(address->ipv6 ? tcp::v6() : tcp::v4(), listener.get(), error);
    if (error) return error.message();
    listener.release();
    return std::nullopt;
  }

  void accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [this](error_code error, tcp::socket socket) {
      on_accept(error, std::move(socket));
    });
  }

  void begin_shutdown() {
    asio::dispatch(strand_, [this] {
      std::vector<std::shared_ptr<Session>> open;
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        stopping_ = true;
        for (auto& [ptr, entry] : sessions_) {
          if (auto session = entry.session.lock()) open.push_back(std::move(session));
        }
      }
      error_code ignored;
      acceptor_.close(ignored);
      retry_.cancel();
      for (auto& session : open) session->stop_when_idle();
    });
  }

  void forget(Session* session) {
    std::lock_guard lock(mu_);
    sessions_.erase(session);
  }

  // A session's request is in one of three stages; only one that has none of its next
  // request gives its place. From an answer to idle, never from idle again: a new
  // session is idle from its accept.
  void now_idle(Session* session) { move_to(session, Stage::idle, Stage::answering); }
  // The first bytes of a request are read. False when the session was evicted meanwhile.
  bool now_receiving(Session* session) { return move_to(session, Stage::receiving); }
  // The request is read to its end (or found bad): from now on it is answered, not
  // evicted. False when the session was evicted before.
  bool now_answering(Session* session) { return move_to(session, Stage::answering); }

  bool stopped() {
    std::lock_guard lock(mu_);
    return stopping_;
  }

  // A place among the requests waiting for the source, or false when all are taken (a
  // refusal takes no place, not even for a moment). A request that comes while a
  // collection runs shares that collection's result; otherwise one starts for it.
  bool wait_for_status(std::shared_ptr<Session> session, StatusRequest wanted) {
    std::lock_guard lock(collect_mu_);
    if (waiting_.size() >= limits_.max_source_queue) return false;
    waiting_.push_back({std::move(session), wanted});
    if (!collecting_) {
      asio::post(source_thread_, [this, work = asio::make_work_guard(ioc_)] { collect(); });
      collecting_ = true;
    }
    return true;
  }
  // A waiting request whose client has gone gives its place, and nothing is collected
  // for it.
  void stop_waiting(Session* session) {
    std::shared_ptr<Session> gone;  // let go of outside the lock
    std::lock_guard lock(collect_mu_);
    auto it = std::ranges::find(waiting_, session, [](const Waiter& w) { return w.session.get(); });
    if (it == waiting_.end()) return;
    gone = std::move(it->session);
    waiting_.erase(it);
  }

  asio::io_context& io() { return ioc_; }
  const Router& router() const { return router_; }
  const ServerLimits& limits() const { return limits_; }
  std::uint16_t port() const { return port_; }

 private:
  void on_accept(error_code error, tcp::socket socket) {
    if (error) {
      if (error == asio::error::operation_aborted) return;
      const int code = error.value();
      if (error.category() == boost::system::system_category() &&
          (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM || code == ECONNABORTED ||
           code == EPROTO || code == EINTR)) {
        // Out of descriptors or memory for a moment: try again shortly.
        retry_.expires_after(kAcceptRetry);
        retry_.async_wait([this](error_code e) {
          if (!e && !stopped()) accept();
        });
        return;
      }
      write_server_error(fmt::format("{} (os error {})", error.message(), code));
      begin_shutdown();
      return;
    }
    admit(std::move(socket));
  }

  // On strand_, for each accepted connection; the next accept waits until it has a place
  // or is closed. Below the limit it takes a free place. At the limit the session idle
  // longest gives its place, so that idle connections cannot lock a request out; with
  // none idle, the one receiving its request longest, once that is over `slow_request`,
  // so that slow senders cannot either; with neither, the connection is closed.
  void admit(tcp::socket socket) { seek_place(std::move(socket)); }

  // One step of the admission: a place taken, the connection closed, or the idle
  // candidate asked first, after which the search steps again.
  void seek_place(tcp::socket socket) {
    std::shared_ptr<Session> session, evicted, candidate;
    Clock::time_point idle_since;
    {
      std::lock_guard lock(mu_);
      if (!stopping_ && sessions_.size() >= limits_.max_connections) {
        auto idle = oldest(Stage::idle);
        auto slow = idle == sessions_.end() ? oldest(Stage::receiving) : sessions_.end();
        if (idle != sessions_.end()) {
          candidate = idle->second.session.lock();
          idle_since = idle->second.since;
          if (!candidate) sessions_.erase(idle);  // on its way out
        } else if (slow != sessions_.end() && Clock::now() - slow->second.since > limits_.slow_request) {
          evicted = slow->second.session.lock();  // one already expired is on its way out anyway
          sessions_.erase(slow);
        }
      }
      if (!candidate && !stopping_ && sessions_.size() < limits_.max_connections) {
        // Answers go out whole at once; waiting for the client's delayed ACK only adds latency.
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        session = std::make_shared<Session>(std::move(socket), *this);
        sessions_.emplace(session.get(), Entry{session});
      }
    }
    if (evicted) evicted->evict();
    if (candidate) return ask_candidate(std::move(candidate), idle_since, std::move(socket));
    if (session) {
      session->start();
    } else {
      error_code ignored;
      socket.close(ignored);
    }
    if (!stopped()) accept();
  }

  // A request may be in the idle candidate's socket, not yet read (a client writes just
  // after its connect), and only the candidate's own executor may ask its socket. The
  // answer comes back here: the candidate gives its place only if it has stayed idle
  // since it was chosen and nothing is unread; with bytes unread it is receiving. If it
  // moved on meanwhile (even answered and idle again) it is judged afresh as it is now.
  void ask_candidate(std::shared_ptr<Session> candidate, Clock::time_point idle_since, tcp::socket socket) {
    auto executor = candidate->executor();
    asio::post(executor,
               [this, candidate = std::move(candidate), idle_since, socket = std::move(socket)]() mutable {
                 if (seams_.candidate_asked) seams_.candidate_asked();
                 const bool unread = candidate->request_unread();
                 asio::post(strand_, [this, candidate = std::move(candidate), idle_since, unread,
                                      socket = std::move(socket)]() mutable {
                   if (seams_.candidate_answered) seams_.candidate_answered();
                   if (judge_candidate(candidate.get(), idle_since, unread)) {
                     if (seams_.candidate_evicted) seams_.candidate_evicted();
                     candidate->evict();
                   }
                   seek_place(std::move(socket));
                 });
               });
  }

  // True when the candidate gave its place.
  bool judge_candidate(Session* candidate, Clock::time_point idle_since, bool unread) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(candidate);
    if (it == sessions_.end() || it->second.stage != Stage::idle || it->second.since != idle_since)
      return false;
    if (unread) {
      it->second = {it->second.session, Stage::receiving, Clock::now()};
      return false;
    }
    sessions_.erase(it);
    return true;
  }

  enum class Stage { idle, receiving, answering };
  struct Entry {
    std::weak_ptr<Session> session;
    Stage stage = Stage::idle;
    Clock::time_point since = Clock::now();  // of the stage
  };

  // To `stage`, only from `from` when given. False when the session is no longer counted.
  bool move_to(Session* session, Stage stage, std::optional<Stage> from = std::nullopt) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return false;
    if (it->second.stage != stage && from.value_or(it->second.stage) == it->second.stage)
      it->second = {it->second.session, stage, Clock::now()};
    return true;
  }

  // Under mu_: the session longest in `stage`, if any.
  std::unordered_map<Session*, Entry>::iterator oldest(Stage stage) {
    auto found = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.stage == stage && (found == sessions_.end() || it->second.since < found->second.since))
        found = it;
    }
    return found;
  }

  asio::io_context ioc_;
  Router router_;
  ServerLimits limits_;
  ServerSeams seams_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::uint16_t port_ = 0;

  std::mutex mu_;
  bool stopping_ = false;
  std::unordered_map<Session*, Entry> sessions_;

  // On the source thread. One collection serves every request waiting when it ends;
  // with none waiting any more (their clients gone) nothing is collected.
  void collect() {
    catch_and_log(kServerError, [&] {
      {
        std::lock_guard lock(collect_mu_);
        if (waiting_.empty()) {
          collecting_ = false;
          return;
        }
      }
      std::optional<FieldStatus> status;
      catch_and_log(kServerError, [&] { status = router_.source->collect_field_status(); });
      std::vector<Waiter> answered;
      {
        std::lock_guard lock(collect_mu_);
        answered.swap(waiting_);
        collecting_ = false;
      }
      // Each session goes with its answer, so that its last owner is an I/O thread.
      for (std::size_t i = 0; i < answered.size(); ++i) {
        auto session = std::move(answered[i].session);
        auto executor = session->executor();
        std::optional<FieldStatus> copy = i + 1 < answered.size() ? status : std::move(status);
        asio::post(executor,
                   [session = std::move(session), wanted = answered[i].wanted,
                    copy = std::move(copy)]() mutable { session->on_status(wanted, std::move(copy)); });
      }
    });
  }

  struct Waiter {
    std::shared_ptr<Session> session;
    StatusRequest wanted;
  };

  // Declared after the io_context so that it is joined first. Its jobs never own the
  // server, so the last owner (an I/O thread) is never this thread; each holds a work
  // guard, so the I/O threads run until its answers are posted.
  asio::thread_pool source_thread_{1};
  std::mutex collect_mu_;
  std::vector<Waiter> waiting_;  // for the source, those of a running collection too
  bool collecting_ = false;
};

Session::~Session() { server_.forget(this); }

void Session::read_request() {
  if (stopping_) return close();
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.limits().head_limit));
  parser_->body_limit(server_.limits().body_limit);
  buffer_.max_size(server_.limits().head_limit + server_.limits().body_limit);
  stream_.expires_after(server_.limits().idle_timeout);
  // Bytes left over from the last read are the next pipelined request: receiving, not idle.
  if (buffer_.size() == 0) return wait_first_bytes();
  if (!server_.now_receiving(this)) return close();
  parse_request();
}

// Waits for the first bytes of a request on their own, so that the server knows which
// connections are idle. Only for them to arrive: they stay in the socket until this
// session has counted itself receiving, so the admission, which asks the socket on this
// executor, never finds a request already taken from it and still counted idle.
//
// A peek, not a wait for readiness: the reactor can report a socket readable from an
// event it saw before the last read took the bytes, with nothing there now, which must
// not look like the client closing its end. A peek finds a byte, the end, or waits.
void Session::wait_first_bytes() {
  server_.now_idle(this);
  idle_timer_.expires_after(server_.limits().idle_timeout);
  idle_timer_.async_wait([self = shared_from_this()](error_code error) {
    if (!error) self->close();
  });
  stream_.socket().async_receive(asio::buffer(first_byte_), tcp::socket::message_peek,
                                 [self = shared_from_this()](error_code error, std::size_t) {
                                   self->idle_timer_.cancel();
                                   if (error || !self->server_.now_receiving(self.get()))
                                     return self->close();
                                   self->parse_request();
                                 });
}

void Session::on_read(error_code error) {
  if (!server_.now_answering(this)) return close();
  if (error == http::error::header_limit || error == http::error::buffer_overflow) {
    return refuse(http::status::request_header_fields_too_large);
  }
  if (error == http::error::body_limit) return refuse(http::status::payload_too_large);
  if (error && &error.category() == &http::make_error_code(http::error::bad_target).category() &&
      error != http::error::end_of_stream && error != http::error::partial_message) {
    return refuse(http::status::bad_request);
  }
  if (error) return close();

  const auto& request = parser_->get();
  const HttpRequestHead head = request_head_of(request);
  busy_ = true;
  Route route = route_request(head, server_.port());
  if (auto* ready = std::get_if<HttpAnswer>(&route)) return answer(std::move(*ready));
  ask_source(std::get<StatusRequest>(route));
}

// A client that gave up waiting has nobody to answer: its request is not collected.
void Session::ask_source(StatusRequest wanted) {
  if (client_gone()) return close();
  if (!server_.wait_for_status(shared_from_this(), wanted)) return answer(empty_answer(503));
  waiting_ = true;
  watch_client();
}

// Whether the client has closed its end (or reset it); bytes of a next request, or
// none yet, mean it still listens. A client that only shut down its sending side
// counts as gone too: nothing tells the two apart without writing to it.
bool Session::client_gone() {
  // Only the synchronous operations heed this; the session's own are asynchronous.
  error_code error;
  stream_.socket().non_blocking(true, error);
  if (error) return false;
  char byte;
  stream_.socket().receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
  return error && error != asio::error::would_block && error != asio::error::try_again &&
         error != asio::error::interrupted;
}

// While the answer waits for the source: a client that closes gives its place. A
// peek, so that bytes of a next request stay for after this answer; they end the watch.
void Session::watch_client() {
  stream_.socket().async_receive(asio::buffer(watched_byte_), tcp::socket::message_peek,
                                 [self = shared_from_this()](error_code error, std::size_t) {
                                   if (!self->waiting_ || !error) return;
                                   self->waiting_ = false;
                                   self->server_.stop_waiting(self.get());
                                   self->close();
                                 });
}

void Session::on_status(StatusRequest wanted, std::optional<FieldStatus> status) {
  if (!waiting_) return;  // its client went meanwhile
  waiting_ = false;
  error_code ignored;
  stream_.socket().cancel(ignored);  // the watch
  HttpAnswer result = empty_answer(500);
  if (status) catch_and_log(kServerError, [&] { result = status_answer(wanted, *status); });
  answer(std::move(result));
}

void Session::answer(HttpAnswer result) {
  const auto& request = parser_->get();
  const bool keep_alive = request.keep_alive() && !stopping_ && !server_.stopped() && result.status != 500;
  response_ = {};
  response_.version(request.version());
  response_.result(result.status);
  for (auto& [name, value] : result.headers) response_.set(name, value);
  response_.content_length(result.body.size());
  if (!result.head_only) response_.body() = std::move(result.body);
  response_.keep_alive(keep_alive);
  stream_.expires_after(server_.limits().idle_timeout);
  http::async_write(stream_, response_, [self = shared_from_this(), keep_alive](error_code e, std::size_t) {
    self->on_written(keep_alive, e);
  });
}

void Session::refuse(http::status status) {
  busy_ = true;
  response_ = {};
  response_.version(11);
  response_.result(status);
  response_.content_length(0);
  response_.keep_alive(false);
  stream_.expires_after(server_.limits().idle_timeout);
  http::async_write(stream_, response_, [self = shared_from_this()](error_code e, std::size_t) {
    if (e) return self->close();
    error_code ignored;
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    self->stream_.expires_after(kDrainTime);
    self->drain();
  });
}

void Session::drain() {
  stream_.async_read_some(asio::buffer(drain_buffer_),
                          [self = shared_from_this()](error_code e, std::size_t n) {
                            self->drained_ += n;
                            if (e || self->drained_ >= kDrainBytes) return self->close();
                            self->drain();
                          });
}

struct Finished {
  std::atomic<int> running{0};
  std::promise<void> promise;
  std::shared_future<void> future = promise.get_future().share();
};

}  // namespace

std::shared_future<void> webui_serve_task(platform::UniqueFd listener, Router router,
                                          ShutdownReceiver shutdown, const ServerLimits& limits) {
  return webui_serve_task(std::move(listener), std::move(router), std::move(shutdown), limits, {});
}

std::shared_future<void> webui_serve_task(platform::UniqueFd listener, Router router,
                                          ShutdownReceiver shutdown, const ServerLimits& limits,
                                          ServerSeams seams) {
  auto finished = std::make_shared<Finished>();
  std::shared_ptr<Server> server;
  std::optional<std::string> error;
  try {
    server = std::make_shared<Server>(std::move(router), limits, std::move(seams));
    error = server->adopt(std::move(listener));
  } catch (const std::exception& e) {  // the source's thread could not be started
    error = e.what();
  }
  if (error) {
    write_server_error(*error);
    finished->promise.set_value();
    return finished->future;
  }
  server->accept();
  shutdown.arm([weak = std::weak_ptr<Server>(server)] {
    if (auto s = weak.lock()) s->begin_shutdown();
  });

  const int threads = std::max(1, limits.threads);
  finished->running = threads;
  int started = 0;
  for (int i = 0; i < threads; ++i) {
    try {
      std::thread([server, finished]() mutable {
        platform::set_current_thread_name("zantry-webui");
        while (!catch_and_log(kServerError, [&] { server->io().run(); })) {
        }
        server.reset();
        if (--finished->running == 0) finished->promise.set_value();
      }).detach();
      ++started;
    } catch (const std::system_error& e) {
      if (--finished->running == 0) finished->promise.set_value();
      if (started == 0 && i == threads - 1) write_server_error(e.what());
    }
  }
  return finished->future;
}

}  // namespace zantry
