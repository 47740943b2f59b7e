// A small W3C WebDriver client for the program-level tests, the demo run and the
// benchmark: enough to start a session of WebKitWebDriver, find and click elements, run
// scripts in the page, read the window and photograph it. Blocking, over libcurl; every call throws
// WebDriverError with the driver's message when the driver answers an error.
//
// Sockets are opened on the calling thread, so a caller inside a network namespace
// (NetnsLab::Enter) reaches a driver on that namespace's loopback.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zantry::testing {

class WebDriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WebDriver {
 public:
  // `base`: the driver's address, e.g. "http://127.0.0.1:4444".
  explicit WebDriver(std::string base);
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;
  ~WebDriver();  // ends the session, if any, ignoring errors

  // The longest any one request may take (120 s unless set).
  void set_request_timeout(std::chrono::seconds timeout) { timeout_ = timeout; }

  // Waits until the driver answers its status request.
  void wait_ready(std::chrono::milliseconds timeout);
  // New session with `always_match` capabilities; the driver starts the browser.
  void start_session(const nlohmann::json& always_match);
  void end_session();
  bool has_session() const { return !session_.empty(); }

  std::string title();
  std::string current_url();
  nlohmann::json window_rect();
  nlohmann::json set_window_rect(int width, int height);

  // Runs `script` as a function body in the page (arguments in `arguments`).
  nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // Like execute, with the callback as the last argument; waits for it.
  nlohmann::json execute_async(const std::string& script,
                               const nlohmann::json& args = nlohmann::json::array());

  // Element references (the driver's element ids); empty when nothing matches.
  std::string find_css(const std::string& selector);
  std::string find_xpath(const std::string& xpath);
  // Polls find until it matches or `timeout` passes; throws on the time-out.
  std::string wait_css(const std::string& selector, std::chrono::milliseconds timeout);
  std::string wait_xpath(const std::string& xpath, std::chrono::milliseconds timeout);
  void click(const std::string& element);
  std::string text(const std::string& element);

  // The window's page as the driver photographs it: the bytes of a PNG.
  std::string screenshot();

  // One raw command: METHOD, path below the session (or the root when `in_session` is
  // false), JSON body; gives the answer's "value".
  nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body,
                         bool in_session = true);

 private:
  std::string find(const std::string& strategy, const std::string& value);
  std::string base_;
  std::string session_;
  std::chrono::seconds timeout_{120};
  void* curl_ = nullptr;
};

}  // namespace zantry::testing
