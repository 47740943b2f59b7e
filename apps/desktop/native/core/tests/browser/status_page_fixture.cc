// The application core over a fake machine with its status server opened, driven line
// by line on standard input, for the browser test of the status page. Run it inside a
// lab namespace: the server takes the fixed ports.
//
//   start | stop | assign MAC [HOSTNAME] | block | unblock | quit
//
// It prints "url URL" once the server runs, then "ok" or "error TEXT" per command.
#include <iostream>
#include <sstream>
#include <string>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/tests/fake_world.h"
#include "apps/desktop/native/core/web_ui_command.h"

using namespace zantry;

int main() {
  auto world = std::make_shared<testing::FakeWorld>();
  world->interfaces = {{"eth0", Ipv4Addr(192, 168, 99, 1), Ipv4Addr(255, 255, 255, 0), true}};
  CoreSeams seams = testing::fake_seams(world);
  seams.watcher_period = std::chrono::hours(1);
  auto state = start_app(seams);
  if (!state) {
    std::cout << "error " << state.error() << std::endl;
    return 1;
  }
  AppCommands app(*state, seams);
  auto opened = app.open_web_ui();
  if (!opened) {
    std::cout << "error " << opened.error() << std::endl;
    return 1;
  }
  std::cout << "url " << opened->url << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::optional<std::string> error;
    if (command == "start") {
      if (auto r = app.start_dhcp(); !r) error = r.error();
    } else if (command == "stop") {
      app.stop_dhcp();
    } else if (command == "assign") {
      AssignRequest request;
      words >> request.mac;
      std::string hostname;
      if (std::getline(words >> std::ws, hostname) && !hostname.empty()) request.hostname = hostname;
      if (auto r = app.simulate_assign(request); !r) error = r.error();
    } else if (command == "block" || command == "unblock") {
      world->with([&](testing::FakeWorld& w) {
        return w.route = command == "block" ? RouteStatus::Present : RouteStatus::Absent;
      });
    } else if (command == "quit") {
      break;
    } else {
      error = "unknown command " + command;
    }
    std::cout << (error ? "error " + *error : std::string("ok")) << std::endl;
  }
  app.stop_dhcp();
  return 0;
}
