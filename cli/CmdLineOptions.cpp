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

CL_RUN_SETTINGS parseCommandLine(int argc, const char* const* argv, const CLExtraOption& extra) {
    CL_RUN_SETTINGS s;
    auto takeInstallTarget = [&](int i) {
        if (i + 1 < argc) {
            s.hasInstallTarget = true;
            s.installTarget = argv[i + 1];
        }
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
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
        const bool takesValue =
            std::any_of(std::begin(kValueOptions), std::end(kValueOptions), [&](const char* o) { return a == o; });
        if (takesValue) {
            if (i + 1 >= argc) {
                s.error = CL_EXIT_BAD_ARGUMENTS;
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
            else if (a == "/of")
                s.tiff = std::strcmp(v, "tiff") == 0;
            else if (a == "/jq")
                s.quality = qualityFromText(v);
            else if (a == "/js") {
                s.sizeLimit = sizeLimitFromText(v);
                s.sizeLimitGiven = true;
            } else if (a == "/tc") {
                if (std::strcmp(v, "none") == 0)
                    s.tiffCompression = 0;
                else if (std::strcmp(v, "lzw") == 0)
                    s.tiffCompression = 1;
                else if (std::strcmp(v, "zip") == 0)
                    s.tiffCompression = 2;
                else {
                    s.error = CL_EXIT_BAD_ARGUMENTS;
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
