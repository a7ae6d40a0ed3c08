#include "foundation/text/XDictionary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "foundation/text/XString.h"

namespace xdictionary_detail {
namespace {

// Replaces every occurrence of `from`, scanning left to right and continuing after
// each replacement.
void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    if (text.size() < from.size())
        return;
    std::u16string result;
    size_t at = 0;
    for (;;) {
        size_t hit = text.find(from, at);
        if (hit == std::u16string::npos)
            break;
        result.append(text, at, hit - at);
        result.append(to);
        at = hit + from.size();
    }
    if (at == 0)
        return;
    result.append(text, at, std::u16string::npos);
    text = std::move(result);
}

// Turns a line into key and text when it has the form "key"="text"; (at least one
// byte of key and of text), else false.
bool splitEntry(std::string_view line, std::string_view& key, std::string_view& text) {
    if (line.size() < 8 || line.front() != '"' || line.substr(line.size() - 2) != "\";")
        return false;
    size_t separator = line.find("\"=\"");
    if (separator == std::string_view::npos || separator < 2)
        return false;
    const size_t textStart = separator + 3;
    const size_t textEnd = line.size() - 2;
    if (textStart >= textEnd)
        return false;
    key = line.substr(1, separator - 1);
    text = line.substr(textStart, textEnd - textStart);
    return true;
}

} // namespace
} // namespace xdictionary_detail

namespace localization {

using namespace xdictionary_detail;

dictionary& dictionary::shared() {
    static dictionary* instance = new dictionary(); // never destroyed: texts stay valid during exit
    return *instance;
}

bool dictionary::loadFile(const char16_t* path) {
    if (!path)
        return false;
    const std::string name = utf16ToUTF8(path);
    // A folder opens like a file but reads as nothing; it is not a language file.
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(name.c_str(), R_OK) != 0)
        return false;
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    loadBytes(bytes);
    return true;
}

void dictionary::loadBytes(std::string_view bytes) {
    size_t position = 0;
    while (position < bytes.size()) {
        size_t feed = bytes.find('\n', position);
        size_t end = feed == std::string_view::npos ? bytes.size() : feed;
        std::string_view line = bytes.substr(position, end - position);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        position = feed == std::string_view::npos ? bytes.size() : feed + 1;

        std::string_view key, text;
        if (!splitEntry(line, key, text))
            continue;
        std::u16string wideKey = utf8ToUTF16(key);
        std::u16string wideText = utf8ToUTF16(text);
        replaceAll(wideText, u"\\\"", u"\"");
        replaceAll(wideText, u"%@", u"%s");
        // The backslash sequences are decoded here rather than on first lookup, so that
        // lookups never write and any number of threads may look texts up at once.
        // Neither replacement can make a new sequence, so the texts are the same.
        replaceAll(wideText, u"\\r", u"\r");
        replaceAll(wideText, u"\\n", u"\n");
        _entries[std::move(wideKey)] = std::move(wideText);
    }
}

const char16_t* dictionary::getString(const char16_t* key) const {
    if (!key || !*key)
        return nullptr;
    auto found = _entries.find(std::u16string(key));
    if (found == _entries.end())
        return key;
    return found->second.c_str();
}

} // namespace localization
