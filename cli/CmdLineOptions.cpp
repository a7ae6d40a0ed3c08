/*
 * Turns argv into one settings record in a single pass from left to right. An argument is compared
 * with the fixed options first; what is left goes to the caller's callback and, if still unknown,
 * into a warning. Number values go through small text converters that clamp what is out of range,
 * and a helper compares the result with the text to word a warning. Problems travel inside the
 * record: an error stops the scan, while warnings collect and the scan goes on. The caller must
 * look at the usage flag and the error before it uses the other fields.
 */
#include "cli/CmdLineOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/data/XXml.h"
#include "imagefile/ImageFileTypes.h"

std::optional<int> qualityFromText(const char* text) {
    const std::optional<double> v = text ? parseXmlNumber(text) : std::nullopt;
    if (!v)
        return std::nullopt;
    // Clamping comes before scaling, so "0" gives 1 and "7" gives 100. Rounding matters: 0.29 *
    // 100.0 lies slightly below 29 in binary, and a plain cast would make it 28.
    return static_cast<int>(std::lround(std::clamp(*v, 0.01, 1.0) * 100.0));
}

std::optional<uint64_t> sizeLimitFromText(const char* text) {
    const std::optional<int64_t> kb = text ? parseXmlInteger(text) : std::nullopt;
    if (!kb)
        return std::nullopt;
    // The upper bound is applied in kilobytes, before the multiplication, because a bound on the
    // product would come after the overflow. "500" gives 512000 bytes; "0" and "-3" count as 1 KB
    // and give 1024.
    return static_cast<uint64_t>(std::clamp<int64_t>(*kb, 1, INT64_MAX / 1024)) * 1024u;
}

std::optional<int> colorSpaceFromText(const char* text) {
    const std::optional<int64_t> v = text ? parseXmlInteger(text) : std::nullopt;
    if (!v)
        return std::nullopt;
    // The number serves as an array index, for the names in readNumberOption and the built-in
    // colour spaces in _run, so it must stay within 0..2: "-1" gives 0 and "9" gives 2.
    return static_cast<int>(std::clamp<int64_t>(*v, 0, 2));
}

// The text repeats option names, defaults and exit codes by hand, so a change in parseCommandLine
// or CL_EXIT_CODE has to be carried over here. The literals join into one static string that the
// caller must not free.
const char* usageText() {
    return "Usage: LumidermaCL /f photo /p preset.lmpreset /o output [options]\n"
           "Retouches the skin in one photo with a preset and writes the result.\n"
           "\n"
           "  /f photo      input photo (JPEG, PNG, TIFF, BMP, WebP, HEIF or camera RAW)\n"
           "  /p preset     preset file (.lmpreset)\n"
           "  /o output     output file; its folder is created when missing\n"
           "  /of tiff|jpeg write TIFF or JPEG (JPEG by default); /tc none|lzw|zip its compression (zip)\n"
           "  /b16          16 bits per channel\n"
           "  /jq 0.01..1   JPEG quality (1)\n"
           "  /js KB        size limit: saves again at lower quality until the file fits\n"
           "  /pf 0|1|2     output colour space: sRGB, Adobe RGB (1998), ROMM RGB\n"
           "  /asc /aps     take the skin-colour range / the portrait size from the photo\n"
           "  /ltb /eff     limit the retouch to the bodies / keep the facial features out\n"
           "  /i            write appinfo.xml only; /insPS[f] folder, /insLR [folder]: install the plug-ins\n"
           "\n"
           "Exit codes: 0 written, 1 failure, 2 bad arguments, 3 unreadable preset, 4 unreadable or too "
           "large\n"
           "photo, 5 retouch failed, 6 output not written, 7 written but larger than the /js limit.\n";
}

