#pragma once
// The resources through which a host knows the two plug-ins: the property list (PIPL), the scripting
// terminology (AETE) and the version block, built at compile time and kept in the section "lmres" of
// each plug-in file, where a host reads them without loading the plug-in.
//
// Section layout (little-endian): the magic "LMRS", a 32-bit table version 1 and a 32-bit entry count,
// then per entry a 32-bit type code, a 16-bit id, a 16-bit language, a 32-bit offset from the section's
// start and a 32-bit size; the resources follow, each starting at a multiple of 4.
//
// Inside PIPL and AETE every multi-byte number is little-endian and a four-character code is stored as
// a 32-bit number (its bytes appear reversed). Strings in PIPL properties carry a terminating NUL and
// are zero-padded to a multiple of 4; AETE is packed without padding.

#include <array>
#include <cstdint>
#include <string_view>

#include "psplugin/interface/PlugInInterface.h"

namespace plugin_resources {

/// Name of the section holding the resource table.
inline constexpr const char* kSectionName = "lmres";
/// "LMRS" as read in little-endian order.
inline constexpr uint32_t kTableMagic = 0x53524D4C;
inline constexpr uint32_t kTableVersion = 1;
/// Bytes of the table header and of one entry.
inline constexpr uint32_t kTableHeaderSize = 12;
inline constexpr uint32_t kEntrySize = 16;

/// Resource types, ids and the language of all of them (US English).
inline constexpr uint32_t kTypePIPL = fourCC("PIPL");
inline constexpr uint32_t kTypeAETE = fourCC("AETE");
inline constexpr uint32_t kTypeVersion = fourCC("vers");
inline constexpr uint16_t kResourceId = 16000;
inline constexpr uint16_t kVersionId = 1;
inline constexpr uint16_t kLanguage = 1033;

/// The fixed unique strings of the two plug-ins' terminologies; the filter's is also the string id of
/// its event.
inline constexpr const char* kFilterUniqueString = "9b2e61c4-3f0a-4d57-8e1b-6a0c2d7f4e93";
inline constexpr const char* kHelperUniqueString = "c4d83a17-5e26-4b90-a1f3-0e7b92d65c48";

/// Bytes built at compile time; `size` of them are used.
struct Bytes {
    std::array<uint8_t, 2048> data{};
    uint32_t size = 0;

