// Not for callers outside the component: the profile's keys, for the tests that check
// files of earlier versions still load whole.
#pragma once

#include <string_view>
#include <vector>

namespace zantry {

// The keys of a saved profile in the file's order (the array form's order), from the
// table the file is read and written by.
std::vector<std::string_view> saved_profile_keys();

}  // namespace zantry
