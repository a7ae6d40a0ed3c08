#pragma once
// The records of a batch run: one input record per photo and one output record per file to write,
// element i of each describing the same photo, and the process-wide batch feature mask with which a
// product switches sections of the batch engine off.

#include <cstdint>
#include <string>

namespace PECTRL {

/// Bits of the batch feature mask.
enum BATCH_FEATURE : int {
    BATCH_NO_MODE_CHOICE = 1, ///< the mode stays edit; "mode" is neither written nor read
    BATCH_NO_BASIC_EDIT = 2,  ///< no rotate/flip and resize section
    BATCH_NO_METADATA = 4,    ///< no metadata section
};

/// Stores mask AND 7 (other bits are dropped).
void setBatchFeatureMask(int mask);
/// The stored mask (0 until set: everything offered).
int getBatchFeatureMask();

/// One input photo of a run.
struct BATCH_INPUT_ITEM {
    int32_t index = 0;
    uint8_t status = 0;       ///< 0 pending; 1 handled (written, skipped, or refused by the processor)
    std::u16string folder;    ///< the path up to, not including, its last slash
    std::u16string name;      ///< the file name up to its last dot
    std::u16string extension; ///< ".jpg" (lower case, with its dot); empty when the name has no dot
    std::u16string path;      ///< the path as listed, unit for unit (the extension in its own case)
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; ///< capture date and time
    int32_t width = 0, height = 0; ///< pixel size as read when the photo was listed
};

/// The file to write for the input record of the same index.
struct BATCH_OUTPUT_ITEM {
    int32_t index = 0;
    std::u16string folder;    ///< no trailing slash
    std::u16string name;      ///< without extension
    std::u16string extension; ///< with its dot
};

/// "folder/name" followed by the extension.
std::u16string batchItemPath(const std::u16string& folder, const std::u16string& name,
                             const std::u16string& extension);
/// The photo's own path: the listed one, else (a record filled by hand) rebuilt from its parts.
inline std::u16string batchInputPath(const BATCH_INPUT_ITEM& item) {
    return item.path.empty() ? batchItemPath(item.folder, item.name, item.extension) : item.path;
}
inline std::u16string batchOutputPath(const BATCH_OUTPUT_ITEM& item) {
    return batchItemPath(item.folder, item.name, item.extension);
}
/// Fills folder, name, extension (lower-cased) and path (as given) of an input record from a full path.
void splitBatchInputPath(const std::u16string& path, BATCH_INPUT_ITEM& item);

} // namespace PECTRL
