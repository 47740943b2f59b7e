// The built program in a namespace lab under Xvfb, driven through WebKitWebDriver: the
// window, the page, the command bridge and its refusals, and the link rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/app/app_lab.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Calls the bridge from the page; gives {ok, value} or {ok:false, error, type}.
constexpr const char* kInvoke = R"js(
const [command, args, done] = arguments;
window.__ZANTRY_SHELL__.invoke(command, args).then(
  (value) => done({ ok: true, value }),
  (error) => done({ ok: false, error, type: typeof error }));
)js";

// Posts a raw text to the native channel, as a page without the bridge would.
constexpr const char* kPostRaw = R"js(
const [text, done] = arguments;
Promise.resolve()
  .then(() => window.webkit.messageHandlers.zantry.postMessage(text))
  .then((reply) => done({ reply }), (error) => done({ error: String(error) }));
)js";

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AppLab::available()) GTEST_SKIP() << "needs root, Xvfb and WebKitWebDriver";
    lab_ = std::make_unique<AppLab>();
    driver_ = &lab_->start_app(ZANTRY_BINARY);
    driver_->wait_css("#root > *", 30s);
  }

  json invoke(const std::string& command, const json& args = json::object()) {
    return driver_->execute_async(kInvoke, {command, args});
  }

  // The line of `xwininfo -root -tree` about the shown window titled "Zantry".
  std::string window_line() {
    const std::string id = lab_->viewable_window();
    EXPECT_FALSE(id.empty()) << "no window shown";
    std::string out;
    lab_->lab().run(lab_->pc(), {"env", "DISPLAY=" + lab_->display(), "xwininfo", "-root", "-tree"}, &out);
    std::smatch m;
    std::regex line(id + R"( "Zantry": .*)");
    EXPECT_TRUE(std::regex_search(out, m, line)) << out;
    return m.size() > 0 ? m[0].str() : std::string();
  }

  std::unique_ptr<AppLab> lab_;
  WebDriver* driver_ = nullptr;
};

TEST_F(ShellWindow, OpensAtItsSizeWithItsMinimumAndTitleAndIsPhotographed) {
  std::string line = window_line();
  EXPECT_NE(line.find(" 1120x780+"), std::string::npos) << line;
  std::string id = line.substr(0, line.find(' '));
  std::string hints;
  lab_->lab().run(
      lab_->pc(),
      {"env", "DISPLAY=" + lab_->display(), "xprop", "-id", id, "WM_NORMAL_HINTS", "WM_NAME", "_NET_WM_ICON"},
      &hints);
  EXPECT_NE(hints.find("program specified minimum size: 900 by 640"), std::string::npos) << hints;
  EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
  EXPECT_TRUE(std::regex_search(hints, std::regex(R"(WM_NAME\([A-Z0-9_]+\) = "Zantry")"))) << hints;
  EXPECT_NE(hints.find("Icon (32 x 32)"), std::string::npos) << hints;
  EXPECT_EQ(driver_->title(), "Zantry");
  EXPECT_EQ(driver_->current_url(), "zantry://localhost/index.html");

  std::string shot = std::string(ZANTRY_TEST_RESULTS) + "/shell-window.png";
  std::filesystem::remove(shot);
  lab_->screenshot(shot);
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST_F(ShellWindow, IsPhotographedAgainAndAgainOnceThePageIsIdle) {
  // The driver photographs the page after its next painted frame; an idle page must still
  // give one. Four pictures a second apart, each the window's page.
  driver_->set_request_timeout(30s);
  std::this_thread::sleep_for(3s);
  for (int i = 0; i < 4; ++i) {
    std::string png;
    ASSERT_NO_THROW(png = driver_->screenshot()) << "picture " << i;
    ASSERT_GT(png.size(), 24u) << "picture " << i;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << "picture " << i;
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 1120u) << "picture " << i << ": width";
    EXPECT_EQ(be32(20), 780u) << "picture " << i << ": height";
    std::this_thread::sleep_for(1s);
  }
}

