#include "cli/CmdLineOptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

int64_t leadingInteger(const char* text) {
    if (!text)
        return 0;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text)
        return 0;
    // Out-of-range texts saturate; the callers clamp further.
    return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

double leadingNumber(const char* text) {
    if (!text)
        return 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || std::isnan(v))
        return 0;
    return v;
}

int qualityFromText(const char* text) {
    double v = std::clamp(leadingNumber(text), 0.01, 1.0);
    return static_cast<int>(std::lround(v * 100.0));
}

uint64_t sizeLimitFromText(const char* text) {
    int64_t kb = leadingInteger(text);
    if (kb < 2)
        kb = 1;
    return static_cast<uint64_t>(kb) * 1024u;
}

int colorSpaceFromText(const char* text) {
    return static_cast<int>(std::clamp<int64_t>(leadingInteger(text), 0, 2));
}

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
           "  /pf 0|1|2     output colour space: sRGB, Adobe RGB (1998), ProZazir RGB\n"
           "  /asc /aps     take the skin-colour range / the portrait size from the photo\n"
           "  /ltb /eff     limit the retouch to the bodies / keep the facial features out\n"
           "  /i            write appinfo.xml only; /insPS[f] folder, /insLR [folder]: install the plug-ins\n"
           "\n"
           "Exit codes: 0 written, 1 failure, 2 bad arguments, 3 unreadable preset, 4 unreadable or too "
           "large\n"
           "photo, 5 retouch failed, 6 output not written.\n";
}

CL_RUN_SETTINGS parseCommandLine(int argc, const char* const* argv, const CLExtraOption& extra) {
    CL_RUN_SETTINGS s;
    if (argc <= 1) {
        s.usage = true;
        s.error = CL_EXIT_BAD_ARGUMENTS;
        return s;
    }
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
        if (a == "/i") {
            s.install = CLInstallMode::appInfo;
            return s;
        }
        if (a == "/insLR") {
            s.install = CLInstallMode::lightroom;
            takeInstallTarget(i);
            return s;
        }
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
            if (a == "/f")
                s.inputPath = v;
            else if (a == "/p")
                s.presetPath = v;
            else if (a == "/o")
                s.outputPath = v;
            else if (a == "/pf")
                s.colorSpace = colorSpaceFromText(v);
            else if (a == "/of") {
                // Only the two formats the program writes; any other name would silently give JPEG.
                s.tiff = std::strcmp(v, "tiff") == 0;
                if (!s.tiff && std::strcmp(v, "jpeg") != 0 && std::strcmp(v, "jpg") != 0) {
                    s.error = CL_EXIT_BAD_ARGUMENTS;
                    s.errorText = "the output format \"" + std::string(v) + "\" is not tiff or jpeg";
                    return s;
                }
            } else if (a == "/jq") {
                s.quality = qualityFromText(v);
                // The rules keep what they make of the text; a value that was not taken as written is said.
                const double asWritten = leadingNumber(v);
                if (!(asWritten >= 0.01 && asWritten <= 1.0) || std::lround(asWritten * 100.0) != s.quality)
                    s.warnings.push_back("/jq \"" + std::string(v) +
                                         "\" is outside 0.01..1 or not a number: quality " +
                                         std::to_string(s.quality) + " used");
            } else if (a == "/js") {
                s.sizeLimit = sizeLimitFromText(v);
                s.sizeLimitGiven = true;
                if (leadingInteger(v) < 2 && std::strcmp(v, "1") != 0)
                    s.warnings.push_back("/js \"" + std::string(v) +
                                         "\" is below 1 or not a number: a limit of " +
                                         std::to_string(s.sizeLimit / 1024) + " KB used");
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
        if (extra && extra(i, argc, argv))
            return s;
    }
    return s;
}
