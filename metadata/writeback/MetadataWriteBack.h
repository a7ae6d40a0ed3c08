#pragma once
// What of a source photo's metadata goes into a saved file: the tag and IPTC
// filters by removal bits (2 camera, 4 creator and copyright, 8 location) and
// the exiftool transfer of XMP and maker notes after the save.

#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/ImageFileData.h"
#include "imagefile/MetadataFilter.h"

namespace ImageFile {

/// The filtered copy a save writes; the same as WriteMetadataItems.
void FilterMetadataItems(int32_t removalBits, const METADATA& source, METADATA& target);
/// The arguments of the exiftool transfer from source into the saved file; empty when no transfer is due
/// (neither XMP nor a kept MakerNote, no source path, or remove-all).
std::vector<std::string> BuildMetadataTransferArguments(const METADATA& source, int32_t removalBits,
                                                        bool removeAll, const std::u16string& sourcePath,
                                                        const std::u16string& savedPath);
/// Installs the bridge as the image-file layer's runner of the tag copy after a save and as what its
/// module start and end (ImageFile::Init with the preload flag, ImageFile::Uninit) start and stop, and
/// with `preload` creates the bridge now. Programs that use the bridge's calls have this done at their
/// start already; calling it makes sure.
void InitMetadataLayer(bool preload);
/// Removes the runner and ends the bridge.
void UninitMetadataLayer();

} // namespace ImageFile
