#pragma once
// Output naming of the batch: the name builder with its tokens ("*", "#", "$Y" "$M" "$D" "$h" "$m" "$s"),
// the extension of an output format, the date sub-folder, the example line, the start rule, the pattern
// history and the token help; and the records of a run built from the listed photos.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/params/BatchParams.h"
#include "batch/records/BatchRecords.h"

namespace PECTRL {

/// The eight characters that make a name pattern illegal (the asterisk is a token), in their order.
constexpr const char16_t* kPatternIllegalCharacters = u"\\/:?\"<>|";

/// A capture date and time.
struct BATCH_DATE_TIME {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

/// Builds an output name: the source name when the pattern is empty; otherwise every "*" becomes the
/// source name, a text then holding one of the nine forbidden file-name characters sets `illegal` and
/// gives an empty name, the counter's digits fill the "#" from the right (zeros pad on the left, extra
/// digits widen the name at the first "#"), and the date tokens take the date and time.
std::u16string BuildOutputName(const std::u16string& pattern, const std::u16string& sourceName,
                               int64_t counter, const BATCH_DATE_TIME& when, bool& illegal);
/// ".tif" for 2, ".png" for 4, ".bmp" for 6, ".jpg" for every other format code.
std::u16string batchOutputExtension(int32_t fileType);
/// The date sub-folder appended to an output folder: "/" and year-month-day (or month-day-year) joined by
/// the separator (0 none, 1 "-", 2 "_").
std::u16string batchDateSubfolder(bool yearFirst, int32_t separator, const BATCH_DATE_TIME& date);
/// True when a name with its extension can be written into a folder: not empty, not "." or "..", no
/// slash, no NUL. Names built from tokens are checked with it before anything is written.
bool isSafeOutputFileName(const std::u16string& fileName);
/// The example line under the pattern: the name for "OLDNAME", the numbering start and `now`, followed by
/// the output format's extension; "Illegal characters: ..." for an illegal pattern; empty for an empty name.
std::u16string batchExampleLine(const CBatchParams& params, const BATCH_DATE_TIME& now);
/// The start rule: a pattern without the eight illegal characters, an output folder (or the source
/// folders) and at least one file.
bool batchCanStart(const CBatchParams& params, size_t fileCount);
/// Puts the pattern on top of the history (moved when present; the history keeps at most 20 patterns).
void AddNameToHistory(std::vector<std::u16string>& history, const std::u16string& pattern);
/// The token help: one line per token with its dictionary text.
std::u16string batchTokenHelp();

/// The output folder as a run takes it from the folder field: leading white space removed, runs of slashes
/// shrunk to one, trailing slashes removed (the root stays "/").
std::u16string cleanBatchOutputFolder(const std::u16string& folder);

/// One listed photo as the file list holds it.
struct BATCH_FILE {
    std::u16string path;
    BATCH_DATE_TIME captured;
    int32_t width = 0, height = 0;
    bool isRaw = false;      ///< a camera RAW file (never turned by the file list)
    int64_t capturedUtc = 0; ///< the capture instant as a UTC file time (the list's date order)
    bool zoneKnown = false;  ///< the capture time carries its zone
    int32_t zoneMinutes = 0; ///< minutes east of UTC when known
};
/// Reads what the file list keeps of a photo: its information (pixel size as displayed) and its capture
/// time (the metadata's, else the file time); false when either cannot be read.
bool ReadBatchFile(const std::u16string& path, BATCH_FILE& file);

/// The records of a run: one input and one output record per file, in order; outputs named by the
/// pattern with counter (position + numbering start), placed in the output folder (or the source's) plus
/// the date sub-folder. A name that comes out illegal is left empty with an empty extension (the worker
/// reports that photo).
void BuildBatchRecords(const CBatchParams& params, const std::vector<BATCH_FILE>& files,
                       std::vector<BATCH_INPUT_ITEM>& inputs, std::vector<BATCH_OUTPUT_ITEM>& outputs);
/// The full paths of the outputs that exist already, in record order (the overwrite question's list).
std::vector<std::u16string> ExistingBatchOutputs(const std::vector<BATCH_OUTPUT_ITEM>& outputs);

} // namespace PECTRL
