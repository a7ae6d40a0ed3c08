// Modification items, their value normalisation and the list's XML form.

#include "metadata/mods/MetadataModifications.h"

#include <cstring>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XStringConversion.h"
#include "metadata/text/ListText.h"

namespace ImageFile {

// Builds, copies and stores a fixed list of metadata changes, with the tables here deciding by
// index which class, line-break rule and element name each slot gets. New text enters through
// setText, which normalises it according to the value's class. An item takes effect only when it
// is switched on and has a value, and isEnabled and writeXml both rest on that test. Copying works
// slot by slot between items of the same class, so the slot types must stay the same in every
// list.
const int kMetadataModKinds[kMetadataModCount] = {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
const uint8_t kMetadataModMultiLine[kMetadataModCount] = {0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
// These are the stored element names. After a rename, readXml passes over elements with the old
// name without reporting a failure.
const char* const kMetadataModNames[kMetadataModCount] = {
    "capTime",      "creators",   "copyright", "title",         "headline", "description",
    "imageCountry", "imageState", "imageCity", "imageLocation", "keywords", "comment"};

// ---- values ----

void MetadataItemValue::copyFrom(const MetadataItemValue& other) {
    kind = other.kind;
    text = other.text;
}

bool MetadataItemValue::equals(const MetadataItemValue& other) const {
    return kind == other.kind && text == other.text;
}

// Takes the text as it is, without normalising it again, and adopts the other's line-break rule
// along with it.
void MetadataItemString::copyFrom(const MetadataItemValue& other) {
    MetadataItemValue::copyFrom(other);
    if (auto* s = dynamic_cast<const MetadataItemString*>(&other))
        multiLine = s->multiLine;
}

bool MetadataItemString::equals(const MetadataItemValue& other) const {
    auto* s = dynamic_cast<const MetadataItemString*>(&other);
    return s && MetadataItemValue::equals(other) && multiLine == s->multiLine;
}

// "a\r\nb\nc" becomes "a b c" in a single-line value and "a\r\nb\r\nc" in a multi-line one. A CR
// without a following LF is kept unchanged.
void MetadataItemString::setText(const std::u16string& value) {
    std::u16string out;
    out.reserve(value.size() + 8);
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool crlf = c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n';
        if (crlf || c == u'\n') {
            out += multiLine ? u"\r\n" : u" ";
            // Skips the LF of the pair, which would otherwise count as a second break.
            if (crlf)
                ++i;
        } else {
            out += c;
        }
    }
    text = std::move(out);
}

void MetadataItemStringList::setText(const std::u16string& value) {
    // The base pass comes first so that line breaks are already spaces when the names are
    // normalised.
    MetadataItemString::setText(value);
    text = NormalizeStringListText(text);
}

void MetadataItemKeywords::setText(const std::u16string& value) {
    MetadataItemString::setText(value);
    text = NormalizeKeywordText(text);
}

// ---- items ----

void MetadataModifyCapTime::reset() {
    enabled = 0;
    settings.clear();
}

void MetadataModifyCapTime::copyFrom(const MetadataModifyItem& other) {
    // An item of another class is ignored and leaves this one unchanged.
    if (auto* o = dynamic_cast<const MetadataModifyCapTime*>(&other)) {
        enabled = o->enabled;
        settings = o->settings;
    }
}

TiXmlElement* MetadataModifyCapTime::writeXml(const char* name) const {
    if (!name || !*name)
        return nullptr;
    auto* element = new TiXmlElement(name);
    settings.writeXml(element);
    return element;
}

bool MetadataModifyCapTime::readXml(const TiXmlElement* element) {
    if (!settings.readXml(element)) {
        // Clears whatever a failed read may have left in the settings and switches the item off.
        reset();
        return false;
    }
    return true;
}

void MetadataModifyString::reset() {
    enabled = 0;
    deleteTag = 0;
    value->clear();
}

void MetadataModifyString::copyFrom(const MetadataModifyItem& other) {
    if (auto* o = dynamic_cast<const MetadataModifyString*>(&other)) {
        enabled = o->enabled;
        deleteTag = o->deleteTag;
        // Copies into the existing value object instead of replacing it, so this item keeps its
        // own value class.
        value->copyFrom(*o->value);
    }
}

TiXmlElement* MetadataModifyString::writeXml(const char* name) const {
    std::string utf8;
    // A deletion is stored as an empty text, which readXml turns back into deleteTag.
    if (!deleteTag)
        utf16_to_cstring(value->text.data(), value->text.size(), XStringEncoding::utf8, utf8);
    return newXmlTextElementFromStdString(utf8, name);
}

bool MetadataModifyString::readXml(const TiXmlElement* element) {
    if (!element) {
        reset();
        return false;
    }
    const char* text = element->GetText();
    std::u16string wide;
    if (text)
        cstring_to_utf16(XStringEncoding::utf8, text, strlen(text), wide);
    value->setText(wide);
    // The normalised text decides, so an input that normalises to nothing also becomes a deletion.
    deleteTag = value->text.empty() ? 1 : 0;
    return true;
}

// ---- the list ----

MetadataModifications::MetadataModifications() {
    for (int i = 0; i < kMetadataModCount; ++i) {
        switch (kMetadataModKinds[i]) {
        case 3:
            _items[size_t(i)] = std::make_unique<MetadataModifyCapTime>();
            break;
        case 2:
            _items[size_t(i)] =
                std::make_unique<MetadataModifyString>(std::make_unique<MetadataItemKeywords>());
            break;
        case 1:
            _items[size_t(i)] =
                std::make_unique<MetadataModifyString>(std::make_unique<MetadataItemStringList>());
            break;
        default:
            _items[size_t(i)] = std::make_unique<MetadataModifyString>(
                std::make_unique<MetadataItemString>(kMetadataModMultiLine[i]));
            break;
        }
    }
}

// The default constructor runs first because assign copies into existing items and creates none.
MetadataModifications::MetadataModifications(const MetadataModifications& other) : MetadataModifications() {
    assign(other);
}

MetadataModifications& MetadataModifications::operator=(const MetadataModifications& other) {
    if (this != &other)
        assign(other);
    return *this;
}

void MetadataModifications::clear() {
    for (auto& item : _items)
        item.reset();
}

void MetadataModifications::assign(const MetadataModifications& other) {
    for (size_t i = 0; i < _items.size(); ++i)
        if (_items[i] && other._items[i])
            _items[i]->copyFrom(*other._items[i]);
}

bool MetadataModifications::isEnabled() const {
    for (const auto& item : _items)
        if (item && item->isApplicable())
            return true;
    return false;
}

bool MetadataModifications::hasTextItems() const {
    // Starts at 1 to leave out the capture time. The metadata writer strips IPTC and XMP only when
    // this is true.
    for (size_t i = 1; i < _items.size(); ++i)
        if (_items[i] && _items[i]->isApplicable())
            return true;
    return false;
}

void MetadataModifications::writeXml(TiXmlElement* parent) const {
    if (!parent || !isEnabled())
        return;
    for (size_t i = 0; i < _items.size(); ++i)
        if (_items[i] && _items[i]->isApplicable())
            if (TiXmlElement* child = _items[i]->writeXml(kMetadataModNames[i]))
                parent->LinkEndChild(child);
}

bool MetadataModifications::readXml(const TiXmlElement* parent) {
    // Resetting first makes sure that an item without an element ends up switched off instead of
    // keeping its earlier value.
    for (auto& item : _items)
        if (item)
            item->reset();
    if (!parent)
        return false;
    bool allRead = true;
    for (size_t i = 0; i < _items.size(); ++i) {
        const TiXmlElement* child = parent->FirstChildElement(kMetadataModNames[i]);
        // A missing element is no failure, as writeXml leaves out items that do not apply.
        if (!child || !_items[i])
            continue;
        if (_items[i]->readXml(child)) {
            // A readable element is what switches an item on. One failed element does not stop the
            // others from being read.
            _items[i]->enabled = 1;
        } else {
            allRead = false;
            logMessage(XLogLevel::error, "", "metadata modification \"%s\" could not be read",
                       kMetadataModNames[i]);
        }
    }
    return allRead;
}

MetadataModifyItem* MetadataModifications::item(int index) const {
    return index >= 0 && index < kMetadataModCount ? _items[size_t(index)].get() : nullptr;
}

MetadataModifyCapTime* MetadataModifications::capTime() const {
    return dynamic_cast<MetadataModifyCapTime*>(item(0));
}

MetadataModifyString* MetadataModifications::text(int index) const {
    return index >= 1 ? dynamic_cast<MetadataModifyString*>(item(index)) : nullptr;
}

} // namespace ImageFile
