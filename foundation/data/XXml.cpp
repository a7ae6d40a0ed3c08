#include "foundation/data/XXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/text/XStringConversion.h"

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

bool readWholeFile(FILE* f, size_t maxBytes, std::string& out, std::string& reason) {
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "is not a regular file";
        return false;
    }
    // Refused before a byte is read: a preset is kilobytes, and TinyXML takes many times a file's size.
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        reason = "is " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
                 " bytes such a file may have";
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    out.resize(got);
    if (std::ferror(f)) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    // A file that grew since fstat is read only as far as the limit allows.
    if (std::fgetc(f) != EOF) {
        reason =
            "grew beyond the " + std::to_string(maxBytes) + " bytes such a file may have while it was read";
        return false;
    }
    return true;
}

/// Where byte `at` of the text stands, as "line L, column C"; the column counts the characters before it
/// on its line (the bytes before it are UTF-8: each character has one byte that is not a continuation
/// byte).
std::string textPosition(std::string_view text, size_t at) {
    const std::string_view before = text.substr(0, at);
    const size_t lineStart = before.rfind('\n') + 1; // npos + 1: the first line
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    size_t column = 1;
    for (size_t i = lineStart; i < before.size(); ++i)
        column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The shape of a document as TinyXML (2.6, UTF-8) will parse it, found without building it: TinyXML
// parses, copies and frees elements recursively (a few hundred thousand nested tags exhaust the
// stack), checks each attribute's name against all earlier ones of its element (millions of attributes
// take minutes) and spends a few hundred bytes a node. The scan follows TinyXML's parser step for step
// (its white space, names, entities, UTF-8 lead bytes, comments, CDATA, declarations, unknown tags and
// unquoted attributes, and where it stops at an error), so every element it counts is an element
// TinyXML enters, at the depth it enters it; it stops at the first limit passed. On the way it notes
// the first fault of well-formedness that TinyXML reads without a word: a character reference that
// names no character (TinyXML makes a NUL of "&#0;", "&#;" and "&#x;", which cuts the text there, and
// bytes that are not UTF-8 of a surrogate or a number beyond U+10FFFF; a number of more than 32 bits
// it wraps around to any character), a second root element, or text after the root (TinyXML stops
// reading at either and keeps what came before).
class TinyXmlShape {
public:
    int deepest = 0;
    size_t nodes = 0;
    std::string refused;   ///< why the document is refused; empty when it is within the limits
    std::string malformed; ///< the first such fault and where it stands; empty when there is none

    explicit TinyXmlShape(const char* text) : start_(text), condense_(TiXmlBase::IsWhiteSpaceCondensed()) {
        scanDocument(text);
    }

private:
    enum class Kind { none, declaration, comment, cdata, unknown, element };

    static bool white(char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r';
    }
    static bool alpha(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 127 ? std::isalpha(u) != 0 : true;
    }
    static bool alnum(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 127 ? std::isalnum(u) != 0 : true;
    }
    static int utf8Length(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0xC2 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : u < 0xF5 ? 4 : 1;
    }
    static char lower(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 128 ? static_cast<char>(std::tolower(u)) : c;
    }
    static bool startsWith(const char* p, const char* tag, bool ignoreCase = false) {
        if (!p || !*p)
            return false;
        for (; *tag; ++p, ++tag)
            if (!*p || (ignoreCase ? lower(*p) != lower(*tag) : *p != *tag))
                return false;
        return true;
    }
    static bool isByteOrderMark(const char* p) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return u[0] == 0xEF &&
               ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)));
    }
    static const char* skipWhite(const char* p) {
        if (!p || !*p)
            return nullptr;
        while (*p) {
            if (isByteOrderMark(p))
                p += 3;
            else if (white(*p))
                ++p;
            else
                break;
        }
        return p;
    }
    static const char* readName(const char* p) {
        if (!p || !*p || !(alpha(*p) || *p == '_'))
            return nullptr;
        while (*p && (alnum(*p) || *p == '_' || *p == '-' || *p == '.' || *p == ':'))
            ++p;
        return p;
    }
    const char* entity(const char* p) {
        if (p[1] == '#' && p[2]) {
            const bool hex = p[2] == 'x';
            if (hex && !p[3])
                return nullptr;
            const char* q = std::strchr(p + (hex ? 3 : 2), ';');
            if (!q)
                return nullptr;
            const char* const after = q + 1;
            // TinyXML reads the digits backwards from the ';' to the nearest 'x' (or '#').
            for (--q; *q != (hex ? 'x' : '#'); --q)
                if (!(hex ? std::isxdigit(static_cast<unsigned char>(*q)) : (*q >= '0' && *q <= '9')))
                    return nullptr;
            // The number the digits name; growing no further once it is past the last character.
            uint32_t value = 0;
            for (const char* d = q + 1; d + 1 < after; ++d) {
                const auto u = static_cast<unsigned char>(*d);
                const uint32_t digit = u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10;
                value = std::min<uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            }
            if (malformed.empty() &&
                (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)) {
                const std::string_view reference(p, static_cast<size_t>(after - p));
                malformed = (reference.size() > 24 ? std::string(reference.substr(0, 20)) + "..."
                                                   : std::string(reference)) +
                            " at " + positionOf(p) + " names no character XML allows";
            }
            return after;
        }
        for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (std::strncmp(name, p, std::strlen(name)) == 0)
                return p + std::strlen(name);
        return p + 1;
    }
    const char* character(const char* p) {
        const int length = utf8Length(*p);
        if (length == 1)
            return *p == '&' ? entity(p) : p + 1;
        return p + length;
    }
    const char* text(const char* p, bool trim, const char* end) {
        if (!trim || !condense_) {
            while (p && *p && !startsWith(p, end))
                p = character(p);
        } else {
            p = skipWhite(p);
            while (p && *p && !startsWith(p, end))
                p = white(*p) ? p + 1 : character(p);
        }
        return p ? p + std::strlen(end) : nullptr;
    }
    const char* attributeValue(const char* p) {
        if (*p == '\'' || *p == '"') {
            const char end[2] = {*p, '\0'};
            ++p;
            while (p && *p && !startsWith(p, end))
                p = character(p);
            return p ? p + 1 : nullptr;
        }
        for (; *p && !white(*p) && *p != '/' && *p != '>'; ++p)
            if (*p == '\'' || *p == '"')
                return nullptr;
        return p;
    }
    /// An attribute, its name returned in `name`.
    const char* attribute(const char* p, std::string_view* name) {
        p = skipWhite(p);
        const char* start = p;
        p = readName(p);
        if (!p || !*p)
            return nullptr;
        if (name)
            *name = std::string_view(start, static_cast<size_t>(p - start));
        p = skipWhite(p);
        if (!p || *p != '=')
            return nullptr;
        p = skipWhite(p + 1);
        return p ? attributeValue(p) : nullptr;
    }
    const char* declaration(const char* p) {
        p = skipWhite(p);
        if (!startsWith(p, "<?xml", true))
            return nullptr;
        for (p += 5; p && *p;) {
            if (*p == '>')
                return p + 1;
            p = skipWhite(p);
            if (startsWith(p, "version", true) || startsWith(p, "encoding", true) ||
                startsWith(p, "standalone", true))
                p = attribute(p, nullptr);
            else
                while (p && *p && *p != '>' && !white(*p))
                    ++p;
        }
        return nullptr;
    }
    static const char* comment(const char* p) {
        p = skipWhite(p);
        if (!startsWith(p, "<!--"))
            return nullptr;
        for (p += 4; *p && !startsWith(p, "-->"); ++p) {
        }
        return p + 3;
    }
    static const char* cdata(const char* p) {
        for (p += 9; *p && !startsWith(p, "]]>"); ++p) {
        }
        return p + 3;
    }
    static const char* unknown(const char* p) {
        p = skipWhite(p);
        if (!p || *p != '<')
            return nullptr;
        for (++p; *p && *p != '>'; ++p) {
        }
        return *p == '>' ? p + 1 : p;
    }
    static Kind identify(const char* p) {
        p = skipWhite(p);
        if (!p || *p != '<')
            return Kind::none;
        if (startsWith(p, "<?xml", true))
            return Kind::declaration;
        if (startsWith(p, "<!--"))
            return Kind::comment;
        if (startsWith(p, "<![CDATA["))
            return Kind::cdata;
        if (startsWith(p, "<!"))
            return Kind::unknown;
        return alpha(p[1]) || p[1] == '_' ? Kind::element : Kind::unknown;
    }
    const char* other(Kind kind, const char* p) {
        switch (kind) {
        case Kind::declaration:
            return declaration(p);
        case Kind::comment:
            return comment(p);
        case Kind::cdata:
            return cdata(p);
        default:
            return unknown(p);
        }
    }
    bool countNode() {
        if (++nodes <= kXmlMaxNodes)
            return true;
        refused = "has more than " + std::to_string(kXmlMaxNodes) + " elements, attributes and texts";
        return false;
    }
    /// An element's start tag from its '<': null at an error or a limit, else past the tag, with
    /// `empty` telling "/>" from ">".
    const char* startTag(const char* p, std::string_view& name, bool& empty) {
        p = skipWhite(skipWhite(p) + 1);
        const char* start = p;
        p = readName(p);
        if (!p || !*p)
            return nullptr;
        name = std::string_view(start, static_cast<size_t>(p - start));
        std::unordered_set<std::string_view> names;
        while (true) {
            p = skipWhite(p);
            if (!p)
                return nullptr;
            if (*p == '/') {
                empty = true;
                return p[1] == '>' ? p + 2 : nullptr;
            }
            if (*p == '>') {
                empty = false;
                return p + 1;
            }
            std::string_view attributeName;
            p = attribute(p, &attributeName);
            if (!p || !*p || !countNode())
                return nullptr;
            // TinyXML stops at a repeated attribute name.
            if (!names.insert(attributeName).second)
                return nullptr;
            if (names.size() > kXmlMaxAttributes) {
                refused =
                    "has an element with more than " + std::to_string(kXmlMaxAttributes) + " attributes";
                return nullptr;
            }
        }
    }
    /// An element from its '<' to past its end tag, its descendants on a stack of its own; null where
    /// TinyXML stops with an error.
    const char* element(const char* p) {
        std::vector<std::string_view> open; // elements whose content is being read, outermost first
        while (true) {
            if (!countNode())
                return nullptr;
            deepest = std::max(deepest, static_cast<int>(open.size()) + 1);
            if (deepest > kXmlMaxDepth) {
                refused = "nests elements deeper than " + std::to_string(kXmlMaxDepth);
                return nullptr;
            }
            std::string_view name;
            bool empty = true;
            p = startTag(p, name, empty);
            if (!p)
                return nullptr;
            if (!empty)
                open.push_back(name);
            // The content of the innermost open element, up to a child element or its end tag.
            bool child = false;
            while (!child) {
                if (open.empty())
                    return p;
                const char* withWhite = p;
                p = skipWhite(p);
                while (p && *p) {
                    if (!countNode())
                        return nullptr;
                    if (*p != '<') {
                        p = text(condense_ ? p : withWhite, true, "<");
                        p = p ? p - 1 : nullptr;
                    } else if (startsWith(p, "</")) {
                        --nodes;
                        break;
                    } else if (const Kind kind = identify(p); kind == Kind::element) {
                        --nodes; // counted again as the element
                        child = true;
                        break;
                    } else {
                        p = other(kind, p);
                    }
                    withWhite = p;
                    p = skipWhite(p);
                }
                if (child)
                    break;
                // The end tag: "</", the name, white space allowed before its '>'.
                const std::string_view& innermost = open.back();
                if (!p || !startsWith(p, "</") ||
                    std::strncmp(p + 2, innermost.data(), innermost.size()) != 0)
                    return nullptr;
                p = skipWhite(p + 2 + innermost.size());
                if (!p || *p != '>')
                    return nullptr;
                ++p;
                open.pop_back();
            }
        }
    }
    void scanDocument(const char* p) {
        int roots = 0;
        for (p = skipWhite(p); p && *p && refused.empty(); p = skipWhite(p)) {
            const Kind kind = identify(p);
            if (kind == Kind::none) {
                // TinyXML stops here; with no root before, it finds none.
                if (roots > 0 && malformed.empty())
                    malformed = "text after the root element at " + positionOf(p);
                break;
            }
            if (kind == Kind::element) {
                if (++roots == 2 && malformed.empty()) {
                    const char* name = skipWhite(p + 1);
                    const char* end = readName(name);
                    malformed = "a second root element <" +
                                std::string(name, end ? std::min<size_t>(size_t(end - name), 64) : 0) +
                                "> at " + positionOf(p) + "; an XML file has one";
                }
                p = element(p);
            } else {
                p = countNode() ? other(kind, p) : nullptr;
            }
        }
    }

    /// Where `p` stands in the text.
    std::string positionOf(const char* p) const {
        return textPosition(std::string_view(start_, static_cast<size_t>(p - start_)),
                            static_cast<size_t>(p - start_));
    }

    const char* const start_;
    const bool condense_;
};

