// Virtual keys, scan codes and key names of a US keyboard.
#include <algorithm>
#include <cstring>
#include <string>

#include "windowsystem/window/window_pvt.h"

namespace {

/// One key: its virtual key, scan code (set 1, 0x100 for the extended block), English name and
/// unshifted character.
struct KeyInfo {
    // Letters and digits use their ASCII capital or digit as the virtual key, as Win32 does, so
    // 'A' is both the key and the character in that row.
    int vk;
    // Nine bits wide, the same layout as bits 16 to 24 of a key message's lParam, so
    // GetKeyNameText can compare the two directly.
    UINT scan;
    const char* name;
    // Zero marks a key that types nothing. Letters are held in upper case, so a caller wanting "a"
    // has to lower it.
    char ch;
};

// Without this bit two keys that share a low byte could not be told apart: 0x1C is Enter and 0x11C
// is Num Enter, 0x4B is Num 4 and 0x14B is Left.
constexpr UINT E = 0x100; // the extended block

// clang-format off
constexpr KeyInfo kKeys[] = {
    {VK_ESCAPE, 0x01, "Esc", 0},        {'1', 0x02, "1", '1'},          {'2', 0x03, "2", '2'},
    {'3', 0x04, "3", '3'},              {'4', 0x05, "4", '4'},          {'5', 0x06, "5", '5'},
    {'6', 0x07, "6", '6'},              {'7', 0x08, "7", '7'},          {'8', 0x09, "8", '8'},
    {'9', 0x0A, "9", '9'},              {'0', 0x0B, "0", '0'},          {VK_OEM_MINUS, 0x0C, "-", '-'},
    {VK_OEM_PLUS, 0x0D, "=", '='},      {VK_BACK, 0x0E, "Backspace", 0}, {VK_TAB, 0x0F, "Tab", 0},
    {'Q', 0x10, "Q", 'Q'},              {'W', 0x11, "W", 'W'},          {'E', 0x12, "E", 'E'},
    {'R', 0x13, "R", 'R'},              {'T', 0x14, "T", 'T'},          {'Y', 0x15, "Y", 'Y'},
    {'U', 0x16, "U", 'U'},              {'I', 0x17, "I", 'I'},          {'O', 0x18, "O", 'O'},
    {'P', 0x19, "P", 'P'},              {VK_OEM_4, 0x1A, "[", '['},     {VK_OEM_6, 0x1B, "]", ']'},
    {VK_RETURN, 0x1C, "Enter", 0},      {VK_LCONTROL, 0x1D, "Ctrl", 0}, {VK_CONTROL, 0x1D, "Ctrl", 0},
    {'A', 0x1E, "A", 'A'},              {'S', 0x1F, "S", 'S'},          {'D', 0x20, "D", 'D'},
    {'F', 0x21, "F", 'F'},              {'G', 0x22, "G", 'G'},          {'H', 0x23, "H", 'H'},
    {'J', 0x24, "J", 'J'},              {'K', 0x25, "K", 'K'},          {'L', 0x26, "L", 'L'},
    {VK_OEM_1, 0x27, ";", ';'},         {VK_OEM_7, 0x28, "'", '\''},    {VK_OEM_3, 0x29, "`", '`'},
    {VK_LSHIFT, 0x2A, "Shift", 0},      {VK_SHIFT, 0x2A, "Shift", 0},   {VK_OEM_5, 0x2B, "\\", '\\'},
    {'Z', 0x2C, "Z", 'Z'},              {'X', 0x2D, "X", 'X'},          {'C', 0x2E, "C", 'C'},
    {'V', 0x2F, "V", 'V'},              {'B', 0x30, "B", 'B'},          {'N', 0x31, "N", 'N'},
    {'M', 0x32, "M", 'M'},              {VK_OEM_COMMA, 0x33, ",", ','}, {VK_OEM_PERIOD, 0x34, ".", '.'},
    {VK_OEM_2, 0x35, "/", '/'},         {VK_RSHIFT, 0x36, "Right Shift", 0}, {VK_MULTIPLY, 0x37, "Num *", '*'},
    {VK_LMENU, 0x38, "Alt", 0},         {VK_MENU, 0x38, "Alt", 0},      {VK_SPACE, 0x39, "Space", ' '},
    {VK_CAPITAL, 0x3A, "Caps Lock", 0}, {VK_F1, 0x3B, "F1", 0},         {VK_F1 + 1, 0x3C, "F2", 0},
    {VK_F1 + 2, 0x3D, "F3", 0},         {VK_F1 + 3, 0x3E, "F4", 0},     {VK_F1 + 4, 0x3F, "F5", 0},
    {VK_F1 + 5, 0x40, "F6", 0},         {VK_F1 + 6, 0x41, "F7", 0},     {VK_F1 + 7, 0x42, "F8", 0},
    {VK_F1 + 8, 0x43, "F9", 0},         {VK_F10, 0x44, "F10", 0},       {VK_PAUSE, 0x45, "Pause", 0},
    {VK_SCROLL, 0x46, "Scroll Lock", 0}, {VK_NUMPAD0 + 7, 0x47, "Num 7", '7'}, {VK_NUMPAD0 + 8, 0x48, "Num 8", '8'},
    {VK_NUMPAD0 + 9, 0x49, "Num 9", '9'}, {VK_SUBTRACT, 0x4A, "Num -", '-'}, {VK_NUMPAD0 + 4, 0x4B, "Num 4", '4'},
    {VK_NUMPAD0 + 5, 0x4C, "Num 5", '5'}, {VK_NUMPAD0 + 6, 0x4D, "Num 6", '6'}, {VK_ADD, 0x4E, "Num +", '+'},
    {VK_NUMPAD0 + 1, 0x4F, "Num 1", '1'}, {VK_NUMPAD0 + 2, 0x50, "Num 2", '2'}, {VK_NUMPAD0 + 3, 0x51, "Num 3", '3'},
    {VK_NUMPAD0, 0x52, "Num 0", '0'},   {VK_DECIMAL, 0x53, "Num Del", '.'}, {VK_OEM_102, 0x56, "\\", '\\'},
    {VK_F1 + 10, 0x57, "F11", 0},       {VK_F12, 0x58, "F12", 0},       {VK_F1 + 12, 0x64, "F13", 0},
    {VK_F1 + 13, 0x65, "F14", 0},       {VK_F1 + 14, 0x66, "F15", 0},   {VK_F1 + 15, 0x67, "F16", 0},
    {VK_F1 + 16, 0x68, "F17", 0},       {VK_F1 + 17, 0x69, "F18", 0},   {VK_F1 + 18, 0x6A, "F19", 0},
    {VK_F1 + 19, 0x6B, "F20", 0},       {VK_F1 + 20, 0x6C, "F21", 0},   {VK_F1 + 21, 0x6D, "F22", 0},
    {VK_F1 + 22, 0x6E, "F23", 0},       {VK_F24, 0x76, "F24", 0},
    {VK_RETURN, E | 0x1C, "Num Enter", 0}, {VK_RCONTROL, E | 0x1D, "Right Ctrl", 0}, {VK_DIVIDE, E | 0x35, "Num /", '/'},
    {VK_SNAPSHOT, E | 0x37, "Prnt Scrn", 0}, {VK_RMENU, E | 0x38, "Right Alt", 0}, {VK_NUMLOCK, E | 0x45, "Num Lock", 0},
    {VK_HOME, E | 0x47, "Home", 0},     {VK_UP, E | 0x48, "Up", 0},     {VK_PRIOR, E | 0x49, "Page Up", 0},
    {VK_LEFT, E | 0x4B, "Left", 0},     {VK_RIGHT, E | 0x4D, "Right", 0}, {VK_END, E | 0x4F, "End", 0},
    {VK_DOWN, E | 0x50, "Down", 0},     {VK_NEXT, E | 0x51, "Page Down", 0}, {VK_INSERT, E | 0x52, "Insert", 0},
    {VK_DELETE, E | 0x53, "Delete", 0}, {VK_LWIN, E | 0x5B, "Left Windows", 0}, {VK_RWIN, E | 0x5C, "Right Windows", 0},
    {VK_APPS, E | 0x5D, "Application", 0},
};
// clang-format on

} // namespace

