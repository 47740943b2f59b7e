/*
 * Checks that interface_index finds the loopback link "lo" but returns nothing for an empty name,
 * an unknown name and a sixteen-character name.
 */
#include "platform/interface_index.h"

#include <gtest/gtest.h>

namespace zantry::platform {
namespace {

TEST(InterfaceIndexTest, KnownNamesOnly) {
  EXPECT_TRUE(interface_index("lo").has_value());
  for (const char* name : {"", "zantry-none0", "sixteen-chars-xx"}) {
    EXPECT_EQ(interface_index(name), std::nullopt) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace zantry::platform
