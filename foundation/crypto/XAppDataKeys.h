#pragma once
// Key material of the application-data cipher: a setting read from the key file
// "appdata.keys" in the program folder, never a constant in the code.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/text/XString.h"

/// The three 64-byte key-material blocks of the key file.
struct XAppDataKeyMaterial {
    std::array<uint8_t, 64> shared{};
    std::array<uint8_t, 64> models{};
    std::array<uint8_t, 64> pipe{};
};

/// Parses key-file text: "#" comment lines, blank lines, and exactly one line each of
/// "shared=", "models=" and "pipe=" followed by 128 upper-case hex digits. On failure
/// returns false and sets the reason.
bool parseAppDataKeyText(const std::string& text, XAppDataKeyMaterial& out, std::string& reason);

/// Reads and parses a key file; failures are logged with the file's path.
bool loadAppDataKeyFile(const XString& path, XAppDataKeyMaterial& out);

/// The key file in use: the override when one is set, else "appdata.keys" in the program folder.
XString appDataKeyFilePath();

/// Points the cipher at another key file (tests); a null string returns to the program folder.
/// Drops the material loaded so far.
void setAppDataKeyFilePath(const XString& path);

/// The key material of the key file in use, loaded once and kept; false (logged) when the
/// file is missing or malformed, in which case the next call tries again.
bool currentAppDataKeyMaterial(XAppDataKeyMaterial& out);
