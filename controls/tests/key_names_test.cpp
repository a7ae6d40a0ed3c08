// Key names and shortcut texts: the language texts of the named keys, the system's names of the
// others, and the shortcut forms.
#include <gtest/gtest.h>

#include "controls/text/UiText.h"
#include "foundation/text/XString.h"
#include "windowsystem/window/WinTypes.h"

using namespace PECTRL;

// Compares the texts for key codes with tables of expected ones: single keys through GetKeyName, a
// key with two modifiers through FormatShortcutText. The language files are loaded once, before
// the first test of the suite, because the names depend on them.
class KeyNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LoadLanguageFiles(utf8ToUTF16(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").c_str());
    }
};

TEST_F(KeyNames, LanguageTextsAndSystemNames) {
    struct Case {
        UINT key;
        const char16_t* name;
    };
    // The low byte of 0x153 is 0x53, the code of 'S', so both rows expect the same name.
    const Case cases[] = {
        {VK_BACK, u"Backspace"},
        {VK_TAB, u"Tab"},
        {VK_RETURN, u"Enter"},
        {VK_SHIFT, u"Shift"},
        {VK_LSHIFT, u"Shift"},
        {VK_RSHIFT, u"Shift"},
        {VK_CONTROL, u"Ctrl"},
        {VK_RCONTROL, u"Ctrl"},
        {VK_MENU, u"Alt"},
        {VK_LMENU, u"Alt"},
        {VK_ESCAPE, u"Esc"},
        {VK_SPACE, u"Space"},
        {'S', u"S"},
        {0x153, u"S"},
        {VK_F1 + 4, u"F5"},
        {VK_PRIOR, u"Page Up"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GetKeyName(k.key), k.name) << k.key;
}

TEST_F(KeyNames, ShortcutTexts) {
    struct Case {
        UINT key, m1, m2;
        const char16_t* text;
    };
    // A modifier of 0 is left out together with its plus sign. Key 0 and key 0x100, whose low byte
    // is 0, give an empty text even with modifiers.
    const Case cases[] = {
        {'S', VK_CONTROL, VK_SHIFT, u"Ctrl+Shift+S"},
        {'S', 0, VK_SHIFT, u"Shift+S"},
        {'O', VK_CONTROL, 0, u"Ctrl+O"},
        {VK_F1, 0, 0, u"F1"},
        {VK_PRIOR, VK_CONTROL, 0, u"Ctrl+PAGE UP"},
        {0, VK_CONTROL, VK_SHIFT, u""},
        {0x100, VK_CONTROL, 0, u""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(FormatShortcutText(k.key, k.m1, k.m2), k.text) << k.key;
}
