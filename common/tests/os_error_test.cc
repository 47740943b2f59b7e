/*
 * Tests that an OS error text reads as the system message followed by "(os error N)", both for a
 * given code and for the current errno.
 */
#include "common/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zantry {
namespace {

TEST(OsError, MessageThenCode) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(EADDRINUSE), "Address already in use (os error 98)");
  errno = ENOENT;
  EXPECT_EQ(last_os_error_text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zantry
