#pragma once
// The fixed list of twelve metadata modification items (capture time, creators,
// copyright, title, headline, description, four location fields, keywords,
// comment) with their normalised values and their XML form.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "metadata/captime/CaptureTime.h"

class TiXmlElement;

namespace ImageFile {

/// Number of items in every modification list.
constexpr int kMetadataModCount = 12;
/// Value kind of each item: 0 text, 1 list of names, 2 keywords, 3 capture time.
extern const int kMetadataModKinds[kMetadataModCount];
/// Whether each item's text keeps its line breaks.
extern const uint8_t kMetadataModMultiLine[kMetadataModCount];
/// XML element name of each item.
extern const char* const kMetadataModNames[kMetadataModCount];

/// A text value with its kind; setText normalises.
class MetadataItemValue {
public:
    virtual ~MetadataItemValue() = default;
    int32_t kind = 0;
    std::u16string text;
    /// Empties the text.
    virtual void clear() { text.clear(); }
    /// Copies kind and text.
    virtual void copyFrom(const MetadataItemValue& other);
    /// Kind and text equal.
    virtual bool equals(const MetadataItemValue& other) const;
    /// Stores and normalises a text.
    virtual void setText(const std::u16string& value) = 0;
};

/// A single text; multi-line texts keep CR LF line ends, others turn line breaks into spaces.
class MetadataItemString : public MetadataItemValue {
public:
    explicit MetadataItemString(uint8_t multi = 0) : multiLine(multi) { kind = 0; }
    uint8_t multiLine = 0;
    void copyFrom(const MetadataItemValue& other) override;
    bool equals(const MetadataItemValue& other) const override;
    void setText(const std::u16string& value) override;
};

/// A list of names joined with ", ".
class MetadataItemStringList : public MetadataItemString {
public:
    MetadataItemStringList() { kind = 1; }
    void setText(const std::u16string& value) override;
};

/// Keywords: unique regardless of A-Z case, sorted, joined with ", ".
class MetadataItemKeywords : public MetadataItemString {
public:
    MetadataItemKeywords() { kind = 2; }
    void setText(const std::u16string& value) override;
};

/// One item of the list: switched on or off, with its value.
class MetadataModifyItem {
public:
    virtual ~MetadataModifyItem() = default;
    uint8_t enabled = 0;
    /// Switches off and clears the value.
    virtual void reset() = 0;
    /// Copies switch, flags and value from the item of the same index.
    virtual void copyFrom(const MetadataModifyItem& other) = 0;
    /// 0..3 as in kMetadataModKinds.
    virtual int kind() const = 0;
    /// The item would change something if switched on.
    virtual bool hasValue() const = 0;
    /// Switched on and has a value.
    virtual bool isApplicable() const { return enabled == 1 && hasValue(); }
    /// A new element (owned by the caller) for the item; null for an empty name.
    virtual TiXmlElement* writeXml(const char* name) const = 0;
    /// Reads the item from its element.
    virtual bool readXml(const TiXmlElement* element) = 0;
};

/// The capture-time item.
class MetadataModifyCapTime : public MetadataModifyItem {
public:
    CapTimeModify settings;
    void reset() override;
    void copyFrom(const MetadataModifyItem& other) override;
    int kind() const override { return 3; }
    bool hasValue() const override { return settings.flags != 0; }
    TiXmlElement* writeXml(const char* name) const override;
    bool readXml(const TiXmlElement* element) override;
};

/// A text item: a new value, or the instruction to delete the field.
class MetadataModifyString : public MetadataModifyItem {
public:
    explicit MetadataModifyString(std::unique_ptr<MetadataItemString> v) : value(std::move(v)) {}
    uint8_t deleteTag = 0;
    std::unique_ptr<MetadataItemString> value;
    void reset() override;
    void copyFrom(const MetadataModifyItem& other) override;
    int kind() const override { return value->kind; }
    bool hasValue() const override { return deleteTag == 1 || !value->text.empty(); }
    TiXmlElement* writeXml(const char* name) const override;
    bool readXml(const TiXmlElement* element) override;
    /// The value text is empty.
    bool isEmpty() const { return value->text.empty(); }
    /// Sets the value (normalised) and clears deleteTag.
    void setText(const std::u16string& text) {
        deleteTag = 0;
        value->setText(text);
    }
};

/// The twelve items in their fixed order.
class MetadataModifications {
public:
    MetadataModifications();
    MetadataModifications(const MetadataModifications& other);
    MetadataModifications& operator=(const MetadataModifications& other);
    ~MetadataModifications() = default;

    /// Deletes all twelve items (the slots become empty).
    void clear();
    /// Copies item by item, index for index.
    void assign(const MetadataModifications& other);
    /// Some item is applicable.
    bool isEnabled() const;
    /// Some item of index 1..11 is applicable.
    bool hasTextItems() const;
    /// Appends the applicable items to the parent; nothing when none is.
    void writeXml(TiXmlElement* parent) const;
    /// Resets every item, then reads each item's element; false when some present element failed.
    bool readXml(const TiXmlElement* parent);

    /// Item by index (null when out of range or cleared).
    MetadataModifyItem* item(int index) const;
    /// The capture-time item.
    MetadataModifyCapTime* capTime() const;
    /// A text item (index 1..11), null otherwise.
    MetadataModifyString* text(int index) const;

private:
    std::array<std::unique_ptr<MetadataModifyItem>, kMetadataModCount> _items;
};

} // namespace ImageFile
