#pragma once
// The algorithm tables of the data pack "ip.dat": a process-wide table of pointers to the pack's
// entries, filled once on first use and read without locks afterwards.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/text/XString.h"

/// Number of slots of the table.
constexpr size_t kIPDataTableSlots = 75;

/// Pointers to the bytes of the pack's entries by slot; null where the entry or the pack is missing.
using IPDataTable = std::array<const void*, kIPDataTableSlots>;

/// The 16-bit curves of the pack: value v is entry 200 + v. Named where the program reads them.
enum PCD_CURVE : uint32_t {
    PCD_CURVE_LINEAR_TO_WORKING = 1, ///< linear light to the working encoding
    PCD_CURVE_WORKING_TO_LINEAR = 3, ///< the working encoding to linear light
    PCD_CURVE_SKIN_MEMBERSHIP = 7,   ///< shaping of the colour-box membership
    PCD_CURVE_TONE_FALLOFF = 9,      ///< composite falloff
    PCD_CURVE_RAISING = 13,          ///< composite raising curve
    PCD_CURVE_LOWERING = 19,         ///< composite lowering curve
    PCD_CURVE_BRIGHTENING = 33,      ///< red/yellow brightening
    PCD_CURVE_COUNT = 54,
};
/// The float curves of the pack: value v is entry 300 + v.
enum PCD_CURVE32 : uint32_t {
    PCD_CURVE32_TONE_MAP_LINEAR = 0,     ///< tone mapping, always applied
    PCD_CURVE32_TONE_MAP_STANDARD = 1,   ///< tone mapping of standard-range images
    PCD_CURVE32_TONE_MAP_HIGH_RANGE = 2, ///< tone mapping of images marked high-range
    PCD_CURVE32_BAND_LIGHTNESS = 3,      ///< smoothing's lightness curve
    PCD_CURVE32_COUNT = 4,
};
/// The tiles of the pack: value v is entry 400 + v (none is read).
enum PCD_TILE : uint32_t {
    PCD_TILE_COUNT = 6,
};

/// Entries 100 .. 110 have plain ids; the id of the Lab f table, the one of them the program reads.
constexpr uint32_t kPlainEntryFirst = 100;
constexpr uint32_t kPlainEntryCount = 11;
constexpr uint32_t kLabFunctionEntry = 100;
/// Entry 1 holds the SHA-256 of all the others (dataPackDigest): a changed byte anywhere is found.
constexpr uint32_t kPackDigestEntry = 1;

/// The data-pack id of an enumerator: its enumeration's base plus its value.
constexpr uint32_t dataPackId(PCD_CURVE v) {
    return 200 + static_cast<uint32_t>(v);
}
constexpr uint32_t dataPackId(PCD_CURVE32 v) {
    return 300 + static_cast<uint32_t>(v);
}
constexpr uint32_t dataPackId(PCD_TILE v) {
    return 400 + static_cast<uint32_t>(v);
}

/// The data-pack id held by a slot: the plain ids first, then the even and the odd curves, the float
/// curves, the even and the odd tiles; 0 outside the table.
constexpr uint32_t dataPackIdOfSlot(size_t slot) {
    constexpr size_t curves = kPlainEntryCount, oddCurves = curves + PCD_CURVE_COUNT / 2;
    constexpr size_t curves32 = oddCurves + PCD_CURVE_COUNT / 2, tiles = curves32 + PCD_CURVE32_COUNT;
    constexpr size_t oddTiles = tiles + PCD_TILE_COUNT / 2;
    const auto index = [slot](size_t first) { return static_cast<uint32_t>(slot - first); };
    if (slot < curves)
        return kPlainEntryFirst + index(0);
    if (slot < oddCurves)
        return dataPackId(PCD_CURVE(2 * index(curves)));
    if (slot < curves32)
        return dataPackId(PCD_CURVE(2 * index(oddCurves) + 1));
    if (slot < tiles)
        return dataPackId(PCD_CURVE32(index(curves32)));
    if (slot < oddTiles)
        return dataPackId(PCD_TILE(2 * index(tiles)));
    if (slot < kIPDataTableSlots)
        return dataPackId(PCD_TILE(2 * index(oddTiles) + 1));
    return 0;
}

