#pragma once
// The ICC data of the seven built-in profiles, made from their published
// parameters; for the colour units only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace colour_detail {

/// Description of built-in profile `index` (0..6).
const char* builtInDescription(size_t index);

/// The ICC bytes of built-in profile `index` (0..6), built once per process; empty when the
/// profile could not be made.
const std::vector<uint8_t>& builtInProfileData(size_t index);

} // namespace colour_detail
