/*
 * Loads "ip.dat" once for the whole process, hands out pointers into its cached bytes and checks
 * that the pack is complete and unaltered. Table filling goes slot by slot through
 * getDataPackEntry, which loads the pack under a lock when needed; the finished table is then read
 * without one. The pointers stay good because a loaded, non-empty cache is not reloaded.
 * checkDataPack examines this shared state, while checkDataPackFile runs the same entry checks on
 * a reader of its own.
 */
#include "foundation/data/IPDataTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/crypto/XCrypto.h"
#include "foundation/data/DataPackFile.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"

namespace {

// An entry that must be present with exactly this many bytes; a larger one is refused as well.
struct RequiredEntry {
    uint32_t id;
    uint32_t bytes;
};

// Every entry a consumer dereferences unchecked, with the byte count its readers index into.
constexpr uint32_t kU16Table = 65536 * 2;
// One element for each 16-bit index: 131072 bytes for the 16-bit curves and 262144 for the float
// tables.
constexpr uint32_t kFloatTable = 65536 * 4;
// A slot that readers start to use without a null check belongs in this list too, or a pack
// lacking it is not reported by name and size.
constexpr RequiredEntry kRequired[] = {
    {kLabFunctionEntry, kFloatTable},
    {dataPackId(PCD_CURVE_LINEAR_TO_WORKING), kU16Table},
    {dataPackId(PCD_CURVE_WORKING_TO_LINEAR), kU16Table},
    {dataPackId(PCD_CURVE_SKIN_MEMBERSHIP), kU16Table},
    {dataPackId(PCD_CURVE_TONE_FALLOFF), kU16Table},
    {dataPackId(PCD_CURVE_RAISING), kU16Table},
    {dataPackId(PCD_CURVE_LOWERING), kU16Table},
    {dataPackId(PCD_CURVE_BRIGHTENING), kU16Table},
    {dataPackId(PCD_CURVE32_TONE_MAP_LINEAR), kFloatTable},
    {dataPackId(PCD_CURVE32_TONE_MAP_STANDARD), kFloatTable},
    {dataPackId(PCD_CURVE32_TONE_MAP_HIGH_RANGE), kFloatTable},
    {dataPackId(PCD_CURVE32_BAND_LIGHTNESS), kFloatTable},
};

// The slot order is part of the table's contract with its readers.
static_assert(IPDataSlot::labF == 0 && IPDataSlot::linearToWorking == 38 &&
              IPDataSlot::workingToLinear == 39 && IPDataSlot::brightening == 54 &&
              IPDataSlot::toneMapLinear == 65 && IPDataSlot::bandLightness == 68);
// Pins the far end of the mapping: slot 74 is the third odd tile, 72 being the first, so its id is
// 400 + 2 * 2 + 1 = 405. The first slot past the table gives 0.
static_assert(dataPackIdOfSlot(74) == 405 && dataPackIdOfSlot(kIPDataTableSlots) == 0);

// Adds a slash only when the folder lacks one; an empty folder name gives the relative path
// "ip.dat".
XString packPath() {
    std::string folder = getProgramFolder().utf8();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return XString::fromUTF8(folder + "ip.dat");
}

// The one reader of the process; lives until exit so the table's pointers stay valid.
struct PackState {
    // Guards the reader, including its file position and cache, during loading and lookup.
    std::mutex lock;
    DataPackReader reader;
};

PackState& packState() {
    static PackState state;
    return state;
}

// Reader must be open and loaded; the caller holds the state's lock.
bool ensureLoaded(PackState& s) {
    // Both conditions count: an open pack with an empty cache is loaded again.
    if (s.reader.isOpen() && !s.reader.cache().empty())
        return true;
    if (!s.reader.open(packPath()))
        return false;
    if (!s.reader.loadAll()) {
        // Closing makes the next attempt open and validate the file afresh, instead of stopping at
        // the "already open" shortcut.
        s.reader.close();
        return false;
    }
    return true;
}

// Reports the first fault found, or an empty text. Presence and size come before the digest, so
// the message can name the entry at fault where possible.
std::string checkEntries(const std::map<uint32_t, std::vector<uint8_t>>& cache, const XString& path) {
    for (const RequiredEntry& r : kRequired) {
        auto it = cache.find(r.id);
        if (it == cache.end())
            return formatString(XLocale::currentLocale(),
                                "The data pack \"%s\" is incomplete: entry %u is missing.", path.utf8(),
                                r.id);
        if (it->second.size() != r.bytes)
            return formatString(XLocale::currentLocale(),
                                "The data pack \"%s\" is damaged: entry %u holds %u bytes instead of %u.",
                                path.utf8(), r.id, static_cast<unsigned>(it->second.size()), r.bytes);
    }
    // The digest also covers entries outside the required list, and a pack without a digest entry
    // counts as damaged.
    auto digest = cache.find(kPackDigestEntry);
    if (digest == cache.end() || digest->second != dataPackDigest(cache))
        return formatString(XLocale::currentLocale(),
                            "The data pack \"%s\" is damaged: its tables are not the bytes its digest was "
                            "made of.",
                            path.utf8());
    return {};
}

/// Why the pack did not load: a file that is there and can be read but does not load is damaged.
std::string cannotLoad(const XString& path) {
    // Probes from the general to the particular: existence, file type, permission. What passes all
    // three must have failed on its contents.
    struct stat st {};
    if (::stat(path.utf8(), &st) != 0)
        return formatString(XLocale::currentLocale(), "The data pack \"%s\" is missing (%s).", path.utf8(),
                            std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return formatString(XLocale::currentLocale(), "The data pack \"%s\" is not a regular file.",
                            path.utf8());
    if (::access(path.utf8(), R_OK) != 0)
        return formatString(XLocale::currentLocale(), "The data pack \"%s\" cannot be read (%s).",
                            path.utf8(), std::strerror(errno));
    return formatString(XLocale::currentLocale(), "The data pack \"%s\" is damaged or cut short.",
                        path.utf8());
}

} // namespace

// Feeds the entries to the hash as a small state machine: headGiven tells whether the next piece
// is the current entry's head or its bytes. The map's order makes the digest independent of the
// order in the file. Entry 100 with 262144 bytes starts with the head 64 00 00 00 00 00 04 00 in
// hexadecimal.
std::vector<uint8_t> dataPackDigest(const std::map<uint32_t, std::vector<uint8_t>>& entries) {
    // Each entry is hashed where it lies, its 8-byte head (id and byte count) first: no copy of the pack.
    auto entry = entries.begin();
    // Lives outside the source function because the hash reads it after that function has
    // returned.
    uint8_t head[8];
    bool headGiven = false;
    // The digest entry cannot be part of its own digest; this runs at the start and after each
    // step forward, so the source never meets it.
    auto skipDigest = [&entries, &entry] {
        while (entry != entries.end() && entry->first == kPackDigestEntry)
            ++entry;
    };
    skipDigest();
    __XCryptoObj digest;
    const bool hashed =
        createHashStreamed(digest, XHashAlg::sha256, [&](size_t, const void*& chunk, size_t& chunkSize) {
            chunk = nullptr;
            chunkSize = 0;
            // An entry without bytes adds just its head: the loop then goes straight on to the
            // next entry's head within the same call.
            while (entry != entries.end()) {
                if (!headGiven) {
                    const uint32_t values[2] = {entry->first, static_cast<uint32_t>(entry->second.size())};
                    for (int v = 0; v < 2; ++v)
                        for (int i = 0; i < 4; ++i)
                            head[4 * v + i] = static_cast<uint8_t>(values[v] >> (8 * i));
                    headGiven = true;
                    chunk = head;
                    chunkSize = sizeof head;
                    return;
                }
                const std::vector<uint8_t>& bytes = entry->second;
                // The position moves on before the bytes are handed out; the reference taken above
                // stays valid because the map is not changed.
                headGiven = false;
                ++entry;
                skipDigest();
                if (!bytes.empty()) { // an empty piece would end the data
                    chunk = bytes.data();
                    chunkSize = bytes.size();
                    return;
                }
            }
        });
    // Also the outcome for a map that is empty or holds nothing but the digest entry, as no byte
    // is hashed then.
    if (!hashed)
        return {};
    return digest.data;
}

const void* getDataPackEntry(uint32_t id) {
    PackState& s = packState();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!ensureLoaded(s))
        return nullptr;
    uint32_t size = 0;
    // The pointer outlives the lock: it points into the cache, which is left in place once loaded.
    return s.reader.getData(id, size);
}

