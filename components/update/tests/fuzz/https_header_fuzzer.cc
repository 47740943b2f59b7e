// The HTTPS client's header callback on arbitrary response heads, one line per call as
// curl gives them (each line with its line feed, in a buffer of its exact length). Every
// line is taken whole, the body is never touched, a status line starts a new response,
// and only a status line or a blank line (a head's end) moves the transfer between its
// head and its body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "components/update/https_get_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  zantry::HttpsTransfer transfer;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());

    auto buffer = std::make_unique<char[]>(line.size());
    line.copy(buffer.get(), line.size());
    const zantry::HttpsTransfer before = transfer;
    if (zantry::on_https_header(buffer.get(), 1, line.size(), &transfer) != line.size()) std::abort();

    if (!transfer.body.empty()) std::abort();
    const bool status_line = line.starts_with("HTTP/");
    if (status_line && (transfer.in_body || transfer.has_location)) std::abort();
    if (!status_line && line != "\r\n" && line != "\n" &&
        (transfer.in_body != before.in_body || transfer.redirect != before.redirect)) {
      std::abort();
    }
  }
  return 0;
}
