// Mount points from the process's mount table.
#include "windowsystem/shell/MountPoints.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace shell {

namespace {

// Compares whole path elements: "/mnt/usb" is under "/mnt", but "/mnt2" is not, since the
// character after the prefix is '2' and not '/'. A folder counts as under itself. The root needs
// its own case because its path already ends in the slash that the general test looks for.
// allMounts parses the kernel's table afresh on each call and decodes its escapes; userMountPoints
// filters that list for display, while mountPointOf searches all of it with this test.
bool underFolder(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Matches the exact type name, so a type that is not in the list counts as local.
bool isNetworkFileSystem(const std::string& type) {
    static const std::set<std::string> network = {"nfs",   "nfs4",      "cifs",  "smb3",       "smbfs",
                                                  "afs",   "9p",        "sshfs", "fuse.sshfs", "davfs",
                                                  "ncpfs", "glusterfs", "ceph",  "fuse.rclone"};
    return network.count(type) != 0;
}

} // namespace

std::string decodeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash. In "/end\04" only two are left, so
        // the text is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string oct = field.substr(i + 1, 3);
            if (oct.size() == 3 &&
                std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // "040" read in base 8 is 32, the space. The decoded character is not scanned
                // again, so a backslash that comes from "\134" cannot start another escape.
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<MountPoint> allMounts() {
    std::vector<MountPoint> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional fields] - type source superoptions
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options, word;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options))
            continue;
        // The number of optional fields varies, so words are skipped up to the lone "-". If the
        // line ends first, `word` still holds something else and the line is dropped.
        while (fields >> word && word != "-") {
        }
        if (word != "-")
            continue;
        MountPoint m;
        if (!(fields >> m.fileSystem))
            continue;
        // A missing source is accepted and leaves the field empty, unlike a missing type.
        fields >> m.source;
        m.path = decodeMountField(mountPoint);
        m.source = decodeMountField(m.source);
        if (m.path.empty() || m.path[0] != '/')
            continue;
        // Taken from the decoded path, so an escaped space shows as a space in the label:
        // "/media/me/USB Stick" gives "USB Stick".
        const size_t slash = m.path.find_last_of('/');
        m.label = m.path == "/" ? std::string("/") : m.path.substr(slash + 1);
        // A later mount on the same path hides the earlier one.
        mounts.erase(std::remove_if(mounts.begin(), mounts.end(),
                                    [&](const MountPoint& o) { return o.path == m.path; }),
                     mounts.end());
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<MountPoint> userMountPoints() {
    std::vector<MountPoint> out;
    // A plain "/" entry stands ready in case the table cannot be read or has no root line, so the
    // result is never empty and its first element is the root.
    MountPoint root;
    root.path = "/";
    root.label = "/";
    for (const MountPoint& m : allMounts())
        if (m.path == "/")
            root = m;
    out.push_back(root);
    std::vector<MountPoint> others;
    for (const MountPoint& m : allMounts()) {
        if (m.path == "/" || isNetworkFileSystem(m.fileSystem))
            continue;
        const bool userPlace = underFolder(m.path, "/media") || underFolder(m.path, "/run/media") ||
                               underFolder(m.path, "/mnt") || underFolder(m.path, "/home");
        if (!userPlace)
            continue;
        // With an error code a mount point that cannot be examined gives false and is skipped,
        // where the other overload would throw. Mounts on single files drop out here too.
        std::error_code ec;
        if (!std::filesystem::is_directory(m.path, ec))
            continue;
        others.push_back(m);
    }
    std::sort(others.begin(), others.end(),
              [](const MountPoint& a, const MountPoint& b) { return a.path < b.path; });
    out.insert(out.end(), others.begin(), others.end());
    return out;
}

std::string mountPointOf(const std::string& path) {
    std::error_code ec;
    // Normalising works on the text alone: ".." and "." are folded, but symbolic links are not
    // followed, so a link is placed by where it lies and not by its target.
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    // Starts at "/" and gives way only to a longer match. With "/" and "/proc" mounted,
    // "/proc/self/status" yields "/proc".
    std::string best = "/";
    for (const MountPoint& m : allMounts())
        if (underFolder(absolute, m.path) && m.path.size() > best.size())
            best = m.path;
    return best;
}

} // namespace shell
