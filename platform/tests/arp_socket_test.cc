/*
 * Opening an ARP socket fails for a nonexistent interface, and for an empty name it fails with
 * ENODEV.
 */
#include "platform/arp_socket.h"

#include <gtest/gtest.h>

namespace zantry::platform {
namespace {

TEST(ArpSocketTest, NoSuchInterface) {
  EXPECT_EQ(ArpSocket::open("").error().code, ENODEV);
  EXPECT_FALSE(ArpSocket::open("zt-no-such-if0"));
}

}  // namespace
}  // namespace zantry::platform
