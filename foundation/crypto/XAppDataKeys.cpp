/*
 * Finds, reads and parses the key file, then keeps the parsed key blocks in memory for the whole
 * process. A request for the material returns the kept copy if there is one; otherwise it resolves
 * the path, reads the file, parses it and stores the result. The override path, the kept material
 * and a change counter sit in one state object behind a mutex, which is not held during file
 * access. Setting a path drops the kept material, so the next request reads from the new place.
 */
#include "foundation/crypto/XAppDataKeys.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "foundation/crypto/XCrypto.h"
#include "foundation/log/XLog.h"

namespace xcrypto_detail {
namespace {

// The folder of the running program. A general helper for this lives with the
// system helpers; this private one keeps the key file independent of them.
std::string programFolder() {
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buffer.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // For a program directly in the root, slash is 0 and the "/" itself is kept; "/opt/app/run"
    // gives "/opt/app" without a trailing slash.
    return path.substr(0, slash == 0 ? 1 : slash);
}

// The mutex guards the other three fields. It is not recursive, so a function holding it must not
// call another one here that locks it.
struct KeyState {
    std::mutex lock;
    XString overridePath = XString::null();
    std::optional<XAppDataKeyMaterial> material;
    uint64_t generation = 0; // bumped by every change of the path
};

KeyState& keyState() {
    static KeyState state;
    return state;
}

} // namespace
} // namespace xcrypto_detail

using namespace xcrypto_detail;

// Blocks are written straight into out as their lines are accepted, so a failure can leave it
// partly filled.
bool parseAppDataKeyText(const std::string& text, XAppDataKeyMaterial& out, std::string& reason) {
    struct Slot {
        const char* name;
        std::array<uint8_t, 64>* block;
        bool seen;
    } slots[] = {{"shared", &out.shared, false}, {"models", &out.models, false}, {"pipe", &out.pipe, false}};

    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Trimming is at the end of the line alone: a space before a name or before "=" becomes
        // part of the name, which then matches no slot.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            reason = "line " + std::to_string(lineNumber) + " is not of the form name=value";
            return false;
        }
        std::string name = line.substr(0, eq);
        Slot* slot = nullptr;
        for (Slot& s : slots)
            if (name == s.name)
                slot = &s;
        if (!slot) {
            reason = "line " + std::to_string(lineNumber) + " names an unknown block \"" + name + "\"";
            return false;
        }
        // Checked before the value is decoded, so a repeated block is refused even when both
        // values are equal.
        if (slot->seen) {
            reason = "block \"" + name + "\" is given twice";
            return false;
        }
        std::vector<uint8_t> bytes;
        const std::string value = line.substr(eq + 1);
        if (value.size() != 128 || hexStringToBytes(bytes, value.data(), value.size()) != 64) {
            reason = "block \"" + name + "\" is not 128 upper-case hexadecimal digits";
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), slot->block->begin());
        slot->seen = true;
    }
    for (const Slot& s : slots) {
        if (!s.seen) {
            reason = std::string("block \"") + s.name + "\" is missing";
            return false;
        }
    }
    return true;
}

bool loadAppDataKeyFile(const XString& path, XAppDataKeyMaterial& out) {
    if (path.isNull() || path.length() == 0) {
        logMessage(XLogLevel::error, "", "application-data key file: no path");
        return false;
    }
    std::ifstream file(path.utf8(), std::ios::binary);
    if (!file) {
        logMessage(XLogLevel::error, "", "application-data key file \"%s\" cannot be read", path.utf8());
        return false;
    }
    // The file holds four short lines; anything far larger is not a key file.
    std::string text(64 * 1024 + 1, '\0');
    // The buffer is one byte larger than the limit: a file of 65536 bytes passes, while 65537
    // bytes read reveal one that is too long.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > 64 * 1024) {
        logMessage(XLogLevel::error, "", "application-data key file \"%s\" is too large", path.utf8());
        return false;
    }
    std::string reason;
    // Parsing into a local keeps the caller's out unchanged on failure.
    XAppDataKeyMaterial material;
    if (!parseAppDataKeyText(text, material, reason)) {
        logMessage(XLogLevel::error, "", "application-data key file \"%s\" is malformed: %s", path.utf8(),
                   reason.c_str());
        return false;
    }
    out = material;
    return true;
}

XString appDataKeyFilePath() {
    KeyState& state = keyState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.overridePath.isNull())
            return state.overridePath;
    }
    std::string folder = programFolder();
    if (folder.empty())
        return XString::null();
    if (folder.back() != '/')
        folder += '/';
    return XString::fromUTF8(folder + "appdata.keys");
}

void setAppDataKeyFilePath(const XString& path) {
    KeyState& state = keyState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.overridePath = path;
    state.material.reset();
    ++state.generation;
}

bool currentAppDataKeyMaterial(XAppDataKeyMaterial& out) {
    KeyState& state = keyState();
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.material) {
            out = *state.material;
            return true;
        }
        // Remembered before the path is looked up, so that any later change of path shows as a
        // different number.
        generation = state.generation;
    }
    // The lock has been released by now, which matters because appDataKeyFilePath takes it itself.
    XString path = appDataKeyFilePath();
    XAppDataKeyMaterial material;
    if (!loadAppDataKeyFile(path, material))
        return false;
    std::lock_guard<std::mutex> guard(state.lock);
    // A path changed while the file was read wins over what was read.
    if (state.generation == generation)
        state.material = material;
    out = material;
    return true;
}
