#include "foundation/data/XXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"

namespace xdata_detail {
namespace {

struct FileClose {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

FilePtr openFile(const XString& path, const char* mode) {
    if (path.isNull() || path.length() == 0)
        return FilePtr();
    return FilePtr(std::fopen(path.utf8(), mode));
}

// Settings, presets and records are small; a file beyond this is not one of ours.
constexpr long kMaxXmlFileSize = 256L * 1024 * 1024;

bool readWholeFile(FILE* f, std::string& out) {
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    long size = std::ftell(f);
    if (size < 0 || size > kMaxXmlFileSize || std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    out.resize(static_cast<size_t>(size));
    return size == 0 || std::fread(out.data(), 1, out.size(), f) == out.size();
}

size_t skipPast(const std::string& text, size_t from, const char* end) {
    size_t at = text.find(end, from);
    return at == std::string::npos ? text.size() : at + std::strlen(end);
}

// Deepest element nesting of a document, found without building it. TinyXML
// parses, copies and frees elements recursively, so a hostile file of a few
// hundred thousand nested tags would exhaust the stack; such files are refused
// before they reach it.
int xmlNestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipPast(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(text, i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = skipPast(text, i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            i = skipPast(text, i + 2, ">");
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth > 0)
                --depth;
            i = skipPast(text, i + 2, ">");
        } else {
            char quote = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j) {
                char c = text[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            bool selfClosing = j < text.size() && text[j - 1] == '/';
            if (!selfClosing && ++depth > deepest)
                deepest = depth;
            i = j + 1;
        }
    }
    return deepest;
}

// The standard string-to-integer rules (leading white space, optional sign, digits
// up to the first other character); nothing when the text does not begin with a
// number or the number does not fit in 64 bits.
std::optional<int64_t> parseInteger(const char* text) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

// The element's number, or nothing when it has no text or the text is not a number;
// bad text is not a reason to stop the program, the reader takes its default.
std::optional<int64_t> elementNumber(const TiXmlElement* element) {
    if (!element)
        return std::nullopt;
    const char* text = element->GetText();
    if (!text)
        return std::nullopt;
    std::optional<int64_t> value = parseInteger(text);
    if (!value) {
        // The text comes from a file: show only its beginning.
        std::string shown(text, strnlen(text, 64));
        logMessage(XLogLevel::warning, "", "XML element <%s>: \"%s\" is not a usable integer, default used",
                   element->Value(), shown.c_str());
    }
    return value;
}

} // namespace
} // namespace xdata_detail

using namespace xdata_detail;

TiXmlElement* loadXmlDocument(const XString& path) {
    // A FIFO or device would block the read (or never end it): only regular files are read.
    std::string reason;
    if (!isRegularFile(path, &reason)) {
        if (reason != "does not exist")
            logMessage(XLogLevel::warning, "", "XML file \"%s\" %s, not read", path.utf8(), reason.c_str());
        return nullptr;
    }
    FilePtr file = openFile(path, "rb");
    if (!file)
        return nullptr;
    std::string text;
    if (!readWholeFile(file.get(), text))
        return nullptr;
    file.reset();
    if (xmlNestingDepth(text) > kXmlMaxDepth) {
        logMessage(XLogLevel::error, "", "XML file \"%s\" nests elements deeper than %d, refused",
                   path.utf8(), kXmlMaxDepth);
        return nullptr;
    }
    return parseXmlText(text);
}

TiXmlElement* parseXmlText(std::string_view view) {
    // TinyXML wants a terminated string; text from another process may carry none.
    const std::string text(view.substr(0, view.find('\0')));
    if (xmlNestingDepth(text) > kXmlMaxDepth) {
        logMessage(XLogLevel::error, "", "XML text nests elements deeper than %d, refused", kXmlMaxDepth);
        return nullptr;
    }
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error())
        return nullptr;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return nullptr;
    return static_cast<TiXmlElement*>(root->Clone());
}

std::string xmlDocumentText(const TiXmlElement* element, const char* indent) {
    if (!element)
        return {};
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    document.InsertEndChild(*element);
    TiXmlPrinter printer;
    printer.SetIndent(indent ? indent : "");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    return printer.Str();
}

bool saveXmlDocument(const TiXmlElement* element, const XString& path) {
    if (!element || element->ValueStr().empty() || path.isNull() || path.length() == 0)
        return false;
    TiXmlDocument document;
    // An empty standalone value writes no standalone attribute.
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    document.InsertEndChild(*element);
    FilePtr file = openFile(path, "wb");
    if (!file)
        return false;
    bool ok = document.SaveFile(file.get());
    ok = ok && std::ferror(file.get()) == 0;
    // A full disk shows only when the buffered bytes are written out.
    return std::fclose(file.release()) == 0 && ok;
}

bool saveXmlDocumentReplacing(const TiXmlElement* element, const XString& path) {
    if (!element || path.isNull() || path.length() == 0)
        return false;
    std::string target = path.utf8();
    const size_t slash = target.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash ? slash : 1);
    XString temp;
    try {
        temp = makeUniqueTempFilePath(u".lumiderma-xml", XString::fromUTF8(folder));
    } catch (const std::exception&) {
        temp = XString();
    }
    if (temp.isNull() || temp.length() == 0)
        return false;
    const int hold = holdTempFile(temp);
    bool ok = saveXmlDocument(element, temp);
    if (ok) {
        const int fd = ::open(temp.utf8(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::stat(target.c_str(), &st) == 0)
            ::fchmod(fd, st.st_mode & 07777);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ok = ok && std::rename(temp.utf8(), target.c_str()) == 0;
    if (!ok) {
        logMessage(XLogLevel::error, "", "cannot write %s: %s", target.c_str(), std::strerror(errno));
        std::remove(temp.utf8());
    }
    if (hold >= 0)
        ::close(hold);
    return ok;
}

bool saveXmlElementToFile(const XString& path, const char* rootName,
                          const std::vector<XXmlNameValue>& pairs) {
    if (!rootName || !*rootName)
        return false;
    TiXmlElement root(rootName);
    for (const XXmlNameValue& pair : pairs) {
        if (!pair.first || !*pair.first || !pair.second)
            continue;
        TiXmlElement* child = newXmlTextElementFromChars(pair.second, pair.first);
        if (child)
            root.LinkEndChild(child);
    }
    return saveXmlDocument(&root, path);
}

int64_t getXmlElementInteger(const TiXmlElement* element, int64_t defaultValue, int64_t minimum,
                             int64_t maximum) {
    int64_t value = elementNumber(element).value_or(defaultValue);
    if (value > maximum)
        value = maximum;
    if (value < minimum)
        value = minimum;
    return value;
}

bool getXmlElementBool(const TiXmlElement* element, bool defaultValue) {
    std::optional<int64_t> value = elementNumber(element);
    return value ? *value != 0 : defaultValue;
}

TiXmlElement* newXmlTextElementFromChars(const char* text, const char* name) {
    if (!name || !*name || !text)
        return nullptr;
    auto* element = new TiXmlElement(name);
    auto* node = new TiXmlText(text);
    node->SetCDATA(false);
    element->LinkEndChild(node);
    return element;
}

TiXmlElement* newXmlTextElementFromStdString(const std::string& text, const char* name) {
    return newXmlTextElementFromChars(text.c_str(), name);
}