namespace {

/// An argument's text in a message: at most its first 64 bytes.
std::string shown(const char* text) {
    return std::string(text, strnlen(text, 64));
}

/// "/pf", "/jq" or "/js" with its value: false (the error set) for a text that is no number of the
/// option's kind; a number the option's rules change is kept as they change it, with a warning naming
/// the value used.
bool readNumberOption(CL_RUN_SETTINGS& s, const std::string& option, const char* v) {
    // Returns false itself, so that a branch can set the error and leave in one statement.
    auto refuse = [&](const char* what) {
        s.error = CL_EXIT_BAD_ARGUMENTS;
        s.errorText = option + " \"" + shown(v) + "\" is not " + what;
        return false;
    };
    // The numbers of a command line are written as they are meant: the blanks an XML value may have
    // around its number make such a value as bad as "1x" is.
    const size_t length = std::strlen(v);
    // The length is tested first because v[length - 1] would read before the start of an empty
    // text. The casts keep bytes above 0x7F from reaching isspace as negative numbers, which it
    // does not accept.
    const bool padded = length > 0 && (std::isspace(static_cast<unsigned char>(v[0])) ||
                                       std::isspace(static_cast<unsigned char>(v[length - 1])));
    if (option == "/pf") {
        const std::optional<int> space = padded ? std::nullopt : colorSpaceFromText(v);
        if (!space)
            return refuse("a whole number (0 sRGB, 1 Adobe RGB (1998), 2 ROMM RGB)");
        // Indexed by the clamped number, so the order must follow the meaning of 0, 1 and 2 in the
        // settings.
        static const char* const kNames[] = {"sRGB", "Adobe RGB (1998)", "ROMM RGB"};
        s.colorSpace = *space;
        // The converter returns only the clamped number, so the text is parsed again to learn what
        // was written; this parse has a value because the first one had. "/pf 5" stores 2 and the
        // warning names ROMM RGB.
        if (*parseXmlInteger(v) != *space)
            s.warnings.push_back("/pf \"" + shown(v) + "\" is outside 0..2: " + std::to_string(*space) +
                                 " (" + kNames[*space] + ") used");
    } else if (option == "/jq") {
        const std::optional<int> quality = padded ? std::nullopt : qualityFromText(v);
        if (!quality)
            return refuse("a number (0.01..1)");
        s.quality = *quality;
        // A value that was not taken as written is said.
        const double asWritten = *parseXmlNumber(v);
        // "/jq 1.5" stores 100 and warns. "/jq 0.854" becomes 85 without a word, as rounding
        // inside the range is not reported.
        if (!(asWritten >= 0.01 && asWritten <= 1.0) || std::lround(asWritten * 100.0) != s.quality)
            s.warnings.push_back("/jq \"" + shown(v) + "\" is outside 0.01..1: quality " +
                                 std::to_string(s.quality) + " used");
    } else {
        // The caller passes only three options here, so what remains is "/js".
        const std::optional<uint64_t> limit = padded ? std::nullopt : sizeLimitFromText(v);
        if (!limit)
            return refuse("a whole number of kilobytes");
        s.sizeLimit = *limit;
        // This flag, not the number, makes _save take its loop of several saves.
        s.sizeLimitGiven = true;
        // For "/js 0" the product is 0 but the stored limit is 1024, so the warning names a limit
        // of 1 KB. "/js 500" matches at 512000 and stays silent.
        if (static_cast<uint64_t>(*parseXmlInteger(v)) * 1024u != s.sizeLimit || *parseXmlInteger(v) < 1)
            s.warnings.push_back("/js \"" + shown(v) + "\" is outside 1.." +
                                 std::to_string(INT64_MAX / 1024) + ": a limit of " +
                                 std::to_string(s.sizeLimit / 1024) + " KB used");
    }
    return true;
}

/// A warning when the output's extension names another image format than the one written (TIFF data
/// under ".jpg", JPEG under ".tif" or a RAW's name): the path stays as given, as scripts count on it.
void warnOfOutputExtension(CL_RUN_SETTINGS& s) {
    const XString path = XString::fromUTF8(s.outputPath);
    std::u16string extension;
    if (s.outputPath.empty() || getFileExtension(path, extension) == 0)
        return;
    const ImageFile::XGUID named = containerFormatFromExtension(extension);
    const ImageFile::XGUID written =
        s.tiff ? ImageFile::GUID_ContainerFormatTiff : ImageFile::GUID_ContainerFormatJpeg;
    // A null identifier means that the extension maps to no container format. Such a name passes
    // in silence unless it is a camera RAW name, which still draws the warning.
    if (named == written || (named.isNull() && !isRawFileName(path)))
        return;
    s.warnings.push_back("the output \"" + shown(s.outputPath.c_str()) + "\" is written as " +
                         (s.tiff ? "TIFF" : "JPEG") + " though its extension names another format (" +
                         (s.tiff ? "/of tiff" : "/of jpeg, the default") + "); the name is kept");
}

} // namespace

