/*
 * Keeps byte blobs in a map under their lower-cased names; storing and finding fold the case the
 * same way, so any spelling of a name meets the same entry. A blob is either copied into a buffer
 * the entry owns or just pointed to, and a lookup returns a view of it without copying. The
 * program's own table is filled once, on the first request, and handed out read-only afterwards.
 */
#include "controls/images/ResourceTable.h"

#include <cstring>

#include "controls/controls_pvt.h"

namespace PECTRL {

// Fills the program's module with the artwork drawn at build time (generated source).
void RegisterProgramArtwork(CResourceModule& module);

using ctrl_detail::lowerAscii;

void CResourceModule::Add(std::u16string_view name, const void* bytes, size_t size) {
    auto owned = std::make_shared<std::vector<uint8_t>>(size);
    if (size)
        std::memcpy(owned->data(), bytes, size);
    // Replacing a name lets go of its earlier copy, so a span Find returned for it before must no
    // longer be used.
    Entry& e = _entries[lowerAscii(name)];
    e.owned = owned;
    e.bytes = owned->data();
    e.size = size;
}

void CResourceModule::AddStatic(std::u16string_view name, const uint8_t* bytes, size_t size) {
    _entries[lowerAscii(name)] = Entry{bytes, size, nullptr};
}

std::span<const uint8_t> CResourceModule::Find(LPCWSTR name) const {
    if (!name)
        return {};
    auto it = _entries.find(lowerAscii(name));
    if (it == _entries.end())
        return {};
    return {it->second.bytes, it->second.size};
}

std::vector<std::u16string> CResourceModule::Names() const {
    std::vector<std::u16string> names;
    for (const auto& [name, entry] : _entries)
        names.push_back(name);
    return names;
}

const CResourceModule* GetProgramResources() {
    // The language runs this initialiser once, even when several threads ask first at the same
    // moment.
    static const CResourceModule* module = [] {
        auto* m = new CResourceModule(); // kept until exit: image sets point into it
        RegisterProgramArtwork(*m);
        return m;
    }();
    return module;
}

std::u16string BitmapResourceName(unsigned id) {
    return u"#" + ctrl_detail::decimal(id);
}

} // namespace PECTRL
