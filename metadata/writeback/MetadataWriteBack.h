#pragma once
// What of a source photo's metadata goes into a saved file: the tag and IPTC
// filters by removal bits (2 camera, 4 creator and copyright, 8 location) and
// the exiftool transfer of XMP and maker notes after the save.

#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// Whether an IFD0 or EXIF tag goes into the saved copy for the removal bits.
bool IsExifTagWritable(uint16_t tag, int32_t removalBits);
/// Whether an IPTC dataset (by name, "City", "By-line", ...) goes into the saved copy.
bool IsIptcItemWritable(const std::string& name, int32_t removalBits);
/// The filtered copy: IFD0 and EXIF items that pass the tag filter (an empty map is dropped), GPS whole
/// unless bit 8, IPTC datasets that pass the IPTC filter (record 1 kept with them), XMP whole.
void FilterMetadataItems(int32_t removalBits, const METADATA& source, METADATA& target);
/// The arguments of the exiftool transfer from source into the saved file; empty when no transfer is due
/// (neither XMP nor a kept MakerNote, no source path, or remove-all).
std::vector<std::string> BuildMetadataTransferArguments(const METADATA& source, int32_t removalBits,
                                                        bool removeAll, const std::u16string& sourcePath,
                                                        const std::u16string& savedPath);
/// Installs the bridge as the image-file layer's runner of the tag copy after a save, and with `preload`
/// creates the bridge now.
void InitMetadataLayer(bool preload);
/// Removes the runner and ends the bridge.
void UninitMetadataLayer();

} // namespace ImageFile
