// The status page's provider over the application state: every request refreshes the
// state as a snapshot would (a server that died is noticed, the fail-safe check runs
// again) and copies out the page's record, all in one span of `inner`. While a block
// that the probe found stands, it answers from the stored state and leaves the block to
// its re-check, as a poll does (probe_block_stands). The leases always take part in the
// page's device list, whatever interface the last scan was of.
//
// Called on the status server's source thread, one collection at a time (its record is
// shared by the requests waiting meanwhile); it waits for `inner` like any command and
// holds it through the fail-safe check (with the probe while the server is stopped).
#pragma once

#include <memory>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "components/webui/field_status.h"

namespace zantry {

class AppFieldStatusSource final : public FieldStatusSource {
 public:
  AppFieldStatusSource(std::shared_ptr<AppState> state, CoreSeams seams)
      : state_(std::move(state)), seams_(std::move(seams)) {}

  FieldStatus collect_field_status() override;

 private:
  std::shared_ptr<AppState> state_;
  CoreSeams seams_;
};

}  // namespace zantry
