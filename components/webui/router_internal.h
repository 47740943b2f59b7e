// Not for callers outside the component: the guards against other sites, exposed for its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/webui/router.h"

namespace zantry {

// True for exactly one Host of "127.0.0.1:<port>" or "localhost:<port>" (the name in
// any ASCII case). Anything else could be a rebound name of another site.
bool host_allowed(const std::vector<std::string>& hosts, std::uint16_t port);

// False when a browser says the request comes from another site: a Sec-Fetch-Site
// other than "none" or "same-origin", or an Origin other than the page's own
// "http://127.0.0.1:<port>" or "http://localhost:<port>" (one field at most).
bool site_allowed(const HttpRequestHead& request, std::uint16_t port);

}  // namespace zantry
