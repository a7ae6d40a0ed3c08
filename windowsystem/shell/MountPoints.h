#pragma once
// Mount points: where the Windows programs list drives, these programs list the file systems a
// user works with. No network shares.

#include <string>
#include <vector>

namespace shell {

/// One mounted file system.
struct MountPoint {
    std::string path;       ///< the mount point ("/" first)
    std::string label;      ///< its last path element ("/" for the root)
    std::string fileSystem; ///< the file-system type ("ext4", "vfat", ...)
    std::string source;     ///< the device or source named by the mount table
};

/// Every mount of this process's mount table (/proc/self/mountinfo), in table order; mount points
/// hidden under a later mount of the same path are left out.
std::vector<MountPoint> allMounts();

/// The drives of the computer view: the root file system first, then the mounts below /media,
/// /run/media, /mnt and /home that hold a local file system (network file systems are left out),
/// sorted by path.
std::vector<MountPoint> userMountPoints();

/// The mount point holding a path (the deepest mount whose path is a prefix of the absolute,
/// normalised path); "/" when none matches.
std::string mountPointOf(const std::string& path);

/// The decoding of a mount-table path ("\040" and the other octal escapes).
std::string decodeMountField(const std::string& field);

} // namespace shell