// Each direction is a linear search in which the first matching row wins, so the order of kKeys is
// part of the result. VK_RETURN gives 0x1C because the main Enter stands before the Num Enter row.
// Moving rows can change what callers get.
UINT MapVirtualKey(UINT code, UINT mapType) {
    switch (mapType) {
    // The extended bit stays in the result: VK_LEFT gives 0x14B, not 0x4B.
    case MAPVK_VK_TO_VSC:
        for (const KeyInfo& k : kKeys)
            if (static_cast<UINT>(k.vk) == code)
                return k.scan;
        return 0;
    // The code must carry 0x100 for an extended key. Three scan codes have two rows each, with the
    // left-hand key first, so 0x1D gives VK_LCONTROL and 0x2A gives VK_LSHIFT rather than the
    // generic keys.
    case MAPVK_VSC_TO_VK:
        for (const KeyInfo& k : kKeys)
            if (k.scan == code)
                return static_cast<UINT>(k.vk);
        return 0;
    // A result of 0 covers both an unknown key and a known one without a character, such as VK_F1.
    case MAPVK_VK_TO_CHAR:
        for (const KeyInfo& k : kKeys)
            if (static_cast<UINT>(k.vk) == code)
                return static_cast<UINT>(static_cast<unsigned char>(k.ch));
        return 0;
    default:
        return 0;
    }
}

// Returns the number of characters written without the terminator; 0 means no buffer, no room or
// no such key.
int GetKeyNameText(LONG lParam, LPWSTR buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    // Terminated before the search, so an unknown scan code leaves an empty string rather than old
    // contents.
    buffer[0] = 0;
    // An lParam of 0x011C0001 shifts to 0x011C and finds "Num Enter"; 0x001C0001 finds "Enter".
    // The mask drops the state bits above the extended bit, which differ between press and
    // release.
    const UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0x1FF; // the scan code and the extended bit
    for (const KeyInfo& k : kKeys) {
        if (k.scan != scan)
            continue;
        // One unit is kept for the terminator, so a long name is cut: "Enter" with a size of 4
        // becomes "Ent" and returns 3, and a size of 1 gives an empty string and 0.
        const int n = std::min<int>(static_cast<int>(std::strlen(k.name)), size - 1);
        for (int i = 0; i < n; ++i)
            buffer[i] = static_cast<char16_t>(static_cast<unsigned char>(k.name[i]));
        buffer[n] = 0;
        return n;
    }
    return 0;
}
