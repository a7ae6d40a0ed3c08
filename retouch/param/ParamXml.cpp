/*
 * Turns the text of child elements into record values and back. Each read starts from the field's
 * current value or a default, replaces it only when the text parses, then limits the result where
 * a range is given. Absent text passes silently, bad text is logged, and FieldReader also
 * remembers it in `failed`, which stays set across reads so that one test at the end covers a
 * whole record.
 */
#include "retouch/param/ParamXml.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"

namespace paramxml {

namespace {

// Null stands for a missing element as well as one without text, which is why both parse as
// absent.
const char* textOf(const TiXmlElement* element) {
    return element ? element->GetText() : nullptr;
}

void warnBad(const char* key, const char* text) {
    logMessage(XLogLevel::warning, "", "parameter XML: \"%s\" holds \"%s\", not a number; value kept",
               key ? key : "?", text ? text : "");
}

/// A number outside its range is clamped, and said so like a text that is not a number.
template <typename T> T clampLogged(const char* key, const TiXmlElement* element, T value, T min, T max) {
    if (value >= min && value <= max)
        return value;
    const T clamped = value < min ? min : max;
    const char* text = textOf(element);
    // Without text the value is the caller's own, so it is limited without blaming the document.
    if (!text)
        return clamped;
    logMessage(XLogLevel::warning, "", "parameter XML: \"%s\" holds \"%.64s\", out of range; %s used",
               key ? key : "?", text ? text : "", std::to_string(clamped).c_str());
    return clamped;
}

} // namespace

ParseState parseInt64(const TiXmlElement* element, int64_t& value) {
    const char* text = textOf(element);
    if (!text)
        return ParseState::absent;
    const std::optional<int64_t> v = parseXmlInteger(text);
    if (!v)
        return ParseState::bad;
    // `value` is written only on success; callers preload it with the fallback and need no branch
    // for absent.
    value = *v;
    return ParseState::ok;
}

ParseState parseDouble(const TiXmlElement* element, double& value) {
    const char* text = textOf(element);
    if (!text)
        return ParseState::absent;
    const std::optional<double> v = parseXmlNumber(text);
    if (!v)
        return ParseState::bad;
    value = *v;
    return ParseState::ok;
}

const TiXmlElement* FieldReader::child(const TiXmlElement* parent, const char* key) {
    return parent ? parent->FirstChildElement(key) : nullptr;
}

int64_t FieldReader::readInt64(const TiXmlElement* parent, const char* key, int64_t current) {
    const TiXmlElement* e = child(parent, key);
    int64_t v = current;
    if (parseInt64(e, v) == ParseState::bad) {
        warnBad(key, textOf(e));
        failed = true;
        return current;
    }
    return v;
}

int FieldReader::readInt(const TiXmlElement* parent, const char* key, int current, int min, int max) {
    const int64_t v = readInt64(parent, key, current);
    // Limiting happens in 64 bits before narrowing: with max 100, 5000000000 becomes 100, whereas
    // casting first would give 705032704. An out-of-range number does not set `failed`.
    return static_cast<int>(clampLogged<int64_t>(key, child(parent, key), v, min, max));
}

bool FieldReader::readBool(const TiXmlElement* parent, const char* key, bool current) {
    // Any non-zero integer counts as true, so "2" and "-1" do too; a bad or absent text returns
    // `current`.
    return readInt64(parent, key, current ? 1 : 0) != 0;
}

double FieldReader::readDouble(const TiXmlElement* parent, const char* key, double current, double min,
                               double max) {
    const TiXmlElement* e = child(parent, key);
    double v = current;
    if (parseDouble(e, v) == ParseState::bad) {
        warnBad(key, textOf(e));
        failed = true;
        v = current;
    }
    // The fallback passes through the limits as well, so the result lies in range even when the
    // text was bad.
    return clampLogged(key, e, v, min, max);
}

TiXmlElement* newXmlBoolElement(bool value, const char* name) {
    return newXmlTextElementFromChars(value ? "1" : "0", name);
}

} // namespace paramxml

double readXmlDouble(const TiXmlElement* element, double def, double min, double max) {
    double v = def;
    if (paramxml::parseDouble(element, v) == paramxml::ParseState::bad) {
        // A bad state implies an element with text, so `element` can be dereferenced here.
        logMessage(XLogLevel::warning, "", "parameter XML: \"%s\" is not a number; default used",
                   element->GetText() ? element->GetText() : "");
        v = def;
    }
    return paramxml::clampLogged(element ? element->Value() : nullptr, element, v, min, max);
}

TiXmlElement* newXmlDoubleElement(double value, const char* name) {
    // "%f" without the C library so the decimal point never follows the locale.
    char buf[400];
    // The largest double needs 309 digits, a sign, a point and 6 decimals, 317 characters, so the
    // buffer holds any finite value. to_chars writes no terminator, so one byte is held back for
    // it; 0.5 gives "0.500000".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 6);
    *(ec == std::errc() ? ptr : buf) = '\0';
    return newXmlTextElementFromChars(buf, name);
}
