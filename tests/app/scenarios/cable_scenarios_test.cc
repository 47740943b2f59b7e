// What the window says of the cable, as a user meets it: a cable that is out before the
// first press, and a replug while serving, during which the server answers nobody until
// it has listened for other servers. The sidebar's fail-safe badge is green only while
// all is well.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/app/scenarios/scenario.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

const std::string kPlugInFirst = "Plug in the device first: Zantry listens on a live cable before it serves.";
const std::string kListening = "Running · listening for other DHCP servers…";
const std::string kWaiting = "Running · waiting for pc0";
const std::string kFailsafeOk = "Failsafe OK";

// The Connect tab's status line, the fail-safe badge's text, and whether it is green, as
// "status|badge|green" or "status|badge|-".
constexpr const char* kLook = R"js(
const heading = [...document.querySelectorAll("h1")].find((h) => h.textContent === "Connect");
const status = heading?.parentElement?.querySelector('[role="status"]')?.textContent ?? "";
const badge = document.querySelectorAll('aside [data-slot="badge"]')[1];
const green = !!badge && badge.className.includes("text-success");
return `${status}|${badge?.textContent ?? ""}|${green ? "green" : "-"}`;
)js";

// Records, from inside the page, each change of that triple, in order.
constexpr const char* kWatch = R"js(
const [look] = arguments;
const read = new Function(look);
window.__zantryCable = [];
const note = () => {
  const now = read();
  if (window.__zantryCable.at(-1) !== now) window.__zantryCable.push(now);
};
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
note();
)js";

class Cable : public Scenario {
 protected:
  void set_cable(bool in) { app_->lab().ip(app_->device(), {"link", "set", "dev0", in ? "up" : "down"}); }

  std::string look() { return driver_->execute(kLook).get<std::string>(); }
  std::string badge() {
    const std::string l = look();
    const auto first = l.find('|');
    return l.substr(first + 1, l.rfind('|') - first - 1);
  }
  bool green() { return look().ends_with("|green"); }
  std::vector<std::string> seen() {
    return driver_->execute("return window.__zantryCable;").get<std::vector<std::string>>();
  }
  // The index of the first change at or after `from` that starts with `status` and shows
  // `badge_text`; npos when there is none.
  static std::size_t find_seen(const std::vector<std::string>& seen, const std::string& status,
                               std::size_t from = 0) {
    for (std::size_t i = from; i < seen.size(); ++i) {
      if (seen[i].starts_with(status + "|")) return i;
    }
    return std::string::npos;
  }
  std::string picture_path(const std::string& name) const {
    return fmt::format("{}/scenario-{}.png", ZANTRY_TEST_RESULTS, name);
  }
};

// The cable is out before anything is pressed: the window says so before the press, not
// only as the answer to it, and follows the cable when it goes in.
TEST_F(Cable, NoCableIsShownBeforeThePressAndGoesWhenItIsPluggedIn) {
  set_cable(false);
  open();
  choose("iface", "pc0 — 192.168.99.1");
  ASSERT_TRUE(eventually([&] { return badge() == "No cable"; })) << look() << "\n" << page_text();
  EXPECT_FALSE(green()) << look();
  EXPECT_TRUE(shows(kPlugInFirst)) << page_text();
  EXPECT_FALSE(enabled_button("Start")) << page_text();
  EXPECT_EQ(invoke("poll_status")["carrier"], false);
  app_->screenshot(picture_path("no-cable-before-the-press"));

  set_cable(true);
  ASSERT_TRUE(eventually([&] { return badge() == kFailsafeOk && enabled_button("Start"); })) << look() << "\n"
                                                                                             << page_text();
  EXPECT_TRUE(green()) << look();
  EXPECT_FALSE(shows(kPlugInFirst, 0ms)) << page_text();
  EXPECT_EQ(invoke("poll_status")["carrier"], true);
}

// A replug while serving: with the cable out the header says what the server waits for;
// once it is back the server listens for other servers before it answers again, and the
// header says so; the badge is green again only when it answers.
TEST_F(Cable, AReplugWhileServingShowsTheServerListeningBeforeItAnswers) {
  open();
  choose("iface", "pc0 — 192.168.99.1");
  press("Start");
  ASSERT_TRUE(eventually([&] { return enabled_button("Stop") && green(); })) << look() << "\n" << page_text();
  driver_->execute(kWatch, {kLook});

  set_cable(false);
  ASSERT_TRUE(eventually([&] { return look().starts_with(kWaiting + "|"); })) << look();
  EXPECT_EQ(badge(), "No cable") << look();
  EXPECT_FALSE(green()) << look();
  app_->screenshot(picture_path("replug-cable-out"));

  set_cable(true);
  // The server listens 5 s; the page polls every 2 s.
  ASSERT_TRUE(eventually([&] { return look().starts_with(kListening + "|"); }, 30s))
      << fmt::format("{}", fmt::join(seen(), "\n"));
  EXPECT_FALSE(green()) << look();
  app_->screenshot(picture_path("replug-listening"));

  // Answering again: "Running" (with its devices, if any) and green.
  ASSERT_TRUE(eventually(
      [&] {
        const std::string now = look();
        return now.starts_with("Running") && !now.starts_with(kListening) && !now.starts_with(kWaiting) &&
               now.ends_with("|green");
      },
      60s))
      << fmt::format("{}", fmt::join(seen(), "\n"));
  const std::vector<std::string> changes = seen();
  const std::size_t waiting = find_seen(changes, kWaiting);
  const std::size_t listening = find_seen(changes, kListening, waiting == std::string::npos ? 0 : waiting);
  ASSERT_NE(waiting, std::string::npos) << fmt::format("{}", fmt::join(changes, "\n"));
  ASSERT_NE(listening, std::string::npos) << fmt::format("{}", fmt::join(changes, "\n"));
  for (const std::string& change : changes) {
    if (change.starts_with(kWaiting + "|") || change.starts_with(kListening + "|")) {
      EXPECT_FALSE(change.ends_with("|green")) << change;
    }
  }
  EXPECT_TRUE(enabled_button("Stop")) << page_text();
}

}  // namespace
}  // namespace zantry::testing
