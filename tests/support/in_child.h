// Runs part of a test in a forked child, for what must not touch the test's own process:
// a mount namespace of its own, another user. Call it before the test starts threads.
#pragma once

#include <functional>
#include <string>

namespace zantry::testing {

// Runs `body` in a child and waits for it; the child's answer: empty when all went as it
// should, else what did not (the body's own text, or why the child could not run it).
std::string in_child(const std::function<std::string()>& body);

}  // namespace zantry::testing