    constexpr void u8(uint32_t v) { data[size++] = uint8_t(v); }
    constexpr void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    constexpr void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    constexpr void code(const char (&c)[5]) { u32(fourCC(c)); }
    /// A four-character code given as a pointer to its four characters.
    constexpr void codeAt(const char* c) {
        u32(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
            uint32_t(uint8_t(c[3])));
    }
    constexpr void text(std::string_view s) {
        for (char c : s)
            u8(uint8_t(c));
    }
    constexpr void pascal(std::string_view s) {
        u8(uint32_t(s.size()));
        text(s);
    }
    constexpr void padTo(uint32_t length, uint32_t start) {
        while (size - start < length)
            u8(0);
    }
    constexpr void align4() {
        while (size % 4)
            u8(0);
    }
    constexpr void append(const Bytes& other) {
        for (uint32_t i = 0; i < other.size; ++i)
            u8(other.data[i]);
    }
};

/// Starts a PIPL property: vendor, key, id 0 and the data length; returns where its data begins.
constexpr uint32_t beginProperty(Bytes& b, const char (&vendor)[5], const char (&key)[5], uint32_t length) {
    b.code(vendor);
    b.code(key);
    b.u32(0);
    b.u32(length);
    return b.size;
}

/// The padded length of a string property: its bytes and NUL, rounded up to a multiple of 4.
constexpr uint32_t paddedLength(uint32_t bytes) {
    return (bytes + 1 + 3) & ~3u;
}

/// A Pascal-string property ('name', 'catg').
constexpr void pascalProperty(Bytes& b, const char (&key)[5], std::string_view s) {
    const uint32_t length = paddedLength(uint32_t(s.size()) + 1);
    const uint32_t start = beginProperty(b, "8BIM", key, length);
    b.pascal(s);
    b.padTo(length, start);
}

/// A C-string property ('8664', 'enbl').
constexpr void cStringProperty(Bytes& b, const char (&key)[5], std::string_view s) {
    const uint32_t length = paddedLength(uint32_t(s.size()));
    const uint32_t start = beginProperty(b, "8BIM", key, length);
    b.text(s);
    b.padTo(length, start);
}

/// A 4-byte property holding one 32-bit number.
constexpr void wordProperty(Bytes& b, const char (&vendor)[5], const char (&key)[5], uint32_t value) {
    beginProperty(b, vendor, key, 4);
    b.u32(value);
}

/// The terminology property 'hstm': version 0, class, event, terminology id, two bytes of alignment, then
/// the unique string with its NUL, in 56 bytes.
constexpr void terminologyProperty(Bytes& b, const char (&suite)[5], std::string_view unique) {
    const uint32_t start = beginProperty(b, "8BIM", "hstm", 56);
    b.u32(0);
    b.code(suite);
    b.code(suite);
    b.u16(kResourceId);
    b.u16(0);
    b.text(unique);
    b.padTo(56, start);
}

/// The filter's PIPL: 10 properties.
constexpr Bytes filterPIPL() {
    Bytes b;
    b.u16(1);
    b.u32(0);
    b.u32(10);
    wordProperty(b, "8BIM", "kind", fourCC("8BFM"));
    pascalProperty(b, "name", "Lumiderma...");
    pascalProperty(b, "catg", "Brightquill");
    wordProperty(b, "8BIM", "vers", 0x00040000);
    cStringProperty(b, "8664", "PluginMain");
    wordProperty(b, "8BIM", "mode", 0x50);
    terminologyProperty(b, "lmDn", kFilterUniqueString);
    cStringProperty(b, "enbl", "in(PSHOP_ImageMode, RGBMode, GrayScaleMode, RGB48Mode, Gray16Mode)");
    wordProperty(b, "8BIM", "flly", 0x80);
    beginProperty(b, "8BIM", "fici", 28);
    for (int i = 0; i < 7; ++i) {
        b.u8(1);
        b.u8(1);
        b.u8(6);
        b.u8(0);
    }
    return b;
}

/// The helper's PIPL: 8 properties.
constexpr Bytes helperPIPL() {
    Bytes b;
    b.u16(1);
    b.u32(0);
    b.u32(8);
    wordProperty(b, "8BIM", "kind", fourCC("8LIZ"));
    pascalProperty(b, "name", "Lumiderma Helper...");
    pascalProperty(b, "catg", "Brightquill");
    wordProperty(b, "8BIM", "vers", 0x00010000);
    cStringProperty(b, "8664", "PluginMain");
    terminologyProperty(b, "lmDh", kHelperUniqueString);
    wordProperty(b, "8BIM", "prst", 1);
    wordProperty(b, "ADBE", "AcpM", 1);
    return b;
}

/// One AETE parameter.
struct AeteParameter {
    std::string_view name;
    const char* key;
    const char* type;
    uint16_t flags;
};

/// An AETE with one suite holding one event of the plug-in's suite code.
constexpr Bytes aete(std::string_view description, const char (&suite)[5], std::string_view eventName,
                     const AeteParameter* parameters, uint32_t parameterCount) {
    Bytes b;
    b.u16(1);
    b.u8(1);
    b.u8(0);
    b.u16(0);
    b.u16(0);
    b.u16(1);
    b.pascal("BRIGHTQUILL");
    b.pascal(description);
    b.code(suite);
    b.u16(1);
    b.u16(1);
    b.u16(1);
    b.pascal(eventName);
    b.pascal(eventName);
    b.code(suite);
    b.code(suite);
    b.code("null");
    b.pascal("");
    b.u16(0);
    b.code("#ImR");
    b.pascal("");
    b.u16(0xB000);
    b.u16(parameterCount);
    for (uint32_t i = 0; i < parameterCount; ++i) {
        b.pascal(parameters[i].name);
        b.codeAt(parameters[i].key);
        b.codeAt(parameters[i].type);
        b.pascal("");
        b.u16(parameters[i].flags);
    }
    b.u16(0);
    b.u16(0);
    b.u16(0);
    return b;
}

inline constexpr AeteParameter kFilterParameters[4] = {{"Adjustment Parameters", "lmP0", "tdta", 0},
                                                       {"Duplicate Layer", "DupL", "bool", 0x8000},
                                                       {"Smart Filter", "SmtF", "bool", 0x8000},
                                                       {"Output Mask", "OutM", "bool", 0x8000}};

constexpr Bytes filterAETE() {
    return aete("Lumiderma", "lmDn", "Lumiderma", kFilterParameters, 4);
}

constexpr Bytes helperAETE() {
    return aete("Lumiderma Helper", "lmDh", "Lumiderma Helper", nullptr, 0);
}

/// The version block: file and product version 5.8.0.0 (four 16-bit numbers each), language 0x0409 and
/// code page 1200, a 16-bit string count, then each string as a 16-bit length and UTF-8 bytes, key
/// first, value second.
constexpr Bytes versionBlock(std::string_view fileName) {
    Bytes b;
    for (int twice = 0; twice < 2; ++twice) {
        b.u16(5);
        b.u16(8);
        b.u16(0);
        b.u16(0);
    }
    b.u16(0x0409);
    b.u16(1200);
    const std::string_view strings[7][2] = {{"FileVersion", "5.8"},           {"ProductVersion", "5.8"},
                                            {"FileDescription", "Lumiderma"}, {"ProductName", "Lumiderma"},
                                            {"InternalName", fileName},       {"OriginalFilename", fileName},
                                            {"CompanyName", "BRIGHTQUILL"}};
    b.u16(7);
    for (const auto& pair : strings)
        for (std::string_view s : pair) {
            b.u16(uint32_t(s.size()));
            b.text(s);
        }
    return b;
}

/// The whole section: a table of PIPL, AETE and the version block.
constexpr Bytes resourceTable(const Bytes& pipl, const Bytes& aeteBytes, const Bytes& version) {
    const Bytes* parts[3] = {&pipl, &aeteBytes, &version};
    const uint32_t types[3] = {kTypePIPL, kTypeAETE, kTypeVersion};
    const uint16_t ids[3] = {kResourceId, kResourceId, kVersionId};
    Bytes b;
    b.u32(kTableMagic);
    b.u32(kTableVersion);
    b.u32(3);
    uint32_t offset = kTableHeaderSize + 3 * kEntrySize;
    for (int i = 0; i < 3; ++i) {
        b.u32(types[i]);
        b.u16(ids[i]);
        b.u16(kLanguage);
        b.u32(offset);
        b.u32(parts[i]->size);
        offset += (parts[i]->size + 3) & ~3u;
    }
    for (const Bytes* part : parts) {
        b.append(*part);
        b.align4();
    }
    return b;
}

/// The first `N` bytes of a built table as an array of exactly that size (for the section).
template <uint32_t N> constexpr std::array<uint8_t, N> exactBytes(const Bytes& b) {
    std::array<uint8_t, N> out{};
    for (uint32_t i = 0; i < N; ++i)
        out[i] = b.data[i];
    return out;
}

} // namespace plugin_resources
