/*
 * Keeps descriptors, references and Z-strings as ordinary heap objects and hands their addresses
 * out as opaque plug-in pointers. An address counts as valid while it stands in one of the global
 * sets, so the suite procedures look it up there before they touch it. The put and get procedures
 * work through that check, while the host side copies content in with newDescriptor and looks at
 * it with descriptorContent and referenceContent. Handle forms and long string ids sit in
 * process-wide tables that grow and are not emptied, so an id keeps its meaning for the whole test
 * process.
 */
#include "HostActions.h"

#include <cstring>
#include <map>
#include <set>

#include "HostHandles.h"

namespace pshost {

namespace {

constexpr SPErr kErrBadObject = SPErr(fourCC("Parm"));
constexpr SPErr kErrNoKey = SPErr(fourCC("!key"));

std::set<Descriptor*> g_descriptors;
std::set<Reference*> g_references;
std::set<std::string*> g_strings;
// Snapshots behind the handle form of a descriptor, under the id written into the handle's bytes.
// An entry stays after its handle is disposed.
std::map<uint64_t, Descriptor> g_handleForms;
uint64_t g_nextHandleForm = 1;

/// Hands out a new tracked object.
template <typename T, typename Out> SPErr makeTracked(std::set<T*>& live, Out* out, T* object) {
    // The object belongs to this function from the call on. Without an out pointer nobody could
    // free it later, so it is deleted here and not entered in the set.
    if (!out) {
        delete object;
        return kErrBadObject;
    }
    live.insert(object);
    *out = reinterpret_cast<Out>(object);
    return 0;
}

/// Frees a tracked object; an unknown one is refused.
template <typename T, typename In> SPErr freeTracked(std::set<T*>& live, In in) {
    // The cast reads no memory; the set decides whether the address may be used. Null is not in
    // it, nor is an address that was freed and not handed out again, so a second free returns an
    // error instead of deleting twice.
    auto* object = reinterpret_cast<T*>(in);
    if (!live.count(object))
        return kErrBadObject;
    live.erase(object);
    delete object;
    return 0;
}

// Null when the pointer is not in the live set, so callers must test the result before they use
// it.
Descriptor* live(PIActionDescriptor d) {
    auto* p = reinterpret_cast<Descriptor*>(d);
    return g_descriptors.count(p) ? p : nullptr;
}

Reference* liveRef(PIActionReference r) {
    auto* p = reinterpret_cast<Reference*>(r);
    return g_references.count(p) ? p : nullptr;
}

/// Runs `body` with the live descriptor and key's value of the wanted type; the suite's result.
template <typename Body>
SPErr withValue(PIActionDescriptor d, DescriptorKeyID key, uint32_t type, Body body) {
    Descriptor* desc = live(d);
    if (!desc)
        return kErrBadObject;
    // A value of another type counts as a missing key: reading a 'bool' with dGetInteger gives
    // kErrNoKey, although both keep their number in `integer`. On either error `body` does not run
    // and the caller's out value stays as it was.
    const Value* v = desc->find(key);
    if (!v || v->type != type)
        return kErrNoKey;
    body(*v);
    return 0;
}

// Shared last step of the dPut procedures. The value is complete by then, so a refused descriptor
// leaves nothing half written.
SPErr put(PIActionDescriptor d, DescriptorKeyID key, Value value) {
    Descriptor* desc = live(d);
    if (!desc)
        return kErrBadObject;
    desc->put(key, std::move(value));
    return 0;
}

SPErr dMake(PIActionDescriptor* out) {
    return makeTracked(g_descriptors, out, new Descriptor());
}
SPErr dFree(PIActionDescriptor d) {
    return freeTracked(g_descriptors, d);
}
// An unknown descriptor is reported as kErrNoKey here, the same as a missing key, where dGetKey
// and dGetCount answer kErrBadObject.
SPErr dGetType(PIActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type) {
    Descriptor* desc = live(d);
    const Value* v = desc ? desc->find(key) : nullptr;
    if (!v || !type)
        return kErrNoKey;
    *type = v->type;
    return 0;
}
// The index runs from 0 to the count less one, in the order the keys were first put. Erasing a key
// moves the later ones down by one, so a loop that erases while counting up skips entries.
SPErr dGetKey(PIActionDescriptor d, uint32_t index, DescriptorKeyID* key) {
    Descriptor* desc = live(d);
    if (!desc || !key || index >= desc->items.size())
        return kErrBadObject;
    *key = desc->items[index].first;
    return 0;
}
SPErr dHasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has) {
    Descriptor* desc = live(d);
    if (!desc || !has)
        return kErrBadObject;
    *has = desc->find(key) != nullptr;
    return 0;
}
SPErr dGetCount(PIActionDescriptor d, uint32_t* count) {
    Descriptor* desc = live(d);
    if (!desc || !count)
        return kErrBadObject;
    *count = uint32_t(desc->items.size());
    return 0;
}
// Erasing a key that is not there still succeeds; the result of Descriptor::erase is dropped.
SPErr dErase(PIActionDescriptor d, DescriptorKeyID key) {
    Descriptor* desc = live(d);
    if (!desc)
        return kErrBadObject;
    desc->erase(key);
    return 0;
}
SPErr dPutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t value) {
    Value v;
    v.type = fourCC("long");
    v.integer = value;
    return put(d, key, v);
}
SPErr dPutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean value) {
    Value v;
    v.type = fourCC("bool");
    v.integer = value ? 1 : 0;
    return put(d, key, v);
}
SPErr dPutString(PIActionDescriptor d, DescriptorKeyID key, const char* value) {
    if (!value)
        return kErrBadObject;
    Value v;
    v.type = fourCC("TEXT");
    v.text = value;
    return put(d, key, v);
}
SPErr dPutEnumerated(PIActionDescriptor d, DescriptorKeyID key, DescriptorEnumTypeID type,
                     DescriptorEnumID value) {
    Value v;
    v.type = fourCC("enum");
    v.enumType = type;
    v.enumValue = value;
    return put(d, key, v);
}
// The object is copied at the moment of the put, so the plug-in may change or free its own
// descriptor afterwards without touching the stored value.
SPErr dPutObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID cls, PIActionDescriptor value) {
    Descriptor* object = live(value);
    if (!object)
        return kErrBadObject;
    Value v;
    v.type = fourCC("Objc");
    v.classId = cls;
    v.object = std::make_shared<Descriptor>(*object);
    return put(d, key, v);
}
// The parts are copied as well; the plug-in still has to free its reference.
SPErr dPutReference(PIActionDescriptor d, DescriptorKeyID key, PIActionReference value) {
    Reference* ref = liveRef(value);
    if (!ref)
        return kErrBadObject;
    Value v;
    v.type = fourCC("obj ");
    v.reference = *ref;
    return put(d, key, v);
}
SPErr dPutClass(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID value) {
    Value v;
    v.type = fourCC("type");
    v.classId = value;
    return put(d, key, v);
}
// Null with a length of 0 is a valid empty value. A negative length would place the end pointer
// before the start, so it is refused.
SPErr dPutData(PIActionDescriptor d, DescriptorKeyID key, int32_t length, const void* value) {
    if (length < 0 || (length > 0 && !value))
        return kErrBadObject;
    Value v;
    v.type = fourCC("tdta");
    v.data.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + length);
    return put(d, key, v);
}
SPErr dGetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* value) {
    if (!value)
        return kErrBadObject;
    return withValue(d, key, fourCC("long"), [&](const Value& v) { *value = v.integer; });
}
SPErr dGetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* value) {
    if (!value)
        return kErrBadObject;
    return withValue(d, key, fourCC("bool"), [&](const Value& v) { *value = v.integer ? 1 : 0; });
}
// Cuts the text to fit and closes it with a zero: "Lumiderma" with a maxLength of 5 gives "Lumi".
// A maxLength of 0 is refused first because maxLength - 1 would wrap to a huge unsigned number.
SPErr dGetString(PIActionDescriptor d, DescriptorKeyID key, char* value, uint32_t maxLength) {
    if (!value || maxLength == 0)
        return kErrBadObject;
    return withValue(d, key, fourCC("TEXT"), [&](const Value& v) {
        const size_t n = std::min<size_t>(v.text.size(), maxLength - 1);
        std::memcpy(value, v.text.data(), n);
        value[n] = 0;
    });
}
SPErr dGetDataLength(PIActionDescriptor d, DescriptorKeyID key, int32_t* length) {
    if (!length)
        return kErrBadObject;
    return withValue(d, key, fourCC("tdta"), [&](const Value& v) { *length = int32_t(v.data.size()); });
}
// Copies the whole value and knows nothing of the buffer's size, so the caller must ask
// dGetDataLength first and provide at least that many bytes.
SPErr dGetData(PIActionDescriptor d, DescriptorKeyID key, void* value) {
    if (!value)
        return kErrBadObject;
    return withValue(d, key, fourCC("tdta"),
                     [&](const Value& v) { std::memcpy(value, v.data.data(), v.data.size()); });
}
SPErr dAsHandle(PIActionDescriptor d, Handle* handle) {
    Descriptor* desc = live(d);
    if (!desc || !handle)
        return kErrBadObject;
    *handle = descriptorHandle(*desc);
    return 0;
}
// Makes a new live descriptor from the snapshot, which the caller has to free. The handle is left
// as it was and can be converted again.
SPErr dHandleToDescriptor(Handle handle, PIActionDescriptor* out) {
    Descriptor content;
    if (!out || !descriptorFromHandle(handle, content))
        return kErrBadObject;
    *out = newDescriptor(content);
    return 0;
}

