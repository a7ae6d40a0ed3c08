#pragma once
// Applies a metadata modification list to a photo file on disk through two
// exiftool runs: one that strips IPTC and XMP down to the kept fields, one
// that writes the new values.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "metadata/mods/MetadataModifications.h"

namespace ImageFile {

struct IMAGE_FILE_DATA;
struct METADATA_DISPLAY;

/// Removal bit: creator and copyright fields are removed.
constexpr int kRemoveCreatorCopyright = 4;
/// Removal bit: location fields are removed.
constexpr int kRemoveLocation = 8;

/// Result codes of WriteMetadataMods.
enum MetadataModsResult : int {
    kMetaModsDone = 0,           ///< done, or nothing to do
    kMetaModsNotWritable = 2,    ///< missing or not read-writable, or the copy-back failed
    kMetaModsNoCaptureTime = 7,  ///< no capture time could be determined
    kMetaModsExifToolFailed = 8, ///< an exiftool run failed
    kMetaModsUnknown = -1,       ///< no temporary copy, or the capture-time change failed
};

/// Progress: step of total.
using MetadataModsProgress = std::function<void(unsigned step, unsigned total)>;

/// The first run's arguments (without the file argument): stripping with the kept fields when
/// `stripping`, else only "-overwrite_original".
std::vector<std::string> MetadataModsFirstRunArguments(bool stripping, int removalFlags);
/// The capture-time arguments for a new capture time; `clockSet` adds the sub-second deletion.
std::vector<std::string> MetadataModsCaptureTimeArguments(const CAPTURE_TIME& time, bool clockSet);
/// The second run's arguments (without the file argument): "-overwrite_original", "-sep", ", ", the
/// capture-time arguments given, then the value arguments of every written text item. The values are
/// plain "-TAG=value" arguments; the bridge writes any that holds a line break or a backslash-sensitive
/// character in its escaped argument-file form.
std::vector<std::string> MetadataModsSecondRunArguments(const MetadataModifications& mods, int removalFlags,
                                                        const std::vector<std::string>& captureTimeArguments);
/// Applies the list to the record's file (path from `file.filePath`); the capture time is found in the
/// display texts and file time. One of MetadataModsResult.
int WriteMetadataMods(const IMAGE_FILE_DATA& file, const METADATA_DISPLAY& display,
                      const MetadataModifications& mods, int removalFlags, bool useTempCopy,
                      const MetadataModsProgress& progress);

} // namespace ImageFile
