/*
 * Builds and reads the text that ties the two sides of a session together, and carries results
 * through process exit statuses. formatSessionCommandLine and makeSessionArguments take their
 * fields from one helper, so both forms hold the same session word, which parseSessionCommandLine
 * splits again at its "|" marks. isSessionCommandLine is a stricter test of form alone: it yields
 * no fields and knows neither the valid modes nor the expected version. A result narrowed by
 * sessionExitStatus is widened again by resultFromExit. The functions keep no state between calls.
 */
#include "psexchange/PSSession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace NS_PSFILTER {

namespace {

/// Reads hexadecimal digits from `text` at `at`; false when there are none or the value passes 32 bits.
bool readHex(std::string_view text, size_t& at, uint32_t& value) {
    uint64_t v = 0;
    const size_t start = at;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        v = v * 16 + uint64_t(digit);
        // Testing after every digit keeps v below 2^36, so the 64-bit sum cannot wrap however long
        // the text is. Leading zeros cost nothing, while "100000000" fails at its ninth digit with
        // `value` untouched.
        if (v > UINT32_MAX)
            return false;
    }
    value = static_cast<uint32_t>(v);
    // `at` now rests on the first character that is no hexadecimal digit; the caller decides
    // whether stopping there is acceptable.
    return at > start;
}

} // namespace

const char16_t* resultDictionaryKey(uint16_t code) {
    switch (code) {
    case kResultUnknown:
        return u"IDS_MSG_UNKNOWN_ERROR";
    case kResultNotCompatible:
        return u"IDS_PLUGIN_ERROR_NOT_COMPATIBAL";
    case kResultColorMode:
        return u"IDS_PLUGIN_ERROR_NOT_SUPPORT_COLOR_MODE";
    case kResultLaunchFailed:
        return u"IDS_PLUGIN_ERROR_LAUNCH_FAILED";
    case kResultFetchData:
        return u"IDS_PLUGIN_ERROR_FETCH_DATA_FAILED";
    case kResultTransferAppData:
        return u"IDS_PLUGIN_ERROR_TRANSFER_APP_DATA_FAILED";
    case kResultTransferHostData:
        return u"IDS_PLUGIN_ERROR_TRANSFER_HOST_DATA_FAILED";
    case kResultProcessImage:
        return u"IDS_PLUGIN_ERROR_PROCESS_IMAGE";
    case kResultVersionMismatch:
        return u"IDS_PLUGIN_ERROR_VERSION_MISMATCH";
    default:
        return nullptr;
    }
}

XString sessionName(uint32_t sessionId, const char* purposeWord) {
    // The id is padded to eight digits: 0x1a2b with "doc" gives "Lumiderma_00001a2b_doc".
    return XString::formatUTF8("%s_%.8x_%s", kProductWord, sessionId, purposeWord ? purposeWord : "");
}

XString helperMutexName(uint32_t sessionId) {
    // Here the id is signed decimal, unlike in sessionName: 0x1a2b gives 6699, and an id above
    // 0x7fffffff prints with a minus sign. Whoever looks for the mutex must format it the same
    // way.
    return XString::formatUTF8("%s_helper_%s_%d", kProductWord, kVersionToken, static_cast<int>(sessionId));
}

const char* modeLetters(SessionMode mode) {
    switch (mode) {
    case kModeAbout:
        return "pa";
    case kModeInteractive:
        return "pn";
    case kModeSilent:
        return "ps";
    default:
        return nullptr;
    }
}

namespace {

std::string sessionWord(const char* mode, uint32_t sessionId, uint32_t hostWindow) {
    char tail[64];
    // With the present token the tail takes at most 22 characters and its NUL; snprintf would
    // silently cut a longer one at 63.
    std::snprintf(tail, sizeof tail, "|%s|%.8x|%x", kVersionToken, sessionId, hostWindow);
    // A null mode, which modeLetters gives for kModeNone, leaves the letters out, and the parser
    // answers such a line with kResultLaunchFailed.
    return std::string(mode ? mode : "") + tail;
}

} // namespace