SPErr rMake(PIActionReference* out) {
    return makeTracked(g_references, out, new Reference());
}
SPErr rFree(PIActionReference r) {
    return freeTracked(g_references, r);
}
// Parts are appended in call order. Readers such as suspendHistory and playEvent look at the first
// one, so the order of the puts matters.
SPErr rPutEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type,
                     DescriptorEnumID value) {
    Reference* ref = liveRef(r);
    if (!ref)
        return kErrBadObject;
    ref->push_back({cls, true, type, value});
    return 0;
}
SPErr rPutClass(PIActionReference r, DescriptorClassID cls) {
    Reference* ref = liveRef(r);
    if (!ref)
        return kErrBadObject;
    ref->push_back({cls, false, 0, 0});
    return 0;
}

// Takes exactly `size` bytes, so the text needs no terminating zero.
SPErr zMake(const char* text, size_t size, ASZString* out) {
    if (!text)
        return kErrBadObject;
    return makeTracked(g_strings, out, new std::string(text, size));
}
SPErr zRelease(ASZString z) {
    return freeTracked(g_strings, z);
}

} // namespace

// The pointer leads into `items`; a later put of a new key or an erase can make it stale.
const Value* Descriptor::find(uint32_t key) const {
    for (const auto& item : items)
        if (item.first == key)
            return &item.second;
    return nullptr;
}

