/*
 * Builds two namespaces joined by a veth and pings from one to the other. It then binds to b's
 * address from a thread that has entered b, and checks that both namespaces are gone once the lab
 * is destroyed.
 */
#include "tests/netns/netns_lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace zantry::testing {
namespace {

TEST(NetnsLab, BuildsJoinsAndRemovesNamespaces) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  std::string a, b;
  {
    NetnsLab lab;
    a = lab.add_namespace("a");
    b = lab.add_namespace("b");
    lab.add_veth(a, "va", b, "vb");
    lab.add_address(a, "va", "10.77.0.1/24");
    lab.add_address(b, "vb", "10.77.0.2/24");
    std::string out;
    EXPECT_EQ(lab.run(a, {"/bin/ping", "-c", "1", "-W", "2", "10.77.0.2"}, &out), 0) << out;

    // A thread inside the namespace sees the lab's address, not the machine's.
    NetnsLab::Enter inside(b);
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "10.77.0.2", &addr.sin_addr);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
  }
  EXPECT_FALSE(std::filesystem::exists("/run/netns/" + a));
  EXPECT_FALSE(std::filesystem::exists("/run/netns/" + b));
}

}  // namespace
}  // namespace zantry::testing
