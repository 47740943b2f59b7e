// The parts of the HTTPS client that only tests reach: the state one transfer keeps
// and the response-header callback that feeds it, so header lines can be replayed
// without a connection. Used on the thread of the transfer only.
#pragma once

#include <cstddef>
#include <string>

namespace zantry {

struct HttpsTransfer {
  std::string body;
  bool in_body = false;       // the headers of a response that is not followed have ended
  bool redirect = false;      // the current response's status is 3xx ...
  bool has_location = false;  // ... and it names a Location, so curl follows it
};

// libcurl's header callback: one whole header line per call (its line end included),
// `user` the HttpsTransfer. Returns size * count, so the transfer goes on.
std::size_t on_https_header(char* data, std::size_t size, std::size_t count, void* user);

}  // namespace zantry
