/*
 * Turns a name pattern, the batch parameters and each photo's capture time into output names and
 * paths. ReadBatchFile gathers the facts of one photo; BuildBatchRecords combines them with the
 * cleaned folder, date sub-folder, extension and built name into paired input and output records,
 * and ExistingBatchOutputs then checks those outputs against the disk. The example line uses the
 * same name builder as the run, so both follow the same token rules. Nothing is kept between
 * calls; the pattern history belongs to the caller.
 */
#include "batch/naming/OutputNaming.h"

#include <sys/stat.h>

#include <algorithm>

#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/ImageLoading.h"
#include "metadata/captime/CaptureTime.h"
#include "metadata/display/MetadataDisplay.h"
#include "presetframework/AdjustmentPresets.h"

namespace PECTRL {

namespace {

// The search resumes behind the inserted value, so a value that contains the token is not expanded
// again: "*" replaced by "a*b" ends after one step. The token must not be empty, since that would
// match at every position.
void replaceAll(std::u16string& text, const std::u16string& token, const std::u16string& value) {
    for (size_t at = text.find(token); at != std::u16string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

// The formats use a precision, which pads with zeros but never cuts: "%.2d" makes "05" of 5, and
// "%.4d" makes "2024" of 2024.
std::u16string digits(const char16_t* format, int32_t value) {
    return formatWString(XLocale::currentLocale(), format, value);
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x3000 ||
           c == 0xA0;
}

} // namespace

std::u16string BuildOutputName(const std::u16string& pattern, const std::u16string& sourceName,
                               int64_t counter, const BATCH_DATE_TIME& when, bool& illegal) {
    illegal = false;
    // Returns before the character check, so an empty pattern never sets `illegal`, whatever the
    // source name holds.
    if (pattern.empty())
        return sourceName;
    std::u16string text = pattern;
    // The source name goes in first, so the character check and the later token steps also see its
    // text.
    replaceAll(text, u"*", sourceName);
    // Has to follow the "*" step: the asterisk is a token in a pattern but forbidden in a finished
    // name.
    if (text.find_first_of(kPresetNameForbidden) != std::u16string::npos) {
        illegal = true;
        return std::u16string();
    }
    if (const size_t first = text.find(u'#'); first != std::u16string::npos) {
        // Digits and text are both reversed so that the last "#" takes the lowest digit. With
        // "a##b#" and 123, "#b##a" is filled from "321" to "3b21a" and turns back into "a12b3";
        // "###" with 7 gives "007".
        std::u16string number = utf8ToUTF16(std::to_string(counter));
        std::reverse(number.begin(), number.end());
        std::reverse(text.begin(), text.end());
        size_t used = 0;
        for (char16_t& c : text)
            if (c == u'#')
                c = used < number.size() ? number[used++] : u'0';
        std::reverse(text.begin(), text.end());
        // Digits left over go in front of the first "#". Its position still holds because the
        // filling kept the length: "x##" with 1234 becomes "x34", then "12" is inserted at 1 for
        // "x1234".
        if (used < number.size()) {
            std::u16string rest = number.substr(used);
            std::reverse(rest.begin(), rest.end());
            text.insert(first, rest);
        }
    }
    // Tokens are case-sensitive: "$M" is the month, "$m" the minute. The inserted values are plain
    // numbers and cannot form a new token, so the order of these six lines does not matter.
    replaceAll(text, u"$Y", digits(u"%.4d", when.year));
    replaceAll(text, u"$M", digits(u"%.2d", when.month));
    replaceAll(text, u"$D", digits(u"%.2d", when.day));
    replaceAll(text, u"$h", digits(u"%.2d", when.hour));
    replaceAll(text, u"$m", digits(u"%.2d", when.minute));
    replaceAll(text, u"$s", digits(u"%.2d", when.second));
    return text;
}

std::u16string batchOutputExtension(int32_t fileType) {
    switch (fileType) {
    case BATCH_FORMAT_TIFF:
        return u".tif";
    case BATCH_FORMAT_PNG:
        return u".png";
    case BATCH_FORMAT_BMP:
        return u".bmp";
    default:
        return u".jpg";
    }
}

std::u16string batchDateSubfolder(bool yearFirst, int32_t separator, const BATCH_DATE_TIME& d) {
    const char16_t* sep = separator == 1 ? u"-" : separator == 2 ? u"_" : u"";
    const XLocale locale = XLocale::currentLocale();
    // The leading slash lets the result be appended straight to a folder. For 7 May 2024, year
    // first with separator 1 gives "/2024-05-07"; month first with separator 2 gives
    // "/05_07_2024".
    return yearFirst ? formatWString(locale, u"/%d%s%.2d%s%.2d", d.year, sep, d.month, sep, d.day)
                     : formatWString(locale, u"/%.2d%s%.2d%s%d", d.month, sep, d.day, sep, d.year);
}

bool isSafeOutputFileName(const std::u16string& fileName) {
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    // A NUL in a name would cut the path short once it is passed on as a C string.
    return !fileName.empty() && fileName != u"." && fileName != u".." &&
           fileName.find_first_of(std::u16string(u"/\0", 2)) == std::u16string::npos;
}

std::u16string batchExampleLine(const CBatchParams& params, const BATCH_DATE_TIME& now) {
    bool illegal = false;
    // Uses the numbering start unchanged, which is also the number of the first photo in a run.
    const std::u16string name =
        BuildOutputName(params.output.namePattern, u"OLDNAME", params.output.numberingStart, now, illegal);
    if (illegal)
        return formatWString(XLocale::currentLocale(), u"Illegal characters: %s", kPatternIllegalCharacters);
    return name.empty() ? std::u16string() : name + batchOutputExtension(params.output.format.fileType);
}

bool batchCanStart(const CBatchParams& params, size_t fileCount) {
    const std::u16string& pattern = params.output.namePattern;
    // An empty pattern blocks the start although the name builder accepts one. The folder is
    // needed only when the outputs do not go to the source folders.
    return !pattern.empty() && pattern.find_first_of(kPatternIllegalCharacters) == std::u16string::npos &&
           (params.output.toSourceFolder || !params.output.folder.empty()) && fileCount > 0;
}

void AddNameToHistory(std::vector<std::u16string>& history, const std::u16string& pattern) {
    const auto found = std::find(history.begin(), history.end(), pattern);
    // The second test matters for an empty history, where begin and end are equal and the pattern
    // still has to be inserted.
    if (found == history.begin() && found != history.end())
        return;
    if (found != history.end()) {
        // Moving an entry keeps the size, so no trimming follows. The pattern must not refer to an
        // element of this history, because the erase shifts the elements under it.
        history.erase(found);
        history.insert(history.begin(), pattern);
        return;
    }
    const size_t before = history.size();
    history.insert(history.begin(), pattern);
    // A full history of 20 grows to 21 with the insert, and the oldest entry, at index 20, is
    // dropped.
    if (before >= 20)
        history.erase(history.begin() + 20);
}

std::u16string batchTokenHelp() {
    // The texts are matched to the placeholders by position, so a new token needs its line and its
    // argument at the same place.
    return formatWString(
        XLocale::currentLocale(),
        u"*\t= %s\n#\t= %s\n$Y\t= %s\n$M\t= %s\n$D\t= %s\n$h\t= %s\n$m\t= %s\n$s\t= %s",
        GetLangString(u"IDS_BATCHDLG_FILENAME_TIP1"), GetLangString(u"IDS_BATCHDLG_FILENAME_TIP2"),
        GetLangString(u"IDS_BATCHDLG_FILENAME_YEAR"), GetLangString(u"IDS_BATCHDLG_FILENAME_MONTH"),
        GetLangString(u"IDS_BATCHDLG_FILENAME_DAY"), GetLangString(u"IDS_BATCHDLG_FILENAME_HOUR"),
        GetLangString(u"IDS_BATCHDLG_FILENAME_MINUTE"), GetLangString(u"IDS_BATCHDLG_FILENAME_SECOND"));
}

std::u16string cleanBatchOutputFolder(const std::u16string& folder) {
    size_t start = 0;
    while (start < folder.size() && isBlank(folder[start]))
        ++start;
    std::u16string clean;
    // Compares with the last character kept, not the last one read, so a run of any length leaves
    // one slash: "  //photos//out/" becomes "/photos/out/" here and loses its final slash below.
    for (size_t i = start; i < folder.size(); ++i)
        if (folder[i] != u'/' || clean.empty() || clean.back() != u'/')
            clean.push_back(folder[i]);
    // The size test preserves a lone "/"; a folder of blanks only comes out empty.
    while (clean.size() > 1 && clean.back() == u'/')
        clean.pop_back();
    return clean;
}

bool ReadBatchFile(const std::u16string& path, BATCH_FILE& file) {
    // Clears values from an earlier use. After a failure the record holds just the path, as the
    // remaining fields are written only once both reads have succeeded.
    file = BATCH_FILE();
    file.path = path;
    ImageFile::IMAGE_FILE_DATA record;
    if (ImageFile::ReadImageInfo(record, XString(path)) != 0)
        return false;
    // The display information is built first because the capture time is looked up from it
    // together with the raw record.
    ImageFile::METADATA_DISPLAY display;
    ImageFile::buildDisplayInfo(record, display, true);
    ImageFile::CAPTURE_TIME when;
    if (!ImageFile::GetCaptureTime(when, record, display))
        return false;
    file.captured = BATCH_DATE_TIME{when.st.year, when.st.month,  when.st.day,
                                    when.st.hour, when.st.minute, when.st.second};
    file.width = record.width;
    file.height = record.height;
    file.isRaw = record.isRaw != 0;
    file.capturedUtc = when.utc;
    file.zoneKnown = when.hasZone;
    file.zoneMinutes = when.zoneMinutes;
    return true;
}

void BuildBatchRecords(const CBatchParams& params, const std::vector<BATCH_FILE>& files,
                       std::vector<BATCH_INPUT_ITEM>& inputs, std::vector<BATCH_OUTPUT_ITEM>& outputs) {
    // Replaces whatever the vectors held. Both get their final size before the loop, so the
    // references taken inside it stay valid.
    inputs.assign(files.size(), BATCH_INPUT_ITEM());
    outputs.assign(files.size(), BATCH_OUTPUT_ITEM());
    const BATCH_OUTPUT_SETTINGS& out = params.output;
    const std::u16string folder = cleanBatchOutputFolder(out.folder);
    for (size_t i = 0; i < files.size(); ++i) {
        BATCH_INPUT_ITEM& in = inputs[i];
        const BATCH_FILE& file = files[i];
        in.index = int32_t(i);
        in.status = 0;
        // Supplies the folder, name and extension that the output record below is built from.
        splitBatchInputPath(file.path, in);
        in.year = file.captured.year;
        in.month = file.captured.month;
        in.day = file.captured.day;
        in.hour = file.captured.hour;
        in.minute = file.captured.minute;
        in.second = file.captured.second;
        in.width = file.width;
        in.height = file.height;

        BATCH_OUTPUT_ITEM& o = outputs[i];
        o.index = int32_t(i);
        o.folder = out.toSourceFolder ? in.folder : folder;
        if (out.dateSubfolder)
            o.folder += batchDateSubfolder(out.dateYearFirst, out.dateSeparator, file.captured);
        // Renaming does not convert the photo, so it keeps its own extension.
        o.extension =
            params.mode == BATCH_MODE_RENAME ? in.extension : batchOutputExtension(out.format.fileType);
        bool illegal = false;
        // The index is widened before the addition, so the sum cannot overflow 32 bits. With a
        // start of 10 the third photo gets 12; a photo whose name is refused still uses up its
        // number.
        o.name = BuildOutputName(out.namePattern, in.name, int64_t(i) + out.numberingStart, file.captured,
                                 illegal);
        // A name the tokens made unusable (a source name with a forbidden character, or "." and "..") stays
        // empty; the worker reports the photo instead of writing a file of another name or place.
        if (illegal || !isSafeOutputFileName(o.name + o.extension)) {
            // Clearing both parts makes the joined name empty, which is how ExistingBatchOutputs
            // recognises and skips such a record.
            o.name.clear();
            o.extension.clear();
        }
    }
}

std::vector<std::u16string> ExistingBatchOutputs(const std::vector<BATCH_OUTPUT_ITEM>& outputs) {
    std::vector<std::u16string> existing;
    for (const BATCH_OUTPUT_ITEM& o : outputs) {
        if (!isSafeOutputFileName(o.name + o.extension))
            continue;
        struct stat st {};
        const std::u16string path = batchOutputPath(o);
        // lstat does not follow links, so a symbolic link counts as existing even when its target
        // is gone. Any failure, such as a folder not yet created, counts as not existing.
        if (lstat(utf16ToUTF8(path).c_str(), &st) == 0)
            existing.push_back(path);
    }
    return existing;
}

} // namespace PECTRL
