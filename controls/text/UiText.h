#pragma once
// User-facing texts: the language files of the program's "dict" folder and their dictionary, menu
// item texts, file-format patterns, image error texts, the taskbar progress and a small mapping.

#include <cstdint>
#include <string>
#include <vector>

#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// Loads the language files of a language folder into the program's dictionary, each file tried
/// first and its English fallback only when it does not load: "shared.txt" else "shared/en.txt"
/// (required), "wm.txt" else "wm/en.txt" (optional), "app.txt" else "en.txt" (required). A
/// required pair of which neither file loads throws a C string (an empty text).
void LoadLanguageFiles(LPCWSTR folder);

/// The dictionary's text of a key: the key itself when it has no text, null for a null or empty key.
LPCWSTR GetLangString(LPCWSTR key);

/// The name of a key (low byte of the virtual-key code): the language texts of Backspace, Tab, Enter,
/// Shift, Ctrl, Alt, Esc and Space, else the system's English name of the key ("F5", "Page Up").
std::u16string GetKeyName(UINT virtualKey);
/// A shortcut's text: "%s+%s+%s" of the two modifiers' names and the key's name in upper case, "%s+%s"
/// with one modifier, the key's name alone without; empty when the key's low byte is 0.
std::u16string FormatShortcutText(UINT key, UINT modifier1, UINT modifier2);

/// "%s%s%s" of the text, "(&X)" with the access key upper-cased (nothing for 0) and "…" with
/// `ellipsis`.
std::u16string FormatMenuItemText(LPCWSTR text, char accessKey, BOOL ellipsis);
/// FormatMenuItemText followed by a tab and the shortcut when the shortcut is not empty.
std::u16string FormatMenuItemWithShortcut(LPCWSTR text, LPCWSTR shortcut, char accessKey, BOOL ellipsis);

/// Bits of the image format mask (the image-file layer's format set).
enum IMAGE_FORMAT_BIT : uint8_t {
    IMAGE_FORMAT_JPEG = 1,
    IMAGE_FORMAT_TIFF = 2,
    IMAGE_FORMAT_HEIF = 4,
    IMAGE_FORMAT_PNG = 8,
    IMAGE_FORMAT_WEBP = 16,
    IMAGE_FORMAT_BMP = 32,
    IMAGE_FORMAT_CAMERARAW = 64,
};
/// The file-name patterns of a format bit number 0..6 ("*.jpg;*.jpeg"), empty for another number.
LPCWSTR GetFileFormatPatternOfBit(int bit);
/// The dictionary key of the name of a format bit number 0..6, null for another number.
LPCWSTR GetFileFormatNameKey(int bit);
/// The patterns of the set bits in ascending order, each followed by ";"; empty for mask 0.
void GetFileFormatPatterns(std::u16string& out, uint8_t mask);
/// The extensions of the set bits (".jpg", ".jpeg", ...), in order; the list is emptied first.
void GetFileFormatPatternList(std::vector<std::u16string>& out, uint8_t mask);

/// The message of an image-file result code (empty for 0); code 2 names reading or writing.
std::u16string ImageErrorToMessage(int code, BOOL reading);

/// Taskbar progress states.
enum TASKBAR_PROGRESS_STATE : int { TBPF_NOPROGRESS = 0, TBPF_NORMAL = 2, TBPF_ERROR = 4 };
/// Shows progress on the main window's taskbar button: value min(done, t) of t (t = total, 1 for
/// 0), error or normal state. The desktop keeps no taskbar progress here, so the state is only
/// recorded (see GetTaskbarProgress).
void SetTaskbarProgress(UINT done, UINT total, BOOL error);
/// Removes the taskbar progress.
void ClearTaskbarProgress();
/// The recorded taskbar progress.
struct TASKBAR_PROGRESS {
    int state = TBPF_NOPROGRESS;
    UINT value = 0;
    UINT total = 0;
};
TASKBAR_PROGRESS GetTaskbarProgress();

/// Maps [0, 1] through the knee (k, v): t ≤ k → t × v / k, else v + (1 − v) × (t − k) / (1 − k).
double PiecewiseLinearMap(double t, double k, double v);

} // namespace PECTRL
