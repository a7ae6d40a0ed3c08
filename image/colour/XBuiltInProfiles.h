#pragma once
// The ICC data of the seven built-in profiles, made from their published
// parameters; for the colour units only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace colour_detail {

/// Description of built-in profile `index` (0..6).
const char* builtInDescription(size_t index);

/// The description built-in 3 (ROMM RGB) carried in the files of earlier versions: settings, presets and
/// batch files may still name the space by it, and photos saved then still embed it.
inline constexpr const char* kFormerRommDescription = "ProZazir RGB";

/// The ICC bytes of built-in profile `index` (0..6), built once per process; empty when the
/// profile could not be made.
const std::vector<uint8_t>& builtInProfileData(size_t index);

/// Gives a profile made in this process the fixed creation date of the built-in profiles in place of the
/// time it was made (header bytes 24-35), so that what embeds it is the same file every run; its
/// profile id (bytes 84-99), which would cover the date, is cleared. Shorter data is left as it is.
void stampFixedCreationDate(std::vector<uint8_t>& icc);

} // namespace colour_detail
