// A small blocking HTTP/1.1 client over loopback for the server tests: raw bytes in,
// the answer's status, headers and body out. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/unique_fd.h"

namespace zantry::testing {

struct HttpReply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

inline platform::UniqueFd connect_loopback(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error(fmt::format("connect to 127.0.0.1:{} failed", port));
  }
  return fd;
}

// False when the peer closed or reset before everything was sent.
inline bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits up to `timeout` for the next bytes, `most` at most: the bytes, "" at end of
// stream or reset, nothing when the time ran out.
inline std::optional<std::string> read_some(int fd, std::chrono::milliseconds timeout,
                                            std::size_t most = 8192) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buffer[8192];
  ssize_t n = ::recv(fd, buffer, std::min(most, sizeof buffer), 0);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

// True when the peer closes (or resets) the connection within `timeout`, reading
// and dropping what arrives meanwhile.
inline bool closed_within(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto bytes = read_some(fd, left);
    if (!bytes) return false;
    if (bytes->empty()) return true;
  }
}

// True once the peer's kernel has acknowledged every byte sent on `fd` (within
// `timeout`): they wait in its socket then, whether or not the peer has read them.
inline bool delivered_within(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int unacknowledged = 0;
    if (::ioctl(fd, TIOCOUTQ, &unacknowledged) != 0) return false;
    if (unacknowledged == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads one answer: the head, then Content-Length bytes of body (none for HEAD). Reads
// nothing past it, so that pipelined answers can be read one by one.
inline std::optional<HttpReply> read_reply(int fd, bool head_request = false,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  std::string data;
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    auto bytes = read_some(fd, timeout, 1);
    if (!bytes || bytes->empty()) return std::nullopt;
    data += *bytes;
  }
  HttpReply reply;
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  if (status_line.size() < 12) return std::nullopt;
  reply.status = std::stoi(status_line.substr(9, 3));
  std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace(name, value);
    at = end + 2;
  }
  std::size_t length = 0;
  if (auto cl = reply.header("content-length"); cl && !head_request) length = std::stoul(*cl);
  reply.body = data.substr(head_end + 4);
  while (reply.body.size() < length) {
    auto bytes = read_some(fd, timeout, length - reply.body.size());
    if (!bytes || bytes->empty()) return std::nullopt;
    reply.body += *bytes;
  }
  return reply;
}

// `extra` holds further header lines, each ending in CRLF; a body gets its length.
inline std::string request_text(const std::string& method, const std::string& target, std::uint16_t port,
                                const std::string& extra = "", const std::string& body = "") {
  std::string length = body.empty() ? "" : fmt::format("Content-Length: {}\r\n", body.size());
  return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}{}\r\n{}", method, target, port, extra,
                     length, body);
}

// One request on a fresh connection.
inline HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                              const std::string& body = "") {
  auto fd = connect_loopback(port);
  if (!send_all(fd.get(), request_text(method, target, port, "", body)))
    throw std::runtime_error("send failed");
  auto reply = read_reply(fd.get(), method == "HEAD");
  if (!reply) throw std::runtime_error(fmt::format("no answer to {} {}", method, target));
  return *reply;
}

}  // namespace zantry::testing
