/*
 * Gives the text handle its behaviour over a shared body whose units are either owned or borrowed
 * from an external buffer. Constructors and factories fill a fresh body before handing out the
 * handle, and copies then share it. Substrings point into the units of the body they came from and
 * hold a reference to it. toEncodedString fills caches in the body under cacheLock, while length,
 * view and comparison read the units without a lock, which relies on the text staying fixed once
 * filled.
 */
#include "foundation/text/XString.h"

#include <exception>

#include "foundation/log/XLog.h"
#include "platform/text/NlsText.h"

__XStringObj::~__XStringObj() {
    // A substring body has a buffer but no callback, so it runs nothing here; dropping its parent
    // reference is what lets go of the units.
    if (externalBuffer && releaseCallback) {
        // Destructors must not throw; a failing release is logged and the body still goes.
        try {
            releaseCallback();
        } catch (const std::exception& e) {
            logMessage(XLogLevel::error, "", "string release callback failed: %s", e.what());
        } catch (...) {
            logMessage(XLogLevel::error, "", "string release callback failed");
        }
    }
}

void __XStringObj::initWithCString(const char16_t* text, std::function<void()> release) {
    if (!text || !*text)
        return;
    size_t n = 0;
    while (text[n])
        ++n;
    // The buffer is borrowed, so it must outlive the body. As it is known to end in a zero unit,
    // toEncodedString can hand it out for UTF-16 without a copy.
    externalBuffer = text;
    externalCount = n;
    externalTerminated = true;
    releaseCallback = std::move(release);
}

void __XStringObj::_wrapSharedText(std::shared_ptr<std::u16string> text, std::function<void()> release) {
    if (!text || text->empty())
        return;
    // The pointer and size must be read before text is moved into the callback below, which leaves
    // text null. The string object itself stays where it is, so the pointer remains good as long
    // as nobody modifies the string.
    externalBuffer = text->c_str();
    externalCount = text->size();
    externalTerminated = true;
    // The callback is set even without a caller's release, since its capture is what owns the
    // string. The string is still alive while cb runs and goes when the callback member is
    // destroyed.
    releaseCallback = [keep = std::move(text), cb = std::move(release)]() {
        if (cb)
            cb();
    };
}

XString::XString() : _obj(std::make_shared<__XStringObj>()) {}

XString::XString(const char16_t* units) : XString() {
    if (units)
        _obj->ownedText = units;
}

XString::XString(const char16_t* units, size_t count) : XString() {
    if (units && count)
        _obj->ownedText.assign(units, count);
}

XString::XString(std::u16string_view units) : XString() {
    _obj->ownedText.assign(units);
}

XString::XString(const char* bytes, size_t count, XStringEncoding encoding) : XString() {
    cstring_to_utf16(encoding, bytes, count, _obj->ownedText);
}

XString XString::fromUTF8(std::string_view utf8) {
    return XString(utf8.data(), utf8.size(), XStringEncoding::utf8);
}

XString XString::null() {
    // The default constructor would allocate an empty body, which isNull does not count as null.
    return XString(std::shared_ptr<__XStringObj>());
}

XString XString::stringWithCharactersNoCopy(const char16_t* units, size_t count, bool nullTerminated,
                                            std::function<void()> release) {
    XString s;
    if (units && count > 0) {
        s._obj->externalBuffer = units;
        s._obj->externalCount = count;
        // The unit after the text is read only when the caller claims it is there.
        s._obj->externalTerminated = nullTerminated && units[count] == 0;
        s._obj->releaseCallback = std::move(release);
    }
    return s;
}

XString XString::stringWithWStringNoCopy(std::shared_ptr<std::u16string> text,
                                         std::function<void()> release) {
    XString s;
    s._obj->_wrapSharedText(std::move(text), std::move(release));
    return s;
}

uint64_t XString::length() const {
    return _obj ? _obj->count() : 0;
}

const char16_t* XString::characters() const {
    return _obj ? _obj->units() : nullptr;
}

std::u16string_view XString::view() const {
    return _obj ? std::u16string_view(_obj->units(), _obj->count()) : std::u16string_view();
}

