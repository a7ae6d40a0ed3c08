#pragma once
// Reading and writing the values of a parameter record as child elements with text.

#include <cstdint>

class TiXmlElement;

/// Reads a double from the element's text (default when the element or its text is absent or the text
/// is not a finite number, the latter with a warning), then limits it to at most `max` and at least `min`.
double readXmlDouble(const TiXmlElement* element, double def, double min, double max);

/// A new element `name` whose text is `value` printed as "%f" with a decimal point; the caller owns it.
TiXmlElement* newXmlDoubleElement(double value, const char* name);

namespace paramxml {

/// Result of parsing an element's text: absent (no element or no text), bad, or a value.
enum class ParseState { absent, bad, ok };

/// Parses the text as a whole base-10 signed 64-bit integer (parseXmlInteger: blanks, optional sign,
/// digits, blanks); anything else ("12abc", "1e308", "0x7fffffff") or out of range is bad.
ParseState parseInt64(const TiXmlElement* element, int64_t& value);
/// Parses the text as a whole decimal double (blanks, optional sign, the number, blanks); other
/// characters after the number, or a non-finite number, is bad.
ParseState parseDouble(const TiXmlElement* element, double& value);

/// Reads the fields of one record from child elements; a bad text keeps the field's value, logs a
/// warning and sets `failed`, so the caller can report the document as damaged.
struct FieldReader {
    bool failed = false;

    /// The first child element of `parent` named `key`, or null.
    static const TiXmlElement* child(const TiXmlElement* parent, const char* key);

    int64_t readInt64(const TiXmlElement* parent, const char* key, int64_t current);
    /// Integer clamped as min(max, v) then max(that, min).
    int readInt(const TiXmlElement* parent, const char* key, int current, int min, int max);
    /// Integer text; non-zero is true.
    bool readBool(const TiXmlElement* parent, const char* key, bool current);
    /// Double clamped as min(max, v) then max(that, min).
    double readDouble(const TiXmlElement* parent, const char* key, double current, double min, double max);
};

/// Writes "1" or "0".
TiXmlElement* newXmlBoolElement(bool value, const char* name);

} // namespace paramxml