void fillDataPackTable(IPDataTable& table) {
    table.fill(nullptr);
    // Each call takes the lock by itself, so the caller must not hold it.
    for (size_t slot = 0; slot < kIPDataTableSlots; ++slot)
        table[slot] = getDataPackEntry(dataPackIdOfSlot(slot));
}

const IPDataTable& ipDataTable() {
    // Initialisation of the static makes concurrent first callers wait, and null slots from a
    // failed load stay null.
    static const IPDataTable table = [] {
        IPDataTable t;
        fillDataPackTable(t);
        return t;
    }();
    return table;
}

std::string checkDataPack() {
    // Must come before the lock below: the first call fills the table through getDataPackEntry,
    // which takes the same non-recursive mutex and would otherwise deadlock.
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
    // The cache can be complete while the table is not, when the load failed during filling and a
    // later getDataPackEntry call succeeded. Hence the slots are checked as well.
    for (const RequiredEntry& r : kRequired)
        if (!table[slotOfDataPackId(r.id)])
            return cannotLoad(path);
    return {};
}

std::string checkDataPackFile(const XString& path) {
    // Leaves the process-wide reader and its lock untouched. A valid pack with an empty index
    // loads here, and checkEntries then reports entry 100 as missing.
    DataPackReader reader;
    if (!reader.open(path) || !reader.loadAll())
        return cannotLoad(path);
    return checkEntries(reader.cache(), path);
}