const void* XString::toEncodedString(XStringEncoding encoding) const {
    // One char32_t of zero is wide enough to terminate the text in each of the encodings.
    static const char32_t empty[1] = {0};
    if (!_obj)
        return empty;
    std::lock_guard<std::mutex> guard(_obj->cacheLock);
    __XStringObj& body = *_obj;
    if (encoding == XStringEncoding::utf16) {
        // A std::u16string keeps a zero unit after its text, so owned text needs no copy.
        if (!body.externalBuffer)
            return body.ownedText.c_str();
        if (body.externalTerminated)
            return body.externalBuffer;
        // The owned text of an external body only ever holds the terminated copy.
        if (body.ownedText.size() != body.externalCount)
            body.ownedText.assign(body.externalBuffer, body.externalCount);
        return body.ownedText.c_str();
    }
    auto key = static_cast<int32_t>(encoding);
    auto it = body.conversionCache.find(key);
    if (it != body.conversionCache.end())
        return it->second.data();
    // Map entries do not move when others are added, so pointers returned earlier for other
    // encodings stay valid.
    it = body.conversionCache.emplace(key, std::string()).first;
    std::string& bytes = it->second;
    const size_t unit = encoding == XStringEncoding::utf32 ? sizeof(char32_t) : 1;
    // One zero unit more than the text, so the result is terminated.
    XOutputBuffer out = [&bytes, unit](size_t n) -> void* {
        bytes.assign(n + unit, '\0');
        return bytes.data();
    };
    size_t written = encoding == XStringEncoding::utf32
                         ? utf16_to_utf32(body.units(), body.count(), out)
                         : utf16_to_cstring(body.units(), body.count(), encoding, out);
    // The UTF-32 converter returns without calling out for an empty text, which would leave bytes
    // with no zero unit of the full width.
    if (written == 0)
        bytes.assign(unit, '\0');
    return bytes.data();
}

XString XString::stringByAppendingString(const XString& other) const {
    // Null counts as empty here, so null followed by a text gives that text, and null followed by
    // null stays null.
    if (length() == 0)
        return other;
    if (other.length() == 0)
        return *this;
    std::u16string t(view());
    t.append(other.view());
    XString s;
    s._obj->ownedText = std::move(t);
    return s;
}

XString XString::substringWithRange(XRange range) const {
    const uint64_t total = length();
    // The location is checked against the total first, so the subtraction cannot wrap. With 5
    // units, {3, 2} passes, while {3, 3} fails because 3 is more than 5 - 3.
    if (!_obj || range.location < 0 || range.length == 0 || static_cast<uint64_t>(range.location) > total ||
        range.length > total - static_cast<uint64_t>(range.location))
        return null();
    XString s;
    // For "hello" and {1, 3} this points at the "e" with a count of 3. externalTerminated stays
    // false, since the unit after the range is the receiver's own text, and toEncodedString then
    // makes a terminated copy.
    s._obj->externalBuffer = _obj->units() + range.location;
    s._obj->externalCount = range.length;
    s._obj->parent = _obj; // keeps the units alive
    return s;
}

XString XString::substringToIndex(uint64_t n) const {
    if (n == 0 || n > length())
        return null();
    return substringWithRange({0, n});
}

XString XString::replace(const char16_t* target, size_t targetCount, const XString& replacement) const {
    if (!_obj || !target || replacement.isNull())
        return null();
    if (targetCount == 0 || length() == 0)
        return XString();
    // The pointer belongs to the replacement's body, which the caller's handle keeps alive during
    // the loop. The units are counted up to the first zero unit.
    const auto* rep = static_cast<const char16_t*>(replacement.toEncodedString(XStringEncoding::utf16));
    size_t repCount = 0;
    while (rep[repCount])
        ++repCount;

    const char16_t* text = _obj->units();
    const size_t count = _obj->count();
    XLocale locale = XLocale::currentLocale();
    nlstext::NlsForwardSearch search(locale.name(), text, count, target, targetCount, nlstext::nlsFromStart);
    auto result = std::make_shared<std::u16string>();
    size_t position = 0;
    // Replacing "-" by "+" in "a-b-c" finds a match at 1, appends "a" and "+", and goes on at 2;
    // the match at 3 adds "b" and "+", and the tail "c" follows the loop. The step uses the
    // match's own length, not targetCount.
    while (position < count) {
        nlstext::NlsMatch m = search.next(position);
        if (!m.found())
            break;
        const auto at = static_cast<size_t>(m.position);
        result->append(text + position, at - position);
        result->append(rep, repCount);
        position = at + m.length;
    }
    if (position < count)
        result->append(text + position, count - position);
    return stringWithWStringNoCopy(std::move(result), nullptr);
}

bool XString::operator==(const XString& other) const {
    // Null must be settled before the views are compared, because a null handle and an empty text
    // both give an empty view.
    if (!_obj || !other._obj)
        return !_obj && !other._obj;
    return view() == other.view();
}