// A repeated option overwrites its earlier value. Either callback may be empty; StartServiceEarly
// passes no `known`, so its scan of the same arguments collects no warnings about unknown ones.
CL_RUN_SETTINGS parseCommandLine(int argc, const char* const* argv, const CLExtraOption& extra,
                                 const CLKnownOption& known) {
    CL_RUN_SETTINGS s;
    if (argc <= 1) {
        s.usage = true;
        s.error = CL_EXIT_BAD_ARGUMENTS;
        return s;
    }
    // With no argument left, hasInstallTarget stays false. _run then hands an empty folder to the
    // Lightroom install and a null pointer to the Photoshop install, which treats null differently
    // from an empty text.
    auto takeInstallTarget = [&](int i) {
        if (i + 1 < argc) {
            s.hasInstallTarget = true;
            s.installTarget = argv[i + 1];
        }
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        if (a == "/?" || a == "-h" || a == "--help") {
            s.usage = true;
            s.error = CL_EXIT_BAD_ARGUMENTS;
            return s;
        }
        // Arguments after an install option are not read, and _run carries out the install before
        // it looks at the photo, preset or output path.
        if (a == "/i") {
            s.install = CLInstallMode::appInfo;
            return s;
        }
        if (a == "/insLR") {
            s.install = CLInstallMode::lightroom;
            takeInstallTarget(i);
            return s;
        }
        // Searching backwards from position 0 is a prefix test. Only the exact "/insPSf" chooses
        // copies; other spellings with this prefix choose links.
        if (a.rfind("/insPS", 0) == 0) {
            s.install = a == "/insPSf" ? CLInstallMode::photoshopCopies : CLInstallMode::photoshopShortcuts;
            takeInstallTarget(i);
            return s;
        }
        static const char* const kValueOptions[] = {"/f", "/p", "/o", "/pf", "/of", "/jq", "/js", "/tc"};
        const bool takesValue = std::any_of(std::begin(kValueOptions), std::end(kValueOptions),
                                            [&](const char* o) { return a == o; });
        if (takesValue) {
            if (i + 1 >= argc) {
                s.error = CL_EXIT_BAD_ARGUMENTS;
                s.errorText = "the option " + a + " needs a value";
                return s;
            }
            const char* v = argv[++i];
            // The index has already moved past the value, so the value is not read as an option:
            // in "/f /b16" the photo's path is "/b16" and 16 bits stay off. A number that reads
            // well makes its condition false, and the chain runs on to "/of" and "/tc", which
            // cannot match.
            if (a == "/f")
                s.inputPath = v;
            else if (a == "/p")
                s.presetPath = v;
            else if (a == "/o")
                s.outputPath = v;
            else if ((a == "/pf" || a == "/jq" || a == "/js") && !readNumberOption(s, a, v))
                return s;
            else if (a == "/of") {
                // Only the two formats the program writes; any other name would silently give JPEG.
                s.tiff = std::strcmp(v, "tiff") == 0;
                // The comparison is case-sensitive: "jpg" passes as "jpeg" does, but "TIFF" is
                // refused.
                if (!s.tiff && std::strcmp(v, "jpeg") != 0 && std::strcmp(v, "jpg") != 0) {
                    s.error = CL_EXIT_BAD_ARGUMENTS;
                    s.errorText = "the output format \"" + std::string(v) + "\" is not tiff or jpeg";
                    return s;
                }
            } else if (a == "/tc") {
                if (std::strcmp(v, "none") == 0)
                    s.tiffCompression = 0;
                else if (std::strcmp(v, "lzw") == 0)
                    s.tiffCompression = 1;
                else if (std::strcmp(v, "zip") == 0)
                    s.tiffCompression = 2;
                else {
                    s.error = CL_EXIT_BAD_ARGUMENTS;
                    s.errorText = "the TIFF compression \"" + std::string(v) + "\" is not none, lzw or zip";
                    return s;
                }
            }
            continue;
        }
        if (a == "/b16") {
            s.use16Bit = true;
            continue;
        }
        // The callback sees an argument only after the fixed options have let it pass, so it
        // cannot take over one of them. When it ends the scan, the check after the loop is not
        // reached, hence the extra call here.
        if (extra && extra(i, argc, argv)) {
            warnOfOutputExtension(s);
            return s;
        }
        // A mistyped option ("/jg" for "/jq") would otherwise change nothing without a word, and its
        // value would be one more argument nobody reads.
        if (known && !known(a.c_str()))
            s.warnings.push_back("the argument \"" + shown(a.c_str()) +
                                 "\" is no option, nor the value of one; ignored (LumidermaCL /? lists the "
                                 "options)");
    }
    // The name can be judged only when the scan is over, since "/of tiff" may follow "/o
    // photo.jpg".
    warnOfOutputExtension(s);
    return s;
}
