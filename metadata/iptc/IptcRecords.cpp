// IPTC-IIM block reading and writing.

#include "metadata/iptc/IptcRecords.h"

#include "foundation/text/XString.h"

namespace ImageFile {

namespace {
// Converts between the bytes of an IPTC-IIM block and a list of datasets, and turns dataset
// numbers and values into names and text. ParseIptcBlock and BuildIptcBlock are the two directions
// and must agree on the header: marker, record, number, then a 16-bit big-endian length whose top
// bit switches to the extended form. Values stay raw bytes in the list. The result of IptcIsUtf8
// on the whole list is what the utf8 parameter of IptcText expects for each value.
struct Name {
    uint8_t number;
    const char* name;
};
// Application record datasets under the names the metadata maps use.
const Name kNames[] = {
    {5, "Object Name"},
    {7, "Edit Status"},
    {10, "Urgency"},
    {12, "Subject Reference"},
    {15, "Category"},
    {20, "Supplemental Category"},
    {22, "Fixture Identifier"},
    {25, "Keywords"},
    {26, "Content Location Code"},
    {27, "Content Location Name"},
    {30, "Release Date"},
    {35, "Release Time"},
    {37, "Expiration Date"},
    {38, "Expiration Time"},
    {40, "Special Instructions"},
    {42, "Action Advised"},
    {45, "Reference Service"},
    {47, "Reference Date"},
    {50, "Reference Number"},
    {55, "Date Created"},
    {60, "Time Created"},
    {62, "Digital Creation Date"},
    {63, "Digital Creation Time"},
    {65, "Originating Program"},
    {70, "Program Version"},
    {75, "Object Cycle"},
    {80, "By-line"},
    {85, "By-line Title"},
    {90, "City"},
    {92, "Sub-location"},
    {95, "Province/State"},
    {100, "Country/Primary Location Code"},
    {101, "Country/Primary Location Name"},
    {103, "Original Transmission Reference"},
    {105, "Headline"},
    {110, "Credit"},
    {115, "Source"},
    {116, "Copyright Notice"},
    {118, "Contact"},
    {120, "Caption"},
    {122, "Writer/Editor"},
    {130, "Image Type"},
    {131, "Image Orientation"},
    {135, "Language Identifier"},
};
constexpr size_t kMaxDatasets = 4096;
} // namespace

const char* IptcDatasetName(uint8_t record, uint8_t number) {
    // Numbers have a meaning only within their record: 2:90 is the city, while 1:90 declares the
    // character set.
    if (record != 2)
        return "";
    for (const Name& n : kNames)
        if (n.number == number)
            return n.name;
    return "";
}

std::vector<IptcDataset> ParseIptcBlock(const uint8_t* data, size_t size) {
    std::vector<IptcDataset> out;
    size_t p = 0;
    // The five header bytes must fit before they are read. Null data, a wrong marker or a full
    // list ends the loop, and the datasets read so far are returned.
    while (data && p + 5 <= size && data[p] == 0x1C && out.size() < kMaxDatasets) {
        IptcDataset d;
        d.record = data[p + 1];
        d.number = data[p + 2];
        // Bytes 0x01 0x2C give a length of 300.
        size_t length = (size_t(data[p + 3]) << 8) | data[p + 4];
        p += 5;
        if (length & 0x8000) {
            // Extended dataset: the low bits give how many bytes hold the length.
            size_t bytes = length & 0x7FFF;
            // The limit of four is tested before the addition, so p + bytes stays a small step
            // past p.
            if (bytes == 0 || bytes > 4 || p + bytes > size)
                break;
            length = 0;
            for (size_t i = 0; i < bytes; ++i)
                length = (length << 8) | data[p + i];
            p += bytes;
        }
        // p is at most size here, so the subtraction cannot wrap, while p + length could for a
        // huge declared length.
        if (length > size - p)
            break;
        d.value.assign(reinterpret_cast<const char*>(data + p), length);
        p += length;
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<uint8_t> BuildIptcBlock(const std::vector<IptcDataset>& datasets) {
    std::vector<uint8_t> out;
    for (const IptcDataset& d : datasets) {
        out.push_back(0x1C);
        out.push_back(d.record);
        out.push_back(d.number);
        const size_t n = d.value.size();
        // 32767 is the longest short form, as 0x8000 would set the extended bit. A value of 32768
        // bytes gets the length bytes 80 04 00 00 80 00.
        if (n < 0x8000) {
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.push_back(static_cast<uint8_t>(n));
        } else {
            out.push_back(0x80);
            out.push_back(4);
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(static_cast<uint8_t>(n >> shift));
        }
        out.insert(out.end(), d.value.begin(), d.value.end());
    }
    return out;
}

bool IptcIsUtf8(const std::vector<IptcDataset>& datasets) {
    for (const IptcDataset& d : datasets)
        if (d.record == 1 && d.number == 90 && d.value == "\x1B%G")
            return true;
    return false;
}

std::u16string IptcText(const std::string& value, bool utf8) {
    // Checks lead bytes and the 10xxxxxx bytes after them. Latin-1 "été" is E9 74 E9: E9 announces
    // three bytes, 74 is no continuation byte, so the text is not UTF-8.
    auto validUtf8 = [&value] {
        for (size_t i = 0; i < value.size();) {
            unsigned char c = static_cast<unsigned char>(value[i]);
            size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (!n || i + n > value.size())
                return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80)
                    return false;
            i += n;
        }
        return true;
    };
    if (utf8 || validUtf8())
        return utf8ToUTF16(value);
    std::u16string out;
    // Latin-1 codes equal the first 256 UTF-16 units, so widening is the whole conversion. The
    // unsigned type keeps 0xE9 from becoming 0xFFE9.
    for (unsigned char c : value)
        out += static_cast<char16_t>(c);
    return out;
}

} // namespace ImageFile