TEST_F(ShellWindow, TheBridgeAnswersCommandsAndTheirRefusalsAsPlainText) {
  EXPECT_EQ(invoke("get_app_version"), (json{{"ok", true}, {"value", "0.1.2"}}));
  struct Case {
    const char* command;
    json answer;
  };
  const Case cases[] = {
      {"x", {{"ok", false}, {"error", "Command x not found"}, {"type", "string"}}},
      {"plugin:app|version", {{"ok", true}, {"value", "0.1.2"}}},
      {"plugin:app|name", {{"ok", true}, {"value", "Zantry"}}},
      {"plugin:window|inner_size",
       {{"ok", false}, {"error", "Command plugin:window|inner_size not found"}, {"type", "string"}}},
      {"plugin:window|set_title",
       {{"ok", false}, {"error", "Command plugin:window|set_title not allowed by ACL"}, {"type", "string"}}},
      {"set_pool_config",
       {{"ok", false},
        {"error",
         "invalid args `pool` for command `set_pool_config`: command set_pool_config missing required key pool"},
        {"type", "string"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(c.command), c.answer) << c.command;
  // A snapshot from the real core: the cable is listed.
  auto snap = invoke("get_snapshot");
  ASSERT_TRUE(snap["ok"].get<bool>()) << snap.dump();
  EXPECT_NE(snap["value"]["interfaces"].dump().find("\"pc0\""), std::string::npos) << snap.dump();
}

TEST_F(ShellWindow, MessagesWithoutThisLaunchsTokenAreRefused) {
  const json refused = {{"reply", R"({"ok":false,"error":"Command get_app_version not allowed by ACL"})"}};
  EXPECT_EQ(driver_->execute_async(kPostRaw, {R"({"command":"get_app_version","args":"{}"})"}), refused);
  EXPECT_EQ(driver_->execute_async(
                kPostRaw,
                {R"({"token":"00000000000000000000000000000000","command":"get_app_version","args":"{}"})"}),
            refused);
  // A text that is no message names no command.
  for (const std::string text : {"junk", R"({"\ud800":1})"}) {
    const json posted = driver_->execute_async(kPostRaw, {text});
    const json reply = json::parse(posted.value("reply", "{}"));
    EXPECT_EQ(reply.value("ok", true), false) << text << ": " << posted.dump();
    EXPECT_TRUE(reply.value("error", "").starts_with("invalid message: parse error"))
        << text << ": " << posted.dump();
  }
  // The bridge itself still works after the refusals.
  EXPECT_EQ(invoke("get_app_version")["value"], "0.1.2");
}

TEST_F(ShellWindow, FramesOfOtherOriginsNeitherLoadNorCommand) {
  // An outside page is never loaded into a frame.
  auto outside = driver_->execute_async(R"js(
    const done = arguments[0];
    const frame = document.createElement("iframe");
    frame.src = "https://outside.invalid/";
    document.body.appendChild(frame);
    setTimeout(() => {
      let where;
      try { where = frame.contentWindow.location.href; } catch (e) { where = "outside"; }
      frame.remove();
      done(where);
    }, 1500);
  )js");
  EXPECT_EQ(outside, "about:blank");

  // A frame of an opaque origin cannot reach the bridge's object and has no token: its
  // message to the channel is refused.
  auto framed = driver_->execute_async(R"js(
    const done = arguments[0];
    window.addEventListener("message", (event) => done(event.data), { once: true });
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.srcdoc = `<script>
      let shell = "absent";
      try { shell = typeof parent.__ZANTRY_SHELL__; } catch (e) { shell = "unreachable"; }
      const post = (text) => window.webkit.messageHandlers.zantry.postMessage(text);
      Promise.resolve()
        .then(() => post(JSON.stringify({ command: "get_app_version", args: "{}" })))
        .then((reply) => parent.postMessage({ shell, reply: String(reply) }, "*"),
              (error) => parent.postMessage({ shell, reply: "error: " + error }, "*"));
    </script>`;
    document.body.appendChild(frame);
  )js");
  EXPECT_EQ(framed["shell"], "unreachable") << framed.dump();
  EXPECT_EQ(framed["reply"], R"({"ok":false,"error":"Command get_app_version not allowed by ACL"})")
      << framed.dump();
}

TEST_F(ShellWindow, AnOutsideLinkForANewWindowOpensThroughTheUrlHandler) {
  driver_->execute(R"js(
    const link = document.createElement("a");
    link.id = "outside-link";
    link.href = "https://example.com/zantry-link-test";
    link.target = "_blank";
    link.textContent = "outside link";
    link.style = "position:fixed;top:300px;left:400px;z-index:99999;background:#fff;padding:8px";
    document.body.appendChild(link);
  )js");
  driver_->click(driver_->find_css("#outside-link"));
  auto opened = lab_->wait_opened(1, 30s);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/zantry-link-test"}));
  EXPECT_EQ(driver_->current_url(), "zantry://localhost/index.html");

  // A plain navigation to an outside page is refused: the window stays on its page.
  driver_->execute("location.href = 'https://example.com/elsewhere';");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(driver_->current_url(), "zantry://localhost/index.html");
  EXPECT_EQ(lab_->opened_urls().size(), 1u);
}

// Puts a fixed element on top of the page, where the driver can click it.
constexpr const char* kPlace = R"js(
const [element] = arguments;
element.style = "position:fixed;top:300px;left:400px;z-index:99999;background:#fff;padding:8px";
document.body.appendChild(element);
)js";

TEST_F(ShellWindow, OnlyTheAppsPagesLoadAndOnlyWebMailAndPhoneAddressesAreOpened) {
  // Every way a page can take an address: a frame, the window's own navigation, a new
  // window, a link for a new window and the opener plugin through the bridge. Web
  // addresses go to the system's handler; nothing else leaves, and nothing but the
  // application's own pages loads.
  struct Case {
    const char* url;  // "blob:" is made in the page, from its own origin
    bool loads;       // tried in a frame, the window and a new window
    bool opened;      // what a link for a new window and the plugin do with it
  };
  const Case cases[] = {
      {"file:///etc/hostname", true, false},
      {"data:text/html,<p>data</p>", true, false},
      {"blob:", true, false},
      {"http://127.0.0.1:8099/plain", true, true},
      {"other-app://open/thing", true, false},
      {"javascript:document.title='ran'", false, false},
  };
  std::vector<std::string> opened;
  for (const auto& c : cases) {
    std::string url = driver_
                          ->execute(R"js(
      const [url] = arguments;
      return url === "blob:" ? URL.createObjectURL(new Blob(["<p>blob</p>"], { type: "text/html" })) : url;
    )js",
                                    {c.url})
                          .get<std::string>();
    SCOPED_TRACE(url);
    if (c.loads) {
      auto framed = driver_->execute_async(R"js(
        const [url, done] = arguments;
        const frame = document.createElement("iframe");
        frame.src = url;
        document.body.appendChild(frame);
        setTimeout(() => {
          let where;
          try { where = frame.contentWindow ? frame.contentWindow.location.href : "no document"; }
          catch (e) { where = "elsewhere"; }
          frame.remove();
          done(where);
        }, 1000);
      )js",
                                           {url});
      // The engine refuses a local file before asking the shell: the frame gets no document.
      EXPECT_TRUE(framed == "about:blank" || framed == "no document") << "a frame loaded it: " << framed;

      driver_->execute("location.href = arguments[0];", {url});
      std::this_thread::sleep_for(1s);
      EXPECT_EQ(driver_->current_url(), "zantry://localhost/index.html") << "the window went there";

      // From a click, so no pop-up blocker is what stops it.
      driver_->execute(R"js(
        const [url, place] = arguments;
        const button = document.createElement("button");
        button.id = "open-window";
        button.textContent = "open a window";
        button.onclick = () => { window.__openedWindow = String(window.open(url)); button.remove(); };
        new Function(place)(button);
      )js",
                       {url, kPlace});
      driver_->click(driver_->find_css("#open-window"));
      EXPECT_EQ(driver_->execute("return window.__openedWindow ?? 'not clicked';"), "null") << "window.open";
    }

    driver_->execute(R"js(
      const [url, place] = arguments;
      const link = document.createElement("a");
      link.id = "new-window-link";
      link.href = url;
      link.target = "_blank";
      link.textContent = "a link for a new window";
      window.__linkPrevented = "not clicked";
      // Runs after the link rule's own listener, which takes the window's capture phase.
      window.addEventListener("click", (event) => { window.__linkPrevented = event.defaultPrevented; link.remove(); },
                              { once: true });
      new Function(place)(link);
    )js",
                     {url, kPlace});
    driver_->click(driver_->find_css("#new-window-link"));
    EXPECT_EQ(driver_->execute("return window.__linkPrevented;"), c.opened) << "the link rule took the click";
    if (c.opened) opened.push_back(url);

    auto answer = invoke("plugin:shell|open", {{"path", url}});
    if (c.opened) {
      EXPECT_EQ(answer, (json{{"ok", true}, {"value", nullptr}}));
      opened.push_back(url);
    } else {
      EXPECT_EQ(answer, (json{{"ok", false},
                              {"error", "refusing to open " + url +
                                            ": only http, https, mailto and tel addresses are opened"},
                              {"type", "string"}}));
    }
    EXPECT_EQ(lab_->wait_opened(opened.size(), c.opened ? 30s : 1s), opened) << "the system's handler";
    EXPECT_EQ(driver_->current_url(), "zantry://localhost/index.html");
  }
  EXPECT_EQ(driver_->title(), "Zantry") << "a javascript: address ran in the page";
}