std::string formatSessionCommandLine(const std::string& programPath, const char* mode, uint32_t sessionId,
                                     uint32_t hostWindow) {
    return "\"" + programPath + "\" " + sessionWord(mode, sessionId, hostWindow);
}

std::vector<std::string> makeSessionArguments(const std::string& programPath, const char* mode,
                                              uint32_t sessionId, uint32_t hostWindow) {
    // The limit is measured on the quoted text form, so the quotes and the blank count although
    // the vector does not hold them.
    if (formatSessionCommandLine(programPath, mode, sessionId, hostWindow).size() > kMaxCommandLine)
        return {};
    return {programPath, sessionWord(mode, sessionId, hostWindow)};
}

uint16_t parseSessionCommandLine(std::string_view line, const char* expectedVersion, bool silentSupported,
                                 SessionCommandLine& out) {
    // Resetting first means a failed parse leaves defaults in the fields it did not reach; those
    // read before the failure stay filled.
    out = SessionCommandLine();
    const size_t first = line.find('|');
    if (first == std::string_view::npos)
        return kResultSuccess;
    // Guards the subtraction below, which would wrap for a "|" at position 0 or 1.
    if (first < 2)
        return kResultLaunchFailed;
    const std::string_view mode = line.substr(first - 2, 2);
    if (mode == "pn")
        out.mode = kModeInteractive;
    else if (mode == "ps")
        out.mode = silentSupported ? kModeSilent : kModeInteractive;
    else if (mode == "pa")
        out.mode = kModeAbout;
    else
        return kResultLaunchFailed;

    const size_t second = line.find('|', first + 1);
    if (second == std::string_view::npos)
        return kResultLaunchFailed;
    out.version = std::string(line.substr(first + 1, second - first - 1));
    // The version is judged before the id and window are read, so a line of another version
    // reports the mismatch even if its later fields differ in form. A null expectedVersion matches
    // nothing.
    if (!expectedVersion || out.version != expectedVersion)
        return kResultVersionMismatch;

    const size_t third = line.find('|', second + 1);
    if (third == std::string_view::npos)
        return kResultLaunchFailed;
    size_t at = second + 1;
    // Comparing with `third` refuses trailing characters such as "12 |". Fewer than eight digits
    // pass here, though not in isSessionCommandLine.
    if (!readHex(line, at, out.sessionId) || at != third)
        return kResultLaunchFailed;

    at = third + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (!readHex(line, at, out.hostWindow) || out.hostWindow == 0)
        return kResultLaunchFailed;
    return kResultSuccess;
}

bool isSessionCommandLine(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    const auto hex = [](std::string_view part) {
        // The cast matters: isxdigit is undefined for negative char values, which bytes above 127
        // can be.
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
    };
    const size_t first = line.find('|'), second = line.find('|', first + 1);
    const size_t third = second == std::string_view::npos ? second : line.find('|', second + 1);
    // `first != 2` is tested first, so line[0] and line[1] are read only when they exist. Without
    // any "|", first + 1 wraps to 0 and the later searches fail too.
    if (first != 2 || third == std::string_view::npos || !std::islower(uint8_t(line[0])) ||
        !std::islower(uint8_t(line[1])))
        return false;
    const std::string_view version = line.substr(first + 1, second - first - 1);
    const std::string_view id = line.substr(second + 1, third - second - 1), window = line.substr(third + 1);
    return !version.empty() &&
           std::none_of(version.begin(), version.end(), [&](char c) { return c == '|' || blank(c); }) &&
           id.size() == 8 && hex(id) && hex(window);
}

int sessionExitStatus(uint16_t result) {
    return result & 0xFF;
}

uint16_t resultFromExit(bool exitedNormally, int exitStatus) {
    if (!exitedNormally)
        return kResultUnknown;
    // 0xFF80 leaves as 128, and its high byte must be put back here; codes 100 to 109 fit in 8
    // bits and return unchanged.
    if (exitStatus == (kResultCancelled & 0xFF))
        return kResultCancelled;
    return static_cast<uint16_t>(exitStatus & 0xFF);
}

} // namespace NS_PSFILTER
