#include "apps/desktop/native/commands/dispatcher.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/commands/dispatcher_internal.h"
#include "common/json_record.h"

namespace zantry {
namespace {

// The arguments of one call, parsed on first use (commands without arguments never
// look at the payload) on the thread that runs the command.
class Arguments {
 public:
  explicit Arguments(const CommandCall& call) : call_(call) {}

  std::expected<std::string, std::string> text(std::string_view key) {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    std::string text;
    if (auto refused = json_read_text(**v, text)) return std::unexpected(refusal(key, refused->message()));
    return text;
  }

  std::expected<bool, std::string> boolean(std::string_view key) {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    bool value = false;
    if (auto refused = json_read_bool(**v, value)) return std::unexpected(refusal(key, refused->message()));
    return value;
  }

  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) {
    auto v = lookup(key);
    if (!v) return std::unexpected(std::move(v.error()));
    std::optional<std::string> text;
    if (*v == nullptr) return text;
    if (auto refused = json_read_optional_text(**v, text))
      return std::unexpected(refusal(key, refused->message()));
    return text;
  }

  template <typename Reader>
  auto record(std::string_view key, Reader reader) -> decltype(reader(std::declval<const Json&>())) {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    auto r = reader(**v);
    if (!r) return std::unexpected(refusal(key, r.error()));
    return r;
  }

 private:
  std::string refusal(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, reason);
  }

  // The value under `key`, or nullptr when the key is absent.
  std::expected<const Json*, std::string> lookup(std::string_view key) {
    if (call_.bytes_payload) {
      return std::unexpected(refusal(
          key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                           call_.name, key)));
    }
    if (!parsed_) {
      parsed_ = true;
      // The bridge may send nothing at all for a call without arguments.
      if (call_.payload.find_first_not_of(" \t\r\n") == std::string::npos) {
        doc_ = Json::object();
      } else {
        // A repeated key keeps its last value, as the page's own parser would.
        doc_ = read_json_value(call_.payload);
      }
    }
    if (!doc_) return std::unexpected(refusal(key, doc_.error()));
    const Json& object = *doc_;
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    return &*it;
  }

  std::expected<const Json*, std::string> required(std::string_view key) {
    auto v = lookup(key);
    if (v && *v == nullptr)
      return std::unexpected(
          refusal(key, fmt::format("command {} missing required key {}", call_.name, key)));
    return v;
  }

  const CommandCall& call_;
  bool parsed_ = false;
  std::expected<Json, std::string> doc_ = std::unexpected(std::string());
};

template <typename Record>
CommandOutcome answer(const Record& record) {
  return CommandOutcome::success(write_json(record));
}

template <typename Record>
CommandOutcome answer(const CommandResult<Record>& result) {
  if (!result) return CommandOutcome::failure(result.error());
  return answer(*result);
}

CommandOutcome answer(const CommandResult<void>& result) {
  if (!result) return CommandOutcome::failure(result.error());
  return CommandOutcome::success("null");
}

// An argument refusal is the answer; the body does not run.
#define ZANTRY_ARG(var, expr) \
  auto var = (expr);          \
  if (!var) return CommandOutcome::failure(std::move(var.error()))

using Run = CommandOutcome (*)(Arguments&, CommandBodies&);
// The answer of a task whose job could not be posted.
using Dropped = CommandOutcome (*)(CommandBodies&);

// At once on the calling thread, as a task, or as a task whose body blocks for long.
enum class RunOn { AtOnce, Task, Blocking };

struct Command {
  std::string_view name;
  RunOn on;
  Run run;
  Dropped dropped = nullptr;  // none: the pool's own error text
};

CommandOutcome fixed_json(const Json& value) { return CommandOutcome::success(dump_json(value)); }

