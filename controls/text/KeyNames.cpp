/*
 * Turns virtual key codes into the texts shown for keys and key combinations. Eight common keys,
 * with the left and right forms of Shift, Ctrl and Alt, take their names from the language files;
 * other keys are named by the system. A shortcut text joins these names, modifiers first, with the
 * main key in upper case.
 */
#include <unicode/ustring.h>

#include "controls/text/UiText.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

std::u16string GetKeyName(UINT virtualKey) {
    const UINT key = virtualKey & 0xFF;
    LPCWSTR textKey = nullptr;
    switch (key) {
    case 8:
        textKey = u"IDS_KEYNAME_BACKSPACE";
        break;
    case 9:
        textKey = u"IDS_KEYNAME_TAB";
        break;
    case 13:
        textKey = u"IDS_KEYNAME_ENTER";
        break;
    case 16:
    case 160:
    case 161:
        textKey = u"IDS_KEYNAME_SHIFT";
        break;
    case 17:
    case 162:
    case 163:
        textKey = u"IDS_KEYNAME_CTRL";
        break;
    case 18:
    case 164:
    case 165:
        textKey = u"IDS_KEYNAME_ALT";
        break;
    case 27:
        textKey = u"IDS_KEYNAME_ESCAPE";
        break;
    case 32:
        textKey = u"IDS_KEYNAME_SPACE";
        break;
    default:
        break;
    }
    if (textKey)
        return GetLangString(textKey);
    char16_t name[51] = {};
    // The system call expects the scan code from bit 16 up: scan code 0x1E gives 0x401E0001. A key
    // without a name yields length 0 and so an empty text.
    const LONG lParam = static_cast<LONG>((MapVirtualKey(key, MAPVK_VK_TO_VSC) << 16) | 0x40000001u);
    const int length = GetKeyNameText(lParam, name, 51);
    return std::u16string(name, static_cast<size_t>(std::max(length, 0)));
}

std::u16string FormatShortcutText(UINT key, UINT modifier1, UINT modifier2) {
    if ((key & 0xFF) == 0)
        return {};
    std::u16string name = GetKeyName(key);
    // Upper case in the user's language (the key's name may be a letter or a word).
    UErrorCode status = U_ZERO_ERROR;
    // Upper case can be longer than the original, as when ß becomes SS, hence the spare room. If
    // the conversion fails, the name stays as it was.
    std::u16string upper(name.size() * 2 + 4, u'\0');
    const int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), name.data(),
                                   static_cast<int32_t>(name.size()), "", &status);
    if (U_SUCCESS(status) && n <= static_cast<int32_t>(upper.size()))
        name.assign(upper.data(), static_cast<size_t>(n));
    const std::u16string m1 = modifier1 ? GetKeyName(modifier1) : std::u16string();
    const std::u16string m2 = modifier2 ? GetKeyName(modifier2) : std::u16string();
    if (modifier1 && modifier2)
        return m1 + u"+" + m2 + u"+" + name;
    if (modifier1)
        return m1 + u"+" + name;
    if (modifier2)
        return m2 + u"+" + name;
    return name;
}

} // namespace PECTRL
