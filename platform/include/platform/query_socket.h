// A UDP socket for one multicast query and its direct answers: bound to 0.0.0.0 with a
// port the system chooses, its multicast leaving by the interface that holds a given
// address (so a query for one subnet never goes out another interface).
//
// One owner thread; the socket closes with the object.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "common/ipv4.h"
#include "platform/unique_fd.h"

namespace zantry::platform {

class QuerySocket final {
 public:
  // The error is the "{} (os error {})" text of the failing call.
  static std::expected<QuerySocket, std::string> open(Ipv4Addr multicast_interface);

  std::expected<void, std::string> send_to(Ipv4Addr address, std::uint16_t port,
                                           std::span<const std::uint8_t> bytes);
  // One datagram within `timeout`: its length, cut to the buffer. Time-out and every
  // other receive failure are errors.
  std::expected<std::size_t, std::string> receive(std::span<std::uint8_t> buffer,
                                                  std::chrono::milliseconds timeout);

 private:
  explicit QuerySocket(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace zantry::platform