// The element's number, or nothing when it has no text or the text is not a number (with a warning
// naming the default used); bad text is not a reason to stop the program, the reader takes its default.
std::optional<int64_t> elementNumber(const TiXmlElement* element, int64_t defaultValue) {
    if (!element)
        return std::nullopt;
    const char* text = element->GetText();
    if (!text)
        return std::nullopt;
    std::optional<int64_t> value = parseXmlInteger(text);
    if (!value) {
        // The text comes from a file: show only its beginning.
        std::string shown(text, strnlen(text, 64));
        logMessage(XLogLevel::warning, "", "XML element <%s>: \"%s\" is not a whole number; %lld used",
                   element->Value(), shown.c_str(), static_cast<long long>(defaultValue));
    }
    return value;
}

/// "UTF-16 (little-endian)" and the like when the text is UTF-16 or UTF-32, by its byte-order mark or
/// by the zero bytes of its first characters (XML begins with a character below 0x80: '<', a blank or
/// the mark); null for any other text.
const char* wideEncoding(std::string_view text) {
    if (text.size() < 4)
        return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    if (b[0] == 0 && b[1] == 0 && ((b[2] == 0xFE && b[3] == 0xFF) || (b[2] == 0 && b[3] != 0)))
        return "UTF-32 (big-endian)";
    if (((b[0] == 0xFF && b[1] == 0xFE) || (b[0] != 0 && b[1] == 0)) && b[2] == 0 && b[3] == 0)
        return "UTF-32 (little-endian)";
    if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] != 0 && b[1] == 0 && b[3] == 0))
        return "UTF-16 (little-endian)";
    if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0 && b[1] != 0 && b[2] == 0))
        return "UTF-16 (big-endian)";
    return nullptr;
}

