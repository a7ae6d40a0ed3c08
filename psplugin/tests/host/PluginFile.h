#pragma once
// A plug-in file as a host sees it: its resources read from the file's "lmres" section without
// loading it, its exported symbols, and the loaded library's entry point.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pshost {

/// One resource of the table: type code, id, language and bytes.
struct Resource {
    uint32_t type = 0;
    uint16_t id = 0;
    uint16_t language = 0;
    std::vector<uint8_t> bytes;
};

/// Reads the named section of a 64-bit little-endian ELF file; false (with `error`) for anything that
/// is not such a file or has no such section. Every offset is checked against the file.
bool readElfSection(const std::string& path, const std::string& section, std::vector<uint8_t>& bytes,
                    std::string& error);
/// The names of the defined global symbols the file exports (its dynamic symbol table).
bool readExportedSymbols(const std::string& path, std::vector<std::string>& names, std::string& error);
/// Parses a resource table (see psplugin/resources); false for a malformed one.
bool parseResourceTable(const std::vector<uint8_t>& section, std::vector<Resource>& resources,
                        std::string& error);

/// A loaded plug-in.
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    /// Loads the file (RTLD_NOW | RTLD_LOCAL) and finds PluginMain; false with the loader's error.
    bool load(const std::string& path, std::string& error);
    /// The entry point (null before a successful load).
    void* entry() const { return _entry; }

private:
    void* _library = nullptr;
    void* _entry = nullptr;
};

} // namespace pshost
