// The hardware address the fail-safe probe asks from. The probe sends its DISCOVERs
// with it, and our own server never answers it, so a probe run while we serve hears
// only other servers and leaves no offer in our table.
#pragma once

#include "common/mac_addr.h"

namespace zantry {

// Locally administered; the five bytes after 02 spell "ZNTRY".
inline constexpr MacAddr kProbeHardwareAddress{{0x02, 0x5A, 0x4E, 0x54, 0x52, 0x59}};

}  // namespace zantry