/// Where the first bytes that are not UTF-8 stand, as "line L, column C" (the column counts characters),
/// or empty when the text is all UTF-8. TinyXML takes any bytes as they come.
std::string notUtf8Position(std::string_view text) {
    const size_t at = invalidUTF8Offset(text);
    return at == std::string_view::npos ? std::string() : textPosition(text, at);
}

/// The first markup TinyXML keeps without applying it, anywhere in the document (before, inside or
/// after the root): a markup declaration ("<!DOCTYPE", "<!ENTITY", kept as an unknown node; a document
/// type's internal subset even ends the parse before the root) as its keyword ("DOCTYPE", "ENTITY"), or
/// an XML declaration that is not the document's first node as "?xml". Empty when there is none.
std::string markupDeclaration(const TiXmlDocument& document) {
    // Depth first on a stack of its own: the nesting is bounded by the shape's limits, not the stack's.
    std::vector<const TiXmlNode*> stack;
    for (const TiXmlNode* node = document.LastChild(); node; node = node->PreviousSibling())
        stack.push_back(node);
    while (!stack.empty()) {
        const TiXmlNode* node = stack.back();
        stack.pop_back();
        if (node->Type() == TiXmlNode::TINYXML_DECLARATION && node != document.FirstChild())
            return "?xml";
        if (node->Type() == TiXmlNode::TINYXML_UNKNOWN && node->ValueStr().compare(0, 1, "!") == 0) {
            const std::string& value = node->ValueStr();
            size_t end = 1;
            while (end < value.size() && end < 17 && std::isalpha(static_cast<unsigned char>(value[end])))
                ++end;
            return end > 1 ? value.substr(1, end - 1) : std::string("...");
        }
        if (node->Type() == TiXmlNode::TINYXML_ELEMENT)
            for (const TiXmlNode* child = node->LastChild(); child; child = child->PreviousSibling())
                stack.push_back(child);
    }
    return {};
}

