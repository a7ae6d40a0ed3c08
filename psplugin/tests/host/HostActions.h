#pragma once
// The host stand-in's action objects: descriptors (typed values under four-character keys, in the
// order they were put), references, Z-strings and the event ids of string ids, with the suites that
// hand them to plug-ins. Every object a plug-in gets is tracked; an unknown one is refused.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "psplugin/interface/PlugInInterface.h"

namespace pshost {

/// One part of a reference: a class with an enumerated value (ordinals too) or a class alone.
struct ReferencePart {
    uint32_t desiredClass = 0;
    bool enumerated = false;
    uint32_t type = 0, value = 0;
    bool operator==(const ReferencePart&) const = default;
};
using Reference = std::vector<ReferencePart>;

struct Descriptor;

/// A typed value: 'tdta' data, 'bool', 'long', 'TEXT', 'enum', 'Objc' (an object of a class), 'obj '
/// (a reference), 'type' (a class).
struct Value {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    int32_t integer = 0; ///< also the boolean
    std::string text;
    uint32_t enumType = 0, enumValue = 0, classId = 0;
    std::shared_ptr<Descriptor> object;
    Reference reference;
};

/// A descriptor: keys in the order they were first put.
struct Descriptor {
    std::vector<std::pair<uint32_t, Value>> items;
    const Value* find(uint32_t key) const;
    void put(uint32_t key, Value value);
    bool erase(uint32_t key);
    /// The keys as four-character texts, in order.
    std::vector<std::string> keys() const;
};

/// The suites.
PSActionDescriptorProcs* descriptorProcs();
PSActionReferenceProcs* referenceProcs();
ASZStringSuite* zstringSuite();

/// A descriptor handed to a plug-in (the host frees it with freeDescriptor).
PIActionDescriptor newDescriptor(const Descriptor& content);
void freeDescriptor(PIActionDescriptor descriptor);
/// The content of a live descriptor (null for an unknown one).
const Descriptor* descriptorContent(PIActionDescriptor descriptor);
/// The content of a live reference (null for an unknown one).
const Reference* referenceContent(PIActionReference reference);
/// The text of a live Z-string ("" for an unknown one).
std::string zstringText(ASZString string);

/// A descriptor in handle form (as AsHandle makes it) and back.
Handle descriptorHandle(const Descriptor& content);
bool descriptorFromHandle(Handle handle, Descriptor& content);

/// The id of a string id (four-character ids for four-character strings, fresh numbers otherwise) and
/// back.
uint32_t typeIdOf(const std::string& stringId);
std::string stringIdOf(uint32_t typeId);

/// Objects handed out and not freed (descriptors, references, Z-strings).
size_t liveActionObjects();

/// A four-character code as text.
std::string codeText(uint32_t code);

} // namespace pshost