// An existing key keeps its place and gets the new value, a new one goes to the end. Putting A, B
// and then A again leaves the order A, B, which is what keys() and dGetKey report.
void Descriptor::put(uint32_t key, Value value) {
    for (auto& item : items)
        if (item.first == key) {
            item.second = std::move(value);
            return;
        }
    items.emplace_back(key, std::move(value));
}

bool Descriptor::erase(uint32_t key) {
    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->first == key) {
            items.erase(it);
            return true;
        }
    return false;
}

std::vector<std::string> Descriptor::keys() const {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(codeText(item.first));
    return out;
}

PSActionDescriptorProcs* descriptorProcs() {
    // The entries are matched to the fields of PSActionDescriptorProcs by position, so a new
    // procedure must go in at the same place in both.
    static PSActionDescriptorProcs procs = {&dMake,          &dFree,
                                            &dGetType,       &dGetKey,
                                            &dHasKey,        &dGetCount,
                                            &dErase,         &dPutInteger,
                                            &dPutBoolean,    &dPutString,
                                            &dPutEnumerated, &dPutObject,
                                            &dPutReference,  &dPutClass,
                                            &dPutData,       &dGetInteger,
                                            &dGetBoolean,    &dGetString,
                                            &dGetDataLength, &dGetData,
                                            &dAsHandle,      &dHandleToDescriptor};
    return &procs;
}

