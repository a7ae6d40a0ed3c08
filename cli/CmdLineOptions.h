#pragma once
// The options of LumidermaCL: what one command line asks for, read in the fixed order of the options.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// Exit codes of LumidermaCL.
enum CL_EXIT_CODE : int {
    CL_EXIT_OK = 0,            ///< processed and written, or an install mode ran
    CL_EXIT_FAILURE = 1,       ///< no run lock, a failed Photoshop install, any unexpected error
    CL_EXIT_BAD_ARGUMENTS = 2, ///< a value option without value, a bad "/tc", a missing "/f", "/p" or "/o"
    CL_EXIT_BAD_PRESET = 3,    ///< the preset could not be read
    CL_EXIT_BAD_INPUT = 4,     ///< the photo could not be loaded
    CL_EXIT_RETOUCH = 5,       ///< the retouch failed
    CL_EXIT_SAVE = 6,          ///< the output folder, the save or the final copy failed
    CL_EXIT_SIZE_MISSED = 7,   ///< written, but larger than the "/js" limit even at the lowest quality
    CL_EXIT_INTERRUPTED = 130, ///< an INT or TERM signal ended the run; an existing output is unchanged
};

/// Which install branch a command line takes.
enum class CLInstallMode { none, appInfo, lightroom, photoshopShortcuts, photoshopCopies };

/// What one command line asks for, with every default in place.
struct CL_RUN_SETTINGS {
    std::string inputPath;  ///< "/f"
    std::string presetPath; ///< "/p"
    std::string outputPath; ///< "/o"
    int colorSpace = 0;     ///< "/pf": 0 sRGB, 1 Adobe RGB (1998), 2 ROMM RGB
    bool tiff = false;      ///< "/of tiff"; JPEG otherwise
    bool use16Bit = false;  ///< "/b16"
    int quality = 100;      ///< "/jq", 1..100
    bool sizeLimitGiven = false;
    uint64_t sizeLimit = 0;  ///< "/js" in bytes (kilobytes x 1024, at least 1024)
    int tiffCompression = 2; ///< "/tc": 0 none, 1 LZW, 2 ZIP
    CLInstallMode install = CLInstallMode::none;
    bool hasInstallTarget = false;
    std::string installTarget; ///< the folder after an install option
    int error = CL_EXIT_OK;    ///< CL_EXIT_BAD_ARGUMENTS when the scan met a bad option
    std::string errorText;     ///< what was wrong, in words
    bool usage = false;        ///< no arguments, "/?", "-h" or "--help": the usage text is asked for
    /// Values the option rules changed (clamped, or read as 0), each naming the value used; arguments
    /// ignored; an output whose extension names another format than the one written.
    std::vector<std::string> warnings;
};

/// The usage text of LumidermaCL (options, exit codes), ending with a line feed.
const char* usageText();

/// Called with the index of an argument none of the fixed options knows; true ends the scan.
using CLExtraOption = std::function<bool(int index, int argc, const char* const* argv)>;

/// Whether an argument none of the fixed options knows is one of the product's own options.
using CLKnownOption = std::function<bool(const char* argument)>;

/// Reads argv[1..argc-1]. An option with a value takes the next argument, whatever it is. The scan
/// ends at the first install option, when `extra` answers true, at a bad option (with `error` set) or
/// after the last argument. Paths are kept as given. With `known`, each argument that is neither a
/// fixed option, nor the value of one, nor known is named in a warning; it is ignored either way.
CL_RUN_SETTINGS parseCommandLine(int argc, const char* const* argv, const CLExtraOption& extra,
                                 const CLKnownOption& known = {});

/// "/jq": the number clamped to 0.01..1, times 100, rounded half away from zero; nothing when the text
/// is not a whole number.
std::optional<int> qualityFromText(const char* text);
/// "/js": whole kilobytes, below 2 counting as 1 and at most what 64 bits of bytes hold, in bytes;
/// nothing when the text is not a whole integer ("1e308", "12abc").
std::optional<uint64_t> sizeLimitFromText(const char* text);
/// "/pf": the whole integer clamped to 0..2; nothing for any other text.
std::optional<int> colorSpaceFromText(const char* text);