/// The root of a document held in memory, or null with the reason. With `nulEndsText` a NUL byte ends the
/// text (a block from another process may hold more bytes than its text); without, the text is a file's
/// and holds none.
TiXmlElement* parseDocument(std::string_view view, std::string* reason, bool nulEndsText) {
    std::string why;
    // TinyXML wants a terminated string; text from another process may carry none. At an unfinished
    // comment, CDATA section, attribute or UTF-8 sequence TinyXML (and the scan) steps a few bytes
    // past the terminator: they are terminators too.
    const size_t nul = view.find('\0');
    const std::string_view body = view.substr(0, nul);
    std::string text(body);
    text.append(16, '\0');
    TiXmlElement* root = nullptr;
    if (const char* encoding = wideEncoding(view)) {
        // Its first zero byte would end the text at once, and TinyXML call it empty.
        why = std::string("is ") + encoding + " text; only UTF-8 XML is read: save it as UTF-8";
    } else if (const std::string where = notUtf8Position(body); !where.empty()) {
        why = "is not well-formed XML (bytes that are not UTF-8 at " + where + ")";
    } else if (!nulEndsText && nul != std::string_view::npos) {
        why = "is not well-formed XML (a NUL byte at " + textPosition(view, nul) + ")";
    } else if (TinyXmlShape shape(text.c_str()); !shape.refused.empty()) {
        why = shape.refused;
    } else if (!shape.malformed.empty()) {
        why = "is not well-formed XML (" + shape.malformed + ")";
    } else {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        const TiXmlElement* first = document.RootElement();
        const std::string declaration = markupDeclaration(document);
        if (declaration == "?xml")
            why = "holds an XML declaration (<?xml ...?>) that is not at its start; an XML file has one, "
                  "before everything else";
        else if (!declaration.empty())
            why = "holds a <!" + declaration +
                  "> declaration; XML with a document type (DTD) or entities is not accepted";
        else if (document.Error())
            // TinyXML tells no place when the text ends before the document does: the end is the place.
            why = "is not well-formed XML (" + std::string(document.ErrorDesc()) + " at " +
                  (document.ErrorRow() > 0 ? "line " + std::to_string(document.ErrorRow()) + ", column " +
                                                 std::to_string(document.ErrorCol())
                                           : "its end, " + textPosition(body, body.size())) +
                  ")";
        else if (!first)
            why = "has no root element";
        else
            root = static_cast<TiXmlElement*>(first->Clone());
    }
    if (reason)
        *reason = why;
    return root;
}

} // namespace
} // namespace xdata_detail

