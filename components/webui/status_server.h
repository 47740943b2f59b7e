// The HTTP/1.1 server of the status page: serves a Router on a listening socket until
// its shutdown signal, on a few worker threads of its own.
//
// What one local program can cost it is bounded: a request head over `head_limit` is
// answered 431 and the connection closed, a body over `body_limit` 413; a connection
// that takes longer than `idle_timeout` to deliver a request (or to take an answer) is
// closed. At `max_connections` open at once, a new connection takes the place of the
// one that has waited longest without a byte of a request; with none of those, of the
// one whose request has been arriving longest, once that is over `slow_request`. One
// whose request has arrived whole, or that waits for its answer, keeps its place: when
// every one does or is within `slow_request`, the new connection is closed at once.
// Pipelined requests are answered one after another, in order.
//
// The source is asked on a thread of its own, one collection at a time, so a request
// waiting for it holds up no accept, time-out or other answer. Every request waiting
// while a collection runs shares that collection's result; a request whose client has
// closed its connection gives its place and is not collected for. Beyond
// `max_source_queue` requests waiting, a status request is answered 503 at once.
//
// On shutdown the listener closes, idle connections close, requests in progress are
// answered and their connections closed; then the worker threads end. Nothing blocks
// the thread that fires the signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>

#include "components/webui/router.h"
#include "components/webui/shutdown_signal.h"
#include "platform/unique_fd.h"

namespace zantry {

struct ServerLimits {
  std::size_t max_connections = 128;
  std::size_t head_limit = 16 * 1024;
  std::size_t body_limit = 16 * 1024;
  std::chrono::milliseconds idle_timeout{10'000};
  // At the limit, a request still arriving after this long gives up its place: a client
  // that means to be answered sends its request faster.
  std::chrono::milliseconds slow_request{1'000};
  std::size_t max_source_queue = 64;
  // The threads that accept, read and write; none of them waits for the source.
  int threads = 4;
};

// Starts serving and returns at once. The future becomes ready when serving has ended
// and every worker thread is done. A fatal accept error ends serving with the line
// "Zantry WebUI server error: {}" on standard error.
std::shared_future<void> webui_serve_task(platform::UniqueFd listener, Router router,
                                          ShutdownReceiver shutdown, const ServerLimits& limits = {});

}  // namespace zantry
