/*
 * Tests UdpSocket on loopback. Sockets are bound through on_loopback() and bound(); messages go
 * between two sockets, and each reports the port it was given as its local endpoint. The file
 * checks what a receive returns for an exact-fit, an oversized and a missing datagram, how errno
 * values map to error kinds, and which bind attempts fail.
 */
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace zantry::platform {
namespace {

const Ipv4Addr kLoopback{127, 0, 0, 1};

UdpBindOptions on_loopback(std::chrono::milliseconds timeout = {}, bool reuse = false) {
  UdpBindOptions o;
  o.local.address = kLoopback;
  o.receive_timeout = timeout;
  o.reuse_address = reuse;
  return o;
}

UdpSocket bound(const UdpBindOptions& o = on_loopback()) {
  auto s = UdpSocket::bind(o);
  if (!s) ADD_FAILURE() << s.error().text;
  return std::move(*s);
}

TEST(UdpSocketTest, SendsAndReceivesOnLoopback) {
  UdpSocket a = bound();
  // The 30 second receive timeout ends the wait after that time if the datagram never arrives.
  UdpSocket b = bound(on_loopback(std::chrono::milliseconds{30000}));
  const UdpEndpoint to = *b.local_endpoint();
  ASSERT_NE(to.port, 0);
  const std::vector<std::uint8_t> msg{1, 2, 3};
  ASSERT_TRUE(a.send_to(msg, to));
  std::vector<std::uint8_t> buf(16);
  auto got = b.receive(buf);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->size, 3u);
  EXPECT_EQ(got->from, *a.local_endpoint());
}

TEST(UdpSocketTest, OversizedDatagramIsMessageTooLong) {
  UdpSocket a = bound();
  UdpSocket b = bound(on_loopback(std::chrono::milliseconds{30000}));
  std::vector<std::uint8_t> buf(8);
  ASSERT_TRUE(a.send_to(std::vector<std::uint8_t>(9, 7), *b.local_endpoint()));
  // A 9-byte datagram into an 8-byte buffer is reported as EMSGSIZE, the error that gives text "os
  // error 90".
  auto got = b.receive(buf);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, EMSGSIZE);
  EXPECT_EQ(got.error().text, "Message too long (os error 90)");
  EXPECT_TRUE(is_oversized_datagram_error(got.error().code));
  EXPECT_FALSE(is_transient_receive_error(got.error().code));
  // Exactly the buffer's size is delivered.
  ASSERT_TRUE(a.send_to(std::vector<std::uint8_t>(8, 7), *b.local_endpoint()));
  // This receive succeeds, so the oversized datagram was consumed and not left at the head of the
  // queue.
  EXPECT_TRUE(b.receive(buf));
}

TEST(UdpSocketTest, ReceiveTimesOutAsTransient) {
  UdpSocket s = bound(on_loopback(std::chrono::milliseconds{20}));
  std::vector<std::uint8_t> buf(8);
  auto got = s.receive(buf);
  ASSERT_FALSE(got);
  // A receive that times out must count as transient, unlike the oversized case above.
  EXPECT_TRUE(is_transient_receive_error(got.error().code)) << got.error().text;
}

TEST(UdpSocketTest, ErrorKinds) {
  const struct {
    int code;
    std::string_view kind;
  } cases[] = {
      {ECONNREFUSED, "ConnectionRefused"},
      {ENETDOWN, "NetworkDown"},
      {EPERM, "PermissionDenied"},
      {EACCES, "PermissionDenied"},
      {EMSGSIZE, "MessageTooLong"},
      {ENOBUFS, "OutOfMemory"},
      {EAGAIN, "WouldBlock"},
      {EINTR, "Interrupted"},
      {0, "Other"},
      {EDOM, "Other"},
  };
  // Codes outside the list, such as 0 and EDOM, fall back to "Other".
  for (const auto& c : cases) EXPECT_EQ(socket_error_kind(c.code), c.kind) << c.code;
  EXPECT_FALSE(is_oversized_datagram_error(EAGAIN));
}

TEST(UdpSocketTest, BindErrors) {
  UdpSocket first = bound();
  const UdpEndpoint taken = *first.local_endpoint();
  UdpBindOptions same = on_loopback();
  same.local = taken;
  auto again = UdpSocket::bind(same);
  ASSERT_FALSE(again);
  // Without reuse_address, a second bind to the endpoint in use fails with EADDRINUSE.
  EXPECT_EQ(again.error().code, EADDRINUSE);

  UdpBindOptions dev = on_loopback();
  dev.device = "zt-no-such-dev";
  auto no_dev = UdpSocket::bind(dev);
  ASSERT_FALSE(no_dev);
  // Binding to a device needs privilege, so an unprivileged test sees EPERM; as root the bind gets
  // as far as the missing device, and the error is ENODEV.
  EXPECT_EQ(no_dev.error().code, geteuid() == 0 ? ENODEV : EPERM) << no_dev.error().text;
}

TEST(UdpSocketTest, ReuseAddressAllowsSecondBind) {
  // The first socket must also set reuse_address for the second bind to the same endpoint to
  // succeed.
  UdpSocket first = bound(on_loopback({}, true));
  UdpBindOptions same = on_loopback({}, true);
  same.local = *first.local_endpoint();
  auto second = UdpSocket::bind(same);
  EXPECT_TRUE(second) << second.error().text;
}

}  // namespace
}  // namespace zantry::platform
