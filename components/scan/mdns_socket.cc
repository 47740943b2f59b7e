#include "components/scan/mdns.h"
#include "platform/query_socket.h"

namespace zantry {
namespace {

constexpr Ipv4Addr kMdnsGroup{224, 0, 0, 251};
constexpr std::uint16_t kMdnsPort = 5353;

class SystemMdnsSocket final : public MdnsSocket {
 public:
  explicit SystemMdnsSocket(platform::QuerySocket socket) : socket_(std::move(socket)) {}

  bool send_query(std::span<const std::uint8_t> query) override {
    // The platform result is reduced to success or failure.
    return socket_.send_to(kMdnsGroup, kMdnsPort, query).has_value();
  }
  std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                     std::chrono::milliseconds timeout) override {
    auto n = socket_.receive(buffer, timeout);
    // Any receive failure, including a timeout, becomes nothing.
    if (!n) return std::nullopt;
    return *n;
  }

 private:
  platform::QuerySocket socket_;
};

}  // namespace

std::unique_ptr<MdnsSocket> open_mdns_socket(Ipv4Addr interface_address) {
  auto socket = platform::QuerySocket::open(interface_address);
  if (!socket) return nullptr;
  return std::make_unique<SystemMdnsSocket>(std::move(*socket));
}

}  // namespace zantry
