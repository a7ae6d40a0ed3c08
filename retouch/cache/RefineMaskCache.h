#pragma once
// The refine-mask cache: the two brush regions of a photo (add skin, erase skin) kept across runs of
// the program in ".frd" files of the "frdpool" folder of the data folder, one per photo, trimmed to the
// newest five on every save.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/data/XSerializable.h"
#include "image/model/CSelectedRegion.h"

/// A photo's two refine-brush regions: the add region, then the erase region.
struct RefineMasks {
    CSelectedRegion add;
    CSelectedRegion erase;
};

/// The per-user data folder: $XDG_DATA_HOME/Lumiderma, else ~/.local/share/Lumiderma (not created).
std::string lumidermaDataFolder();

/// The pool folder "frdpool" inside the data folder, both created with mode 0700 when missing; empty when
/// they cannot be made.
std::string refineMaskPoolFolder(const std::string& dataFolder);

/// The cache key of a photo: width and height zero-filled to at least five digits, "x" between them,
/// then "_" and the document name (with " - " and the layer name for photos from a plug-in host).
std::u16string makeRefineMaskKey(const std::u16string& documentName, int64_t width, int64_t height);

/// The cache file name of a key: the key's UTF-8 bytes with everything but letters, digits, space,
/// '.', '-', '_', '(', ')' and non-ASCII bytes written as %XX, then ".frd"; keys whose name would be too
/// long for the file system end in a SHA-256 digest instead. Never holds a '/', never "." or "..".
std::string refineMaskFileName(const std::u16string& key);

/// Reads both regions from the key's cache file; false (nothing to restore) on any missing, short,
/// foreign or inconsistent file. A false result may leave the add region overwritten.
bool loadRefineMasks(const std::string& poolFolder, const std::u16string& key, RefineMasks& masks);

/// Replaces the key's cache file with both regions, first trimming the pool so that at most four other
/// cache files remain. Reports nothing; only ".frd" files are ever deleted.
void saveRefineMasks(const std::string& poolFolder, const std::u16string& key, const RefineMasks& masks);

/// The record's chunk written into `buffer` (resized to body size + 16): the position of the body inside
/// the buffer, or null when the body cannot be written.
uint8_t* writeToBuffer(const IXSerializable& record, std::vector<uint8_t>& buffer);