TEST(ShellAutomation, StaysOffWithoutTheFlag) {
  if (!AppLab::available()) GTEST_SKIP() << "needs root, Xvfb and WebKitWebDriver";
  AppLab lab;
  WebDriver& driver = lab.start_driver();
  driver.set_request_timeout(15s);
  // The driver starts the program, whose window opens, but no session can take it over.
  EXPECT_THROW(driver.start_session(
                   {{"webkitgtk:browserOptions", {{"binary", ZANTRY_BINARY}, {"args", json::array()}}}}),
               WebDriverError);
  EXPECT_FALSE(driver.has_session());
  EXPECT_FALSE(lab.wait_viewable_window(60s).empty()) << "the window was not shown";
}

// The environment that preloads `library` into the program. A sanitizer build's runtime
// then comes second, which it accepts when told.
std::vector<std::string> preloading(const std::string& library) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + library,
          std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

TEST(ShellStartup, TheWindowIsShownOnlyOnceTheFirstCheckHasEnded) {
  if (!AppLab::available()) GTEST_SKIP() << "needs root, Xvfb and WebKitWebDriver";
  AppLab lab;
  // The first check's probe waits for this file to go.
  const std::string gate = lab.scratch() + "/probe-gate";
  std::ofstream(gate) << "held\n";
  std::vector<std::string> environment = preloading(ZANTRY_HOLD_PROBE);
  environment.push_back("HOLD_PROBE_GATE=" + gate);
  WebDriver& driver = lab.start_driver(environment);
  driver.start_session(
      {{"webkitgtk:browserOptions", {{"binary", ZANTRY_BINARY}, {"args", json::array({"--automation"})}}}});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(gate + ".held"); }, 60s))
      << "the first check never probed";
  // The window is built and its page has rendered: a window not held would be shown.
  driver.wait_css("#root > *", 30s);
  EXPECT_EQ(lab.viewable_window(), "") << "shown while the first check ran";

  std::filesystem::remove(gate);
  EXPECT_FALSE(lab.wait_viewable_window(60s).empty()) << "not shown once the first check had ended";
}

