#pragma once
// Thin helpers over TinyXML used by every reader and writer of the system's XML
// files (settings, configuration, presets, records). Files are UTF-8; no state is kept.

#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/XString.h"

/// Element name and element text of one child of a name/value document.
using XXmlNameValue = std::pair<const char*, const char*>;

/// Deepest element nesting a loaded file may have; deeper files are refused.
constexpr int kXmlMaxDepth = 256;

/// Loads a file's root element (a deep copy the caller deletes); null on any failure.
TiXmlElement* loadXmlDocument(const XString& path);

/// Parses a document held in memory (UTF-8) and returns its root element (a deep copy the caller
/// deletes); null for malformed text, no root element, or nesting deeper than kXmlMaxDepth.
TiXmlElement* parseXmlText(std::string_view text);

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

/// The element's text as a signed 64-bit decimal (or the default when the element or
/// its text is missing or is not a number, the latter with a warning), limited to at
/// most `maximum` and then to at least `minimum`.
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
