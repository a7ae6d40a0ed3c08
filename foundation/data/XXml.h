#pragma once
// Thin helpers over TinyXML used by every reader and writer of the system's XML
// files (settings, configuration, presets, records). Files are UTF-8; no state is kept.

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/XString.h"

/// Element name and element text of one child of a name/value document.
using XXmlNameValue = std::pair<const char*, const char*>;

/// Deepest element nesting a loaded document may have; deeper documents are refused.
constexpr int kXmlMaxDepth = 256;
/// Most elements, attributes, texts and other nodes a document may hold together (TinyXML spends a
/// few hundred bytes on each); and most attributes of one element (each is checked against all
/// earlier ones). Documents beyond either are refused.
constexpr size_t kXmlMaxNodes = 200000;
constexpr size_t kXmlMaxAttributes = 256;

/// Largest file of each kind, in bytes; a larger file is refused before it is read. Presets of every
/// kind and the plug-in's parameter file are kilobytes; configuration files ("configs.xml",
/// "batch.xml", the filter's options) and "settings.xml" a little more.
constexpr size_t kXmlPresetMaxBytes = size_t(1) << 20;
constexpr size_t kXmlConfigMaxBytes = size_t(1) << 20;
constexpr size_t kXmlSettingsMaxBytes = size_t(4) << 20;
/// Any other file read as XML.
constexpr size_t kXmlMaxFileBytes = size_t(16) << 20;

/// Loads a file's root element (a deep copy the caller deletes) with the limit kXmlMaxFileBytes; null
/// on any failure.
TiXmlElement* loadXmlDocument(const XString& path);

/// Loads a file of at most `maxBytes` bytes. Null on any failure, logged as a warning (except a
/// missing file) and given in `reason` when asked: "does not exist", "is N bytes, more than ...",
/// "nests elements deeper than 256", "is not well-formed XML (...)" and the like, a phrase that
/// follows the file's name. Besides what TinyXML refuses, a document is not well-formed (and the
/// reason says where) with bytes that are not UTF-8, a NUL byte, a character reference that names no
/// character XML allows ("&#0;", "&#xD800;", "&#x110000;"), a second root element or text after the
/// root.
TiXmlElement* loadXmlDocument(const XString& path, size_t maxBytes, std::string* reason = nullptr);

/// Parses a document held in memory (UTF-8) and returns its root element (a deep copy the caller
/// deletes); null (logged) for malformed text, no root element, nesting deeper than kXmlMaxDepth or
/// more nodes or attributes than kXmlMaxNodes and kXmlMaxAttributes. The text ends at its first NUL
/// byte, if any: a block from another process may hold more bytes than its text.
TiXmlElement* parseXmlText(std::string_view text);
/// The same without the log line, the reason given in `reason`.
TiXmlElement* parseXmlText(std::string_view text, std::string* reason);

/// A name that several child elements of one element bear (the system's readers take the first).
struct XXmlRepeatedElement {
    std::vector<std::string> path; ///< the names from the root down to the repeated one, both included
    size_t count = 0;              ///< how many children of its parent bear the name
};

/// The names borne by more than one child of an element, in the tree below `root` (the root included)
/// as the readers see it (the later children of a name are not looked into): one entry per element and
/// name, the elements in document order; at most `most` entries, and the number of the others in `more`
/// when asked.
std::vector<XXmlRepeatedElement> findRepeatedXmlElements(const TiXmlElement* root, size_t most,
                                                         size_t* more = nullptr);

/// The deepest element nesting TinyXML reaches while it parses the text (stopping where it stops at
/// an error, or at the first of the limits above).
int xmlTextNestingDepth(std::string_view text);

/// A whole decimal integer: optional blanks, an optional sign, digits, optional blanks, and nothing
/// else; nothing for any other text ("12abc", "1e3", "0x1F", "") or a number beyond 64 bits.
std::optional<int64_t> parseXmlInteger(std::string_view text);
/// A whole finite decimal number: optional blanks, an optional sign, the number (digits, a point, an
/// exponent), optional blanks, and nothing else; nothing for "12abc", "nan", "inf", "0x1p3" or "".
std::optional<double> parseXmlNumber(std::string_view text);

/// The element (not taken over) as the text of a UTF-8 document: an XML declaration, then the element,
/// each level indented by `indent` and every line ended by "\n". Empty for a null element.
std::string xmlDocumentText(const TiXmlElement* element, const char* indent = "    ");

/// Saves the element (not taken over) as a UTF-8 document with an XML declaration.
bool saveXmlDocument(const TiXmlElement* element, const XString& path);

/// saveXmlDocument into a new temporary file beside the path (".lumiderma-xml_N.tmp", held while it
/// is written), flushed to disk and renamed over the path only when complete: a full disk, a kill or a
/// power cut leaves the previous file whole. The file keeps the previous file's permission bits. False
/// (nothing changed, the temporary file removed) when any step fails.
bool saveXmlDocumentReplacing(const TiXmlElement* element, const XString& path);

/// Writes a root element holding one text child per pair, in order; pairs with no
/// name or a null text are skipped.
bool saveXmlElementToFile(const XString& path, const char* rootName, const std::vector<XXmlNameValue>& pairs);

/// The element's text as a whole signed 64-bit decimal (parseXmlInteger; the default when the element
/// or its text is missing or is not such a number, the latter with a warning naming the value used),
/// limited to at most `maximum` and then to at least `minimum` (a number read and changed so is
/// warned of with the value used).
int64_t getXmlElementInteger(const TiXmlElement* element, int64_t defaultValue, int64_t minimum,
                             int64_t maximum);

/// Whether the element's text is a non-zero integer; the default when the element or
/// its text is missing or is not a number (the latter with a warning).
bool getXmlElementBool(const TiXmlElement* element, bool defaultValue);

/// A new element (owned by the caller) holding one text node with a copy of the text;
/// null for a null or empty name or a null text.
TiXmlElement* newXmlTextElementFromChars(const char* text, const char* name);

/// The same with the characters of a standard string.
TiXmlElement* newXmlTextElementFromStdString(const std::string& text, const char* name);

/// A new text element for a file-system path, kept byte for byte: a path of UTF-8 whose spaces XML
/// keeps as they are is written as it is; any other (bytes that are no UTF-8, line breaks, tabs, spaces
/// at either end or two in a row) gets the attribute bytes="escaped" and has those bytes, its spaces
/// and every '%' written as %XX, so that the file stays well-formed XML.
TiXmlElement* newXmlPathElement(const std::string& path, const char* name);

/// The path held by an element that newXmlPathElement wrote (or a plain text element); empty for null.
std::string getXmlElementPath(const TiXmlElement* element);
