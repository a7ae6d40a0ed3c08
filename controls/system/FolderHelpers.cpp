/*
 * Lists folders, creates folder trees and restores a file's write permission, on UTF-16 paths
 * turned into UTF-8 for each system call. A listing reads one folder completely into sorted
 * entries, then goes over them twice: first for files, then for sub-folders to descend into.
 * Creating a folder works from the deepest level upward until it meets one that exists, then makes
 * the levels on the way back. Failures show only in the results: a short or empty list, or 0.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "controls/controls_pvt.h"
#include "controls/system/SystemHelpers.h"
#include "foundation/text/XString.h"

namespace PECTRL {

namespace fs = std::filesystem;

namespace {

bool isHidden(const std::u16string& name) {
    return !name.empty() && name.front() == u'.';
}

// The entries of one folder, sorted by name: (name, is a regular file, is a folder that is not a link).
struct Entry {
    std::u16string name;
    bool file;
    bool folder;
};
std::vector<Entry> readFolder(const std::string& folder) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        // The later type queries follow links, so the link itself is tested first. A link to a
        // regular file still counts as a file, but a link to a folder is no folder here, which
        // keeps the recursion out of link cycles.
        const bool link = it->is_symlink(statError);
        Entry e{utf8ToUTF16(it->path().filename().string()), it->is_regular_file(statError),
                !link && it->is_directory(statError)};
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// `folder` must end in '/', because names are appended to it directly.
void listInto(const std::u16string& folder, const std::vector<std::u16string>& filters,
              std::vector<std::u16string>& out, bool recursive) {
    const std::vector<Entry> entries = readFolder(utf16ToUTF8(folder));
    for (const Entry& e : entries) {
        if (!e.file || isHidden(e.name))
            continue;
        if (!filters.empty()) {
            const size_t dot = e.name.rfind(u'.');
            if (dot == std::u16string::npos)
                continue;
            // The extension runs from the last dot and includes it: "a.tar.GZ" is looked up as
            // ".gz". Filters must therefore be lower case with their dot.
            const std::u16string extension = ctrl_detail::lowerAscii(e.name.substr(dot));
            if (std::find(filters.begin(), filters.end(), extension) == filters.end())
                continue;
        }
        out.push_back(folder + e.name);
    }
    if (!recursive)
        return;
    for (const Entry& e : entries)
        if (e.folder && !isHidden(e.name))
            listInto(folder + e.name + u"/", filters, out, true);
}

bool isFolder(const std::u16string& path) {
    struct stat st;
    return ::stat(utf16ToUTF8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createTree(const std::u16string& path) {
    if (isFolder(path))
        return true;
    const size_t slash = path.rfind(u'/');
    // Parents come first: for "/a/b/c" with only "/a" present, the calls go down to "/a", then
    // make "/a/b" and "/a/b/c". A slash at position 0 ends the recursion, as the root has no
    // parent.
    if (slash != std::u16string::npos && slash > 0 && !createTree(path.substr(0, slash)))
        return false;
    ::mkdir(utf16ToUTF8(path).c_str(), 0777);
    // The folder's existence decides, not mkdir's result, so a folder that another process made in
    // the meantime counts as success.
    return isFolder(path);
}

} // namespace

size_t ListFolderFiles(LPCWSTR folder, const std::vector<std::u16string>& filters,
                       std::vector<std::u16string>& out, BOOL recursive) {
    out.clear();
    if (!folder || !*folder)
        return 0;
    std::u16string base = folder;
    if (!isFolder(base))
        return 0;
    if (base.back() != u'/')
        base += u'/';
    listInto(base, filters, out, recursive != 0);
    return out.size();
}

void ClearReadOnlyHidden(LPCWSTR path) {
    if (!path || !*path)
        return;
    const std::string name = utf16ToUTF8(path);
    struct stat st;
    // lstat does not follow links, so a link fails the regular-file test and its target keeps its
    // mode. The mask drops the file type and keeps the other mode bits: 0444 becomes 0644.
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

BOOL CreateFolderTree(LPCWSTR path) {
    std::u16string p = path ? path : u"";
    while (p.size() > 1 && p.back() == u'/')
        p.pop_back();
    if (p.empty())
        return 0;
    return createTree(p) ? 1 : 0;
}

BOOL EnsureFolderExists(LPCWSTR filePath) {
    std::u16string p = filePath ? filePath : u"";
    const size_t slash = p.rfind(u'/');
    // "/a/b.jpg" leaves "/a"; for "/b.jpg" the slash itself is kept, since an empty path would be
    // refused.
    if (slash != std::u16string::npos)
        p.resize(slash == 0 ? 1 : slash);
    return CreateFolderTree(p.c_str());
}

} // namespace PECTRL
