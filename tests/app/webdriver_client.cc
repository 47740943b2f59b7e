/*
 * Each driver request goes through command, which joins the base address, the session path when
 * asked and the given path, sends the JSON body over the one reused libcurl handle, and returns
 * the answer's "value" or throws WebDriverError. start_session stores the session id that every
 * in-session command needs, and end_session clears it, even when the driver refuses. find retries
 * searches the driver calls stale, the wait calls poll find until an element appears, and
 * screenshot decodes the driver's Base64 text into PNG bytes.
 */
#include "tests/app/webdriver_client.h"

#include <curl/curl.h>

#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace zantry::testing {
namespace {

// The key of an element reference in WebDriver answers.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Standard Base64 as the driver sends screenshots; other characters (none are sent) are
// skipped.
std::string base64_decode(std::string_view text) {
  // Each character adds six bits, and a byte is taken out once eight or more are held. For
  // example, "TWFu" gives 19, 22, 5 and 46, which come out as the bytes of "Man".
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    // Padding '=' and any other character are skipped here, so a trailing "==" adds no byte.
    if (v < 0) continue;
    // Older bits shift out of the top of the unsigned value. Only the lowest count + 8 bits are
    // ever read, and count is at most 12 here.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// This is libcurl's write callback. Returning the full size tells libcurl that every byte was
// taken; any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

// Throwing here means curl_ is never null in a constructed object.
WebDriver::WebDriver(std::string base) : base_(std::move(base)), curl_(curl_easy_init()) {
  if (curl_ == nullptr) throw WebDriverError("curl_easy_init failed");
}

// A destructor must not throw, and end_session has already cleared the id when it fails.
WebDriver::~WebDriver() {
  try {
    end_session();
  } catch (...) {
  }
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

nlohmann::json WebDriver::command(const std::string& method, const std::string& path,
                                  const nlohmann::json& body, bool in_session) {
  CURL* curl = static_cast<CURL*>(curl_);
  std::string url = base_;
  if (in_session) {
    if (session_.empty()) throw WebDriverError("no WebDriver session");
    url += "/session/" + session_;
  }
  url += path;
  std::string answer;
  std::string payload = body.is_null() ? std::string() : body.dump();
  // The handle is reused, so the reset drops the previous request's options, such as a POSTFIELDS
  // pointer into a payload that no longer exists.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Any proxy set in the environment is bypassed, so the loopback driver is reached directly.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout_.count()));
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Only POST sends the body; a GET or DELETE given a body sends nothing.
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  // The header list must live until the transfer ends, so it is freed only after the transfer.
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) throw WebDriverError(fmt::format("{} {}: {}", method, url, curl_easy_strerror(rc)));
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails the
  // next check.
  nlohmann::json doc = nlohmann::json::parse(answer, nullptr, false);
  if (!doc.is_object() || !doc.contains("value")) {
    throw WebDriverError(fmt::format("{} {}: unreadable answer {}", method, path, answer));
  }
  const auto& value = doc["value"];
  // Errors come with an error status; a script's own answer may well have an "error" key.
  if (status >= 400 && value.is_object() && value.contains("error")) {
    throw WebDriverError(fmt::format("{} {}: {}: {}", method, path, value["error"].get<std::string>(),
                                     value.value("message", std::string())));
  }
  return value;
}

void WebDriver::wait_ready(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    try {
      command("GET", "/status", nullptr, false);
      return;
    } catch (const WebDriverError&) {
      if (std::chrono::steady_clock::now() > until) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void WebDriver::start_session(const nlohmann::json& always_match) {
  nlohmann::json body = {{"capabilities", {{"alwaysMatch", always_match}}}};
  auto value = command("POST", "/session", body, false);
  // A missing "sessionId" throws nlohmann's out_of_range, not WebDriverError.
  session_ = value.at("sessionId").get<std::string>();
}

void WebDriver::end_session() {
  if (session_.empty()) return;
  try {
    // The empty path makes the URL /session/<id> itself, which the DELETE ends.
    command("DELETE", "", nullptr);
  } catch (...) {
    // The id is cleared before rethrowing, so no later call and not the destructor uses a session
    // the driver may have dropped.
    session_.clear();
    throw;
  }
  session_.clear();
}

std::string WebDriver::title() { return command("GET", "/title", nullptr).get<std::string>(); }
std::string WebDriver::current_url() { return command("GET", "/url", nullptr).get<std::string>(); }
nlohmann::json WebDriver::window_rect() { return command("GET", "/window/rect", nullptr); }
nlohmann::json WebDriver::set_window_rect(int width, int height) {
  return command("POST", "/window/rect", {{"width", width}, {"height", height}});
}

nlohmann::json WebDriver::execute(const std::string& script, const nlohmann::json& args) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

nlohmann::json WebDriver::execute_async(const std::string& script, const nlohmann::json& args) {
  return command("POST", "/execute/async", {{"script", script}, {"args", args}});
}

std::string WebDriver::find(const std::string& strategy, const std::string& value) {
  nlohmann::json found;
  // The driver may refuse a search with "stale element reference" when the page replaces
  // nodes while it walks them (a list closing); the next search sees the new page.
  for (int attempt = 0;; ++attempt) {
    try {
      found = command("POST", "/elements", {{"using", strategy}, {"value", value}});
      break;
    } catch (const WebDriverError& e) {
      const bool stale = std::string_view(e.what()).find("stale element reference") != std::string_view::npos;
      // Attempts 0 to 4 make five searches at most, with a 50 ms pause between each pair.
      if (!stale || attempt == 4) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // No match gives an empty reference, which the wait calls take as a reason to keep polling.
  if (!found.is_array() || found.empty()) return {};
  return found[0].at(kElementKey).get<std::string>();
}

std::string WebDriver::find_css(const std::string& selector) { return find("css selector", selector); }
std::string WebDriver::find_xpath(const std::string& xpath) { return find("xpath", xpath); }

std::string WebDriver::wait_css(const std::string& selector, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto id = find_css(selector); !id.empty()) return id;
    // The time is checked only after a search, so even a zero timeout makes one search.
    if (std::chrono::steady_clock::now() > until) throw WebDriverError("nothing matches " + selector);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string WebDriver::wait_xpath(const std::string& xpath, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto id = find_xpath(xpath); !id.empty()) return id;
    if (std::chrono::steady_clock::now() > until) throw WebDriverError("nothing matches " + xpath);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void WebDriver::click(const std::string& element) {
  // The click is a POST, and an empty JSON object is sent as its body rather than no body at all.
  command("POST", "/element/" + element + "/click", nlohmann::json::object());
}

std::string WebDriver::text(const std::string& element) {
  return command("GET", "/element/" + element + "/text", nullptr).get<std::string>();
}

std::string WebDriver::screenshot() {
  return base64_decode(command("GET", "/screenshot", nullptr).get<std::string>());
}

}  // namespace zantry::testing
