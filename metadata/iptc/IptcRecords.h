#pragma once
// IPTC-IIM datasets of the application record (record 2) by the names the
// rest of the system uses ("Keywords", "By-line", "City", ...).

#include <cstdint>
#include <string>
#include <vector>

namespace ImageFile {

/// One dataset of an IPTC-IIM block.
struct IptcDataset {
    uint8_t record = 0;
    uint8_t number = 0;
    std::string value; ///< the raw bytes
};

/// Reads the datasets of an IIM block (tag marker 0x1C, record, number, length); reading stops at the
/// first malformed dataset. At most 4096 datasets are read.
std::vector<IptcDataset> ParseIptcBlock(const uint8_t* data, size_t size);
/// Writes datasets back into an IIM block (extended lengths for values of 32 KiB and more).
std::vector<uint8_t> BuildIptcBlock(const std::vector<IptcDataset>& datasets);
/// The name of an application-record dataset ("Keywords" for 2:25); empty for datasets without a name.
const char* IptcDatasetName(uint8_t record, uint8_t number);
/// True when the datasets say their texts are UTF-8 (1:90 holds ESC % G).
bool IptcIsUtf8(const std::vector<IptcDataset>& datasets);
/// A dataset value as UTF-16: UTF-8 when declared or valid, else Latin-1.
std::u16string IptcText(const std::string& value, bool utf8);

} // namespace ImageFile