using namespace xdata_detail;

TiXmlElement* loadXmlDocument(const XString& path) {
    return loadXmlDocument(path, kXmlMaxFileBytes);
}

TiXmlElement* loadXmlDocument(const XString& path, size_t maxBytes, std::string* reason) {
    std::string why;
    TiXmlElement* root = nullptr;
    // A FIFO or device would block the read (or never end it): only regular files are read.
    if (!isRegularFile(path, &why)) {
        if (why == "does not exist") {
            if (reason)
                *reason = why;
            return nullptr;
        }
    } else if (FilePtr file = openFile(path, "rb"); !file) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
    } else {
        std::string text;
        if (readWholeFile(file.get(), maxBytes, text, why)) {
            file.reset();
            root = parseDocument(text, &why, false);
        }
    }
    if (!root)
        logMessage(XLogLevel::warning, "", "XML file \"%s\" %s; not read", path.utf8(), why.c_str());
    if (reason)
        *reason = why;
    return root;
}

TiXmlElement* parseXmlText(std::string_view view) {
    std::string reason;
    TiXmlElement* root = parseXmlText(view, &reason);
    if (!root)
        logMessage(XLogLevel::warning, "", "XML text %s; not read", reason.c_str());
    return root;
}

TiXmlElement* parseXmlText(std::string_view view, std::string* reason) {
    return parseDocument(view, reason, true);
}

std::vector<XXmlRepeatedElement> findRepeatedXmlElements(const TiXmlElement* root, size_t most,
                                                         size_t* more) {
    std::vector<XXmlRepeatedElement> found;
    size_t others = 0;
    // Depth first on a stack of its own, children in document order; what the readers skip (the later
    // ones of a name) is not looked into. A path is made only for what is found, from the element's
    // ancestors up to the root.
    std::vector<const TiXmlElement*> stack;
    if (root)
        stack.push_back(root);
    std::vector<std::pair<std::string_view, size_t>> names; // in the order of their first child
    std::unordered_map<std::string_view, size_t> index;
    while (!stack.empty()) {
        const TiXmlElement* element = stack.back();
        stack.pop_back();
        names.clear();
        index.clear();
        const size_t children = stack.size();
        for (const TiXmlElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            const auto [at, fresh] = index.emplace(child->ValueStr(), names.size());
            if (fresh) {
                names.emplace_back(child->ValueStr(), 0);
                stack.push_back(child);
            }
            ++names[at->second].second;
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(children), stack.end());
        for (const auto& [name, count] : names) {
            if (count < 2)
                continue;
            if (found.size() == most) {
                ++others;
                continue;
            }
            XXmlRepeatedElement repeated{{std::string(name)}, count};
            for (const TiXmlNode* up = element; up && up != root->Parent(); up = up->Parent())
                repeated.path.insert(repeated.path.begin(), up->ValueStr());
            found.push_back(std::move(repeated));
        }
    }
    if (more)
        *more = others;
    return found;
}

