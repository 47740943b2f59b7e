// A ProcessRunner that answers from a script and records what was run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/process.h"

namespace zantry::testing {

class FakeRunner final : public platform::ProcessRunner {
 public:
  // Programs without an answer cannot be started.
  std::map<std::string, platform::ProcessResult> answers;
  std::vector<std::string> calls;  // "program arg arg"

  std::expected<platform::ProcessResult, std::string> run(std::string_view program,
                                                          std::span<const std::string> args) override {
    std::string call(program);
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
    auto it = answers.find(std::string(program));
    if (it == answers.end()) return std::unexpected("No such file or directory (os error 2)");
    return it->second;
  }
};

}  // namespace zantry::testing
