/*
 * Implements the fake socket over a State shared with the test. A receive takes the next scripted
 * step under the mutex, then waits and builds its result with the lock released. With no step left
 * it uses the real inner socket when there is one, or else the idle failure. Sends and time-out
 * settings are recorded or refused under the lock before reaching any inner socket. wait either
 * sleeps or, with fake_time, only moves the State's clock.
 */
#include "tests/support/fake_socket.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace zantry::testing {

using platform::ReceivedDatagram;
using platform::SocketError;
using platform::UdpEndpoint;

void FakeSocket::State::push(Result result, std::chrono::milliseconds takes) {
  std::lock_guard l(mu);
  // `from` is left as a default endpoint.
  steps.push_back({std::move(result), takes, {}});
}

std::size_t FakeSocket::State::pending() {
  std::lock_guard l(mu);
  return steps.size();
}

std::vector<FakeSocket::Sent> FakeSocket::State::sends() {
  std::lock_guard l(mu);
  return sent;
}

std::chrono::steady_clock::time_point FakeSocket::State::now() {
  std::lock_guard l(mu);
  return clock;
}

FakeSocket::FakeSocket() : FakeSocket(std::make_shared<State>()) {}

FakeSocket::FakeSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

FakeSocket::FakeSocket(platform::UdpSocket inner, std::shared_ptr<State> state,
                       std::optional<UdpEndpoint> redirect_to)
    : state_(std::move(state)), inner_(std::move(inner)), redirect_to_(redirect_to) {}

void FakeSocket::wait(std::chrono::milliseconds span) {
  {
    std::lock_guard l(state_->mu);
    if (state_->fake_time) {
      // Under fake time, two idle receives with a 5 ms idle_wait move now() forward by 10 ms, and
      // nothing sleeps.
      state_->clock += span;
      return;
    }
  }
  std::this_thread::sleep_for(span);
}

std::expected<ReceivedDatagram, SocketError> FakeSocket::receive(std::span<std::uint8_t> buffer) {
  std::optional<Step> step;
  std::chrono::milliseconds idle_wait{0};
  int idle_error = 0;
  {
    std::lock_guard l(state_->mu);
    ++state_->receives;
    if (!state_->steps.empty()) {
      step = std::move(state_->steps.front());
      state_->steps.pop_front();
    } else {
      // The idle values are copied under the lock and used after it is released. With idle_wait
      // unset, the receive time-out last set applies.
      idle_wait = state_->idle_wait.value_or(state_->timeout);
      idle_error = state_->idle_error;
    }
  }
  // Never under the lock: the test pushes steps while the code under test waits here.
  if (!step && inner_) return inner_->receive(buffer);
  wait(step ? step->takes : idle_wait);
  if (!step) return std::unexpected(SocketError::from_errno(idle_error));
  if (std::holds_alternative<Throw>(step->result)) throw std::runtime_error("boom");
  if (const int* code = std::get_if<int>(&step->result))
    return std::unexpected(SocketError::from_errno(*code));
  Bytes datagram = std::get<Bytes>(std::move(step->result));
  {
    std::lock_guard l(state_->mu);
    // The hook runs under mu, so it must not call State helpers, which lock the same non-recursive
    // mutex.
    if (state_->before_delivery) state_->before_delivery(datagram, state_->sent);
  }
  // Like the system's socket: a datagram longer than the buffer is not delivered.
  if (datagram.size() > buffer.size()) return std::unexpected(SocketError::from_errno(EMSGSIZE));
  std::ranges::copy(datagram, buffer.begin());
  return ReceivedDatagram{datagram.size(), step->from};
}

std::expected<void, SocketError> FakeSocket::send_to(std::span<const std::uint8_t> bytes, UdpEndpoint to) {
  {
    std::lock_guard l(state_->mu);
    // A refused send is not recorded, so `sent` holds only sends that went out.
    if (state_->send_error) return std::unexpected(SocketError::from_errno(*state_->send_error));
    state_->sent.push_back({Bytes(bytes.begin(), bytes.end()), to});
  }
  // The recorded address is the one the code asked for; only the inner send goes to redirect_to_.
  if (inner_) return inner_->send_to(bytes, redirect_to_.value_or(to));
  return {};
}

std::expected<void, SocketError> FakeSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  {
    std::lock_guard l(state_->mu);
    if (state_->timeout_error) return std::unexpected(SocketError::from_errno(*state_->timeout_error));
    // The time-out is stored even without an inner socket, because an idle receive waits this long
    // when idle_wait is unset.
    state_->timeout = timeout;
  }
  if (inner_) return inner_->set_receive_timeout(timeout);
  return {};
}

}  // namespace zantry::testing