int xmlTextNestingDepth(std::string_view view) {
    std::string text(view.substr(0, view.find('\0')));
    text.append(16, '\0');
    return TinyXmlShape(text.c_str()).deepest;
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
        ok = fd >= 0 && ::fchmod(fd, replacementFileMode(target)) == 0 && ::fsync(fd) == 0;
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

namespace {

/// The text without blanks around it and without a plus sign before its first digit; empty for "+-".
std::string_view numberText(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return {};
    }
    return text;
}

} // namespace

std::optional<int64_t> parseXmlInteger(std::string_view text) {
    text = numberText(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseXmlNumber(std::string_view text) {
    text = numberText(text);
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int64_t getXmlElementInteger(const TiXmlElement* element, int64_t defaultValue, int64_t minimum,
                             int64_t maximum) {
    const std::optional<int64_t> read =
        elementNumber(element, std::max(minimum, std::min(maximum, defaultValue)));
    const int64_t value = std::max(minimum, std::min(maximum, read.value_or(defaultValue)));
    if (read && *read != value)
        logMessage(XLogLevel::warning, "", "XML element <%s>: %lld is outside %lld..%lld; %lld used",
                   element->Value(), static_cast<long long>(*read), static_cast<long long>(minimum),
                   static_cast<long long>(maximum), static_cast<long long>(value));
    return value;
}

bool getXmlElementBool(const TiXmlElement* element, bool defaultValue) {
    std::optional<int64_t> value = elementNumber(element, defaultValue ? 1 : 0);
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

namespace {

/// The length of the well-formed UTF-8 sequence at `i` (0 when the bytes there are none).
size_t utf8SequenceAt(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = byte(i);
    const auto tail = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return tail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned d = byte(i + 1);
        const bool second = c == 0xE0   ? d >= 0xA0 && d <= 0xBF
                            : c == 0xED ? d >= 0x80 && d <= 0x9F
                                        : tail(i + 1);
        return second && tail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned d = byte(i + 1);
        const bool second = c == 0xF0   ? d >= 0x90 && d <= 0xBF
                            : c == 0xF4 ? d >= 0x80 && d <= 0x8F
                                        : tail(i + 1);
        return second && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// True when XML keeps the path's characters as they are: UTF-8, no control characters, no spaces
/// that the reader condenses.
bool plainXmlPath(const std::string& path) {
    if (!path.empty() && (isXmlSpace(path.front()) || isXmlSpace(path.back())))
        return false;
    for (size_t i = 0; i < path.size();) {
        const size_t n = utf8SequenceAt(path, i);
        if (n == 0 || static_cast<unsigned char>(path[i]) < 0x20 || path[i] == '%' ||
            (path[i] == ' ' && i + 1 < path.size() && path[i + 1] == ' '))
            return false;
        i += n;
    }
    return true;
}

} // namespace

TiXmlElement* newXmlPathElement(const std::string& path, const char* name) {
    if (plainXmlPath(path))
        return newXmlTextElementFromStdString(path, name);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < path.size();) {
        const size_t n = utf8SequenceAt(path, i);
        const auto c = static_cast<unsigned char>(path[i]);
        if (n == 0 || c < 0x20 || c == ' ' || c == '%') {
            text += '%';
            text += hex[c >> 4];
            text += hex[c & 15];
            ++i;
        } else {
            text.append(path, i, n);
            i += n;
        }
    }
    TiXmlElement* element = newXmlTextElementFromStdString(text, name);
    if (element)
        element->SetAttribute("bytes", "escaped");
    return element;
}

std::string getXmlElementPath(const TiXmlElement* element) {
    const char* text = element ? element->GetText() : nullptr;
    if (!text)
        return {};
    const char* mode = element->Attribute("bytes");
    if (!mode || std::string_view(mode) != "escaped")
        return text;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::string path;
    for (const char* p = text; *p; ++p) {
        if (*p == '%' && digit(p[1]) >= 0 && digit(p[2]) >= 0) {
            path += static_cast<char>(digit(p[1]) * 16 + digit(p[2]));
            p += 2;
        } else {
            path += *p;
        }
    }
    return path;
}
