// Not for callers outside the component: a seam in the admission at the connection
// limit, exposed for its tests.
#pragma once

#include <functional>
#include <future>

#include "components/webui/status_server.h"

namespace zantry {

struct ServerSeams {
  // Runs on the idle candidate's executor just before its socket is asked whether a
  // request is unread. While it runs that session does nothing else.
  std::function<void()> candidate_asked;
  // Runs on the admission's strand once the idle candidate has said whether a request is
  // unread in its socket, before that answer is judged. While it runs nothing is admitted
  // or accepted; the sessions go on.
  std::function<void()> candidate_answered;
  // Runs on the admission's strand once the idle candidate has given its place, before
  // it is closed. While it runs nothing is admitted; the sessions go on.
  std::function<void()> candidate_evicted;
};

// webui_serve_task with the seams.
std::shared_future<void> webui_serve_task(platform::UniqueFd listener, Router router,
                                          ShutdownReceiver shutdown, const ServerLimits& limits,
                                          ServerSeams seams);

}  // namespace zantry
