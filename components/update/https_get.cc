/*
 * Performs one blocking GET with libcurl and records whether a failure came after the final
 * response's headers. https_get initializes libcurl once per process, then configures an easy
 * handle whose body and header callbacks both write into one stack HttpsTransfer. After the
 * transfer it fills HttpsOutcome from the result code, the response code and curl's error buffer.
 * The in_body flag kept by on_https_header decides failed_in_body and whether the status survives
 * a failure.
 */
#include "components/update/https_get.h"

#include <curl/curl.h>

#include <memory>

#include "common/text.h"
#include "components/update/https_get_internal.h"

namespace zantry {
namespace {

// Every chunk is appended; returning the full byte count tells curl the data was taken.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<HttpsTransfer*>(user);
  t->body.append(data, size * count);
  return size * count;
}

}  // namespace

std::size_t on_https_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<HttpsTransfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new response, after a redirect or a 1xx
    auto code = line.find(' ');
    t->in_body = false;
    // The status is read from the text after the first space: "HTTP/1.1 302 Found" sets redirect,
    // "HTTP/2 200" clears it.
    t->redirect = code != std::string_view::npos && line.substr(code + 1).starts_with('3');
    t->has_location = false;
  } else if (line.size() >= 9 && ascii_lower(line.substr(0, 9)) == "location:") {
    t->has_location = true;
  }
  // A failure after a followed redirect's headers belongs to the next request.
  if (line == "\r\n" || line == "\n") t->in_body = !(t->redirect && t->has_location);
  return size * count;
}

namespace {

// Once per process; curl_global_init is not safe to race.
void global_init() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

HttpsOutcome https_get(std::string_view url, const HttpsOptions& options) {
  global_init();
  HttpsOutcome outcome;
  // The handle is cleaned up on every return path.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    outcome.error = "could not create the HTTP client";
    return outcome;
  }
  CURL* h = curl.get();
  HttpsTransfer transfer;
  // Zeroed so that an empty buffer means curl wrote no detail; it must outlive curl_easy_perform.
  char error_text[CURL_ERROR_SIZE] = {};
  // A NUL-terminated copy that stays alive for the whole transfer.
  const std::string target(url);
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Both the first request and any redirect are limited to http and https.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // An empty proxy also overrides the *_proxy environment variables.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  // At least 1 byte per second must move over each read_timeout window, otherwise curl aborts the
  // transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.read_timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_https_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

  CURLcode code = curl_easy_perform(h);
  // The response code is read even after a failure, so it can be kept when the failure came in the
  // body.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (code != CURLE_OK) {
    // curl's specific error text is preferred over the generic text for the result code.
    outcome.error = error_text[0] ? error_text : curl_easy_strerror(code);
    // Running out of redirects is the request's failure, whatever the last status was.
    outcome.failed_in_body = transfer.in_body && code != CURLE_TOO_MANY_REDIRECTS;
    // A refused connection reports status 0, while a reset during a 200 body keeps 200 with
    // failed_in_body set.
    if (!outcome.failed_in_body) outcome.status = 0;
  }
  outcome.body = std::move(transfer.body);
  return outcome;
}

}  // namespace zantry
