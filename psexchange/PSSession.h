#pragma once
// What passes between the filter plug-in and the editor in a Photoshop session besides the blocks'
// layouts: the session's names, the editor's command line, the result codes, the window messages, the
// option record and the files that carry state from one session to the next.
//
// A session is identified by the host's process id. Every name below carries it, so two hosts run
// sessions side by side; the blocks, mutexes and windows named here exist only for the user who runs
// the host (see PSExchange.h and the window layer).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/XString.h"

namespace NS_PSFILTER {

/// The product word in every session name.
inline constexpr const char* kProductWord = "Lumiderma";
/// The version token both sides carry; the editor refuses a session of another token.
inline constexpr const char* kVersionToken = "5.8";

/// Session results: the editor's result and the filter's selector result.
enum SessionResult : uint16_t {
    kResultSuccess = 0,
    kResultCancelled = 0xFF80, ///< -128 as a signed 16-bit value: the host's user-cancelled code
    kResultUnknown = 100,
    kResultNotCompatible = 101,
    kResultNotInstalled = 102,
    kResultColorMode = 103,
    kResultLaunchFailed = 104,
    kResultFetchData = 105,
    kResultTransferAppData = 106,
    kResultTransferHostData = 107,
    kResultProcessImage = 108,
    kResultVersionMismatch = 109,
};

/// The dictionary key of a failure code 100..109 (null for 102, which has a fixed text, and for every
/// other code).
const char16_t* resultDictionaryKey(uint16_t code);
/// The fixed text of code 102.
inline constexpr const char16_t* kNotInstalledText = u"The plug-in & program is not properly installed!";

/// Session modes of the editor: the value the mode letters give.
enum SessionMode : int32_t {
    kModeNone = 0,        ///< no session: a normal start
    kModeAbout = 1,       ///< "pa"
    kModeInteractive = 2, ///< "pn"
    kModeSilent = 3,      ///< "ps"
};

/// Window messages between the two sides (always posted).
enum SessionMessage : uint32_t {
    kMsgProgress = 1026, ///< to the plug-in: (work done in the stage, work total of the stage)
    kMsgStage = 1027,    ///< to the plug-in: (current stage counted from 1, number of stages)
    kMsgCancel = 1028,   ///< to the editor: the user cancelled in the host; (0, 0)
};

/// Purpose words of the session's names.
namespace purpose {
inline constexpr const char* doc = "doc";
inline constexpr const char* layer = "layer";
inline constexpr const char* colorProfile = "color_profile";
inline constexpr const char* imgIn = "img_in";
inline constexpr const char* maskTransparency = "mask_transparency";
inline constexpr const char* maskSelection = "mask_selection";
inline constexpr const char* paramIn = "param_in";
inline constexpr const char* optIn = "opt_in";
inline constexpr const char* taskType = "tsk_typ";
inline constexpr const char* optOut = "opt_out";
inline constexpr const char* imgOut = "img_out";
/// The session's result: a signed 32-bit word, -1 until the editor wrote its result. Exit statuses
/// of this system hold 8 bits only, too few for the 16-bit session results.
inline constexpr const char* result = "result";
inline constexpr const char* plugInWindow = "msgwnd_plugin";
inline constexpr const char* appWindow = "msgwnd_app";
inline constexpr const char* appStarted = "mtx_app_started";
} // namespace purpose

/// "Lumiderma_%.8x_%s": the session name of a purpose (also the class name and title of the two
/// message windows).
XString sessionName(uint32_t sessionId, const char* purposeWord);
/// "Lumiderma_helper_5.8_%d": the name of the helper plug-in's presence mutex in the host of that id.
XString helperMutexName(uint32_t sessionId);

/// Files in the per-user data folder.
inline constexpr const char* kFilterParamFile = "filter_param.xml";
inline constexpr const char* kFilterOptionsFile = "filter_options.xml";
inline constexpr const char* kFilterMaskFile = "filter_mask.dat";
inline constexpr const char* kAppInfoFile = "appinfo.xml";

/// The mode letters of a mode ("pn", "ps", "pa"); null for kModeNone and unknown values.
const char* modeLetters(SessionMode mode);

/// Longest command line the editor accepts, in characters (its terminating NUL not counted).
inline constexpr size_t kMaxCommandLine = 32767;

/// The editor's command line as text: "\"<program>\" <mode>|<version>|<session id %.8x>|<host window in
/// lowercase hexadecimal without leading zeros>".
std::string formatSessionCommandLine(const std::string& programPath, const char* mode, uint32_t sessionId,
                                     uint32_t hostWindow);
/// The same as an argument vector for starting the program: the program path, then the session word
/// ("<mode>|<version>|<id>|<window>"). Empty when the line would pass kMaxCommandLine.
std::vector<std::string> makeSessionArguments(const std::string& programPath, const char* mode,
                                              uint32_t sessionId, uint32_t hostWindow);

/// What a session command line says.
struct SessionCommandLine {
    SessionMode mode = kModeNone;
    std::string version;
    uint32_t sessionId = 0;
    uint32_t hostWindow = 0;
};

/// Reads a command line (the arguments after the program joined by blanks, or the whole line): without
/// "|" the result is 0 and the mode none. The two characters before the first "|" are the mode ("pn",
/// "ps" (taken as "pn" when silent mode is not supported), "pa", else 104); then the version token up
/// to the next "|" (another token than `expectedVersion`: 109), the session id in hexadecimal ending
/// exactly at the third "|" (else 104) and the host window in hexadecimal (0 or none: 104; what
/// follows the number is not looked at). Whether the window lives is for the caller to test.
uint16_t parseSessionCommandLine(std::string_view line, const char* expectedVersion, bool silentSupported,
                                 SessionCommandLine& out);
/// True when the arguments are one session word in the form the plug-in writes: two lowercase letters,
/// "|", a version token, "|", eight hexadecimal digits, "|", hexadecimal digits, and nothing else
/// (blanks around it aside). Any other line, a file name holding "|" among them, is no session's.
bool isSessionCommandLine(std::string_view line);

/// The option record: duplicate layer, smart filter, output mask (0 or 1 each), 3 bytes.
struct FilterOptions {
    uint8_t duplicateLayer = 0;
    uint8_t smartFilter = 0;
    uint8_t outputMask = 0;
    bool any() const { return duplicateLayer || smartFilter || outputMask; }
    bool operator==(const FilterOptions&) const = default;
};

/// The 8-bit exit status a session result leaves (its low 8 bits: 0, 100..109, 128 for cancelled).
int sessionExitStatus(uint16_t result);
/// The session result an editor's end gives when it wrote none into the result block: a normal exit's
/// status (128 read as cancelled), else (a signal, a crash) 100.
uint16_t resultFromExit(bool exitedNormally, int exitStatus);

} // namespace NS_PSFILTER
