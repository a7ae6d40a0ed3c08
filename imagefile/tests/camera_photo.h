#pragma once
// A photo as a camera leaves it, made at test time: maker notes in an EXIF block written here (exiftool
// writes none of its own), and a JPEG that exiftool fills with them and with first-directory, EXIF, GPS
// and XMP facts; heif-enc makes a HEIC of it that holds the same EXIF and XMP as items.

#include <cstdint>
#include <string>
#include <vector>

#include "exiftool/ExifTool.h"
#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/imagefile_test_util.h"

namespace iftest {

/// Little-endian TIFF pieces: values and directory entries.
struct TiffBytes {
    std::vector<uint8_t> b;
    void put(uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put(tag, 2), put(type, 2), put(count, 4), put(value, 4);
    }
    void text(const std::string& t, size_t size) {
        b.insert(b.end(), t.begin(), t.end());
        b.resize(b.size() + size - t.size());
    }
};

/// A TIFF block of a first directory with the make and PrintIM print settings, and an EXIF directory
/// whose maker notes `notes` makes for the offset they are laid at (offsets count from the header).
template <typename Notes> std::vector<uint8_t> exifBlock(const std::string& make, Notes notes) {
    const uint32_t makeAt = 8 + 2 + 3 * 12 + 4, printAt = makeAt + 32, exifAt = printAt + 16;
    const uint32_t notesAt = exifAt + 2 + 12 + 4;
    const std::vector<uint8_t> body = notes(notesAt);
    TiffBytes b;
    b.b = {'I', 'I', 42, 0};
    b.put(8, 4);
    b.put(3, 2), b.entry(271, 2, uint32_t(make.size() + 1), makeAt), b.entry(34665, 4, 1, exifAt);
    b.entry(50341, 7, 16, printAt), b.put(0, 4);
    b.text(make, 32);
    b.text(std::string("PrintIM\0"
                       "0300",
                       12),
           16);
    b.put(1, 2), b.entry(37500, 7, uint32_t(body.size()), notesAt), b.put(0, 4);
    b.b.insert(b.b.end(), body.begin(), body.end());
    return b.b;
}

/// Canon maker notes: the owner's name (tag 9) and the firmware (tag 7), each a 32-byte text, and the time
/// information (tag 0x35: size, zone -7 h, the city Denver, no daylight saving).
inline std::vector<uint8_t> canonNotes(uint32_t at) {
    const uint32_t data = at + 2 + 3 * 12 + 4;
    TiffBytes b;
    b.put(3, 2), b.entry(7, 2, 32, data + 32), b.entry(9, 2, 32, data), b.entry(0x35, 4, 4, data + 64);
    b.put(0, 4);
    b.text("Olga Maker", 32), b.text("Firmware 1.0.2", 32);
    for (uint32_t v : {16u, uint32_t(-420), 29u, 0u})
        b.put(v, 4);
    return b.b;
}

/// What a camera's JPEG holds: group and name as exiftool lists them, and the value written (the Canon
/// and PrintIM ones come with the maker-note block).
struct CameraFact {
    const char *group, *name, *value;
};
inline const CameraFact kCameraFacts[] = {
    {"IFD0", "Make", "Canon"},
    {"IFD0", "Model", "Canon EOS 5D"},
    {"IFD0", "Artist", "Ann Artist"},
    {"IFD0", "Copyright", "(c) Ann"},
    {"IFD0", "ImageDescription", "Dawn at sea"},
    {"ExifIFD", "ExposureTime", "1/250"},
    {"ExifIFD", "FNumber", "2.8"},
    {"ExifIFD", "ISO", "200"},
    {"ExifIFD", "DateTimeOriginal", "2021:05:06 07:08:09"},
    {"ExifIFD", "FocalLength", "50"},
    {"ExifIFD", "SerialNumber", "SN123"},
    {"ExifIFD", "LensModel", "Zeta 50"},
    {"ExifIFD", "OwnerName", "Olga Owner"},
    {"ExifIFD", "UserComment", "note"},
    {"ExifIFD", "ImageUniqueID", "IMG-0042-X"}, // not 32 hex digits, as many cameras write it
    {"GPS", "GPSLatitude", "51.5"},
    {"GPS", "GPSLatitudeRef", "N"},
    {"GPS", "GPSLongitude", "0.125"},
    {"GPS", "GPSLongitudeRef", "W"},
    {"GPS", "GPSAltitude", "12"},
    {"XMP-dc", "Title", "Dawn"},
    {"XMP-dc", "Creator", "Ann DC"},
    {"XMP-xmp", "Rating", "3"},
    {"XMP-photoshop", "City", "Oslo"},
    {"XMP-aux", "SerialNumber", "SN123"},
    {"XMP-iptcExt", "PersonInImage", "Pia Person"},
    {"Canon", "OwnerName", "Olga Maker"},
    {"Canon", "CanonFirmwareVersion", "Firmware 1.0.2"},
    {"Canon", "TimeZoneCity", "Denver"},
    {"PrintIM", "PrintIMVersion", "0300"},
};

/// Fills the JPEG at `path` with the Canon maker notes and every fact through the exiftool bridge; false
/// with exiftool's answer in `answer` when a request fails.
inline bool tagAsCamera(const std::string& path, std::string& answer) {
    const std::string notes = path + ".notes.tif";
    writeAll(notes, exifBlock("Canon", canonNotes));
    const bool given = ImageFile::ExifToolRun({"-overwrite_original", "-EXIF<=" + notes, path}, &answer);
    unlink(notes.c_str());
    if (!given)
        return false;
    std::vector<std::string> args{"-overwrite_original"};
    for (const CameraFact& f : kCameraFacts)
        if (std::string(f.group) != "Canon" && std::string(f.group) != "PrintIM")
            args.push_back(std::string("-") + f.group + ":" + f.name + "=" + f.value);
    args.push_back(path);
    return ImageFile::ExifToolRun(args, &answer);
}

/// exiftool's listing of a file's own tags: not those of the file system, of exiftool itself or derived.
inline Listing listOwnTags(const std::string& path) {
    std::string answer;
    EXPECT_TRUE(ImageFile::ExifToolRun({"-a", "-G1", "-s", path}, &answer)) << answer;
    Listing out = parseListing(answer);
    std::erase_if(out, [](const auto& tag) {
        const std::string group = tag.first.substr(0, tag.first.find(':'));
        return group == "System" || group == "File" || group == "ExifTool" || group == "Composite";
    });
    return out;
}

/// The camera facts that `listing` lacks or holds with another value than `reference` (the camera's JPEG
/// itself), one a line; empty when it keeps every one as the reference holds it.
inline std::string cameraFactsLost(const Listing& listing, const Listing& reference) {
    std::string out;
    for (const CameraFact& f : kCameraFacts) {
        const std::string key = std::string(f.group) + ":" + f.name;
        const auto it = listing.find(key), was = reference.find(key);
        if (was == reference.end())
            out += "\n  " + key + " is not in the reference";
        else if (it == listing.end() || it->second != was->second)
            out +=
                "\n  " + key + " = " + (it == listing.end() ? "(none)" : it->second) + ", was " + was->second;
    }
    return out;
}

/// The tags in which two listings differ, one a line, leaving out those that describe the file's layout
/// (where the strips and the thumbnail lie and their sizes) rather than the photo.
inline std::string tagDifferences(const Listing& a, const Listing& b) {
    auto layout = [](const std::string& key) {
        const std::string name = key.substr(key.find(':') + 1);
        return name == "StripOffsets" || name == "StripByteCounts" || name == "ThumbnailOffset" ||
               name == "ThumbnailLength" || name == "ThumbnailImage";
    };
    std::string out;
    for (const auto& [key, value] : a)
        if (!layout(key) && (!b.count(key) || b.at(key) != value))
            out += "\n  " + key + " = " + value + " / " + (b.count(key) ? b.at(key) : "(none)");
    for (const auto& [key, value] : b)
        if (!layout(key) && !a.count(key))
            out += "\n  " + key + " = (none) / " + value;
    return out;
}

} // namespace iftest
