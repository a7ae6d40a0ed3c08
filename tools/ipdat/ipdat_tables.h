#pragma once
// The tables of the data pack "ip.dat", each computed from its formula (see docs/ip-dat.md).

#include <cstdint>
#include <string>
#include <vector>

namespace ipdat {

/// One entry of the pack: its id and its little-endian bytes.
struct PackEntry {
    uint32_t id = 0;
    std::vector<uint8_t> bytes;
};

/// The sRGB (IEC 61966-2.1) encoding of a linear value in 0 .. 1.
double srgbEncode(double linear);
/// The sRGB decoding of an encoded value in 0 .. 1.
double srgbDecode(double encoded);
/// The CIE Lab function f(t) for a white-normalised X, Y or Z.
double labF(double t);

/// Every entry the program reads, in ascending id order.
std::vector<PackEntry> buildAllEntries();

/// The whole "kptd" container holding the entries (header, data area, index table).
std::vector<uint8_t> buildPack(const std::vector<PackEntry>& entries);

} // namespace ipdat