TEST(ShellProgram, WithoutADisplayStopsWithTheShellsError) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  NetnsLab lab;
  std::string pc = lab.add_namespace("pc");
  std::string out;
  const std::string& scratch = lab.scratch_dir();
  int rc = lab.run(pc,
                   {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME=" + scratch,
                    "XDG_DATA_HOME=" + scratch, "XDG_CACHE_HOME=" + scratch, ZANTRY_BINARY},
                   &out);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("error while running Zantry: cannot open the display\n"), std::string::npos) << out;
}

TEST(ShellProgram, WithoutRandomBytesForItsTokenStopsWithTheShellsError) {
  if (!AppLab::available()) GTEST_SKIP() << "needs root, Xvfb and WebKitWebDriver";
  AppLab lab;
  // The program should stop at once; one that opens its window instead is killed, with
  // what it started, well before the suite's own time-out.
  std::vector<std::string> argv{"timeout", "--signal=KILL", "60", "env"};
  for (const auto& v : lab.app_environment()) argv.push_back(v);
  for (const auto& v : preloading(ZANTRY_NO_RANDOM)) argv.push_back(v);
  argv.push_back(ZANTRY_BINARY);
  std::string out;
  int rc = lab.lab().run(lab.pc(), argv, &out);
  ASSERT_NE(rc, 128 + 9) << "killed, still running after 60 s: " << out;
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(
      out.find(
          "error while running Zantry: no random bytes for the bridge token: Function not implemented (os error 38)\n"),
      std::string::npos)
      << out;
}

}  // namespace
}  // namespace zantry::testing
