// The stand-in for platform::ProcessRunner: each call takes the next answer of `queue`;
// with the queue empty it gets the standing answer for its program, and without one the
// program cannot be started. Every call is recorded as "program arg arg". Used by one
// thread at a time.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"

namespace zantry::testing {

class FakeRunner final : public platform::ProcessRunner {
 public:
  using Answer = std::expected<platform::ProcessResult, std::string>;

  std::deque<Answer> queue;
  std::map<std::string, Answer> answers;  // by program name, for every call
  std::vector<std::string> calls;

  Answer run(std::string_view program, std::span<const std::string> args) override {
    std::string call(program);
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
    if (!queue.empty()) {
      Answer next = std::move(queue.front());
      queue.pop_front();
      return next;
    }
    auto it = answers.find(std::string(program));
    if (it == answers.end()) return std::unexpected("No such file or directory (os error 2)");
    return it->second;
  }
};

}  // namespace zantry::testing
