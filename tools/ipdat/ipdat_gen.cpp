// Build tool: writes the data pack "ip.dat" to the path given on the command line.

#include <cstdio>
#include <map>
#include <string>

#include "foundation/data/IPDataTable.h"
#include "tools/ipdat/ipdat_tables.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ipdat_gen <output path>\n");
        return 2;
    }
    const std::string path = argv[1];
    std::vector<ipdat::PackEntry> entries = ipdat::buildAllEntries();
    // The digest entry goes first (entries are written in ascending id order).
    std::map<uint32_t, std::vector<uint8_t>> byId;
    for (const ipdat::PackEntry& e : entries)
        byId[e.id] = e.bytes;
    entries.insert(entries.begin(), ipdat::PackEntry{kPackDigestEntry, dataPackDigest(byId)});
    const std::vector<uint8_t> pack = ipdat::buildPack(entries);
    // Write beside the target and rename, so an interrupted build never leaves a cut pack.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "ipdat_gen: cannot create %s\n", tmp.c_str());
        return 1;
    }
    const bool ok = std::fwrite(pack.data(), 1, pack.size(), f) == pack.size();
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "ipdat_gen: cannot write %s\n", path.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
