/*
 * Answers the shell's own plugin commands by exact key, after the access rules have let them
 * through: the three app identity keys and the optional shell-version key reply with JSON strings
 * taken from AppIdentity, "plugin:shell|open" reads its JSON arguments and hands an accepted
 * address to the opener, and any other key fails as not found.
 */
#include "apps/desktop/native/shell/plugin_commands.h"

#include <fmt/format.h>

#include "apps/desktop/native/shell/app_origin.h"
#include "common/json.h"
#include "common/json_record.h"

namespace zantry::shell {
namespace {

// Answers travel as JSON text, so the string is encoded with its quotes and escapes; a name abc
// becomes the five characters "abc".
CommandOutcome text_answer(const std::string& text) { return CommandOutcome::success(dump_json(Json(text))); }

CommandOutcome open_address(std::string_view args_json, const UrlOpener& open_url) {
  // Unreadable JSON becomes an empty Json, which is no object, so it ends in the same failure as a
  // missing or non-text `path`.
  Json args = read_json_value(args_json).value_or(Json());
  auto path = args.is_object() ? args.find("path") : args.end();
  if (!args.is_object() || path == args.end() || !path->is_string()) {
    return CommandOutcome::failure("plugin:shell|open needs the address as the text `path`");
  }
  std::string url = path->get<std::string>();
  if (!openable_address(url)) {
    return CommandOutcome::failure(
        fmt::format("refusing to open {}: only http, https, mailto and tel addresses are opened", url));
  }
  // An empty opener is reported as a failure instead of being called.
  if (!open_url) return CommandOutcome::failure("no URL handler");
  auto opened = open_url(url);
  if (!opened) return CommandOutcome::failure(opened.error());
  // Success carries the JSON literal null, as the command has no value to return.
  return CommandOutcome::success("null");
}

}  // namespace

bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

CommandOutcome run_plugin_command(const std::string& key, std::string_view args_json,
                                  const AppIdentity& identity, const UrlOpener& open_url) {
  if (key == "plugin:app|name") return text_answer(identity.name);
  if (key == "plugin:app|version") return text_answer(identity.version);
  if (key == "plugin:app|identifier") return text_answer(identity.identifier);
  // An empty key is skipped so that an unset shell-version command can never match.
  if (!identity.shell_version_key.empty() && key == identity.shell_version_key) {
    return text_answer(identity.shell_version);
  }
  if (key == "plugin:shell|open") return open_address(args_json, open_url);
  return CommandOutcome::failure(fmt::format("Command {} not found", key));
}

}  // namespace zantry::shell
