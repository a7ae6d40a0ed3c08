/*
 * Inspects a plug-in binary as plain bytes and, separately, loads it as a live library. The ELF
 * readers take the whole file into memory, check its identification, collect the section headers
 * and then copy out one section or list the defined dynamic symbols, without running any plug-in
 * code. The resource parser works on bytes alone, such as a section copied out by the ELF reader.
 * Failures come back as false with a message in the caller's string, and output lists are appended
 * to, not cleared.
 */
#include "PluginFile.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace pshost {

namespace {

// Offset is compared first so that the subtraction cannot wrap: with 64 bytes and offset 60, a
// uint64_t fails because 8 exceeds the 4 left. The copy through memcpy also allows unaligned
// offsets.
template <typename T> bool readAt(const std::vector<uint8_t>& file, uint64_t offset, T& out) {
    if (offset > file.size() || sizeof(T) > file.size() - offset)
        return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

bool loadFile(const std::string& path, std::vector<uint8_t>& file, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // 64 bytes is the size of the ELF64 file header. Bytes 4 and 5 give class and byte order; the
    // fields are later copied without swapping, so the host must be little-endian too.
    if (file.size() < 64 ||
        std::memcmp(file.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        file[4] != 2 || file[5] != 1) {
        error = "not a 64-bit little-endian ELF file";
        return false;
    }
    return true;
}

// Copied straight from the file, so field order and widths must stay as ELF64 lays them out: 64
// bytes with no padding.
struct SectionHeader {
    uint32_t name, type;
    uint64_t flags, address, offset, size;
    uint32_t link, info;
    uint64_t align, entrySize;
};

bool sectionHeaders(const std::vector<uint8_t>& file, std::vector<SectionHeader>& headers,
                    std::string& error) {
    uint64_t tableOffset = 0;
    uint16_t entrySize = 0, count = 0;
    if (!readAt(file, 0x28, tableOffset) || !readAt(file, 0x3A, entrySize) || !readAt(file, 0x3C, count) ||
        entrySize < sizeof(SectionHeader)) {
        error = "bad ELF header";
        return false;
    }
    // The stride is the file's own entry size, which may exceed the struct; the extra bytes are
    // skipped.
    for (uint16_t i = 0; i < count; ++i) {
        SectionHeader h;
        if (!readAt(file, tableOffset + uint64_t(i) * entrySize, h) || h.offset > file.size() ||
            (h.type != 8 /* no bits */ && h.size > file.size() - h.offset)) {
            error = "section header outside the file";
            return false;
        }
        headers.push_back(h);
    }
    return true;
}

// The string ends at its NUL or at the end of the table, whichever comes first. An offset past the
// table gives an empty string.
std::string stringAt(const std::vector<uint8_t>& file, const SectionHeader& table, uint32_t offset) {
    if (offset >= table.size)
        return {};
    const char* start = reinterpret_cast<const char*>(file.data() + table.offset + offset);
    return std::string(start, strnlen(start, size_t(table.size - offset)));
}

} // namespace

bool readElfSection(const std::string& path, const std::string& section, std::vector<uint8_t>& bytes,
                    std::string& error) {
    std::vector<uint8_t> file;
    std::vector<SectionHeader> headers;
    uint16_t namesIndex = 0;
    if (!loadFile(path, file, error) || !sectionHeaders(file, headers, error) ||
        !readAt(file, 0x3E, namesIndex) || namesIndex >= headers.size()) {
        // The helpers set their own messages; a bad name-table index sets none, so it gets one
        // here, provided the caller passed in an empty string.
        if (error.empty())
            error = "no section names";
        return false;
    }
    for (const SectionHeader& h : headers)
        if (stringAt(file, headers[namesIndex], h.name) == section) {
            bytes.assign(file.begin() + long(h.offset), file.begin() + long(h.offset + h.size));
            return true;
        }
    error = "no section " + section;
    return false;
}

bool readExportedSymbols(const std::string& path, std::vector<std::string>& names, std::string& error) {
    std::vector<uint8_t> file;
    std::vector<SectionHeader> headers;
    if (!loadFile(path, file, error) || !sectionHeaders(file, headers, error))
        return false;
    for (const SectionHeader& h : headers) {
        if (h.type != 11 /* dynamic symbols */ || h.link >= headers.size())
            continue;
        const SectionHeader& strings = headers[h.link];
        // Symbol records are 24 bytes and the first is the reserved null one, so a 72-byte table
        // yields records 1 and 2.
        for (uint64_t at = h.offset + 24; at + 24 <= h.offset + h.size; at += 24) {
            uint32_t nameOffset = 0;
            uint8_t info = 0;
            uint16_t sectionIndex = 0;
            readAt(file, at, nameOffset);
            readAt(file, at + 4, info);
            readAt(file, at + 6, sectionIndex);
            const int binding = info >> 4;
            // Section index 0 marks a symbol the library imports, not one it defines. The binding
            // is the high half of the info byte: 0x12 gives 1, global.
            if (sectionIndex != 0 && (binding == 1 /* global */ || binding == 2 /* weak */))
                names.push_back(stringAt(file, strings, nameOffset));
        }
        return true;
    }
    error = "no dynamic symbols";
    return false;
}

bool parseResourceTable(const std::vector<uint8_t>& section, std::vector<Resource>& resources,
                        std::string& error) {
    uint32_t magic = 0, version = 0, count = 0;
    if (!readAt(section, 0, magic) || !readAt(section, 4, version) || !readAt(section, 8, count) ||
        magic != 0x53524D4C || version != 1 || count > 64) {
        error = "not a resource table";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Entries of 16 bytes follow a 12-byte header, so entry 1 starts at 28. Data offsets count
        // from the start of the section.
        const uint64_t at = 12 + uint64_t(i) * 16;
        Resource r;
        uint32_t offset = 0, size = 0;
        if (!readAt(section, at, r.type) || !readAt(section, at + 4, r.id) ||
            !readAt(section, at + 6, r.language) || !readAt(section, at + 8, offset) ||
            !readAt(section, at + 12, size) || offset > section.size() || size > section.size() - offset) {
            error = "resource entry outside the table";
            return false;
        }
        r.bytes.assign(section.begin() + offset, section.begin() + offset + size);
        resources.push_back(std::move(r));
    }
    return true;
}

PluginLibrary::~PluginLibrary() {
    // The plug-ins are made to stay loaded; closing only drops this reference.
    if (_library)
        ::dlclose(_library);
}

bool PluginLibrary::load(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps one plug-in's symbols from resolving another's.
    _library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!_library) {
        const char* e = ::dlerror();
        error = e ? e : "cannot load";
        return false;
    }
    _entry = ::dlsym(_library, "PluginMain");
    // The library handle is kept on this failure, and the destructor releases it.
    if (!_entry) {
        error = "no PluginMain";
        return false;
    }
    return true;
}

} // namespace pshost
