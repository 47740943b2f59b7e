// The stand-in for platform::DatagramSocket. Scripted, each receive takes the next step
// (a datagram, an errno or a throw) and, with none left, times out as the idle fields
// say. Over a real socket, the script's steps come first, then the socket's own
// datagrams, and sends go out by it (to `redirect_to` when given, for a test that cannot
// listen where the code sends). Either way every send is recorded, and sends and setting
// the receive time-out can be made to fail.
//
// The test keeps the State while the code under test owns the socket; every field is
// guarded by `mu` (the helpers lock it). The socket itself is used by one thread at a time.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/udp_socket.h"

namespace zantry::testing {

class FakeSocket final : public platform::DatagramSocket {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // A receive that throws std::runtime_error("boom").
  struct Throw {};
  using Result = std::variant<Bytes, int, Throw>;  // a datagram, an errno, or a throw

  struct Step {
    Result result;
    std::chrono::milliseconds takes{0};  // how long the receive waits before it returns
    platform::UdpEndpoint from{};
  };

  struct Sent {
    Bytes bytes;
    platform::UdpEndpoint to;
  };

  struct State {
    std::mutex mu;
    std::deque<Step> steps;
    // A receive with no step left (and no real socket) fails with `idle_error` after
    // `idle_wait`, or, when that is unset, after the receive time-out last set.
    int idle_error = EAGAIN;
    std::optional<std::chrono::milliseconds> idle_wait = std::chrono::milliseconds(5);
    // Waits only advance `clock` instead of sleeping, for code that is handed a clock.
    bool fake_time = false;
    std::chrono::steady_clock::time_point clock{};
    // Sees each datagram before it is delivered, with what was sent so far (to copy a
    // query's ID into its answer, say).
    std::function<void(Bytes& datagram, const std::vector<Sent>& sent)> before_delivery;
    std::optional<int> send_error;         // every send fails with this errno and is not recorded
    std::optional<int> timeout_error;      // setting the receive time-out fails with this errno
    std::chrono::milliseconds timeout{0};  // the receive time-out last set
    std::vector<Sent> sent;
    int receives = 0;

    void push(Result result, std::chrono::milliseconds takes = {});
    std::size_t pending();
    std::vector<Sent> sends();
    std::chrono::steady_clock::time_point now();
  };

  // With a State of its own.
  FakeSocket();
  explicit FakeSocket(std::shared_ptr<State> state);
  FakeSocket(platform::UdpSocket inner, std::shared_ptr<State> state,
             std::optional<platform::UdpEndpoint> redirect_to = std::nullopt);

  const std::shared_ptr<State>& state() const { return state_; }

  std::expected<platform::ReceivedDatagram, platform::SocketError> receive(
      std::span<std::uint8_t> buffer) override;
  std::expected<void, platform::SocketError> send_to(std::span<const std::uint8_t> bytes,
                                                     platform::UdpEndpoint to) override;
  std::expected<void, platform::SocketError> set_receive_timeout(std::chrono::milliseconds timeout) override;

 private:
  void wait(std::chrono::milliseconds span);

  std::shared_ptr<State> state_;
  std::optional<platform::UdpSocket> inner_;
  std::optional<platform::UdpEndpoint> redirect_to_;
};

}  // namespace zantry::testing
