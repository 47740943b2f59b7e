// What the core netns tests share: the app started on the lab's seams, as the program
// starts it, inside the namespace the caller has entered.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/tests/fake_world.h"

namespace zantry::testing {

// Sets `seams` to the lab's, `state` to the started app's and `app` to its commands;
// a refusal fails the test (call under ASSERT_NO_FATAL_FAILURE).
inline void start_lab_app(const std::shared_ptr<FakeWorld>& world, CoreSeams& seams,
                          std::shared_ptr<AppState>& state, std::optional<AppCommands>& app) {
  seams = lab_seams(world);
  auto started = start_app(seams);
  ASSERT_TRUE(started) << started.error();
  state = *started;
  app.emplace(state, seams);
}

}  // namespace zantry::testing