PSActionReferenceProcs* referenceProcs() {
    static PSActionReferenceProcs procs = {&rMake, &rFree, &rPutEnumerated, &rPutClass};
    return &procs;
}

ASZStringSuite* zstringSuite() {
    static ASZStringSuite suite = {&zMake, &zRelease};
    return &suite;
}

PIActionDescriptor newDescriptor(const Descriptor& content) {
    PIActionDescriptor d = nullptr;
    makeTracked(g_descriptors, &d, new Descriptor(content));
    return d;
}

// Passes the same check as the plug-in's own free; the error for an unknown descriptor is dropped.
void freeDescriptor(PIActionDescriptor descriptor) {
    dFree(descriptor);
}

// Gives the live object itself and not a copy, so the pointer ends with the descriptor's free.
const Descriptor* descriptorContent(PIActionDescriptor descriptor) {
    return live(descriptor);
}

const Reference* referenceContent(PIActionReference reference) {
    return liveRef(reference);
}

std::string zstringText(ASZString string) {
    auto* s = reinterpret_cast<std::string*>(string);
    return g_strings.count(s) ? *s : std::string();
}

// The handle holds no content, just 16 bytes: eight of marker and the eight-byte id of a snapshot
// taken now. Later changes to the descriptor do not reach it.
Handle descriptorHandle(const Descriptor& content) {
    const uint64_t id = g_nextHandleForm++;
    g_handleForms[id] = content;
    const char magic[8] = {'L', 'M', 'D', 'E', 'S', 'C', 0, 0};
    std::vector<uint8_t> bytes(magic, magic + 8);
    bytes.resize(16);
    std::memcpy(bytes.data() + 8, &id, 8);
    return newHandle(bytes.data(), bytes.size());
}

bool descriptorFromHandle(Handle handle, Descriptor& content) {
    const std::vector<uint8_t> bytes = handleBytes(handle);
    // An unknown handle yields no bytes and stops at the length check, before the id is read. On
    // failure `content` stays as it was.
    if (bytes.size() != 16 || std::memcmp(bytes.data(), "LMDESC", 6) != 0)
        return false;
    uint64_t id = 0;
    std::memcpy(&id, bytes.data() + 8, 8);
    auto it = g_handleForms.find(id);
    if (it == g_handleForms.end())
        return false;
    content = it->second;
    return true;
}

namespace {
std::map<std::string, uint32_t> g_longIds;
std::map<uint32_t, std::string> g_longNames;
} // namespace

// Four characters are packed with the first in the top byte: "CpTL" becomes 0x4370544C. Other
// lengths get a number on first use, 0x00010000, then 0x00010001 and so on. Those numbers depend
// on the order of asking, so a test must not hold them as constants.
uint32_t typeIdOf(const std::string& stringId) {
    if (stringId.size() == 4)
        return uint32_t(uint8_t(stringId[0])) << 24 | uint32_t(uint8_t(stringId[1])) << 16 |
               uint32_t(uint8_t(stringId[2])) << 8 | uint32_t(uint8_t(stringId[3]));
    auto it = g_longIds.find(stringId);
    if (it != g_longIds.end())
        return it->second;
    // Ids of long string ids lie where no four printable characters do.
    const uint32_t id = 0x00010000u + uint32_t(g_longIds.size());
    g_longIds[stringId] = id;
    g_longNames[id] = stringId;
    return id;
}

// A number without a long name is spelled as four characters, so an id that was not registered
// still gives a text.
std::string stringIdOf(uint32_t typeId) {
    auto it = g_longNames.find(typeId);
    return it != g_longNames.end() ? it->second : codeText(typeId);
}

// Counts the host's own descriptors from newDescriptor too, so an event or error descriptor not
// yet freed shows up here.
size_t liveActionObjects() {
    return g_descriptors.size() + g_references.size() + g_strings.size();
}

// The inverse of the four-character branch in typeIdOf: shifts of 24, 16, 8 and 0 turn 0x756E646F
// into "undo".
std::string codeText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

} // namespace pshost