// The one list of the native commands: the tests and the fuzzer read their names here.
constexpr auto kCommands = std::to_array<Command>({
    {"get_snapshot", RunOn::AtOnce, [](Arguments&, CommandBodies& b) { return answer(b.get_snapshot()); }},
    {"poll_status", RunOn::AtOnce, [](Arguments&, CommandBodies& b) { return answer(b.poll_status()); }},
    {"start_dhcp", RunOn::AtOnce, [](Arguments&, CommandBodies& b) { return answer(b.start_dhcp()); }},
    {"stop_dhcp", RunOn::AtOnce, [](Arguments&, CommandBodies& b) { return answer(b.stop_dhcp()); }},
    {"set_simulate_safe_network", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(safe, a.boolean("safe"));
       return answer(b.set_simulate_safe_network(*safe));
     }},
    {"simulate_assign", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(req, a.record("req", assign_request_from_value));
       return answer(b.simulate_assign(*req));
     }},
    {"list_interfaces", RunOn::AtOnce,
     [](Arguments&, CommandBodies& b) { return answer(b.list_interfaces()); }},
    {"set_pool_config", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(pool, a.record("pool", pool_config_dto_from_value));
       return answer(b.set_pool_config(*pool));
     }},
    {"select_interface", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(name, a.text("name"));
       ZANTRY_ARG(ipv4, a.text("ipv4"));
       return answer(b.select_interface(*name, *ipv4));
     }},
    {"save_profile", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(req, a.record("req", save_profile_request_from_value));
       return answer(b.save_profile(*req));
     }},
    {"rename_profile", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(req, a.record("req", rename_profile_request_from_value));
       return answer(b.rename_profile(*req));
     }},
    {"delete_profile", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(id, a.text("id"));
       return answer(b.delete_profile(*id));
     }},
    {"apply_profile", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(id, a.text("id"));
       return answer(b.apply_profile(*id));
     }},
    {"set_share_config", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(share, a.record("share", share_config_dto_from_value));
       return answer(b.set_share_config(*share));
     }},
    {"open_update_page", RunOn::AtOnce,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(url, a.optional_text("url"));
       return answer(b.open_update_page(*url));
     }},
    {"refresh_scan", RunOn::Blocking,
     [](Arguments& a, CommandBodies& b) {
       ZANTRY_ARG(interface_name, a.text("interfaceName"));
       ZANTRY_ARG(ipv4, a.text("ipv4"));
       ZANTRY_ARG(netmask, a.text("netmask"));
       return answer(b.refresh_scan(*interface_name, *ipv4, *netmask));
     },
     [](CommandBodies& b) { return CommandOutcome::failure(b.refresh_scan_cancelled()); }},
    {"check_for_update", RunOn::Blocking,
     [](Arguments&, CommandBodies& b) { return answer(b.check_for_update()); },
     [](CommandBodies& b) { return answer(b.check_for_update_cancelled()); }},
    {"open_web_ui", RunOn::Task, [](Arguments&, CommandBodies& b) { return answer(b.open_web_ui()); }},
    {"get_app_version", RunOn::AtOnce,
     [](Arguments&, CommandBodies&) { return fixed_json(Json(app_version())); }},
    // A background helper exists only on another platform; these answer as a present,
    // registered helper of the expected protocol would, so the page's check ends "ok".
    {"helper_ping", RunOn::AtOnce,
     [](Arguments&, CommandBodies&) { return fixed_json(Json("pong (non-macos stub)")); }},
    {"helper_status", RunOn::AtOnce, [](Arguments&, CommandBodies&) { return fixed_json(Json(1)); }},
    {"helper_register", RunOn::AtOnce, [](Arguments&, CommandBodies&) { return fixed_json(Json(1)); }},
    {"helper_protocol", RunOn::AtOnce,
     [](Arguments&, CommandBodies&) { return answer(HelperProtocolInfo{.expected = 0, .helper = 0}); }},
    {"helper_open_settings", RunOn::AtOnce,
     [](Arguments&, CommandBodies&) { return fixed_json(Json(nullptr)); }},
    {"helper_set_forwarding", RunOn::AtOnce,
     [](Arguments& a, CommandBodies&) {
       ZANTRY_ARG(value, a.boolean("value"));
       return fixed_json(Json(*value));
     }},
});

constexpr auto kCommandNames = [] {
  std::array<std::string_view, kCommands.size()> names;
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

#undef ZANTRY_ARG

const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Arguments, body and writing; whatever throws becomes the answer, never the end of
// the process.
CommandOutcome run_command(const Command& command, const CommandCall& call, CommandBodies& bodies) {
  try {
    Arguments args(call);
    return command.run(args, bodies);
  } catch (const std::exception& e) {
    return CommandOutcome::failure(e.what());
  } catch (...) {
    return CommandOutcome::failure(fmt::format("command {} failed", call.name));
  }
}

// The answer of a task that was never posted: the command's own, else the pool's text.
CommandOutcome dropped(const Command& command, const CommandCall& call, CommandBodies& bodies,
                       std::string pool_text) {
  if (command.dropped == nullptr) return CommandOutcome::failure(std::move(pool_text));
  try {
    return command.dropped(bodies);
  } catch (const std::exception& e) {
    return CommandOutcome::failure(e.what());
  } catch (...) {
    return CommandOutcome::failure(fmt::format("command {} failed", call.name));
  }
}

// Hands the one outcome over; a second attempt (a task that ran although posting it
// failed) is dropped.
struct PendingCall {
  CommandCall call;
  std::atomic<bool> answered{false};

  void respond(CommandOutcome outcome) {
    if (answered.exchange(true)) return;
    if (call.respond) call.respond(std::move(outcome));
  }
};

}  // namespace

std::span<const std::string_view> command_names() { return kCommandNames; }

bool invoke_handler(CommandCall call, CommandBodies& bodies, TaskRunner& tasks) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;

  if (command->on == RunOn::AtOnce) {
    auto outcome = run_command(*command, call, bodies);
    if (call.respond) call.respond(std::move(outcome));
    return true;
  }

  auto pending = std::make_shared<PendingCall>();
  pending->call = std::move(call);
  try {
    auto job = [pending, command, &bodies] {
      pending->respond(run_command(*command, pending->call, bodies));
    };
    if (command->on == RunOn::Blocking) {
      tasks.post_blocking(std::move(job));
    } else {
      tasks.post(std::move(job));
    }
  } catch (const std::exception& e) {
    // A job that ran before the pool failed has answered: no dropped-job answer (nor its
    // log line) then.
    if (!pending->answered) pending->respond(dropped(*command, pending->call, bodies, e.what()));
  } catch (...) {
    if (!pending->answered) {
      pending->respond(
          dropped(*command, pending->call, bodies, fmt::format("command {} failed", pending->call.name)));
    }
  }
  return true;
}

}  // namespace zantry
