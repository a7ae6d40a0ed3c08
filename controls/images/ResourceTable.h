#pragma once
// The program's raw-data resources: named byte blobs (the PNG image sets "name[dpi]" drawn for the
// program at build time, and bitmap pictures by number "#id"), looked up without regard to case.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// A set of resources: what a module holds. Thread-safe to read once filled.
class CResourceModule {
public:
    /// Adds (or replaces) a resource with a copy of the bytes.
    void Add(std::u16string_view name, const void* bytes, size_t size);
    /// Adds (or replaces) a resource over bytes that live as long as the program (no copy).
    void AddStatic(std::u16string_view name, const uint8_t* bytes, size_t size);
    /// The bytes of a resource; empty when there is none of that name.
    std::span<const uint8_t> Find(LPCWSTR name) const;
    /// Number of resources.
    size_t Count() const { return _entries.size(); }
    /// The names, lower case, sorted.
    std::vector<std::u16string> Names() const;

private:
    struct Entry {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        std::shared_ptr<std::vector<uint8_t>> owned;
    };
    std::map<std::u16string, Entry> _entries;
};

/// The program's own resources (made on first use). Never null.
const CResourceModule* GetProgramResources();

/// The name of the bitmap resource `id` ("#3001").
std::u16string BitmapResourceName(unsigned id);

} // namespace PECTRL
