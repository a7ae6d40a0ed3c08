#pragma once
// The algorithm tables of the data pack "ip.dat": a process-wide table of pointers to the pack's
// entries, filled once on first use and read without locks afterwards.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/text/XString.h"

/// Number of slots of the table.
constexpr size_t kIPDataTableSlots = 75;

/// Pointers to the bytes of the pack's entries by slot; null where the entry or the pack is missing.
using IPDataTable = std::array<const void*, kIPDataTableSlots>;

/// Id bases of the three curve enumerations: a value v stands for the entry base + v.
constexpr uint32_t kPCD_CURVE_Base = 200;
constexpr uint32_t kPCD_CURVE32_Base = 300;
constexpr uint32_t kPCD_TILE_Base = 400;

/// Slots of the entries the program reads.
namespace IPDataSlot {
constexpr size_t labF = 0;              ///< entry 100, float x 65536: Lab f(k / 65535)
constexpr size_t linearToWorking = 38;  ///< entry 201, 16-bit x 65536
constexpr size_t workingToLinear = 39;  ///< entry 203, 16-bit x 65536
constexpr size_t skinMembership = 41;   ///< entry 207, 16-bit x 65536
constexpr size_t toneFalloff = 42;      ///< entry 209, 16-bit x 65536
constexpr size_t raising = 44;          ///< entry 213, 16-bit x 65536
constexpr size_t lowering = 47;         ///< entry 219, 16-bit x 65536
constexpr size_t brightening = 54;      ///< entry 233, 16-bit x 65536
constexpr size_t toneMapLinear = 65;    ///< entry 300, float x 65536
constexpr size_t toneMapStandard = 66;  ///< entry 301, float x 65536
constexpr size_t toneMapHighRange = 67; ///< entry 302, float x 65536
constexpr size_t bandLightness = 68;    ///< entry 303, float x 65536
} // namespace IPDataSlot

/// The data-pack id held by a slot (100 .. 110, the curve ids, 300 .. 303, the tile ids); 0 outside.
uint32_t dataPackIdOfSlot(size_t slot);

/// The slot holding entry `id`; kIPDataTableSlots when the table has no slot for it.
size_t slotOfDataPackId(uint32_t id);

/// The process-wide table; the first call fills it (concurrent first callers wait), later calls
/// return it at once. Never refilled or freed.
const IPDataTable& ipDataTable();

/// Sets every slot to null, then fills each with getDataPackEntry of its id.
void fillDataPackTable(IPDataTable& table);

/// Bytes of entry `id` of "ip.dat" in the program folder, read through one process-wide reader that
/// loads the whole pack on first use; null when the pack cannot be opened and loaded (the next call
/// tries again) or the entry is missing.
const void* getDataPackEntry(uint32_t id);

/// Checks that the process-wide pack holds every entry the program reads, with its size. An empty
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
