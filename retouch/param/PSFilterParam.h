#pragma once
// Base of the filter's parameter records: the format version, the record's lock and
// the "filter_param" XML wrapper around the derived record's elements.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/text/XString.h"

class TiXmlElement;

/// Base of a parameter record; copies get a fresh mutex and never share the source's lock.
class PSFilterParam {
public:
    /// The record's format version, set by the derived constructor.
    int version = 0;
    /// Guards the derived record's values; writers hold it while they write.
    std::mutex mutex;
    /// Deferred lock handle on `mutex`; released by the destructor if still held.
    std::unique_lock<std::mutex> lockHandle{mutex, std::defer_lock};

    PSFilterParam() = default;
    PSFilterParam(const PSFilterParam& other) : version(other.version) {}
    PSFilterParam& operator=(const PSFilterParam&) { return *this; }
    virtual ~PSFilterParam();

    /// Appends the derived record's children to `element`.
    virtual void writeXml(TiXmlElement* element) const = 0;
    /// Reads the derived record's children from `element` of a document of `docVersion`; false when
    /// a value could not be read (the fields read keep their new values).
    virtual bool readXml(const TiXmlElement* element, int64_t docVersion) = 0;

    /// A new "filter_param" element: "version" first, then the derived children; the caller owns it.
    TiXmlElement* toXmlElement() const;
    /// Reads a "filter_param" element; false (reading nothing) when it is null, wrongly named or
    /// has no "version" above 0; false as well when the derived reader met a bad value.
    bool fromXmlElement(const TiXmlElement* element);

    /// The record as a UTF-8 XML document: declaration, then the "filter_param" element, four blanks of
    /// indentation per level and "\n" line ends.
    std::string toXmlText() const;
    /// Parses a document (text up to the first NUL) and reads its first "filter_param" element (the
    /// root or a child of it), as fromXmlElement; false for text that is no such document.
    bool fromXmlText(std::string_view text);
    /// Writes the record's document to the file (UTF-8); false when it cannot be written.
    bool saveToFile(const XString& path) const;
    /// Reads the record from the file as fromXmlText; a missing, unreadable or foreign file reads
    /// nothing and gives false.
    bool loadFromFile(const XString& path);
};

/// A new element `name` whose text is `value` in plain decimal; the caller owns it.
TiXmlElement* newXmlIntElement(int value, const char* name);
