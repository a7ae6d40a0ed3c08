/*
 * Serves the entries of "ip.dat" from the program's folder as a fixed table of pointers. The first
 * ipDataTable call fills the slots through getDataPackEntry, which loads the whole pack into one
 * shared reader under a lock; the pointers lead into memory that reader owns. A slot whose entry
 * cannot be had stays null, so checkDataPack has to pass before consumers use the table unchecked.
 */
#include "retouch/data/IPDataTable.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "foundation/data/DataPackFile.h"
#include "foundation/log/XLog.h"
#include "image/colour/RGBLabConverter.h"

namespace {

struct RequiredEntry {
    uint32_t id;
    uint32_t bytes;
};

// Every entry a consumer dereferences unchecked, with the byte count its readers index into.
constexpr uint32_t kU16Table = 65536 * 2;
constexpr uint32_t kFloatTable = 65536 * 4;
// Each id here must have a slot: checkDataPack indexes the table with slotOfDataPackId, which for
// an unknown id returns 75, one past the end.
constexpr RequiredEntry kRequired[] = {
    {100, kFloatTable}, {201, kU16Table},   {203, kU16Table},   {207, kU16Table},
    {209, kU16Table},   {213, kU16Table},   {219, kU16Table},   {233, kU16Table},
    {300, kFloatTable}, {301, kFloatTable}, {302, kFloatTable}, {303, kFloatTable},
};

// Follows the link to the running executable, so the pack is found whatever the working directory
// is; that directory is only the fallback when the link cannot be read.
std::filesystem::path programFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

XString packPath() {
    return XString::fromUTF8((programFolder() / "ip.dat").string());
}

// The one reader of the process; lives until exit so the table's pointers stay valid.
struct PackState {
    std::mutex lock;
    DataPackReader reader;
};

PackState& packState() {
    static PackState state;
    return state;
}

// Reader must be open and loaded; the caller holds the state's lock.
bool ensureLoaded(PackState& s) {
    if (s.reader.isOpen() && !s.reader.cache().empty())
        return true;
    if (!s.reader.open(packPath()))
        return false;
    if (!s.reader.loadAll()) {
        // Closing puts the reader back to its unopened state, so the next call starts again with
        // open.
        s.reader.close();
        return false;
    }
    return true;
}

std::string checkEntries(const std::map<uint32_t, std::vector<uint8_t>>& cache, const XString& path) {
    for (const RequiredEntry& r : kRequired) {
        auto it = cache.find(r.id);
        if (it == cache.end())
            return formatString(XLocale::currentLocale(),
                                "The data pack \"%s\" is incomplete: entry %u is missing.", path.utf8(),
                                r.id);
        // The size must match exactly; a longer entry is refused as well as a short one.
        if (it->second.size() != r.bytes)
            return formatString(XLocale::currentLocale(),
                                "The data pack \"%s\" is damaged: entry %u holds %u bytes instead of %u.",
                                path.utf8(), r.id, static_cast<unsigned>(it->second.size()), r.bytes);
    }
    return {};
}

std::string cannotLoad(const XString& path) {
    return formatString(XLocale::currentLocale(), "The data pack \"%s\" is missing or cannot be read.",
                        path.utf8());
}

// The image model's RGB/Lab converter takes its Lab table (entry 100) from this pack. The source is
// installed while the program starts, before anything can make the converter.
const void* converterEntrySource(unsigned id) {
    const size_t slot = slotOfDataPackId(id);
    return slot < kIPDataTableSlots ? ipDataTable()[slot] : nullptr;
}

// The comma expression makes the call and yields true, which lets a constant's initialiser run it
// during start-up.
const bool kConverterSourceInstalled = (setDataPackEntrySource(&converterEntrySource), true);

} // namespace

// Curve ids are split by parity: slots 11 to 37 hold the even ids 200 to 252, slots 38 to 64 the
// odd ids 201 to 253. Slot 12 gives 200 + 2 * 1 = 202 and slot 39 gives 201 + 2 * 1 = 203. The
// tile slots follow the same pattern, so slot 73 gives 403.
uint32_t dataPackIdOfSlot(size_t slot) {
    if (slot <= 10)
        return 100 + static_cast<uint32_t>(slot);
    if (slot <= 37)
        return kPCD_CURVE_Base + 2 * static_cast<uint32_t>(slot - 11);
    if (slot <= 64)
        return kPCD_CURVE_Base + 1 + 2 * static_cast<uint32_t>(slot - 38);
    if (slot <= 68)
        return kPCD_CURVE32_Base + static_cast<uint32_t>(slot - 65);
    if (slot <= 71)
        return kPCD_TILE_Base + 2 * static_cast<uint32_t>(slot - 69);
    if (slot <= 74)
        return kPCD_TILE_Base + 1 + 2 * static_cast<uint32_t>(slot - 72);
    return 0;
}

// Searches the forward mapping, so the id layout is written down in one place only.
size_t slotOfDataPackId(uint32_t id) {
    for (size_t slot = 0; slot < kIPDataTableSlots; ++slot)
        if (dataPackIdOfSlot(slot) == id)
            return slot;
    return kIPDataTableSlots;
}

// The lock covers loading and lookup, not later use of the pointer. That works because a reader
// that has loaded is not closed again.
const void* getDataPackEntry(uint32_t id) {
    PackState& s = packState();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!ensureLoaded(s))
        return nullptr;
    uint32_t size = 0;
    return s.reader.getData(id, size);
}

void fillDataPackTable(IPDataTable& table) {
    table.fill(nullptr);
    for (size_t slot = 0; slot <= 10; ++slot)
        table[slot] = getDataPackEntry(dataPackIdOfSlot(slot));
    for (size_t i = 0; i <= 26; ++i) {
        table[11 + i] = getDataPackEntry(dataPackIdOfSlot(11 + i));
        table[38 + i] = getDataPackEntry(dataPackIdOfSlot(38 + i));
    }
    for (size_t slot = 65; slot <= 68; ++slot)
        table[slot] = getDataPackEntry(dataPackIdOfSlot(slot));
    for (size_t slot = 69; slot <= 74; ++slot)
        table[slot] = getDataPackEntry(dataPackIdOfSlot(slot));
}

const IPDataTable& ipDataTable() {
    static const IPDataTable table = [] {
        IPDataTable t;
        fillDataPackTable(t);
        return t;
    }();
    return table;
}

std::string checkDataPack() {
    setDataPackEntrySource(&converterEntrySource);
    // Must come before the lock: filling the table takes the same non-recursive mutex in
    // getDataPackEntry, so the opposite order would deadlock on first use.
    const IPDataTable& table = ipDataTable();
    PackState& s = packState();
    std::lock_guard<std::mutex> hold(s.lock);
    const XString path = packPath();
    // The table is filled once: a pack that did not load then stays unusable for this run,
    // even if a later read would succeed.
    if (s.reader.cache().empty())
        return cannotLoad(path);
    std::string fault = checkEntries(s.reader.cache(), path);
    if (!fault.empty())
        return fault;
    // A complete cache does not prove a complete table, since slots filled during a failed load
    // stay null even if a later call loads the pack.
    for (const RequiredEntry& r : kRequired)
        if (!table[slotOfDataPackId(r.id)])
            return cannotLoad(path);
    return {};
}

std::string checkDataPackFile(const XString& path) {
    DataPackReader reader;
    if (!reader.open(path) || !reader.loadAll())
        return cannotLoad(path);
    return checkEntries(reader.cache(), path);
}
