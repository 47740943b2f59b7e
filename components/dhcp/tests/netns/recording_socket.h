// A real server socket that records where each answer went and what it was.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "common/dhcp_message.h"
#include "platform/udp_socket.h"

namespace zantry::testing {

// One answer as it went out: its message type when option 53 could be read, the address it handed
// out, and the endpoint it was sent to.
struct SentAnswer {
  std::optional<DhcpMessageType> type;
  Ipv4Addr yiaddr;
  platform::UdpEndpoint to;
};

class RecordingSocket final : public platform::DatagramSocket {
 public:
  // The socket holds only a pointer to this log, so the log must outlive it; mu guards sent
  // between logging sends and snapshot calls.
  struct Log {
    std::mutex mu;
    std::vector<SentAnswer> sent;
    // Copies the list under the lock, so the caller can keep reading its copy while later sends
    // append.
    std::vector<SentAnswer> snapshot() {
      std::lock_guard l(mu);
      return sent;
    }
  };

  RecordingSocket(platform::UdpSocket inner, Log* log) : inner_(std::move(inner)), log_(log) {}

  std::expected<platform::ReceivedDatagram, platform::SocketError> receive(
      std::span<std::uint8_t> b) override {
    return inner_.receive(b);
  }
  std::expected<void, platform::SocketError> send_to(std::span<const std::uint8_t> bytes,
                                                     platform::UdpEndpoint to) override {
    // Only bytes that decode as a DHCP message are logged, and they are logged before the send, so
    // an entry exists even when the inner send fails.
    if (auto m = decode_dhcp_message(bytes)) {
      std::lock_guard l(log_->mu);
      log_->sent.push_back({m->message_type(), m->yiaddr, to});
    }
    return inner_.send_to(bytes, to);
  }
  std::expected<void, platform::SocketError> set_receive_timeout(std::chrono::milliseconds t) override {
    return inner_.set_receive_timeout(t);
  }

 private:
  platform::UdpSocket inner_;
  Log* log_;
};

}  // namespace zantry::testing
