// The status page's record from a locked state, reached from outside only by the tests.
#pragma once

#include "apps/desktop/native/core/app_state.h"
#include "components/webui/field_status.h"

namespace zantry {

// The record from the caller's locked state; reads the lease table once. The leases
// always take part in the device list, whatever interface the last scan was of.
[[nodiscard]] FieldStatus build_field_status(const AppStateInner& inner);

}  // namespace zantry