/// The slot holding entry `id`; kIPDataTableSlots when the table has no slot for it.
constexpr size_t slotOfDataPackId(uint32_t id) {
    for (size_t slot = 0; slot < kIPDataTableSlots; ++slot)
        if (dataPackIdOfSlot(slot) == id)
            return slot;
    return kIPDataTableSlots;
}

/// Slots of the entries the program reads.
namespace IPDataSlot {
constexpr size_t labF = slotOfDataPackId(kLabFunctionEntry); ///< float x 65536
constexpr size_t linearToWorking =
    slotOfDataPackId(dataPackId(PCD_CURVE_LINEAR_TO_WORKING)); ///< 16-bit x 65536
constexpr size_t workingToLinear =
    slotOfDataPackId(dataPackId(PCD_CURVE_WORKING_TO_LINEAR));                             ///< 16-bit x 65536
constexpr size_t skinMembership = slotOfDataPackId(dataPackId(PCD_CURVE_SKIN_MEMBERSHIP)); ///< 16-bit x 65536
constexpr size_t toneFalloff = slotOfDataPackId(dataPackId(PCD_CURVE_TONE_FALLOFF));       ///< 16-bit x 65536
constexpr size_t raising = slotOfDataPackId(dataPackId(PCD_CURVE_RAISING));                ///< 16-bit x 65536
constexpr size_t lowering = slotOfDataPackId(dataPackId(PCD_CURVE_LOWERING));              ///< 16-bit x 65536
constexpr size_t brightening = slotOfDataPackId(dataPackId(PCD_CURVE_BRIGHTENING));        ///< 16-bit x 65536
constexpr size_t toneMapLinear = slotOfDataPackId(dataPackId(PCD_CURVE32_TONE_MAP_LINEAR)); ///< float x 65536
constexpr size_t toneMapStandard =
    slotOfDataPackId(dataPackId(PCD_CURVE32_TONE_MAP_STANDARD)); ///< float x 65536
constexpr size_t toneMapHighRange =
    slotOfDataPackId(dataPackId(PCD_CURVE32_TONE_MAP_HIGH_RANGE));                         ///< float x 65536
constexpr size_t bandLightness = slotOfDataPackId(dataPackId(PCD_CURVE32_BAND_LIGHTNESS)); ///< float x 65536
} // namespace IPDataSlot

/// The process-wide table; the first call fills it (concurrent first callers wait), later calls
/// return it at once. Never refilled or freed.
const IPDataTable& ipDataTable();

/// Sets every slot to null, then fills each with getDataPackEntry of its id.
void fillDataPackTable(IPDataTable& table);

/// Bytes of entry `id` of "ip.dat" in the program folder, read through one process-wide reader that
/// loads the whole pack on first use; null when the pack cannot be opened and loaded (the next call
/// tries again) or the entry is missing.
const void* getDataPackEntry(uint32_t id);

/// The digest entry 1 holds: SHA-256 over every entry but entry 1, in ascending id order, each as its
/// id and byte count (32-bit little-endian) followed by its bytes.
std::vector<uint8_t> dataPackDigest(const std::map<uint32_t, std::vector<uint8_t>>& entries);

/// Checks that the process-wide pack holds every entry the program reads, with its size, and that its
/// bytes are those its digest was made of. An empty
/// text when it does; otherwise the message to show before ending. Every deliverable calls it at
/// start, before any table is used.
std::string checkDataPack();

/// The same check for the pack file at `path` (read with a reader of its own).
std::string checkDataPackFile(const XString& path);

/// The 16-bit curve of a slot (65536 elements); null when missing.
inline const uint16_t* dataPackCurve16(size_t slot) {
    return static_cast<const uint16_t*>(ipDataTable()[slot]);
}
/// The float table of a slot (65536 elements); null when missing.
inline const float* dataPackCurveF(size_t slot) {
    return static_cast<const float*>(ipDataTable()[slot]);
}
