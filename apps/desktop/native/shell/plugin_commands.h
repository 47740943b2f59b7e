// The shell's own plugin commands ("plugin:<plugin>|<command>") once the access rules
// have allowed the call: the identity commands of the app plugin answer from the
// application's identity, "plugin:shell|open" opens an outside address through the
// system's URL handler, and every other allowed command is not implemented by this
// shell ("Command {} not found").
//
// Pure apart from the opener; any thread (the command thread runs them).
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/native/commands/command_call.h"
#include "apps/desktop/native/commands/url_opener.h"

namespace zantry::shell {

struct AppIdentity {
  std::string name;               // "plugin:app|name"
  std::string version;            // "plugin:app|version"
  std::string identifier;         // "plugin:app|identifier"
  std::string shell_version_key;  // the full key of the shell-version command
  std::string shell_version;      // its answer
};

[[nodiscard]] bool is_plugin_command(std::string_view name);

[[nodiscard]] CommandOutcome run_plugin_command(const std::string& key, std::string_view args_json,
                                                const AppIdentity& identity, const UrlOpener& open_url);

}  // namespace zantry::shell
