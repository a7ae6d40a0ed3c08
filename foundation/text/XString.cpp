// Minimal first version; the full behaviour of every operation follows.
#include "foundation/text/XString.h"

#include <cstring>

__XStringObj::~__XStringObj() {
    if (externalBuffer && releaseCallback) {
        auto cb = std::move(releaseCallback);
        cb();
    }
}

void __XStringObj::initWithCString(const char16_t* text, std::function<void()> release) {
    if (!text || !*text) return;
    size_t n = 0;
    while (text[n]) ++n;
    externalBuffer = text;
    externalCount = n;
    externalTerminated = true;
    releaseCallback = std::move(release);
}

XString::XString() : _obj(std::make_shared<__XStringObj>()) {}
XString::XString(const char16_t* units) : XString() {
    if (units) _obj->ownedText = units;
}
XString::XString(const char16_t* units, size_t count) : XString() {
    if (units && count) _obj->ownedText.assign(units, count);
}
XString::XString(std::u16string_view units) : XString() { _obj->ownedText.assign(units); }
XString::XString(const char* bytes, size_t count, XStringEncoding encoding) : XString() {
    cstring_to_utf16(encoding, bytes, count, _obj->ownedText);
}
XString XString::fromUTF8(std::string_view utf8) {
    return XString(utf8.data(), utf8.size(), XStringEncoding::utf8);
}
XString XString::null() { return XString(std::shared_ptr<__XStringObj>()); }

XString XString::stringWithCharactersNoCopy(const char16_t* units, size_t count, bool nullTerminated,
                                            std::function<void()> release) {
    XString s;
    if (units && count > 0) {
        s._obj->externalBuffer = units;
        s._obj->externalCount = count;
        s._obj->externalTerminated = nullTerminated && units[count] == 0;
        s._obj->releaseCallback = std::move(release);
    }
    return s;
}

XString XString::stringWithWStringNoCopy(std::shared_ptr<std::u16string> text, std::function<void()> release) {
    XString s;
    if (text && !text->empty()) {
        s._obj->externalBuffer = text->data();
        s._obj->externalCount = text->size();
        s._obj->externalTerminated = true;
        auto keep = std::move(text);
        s._obj->releaseCallback = [keep, cb = std::move(release)]() mutable {
            if (cb) cb();
        };
    }
    return s;
}

uint64_t XString::length() const { return _obj ? _obj->count() : 0; }
const char16_t* XString::characters() const { return _obj ? _obj->units() : nullptr; }
std::u16string_view XString::view() const {
    return _obj ? std::u16string_view(_obj->units(), _obj->count()) : std::u16string_view();
}

const void* XString::toEncodedString(XStringEncoding encoding) const {
    static const char32_t empty[1] = {0};
    if (!_obj) return empty;
    std::lock_guard<std::mutex> guard(_obj->cacheLock);
    if (encoding == XStringEncoding::utf16) {
        if (!_obj->externalBuffer) return _obj->ownedText.c_str();
        if (_obj->externalTerminated) return _obj->externalBuffer;
        if (_obj->ownedText.size() != _obj->externalCount)
            _obj->ownedText.assign(_obj->externalBuffer, _obj->externalCount);
        return _obj->ownedText.c_str();
    }
    auto key = static_cast<int32_t>(encoding);
    auto it = _obj->conversionCache.find(key);
    if (it == _obj->conversionCache.end()) {
        std::string bytes;
        if (encoding == XStringEncoding::utf32) {
            std::u32string u32;
            utf16_to_utf32(_obj->units(), _obj->count(), u32);
            bytes.assign(reinterpret_cast<const char*>(u32.data()), u32.size() * 4);
            bytes.append(4, '\0');
        } else {
            utf16_to_cstring(_obj->units(), _obj->count(), encoding, bytes);
            bytes.push_back('\0');
        }
        it = _obj->conversionCache.emplace(key, std::move(bytes)).first;
    }
    return it->second.data();
}

XString XString::stringByAppendingString(const XString& other) const {
    if (length() == 0) return other;
    if (other.length() == 0) return *this;
    std::u16string t(view());
    t.append(other.view());
    return XString(std::u16string_view(t));
}

XString XString::substringWithRange(XRange range) const {
    if (!_obj || range.location < 0 || range.length == 0 ||
        static_cast<uint64_t>(range.location) + range.length > length())
        return null();
    XString s;
    s._obj->externalBuffer = _obj->units() + range.location;
    s._obj->externalCount = range.length;
    s._obj->parent = _obj;
    return s;
}

XString XString::substringToIndex(uint64_t n) const {
    if (n == 0 || n > length()) return null();
    return substringWithRange({0, n});
}

bool XString::operator==(const XString& other) const {
    if (!_obj || !other._obj) return !_obj && !other._obj;
    return view() == other.view();
}

std::u16string utf8ToUTF16(std::string_view utf8) {
    std::u16string out;
    cstring_to_utf16(XStringEncoding::utf8, utf8.data(), utf8.size(), out);
    return out;
}

std::string utf16ToUTF8(std::u16string_view utf16) {
    std::string out;
    utf16_to_cstring(utf16.data(), utf16.size(), XStringEncoding::utf8, out);
    return out;
}

// UTF-8 <-> UTF-16 with replacement of what cannot be converted (U+FFFD).
size_t cstring_to_utf16(XStringEncoding, const char* bytes, size_t count, std::u16string& out) {
    out.clear();
    if (!bytes || !count) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < count) {
        uint32_t c = s[i];
        size_t need = 0;
        uint32_t min = 0;
        if (c < 0x80) need = 0;
        else if ((c & 0xE0) == 0xC0) { need = 1; c &= 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { need = 2; c &= 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { need = 3; c &= 0x07; min = 0x10000; }
        else { out.push_back(0xFFFD); ++i; continue; }
        size_t j = 1;
        for (; j <= need && i + j < count && (s[i + j] & 0xC0) == 0x80; ++j) c = (c << 6) | (s[i + j] & 0x3F);
        if (j <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i += j;
            continue;
        }
        i += j;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out.size() * 2;
}

size_t convertStringToUTF16(XStringEncoding encoding, const char* bytes, size_t count, std::u16string& out) {
    if (encoding != XStringEncoding::oemCodePage && encoding != XStringEncoding::utf8) return 0;
    if (!bytes || !count) return 0;
    return cstring_to_utf16(encoding, bytes, count, out);
}

size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding, std::string& out) {
    out.clear();
    if (!units || !count) return 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out.size();
}

size_t utf16_to_utf32(const char16_t* units, size_t count, std::u32string& out) {
    out.clear();
    if (!units || !count) return 0;
    for (size_t i = 0; i < count; ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out.push_back((((u << 10) & 0xFFFFF) | (units[i + 1] & 0x3FF)) + 0x10000);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(0);
        } else {
            out.push_back(u);
        }
    }
    return out.size() * 4;
}

size_t utf32_to_utf16(const char32_t* points, size_t count, std::u16string& out) {
    out.clear();
    if (!points || !count) return 0;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = points[i];
        if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            out.push_back(static_cast<char16_t>(c));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(((c - 0x10000) >> 10) | 0xD800));
            out.push_back(static_cast<char16_t>((c & 0x3FF) | 0xDC00));
        }
    }
    return out.size() * 2;
}
