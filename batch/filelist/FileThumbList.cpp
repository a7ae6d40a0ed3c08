// The batch file list: items, order, layout, drawing, input and the thumbnail worker.
#include "batch/filelist/FileThumbList.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <filesystem>

#include "controls/DpiScale.h"
#include "controls/dialogs/MultiTaskProgressDlg.h"
#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/ThemeColors.h"
#include "controls/images/DpiAwareImage.h"
#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "controls/window/MessageBox.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/FileRotation.h"
#include "imagefile/ImageLoading.h"
#include "render/ImageRenderer.h"
#include "windowsystem/draw/DrawTextFlags.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

namespace {

// Folds one UTF-16 unit at a time with towlower, so the result follows the process's C locale and
// both halves of a surrogate pair are looked at separately. pathLess, compareNatural, lowerText
// and the type-ahead search all fold through here, which keeps their idea of equal letters the
// same.
char16_t lower(char16_t c) {
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

// The ordering of m_pathIndex. Because case is folded, two paths that differ only in case are one
// key, so AddFile treats the second as a duplicate and MarkProcessed finds an item under either
// spelling. A path that is a prefix of the other sorts first. It must stay a strict ordering,
// false for equal paths, or the map breaks.
bool pathLess(const std::u16string& a, const std::u16string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = lower(a[i]), y = lower(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

/// Names compared ignoring case with runs of digits compared as numbers ("IMG_9" before "IMG_10").
int compareNatural(const std::u16string& a, const std::u16string& b) {
    // An empty name sorts before any other; two empty names are equal.
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t si = i, sj = j;
            // Leading zeros are skipped before the runs are measured, so "007" and "7" count as
            // the same number. A run of zeros alone leaves an empty run, which equals another such
            // run.
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Without leading zeros the longer run is the larger number, so no conversion is
            // needed and a run of any length cannot overflow. For "IMG_9" and "IMG_10" the lengths
            // are 1 and 2, which puts "IMG_9" first.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            // The runs have equal length here, so comparing them as text gives the same order as
            // comparing their values.
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char16_t x = lower(a[i]), y = lower(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // Whichever name has text left over sorts last. Names can still come out equal while differing
    // in case or leading zeros, such as "a07" and "A7"; CompareItems settles those by sequence.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Builds a three-way result from pathLess by asking in both directions; neither being less means
// equal.
int compareNoCase(const std::u16string& a, const std::u16string& b) {
    if (pathLess(a, b))
        return -1;
    return pathLess(b, a) ? 1 : 0;
}

// The extension keeps its dot: "a.tar.gz" gives ".gz". A name without a dot, or one that ends in a
// dot, gives an empty string.
std::u16string extensionOf(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot + 1 == name.size())
        return std::u16string();
    return name.substr(dot);
}

std::u16string lowerText(std::u16string text) {
    for (char16_t& c : text)
        c = lower(c);
    return text;
}

std::u16string folderWithSlash(std::u16string folder) {
    if (folder.empty() || folder.back() != u'/')
        folder += u'/';
    return folder;
}

/// The side of a scaled image: round(S × shorter / longer), at least 1.
int64_t scaledSide(int64_t size, int64_t shorter, int64_t longer) {
    // For size 240 and a 4000×3000 image this is 240 × 3000 / 4000 = 180. A 10000×1 strip would
    // round to 0, which the lower bound turns into 1 so that the scaled image is never empty. The
    // longer side must not be 0; callers check the image with isValidImage first.
    return std::max<int64_t>(1, std::llround(double(size) * double(shorter) / double(longer)));
}

// The test used throughout for "there is a picture here": positive size, pixel data present, and
// 1, 3 or 4 channels. A default-constructed CImageDataInfo, as left by ResetThumbnails, is meant
// to fail it.
bool isValidImage(const CImageDataInfo& image) {
    if (image.width() <= 0 || image.height() <= 0 || !image.image())
        return false;
    const uint32_t channels = image.channelCount();
    return channels == 1 || channels == 3 || channels == 4;
}

/// The image scaled so that its longer side is `size` (quality 6).
bool scaleToLongSide(const CImageDataInfo& source, int64_t size, CImageDataInfo& out) {
    // Smaller images are enlarged too: 100×50 with size 240 becomes 240×120. For a square image
    // both sides become size. When the size already fits, the source is handed over without
    // resampling.
    const int64_t w = source.width(), h = source.height();
    const int64_t tw = w >= h ? size : scaledSide(size, w, h);
    const int64_t th = w >= h ? scaledSide(size, h, w) : size;
    if (tw == w && th == h) {
        out = source;
        return true;
    }
    return source.resizeTo(out, int32_t(tw), int32_t(th), 6);
}

/// An 8-bit BGR copy converted into sRGB (the display images; the bitmap made from it is opaque BGRA).
bool toDisplayImage(const CImageDataInfo& source, const XColorSpace& space, CImageDataInfo& out) {
    // The output is assigned only after the conversion worked, so on failure the caller's image
    // stays as it was.
    CImageDataInfo converted(source.width(), source.height(), 3, 1);
    if (!converted.image())
        return false;
    if (!convertImage(source.image(), space, converted.image(), XColorSpace::builtIn(0)))
        return false;
    out = converted;
    return true;
}

} // namespace

// Returns the item to the state of having no picture, which makes NeedsThumbnail true and lets
// OnDraw fall back to the placeholder. The bitmaps must go together with the display images,
// because DisplayBitmap builds a bitmap only where none exists and would otherwise keep showing
// the old pixels. Once the item is in the list, callers hold m_itemsLock.
void THUMB_ITEM::ResetThumbnails() {
    full = CImageDataInfo();
    fullSpace = XColorSpace();
    for (int i = 0; i < 3; ++i) {
        display[i] = CImageDataInfo();
        bitmaps[i].reset();
    }
    highQuality = preview = hookValue = 0;
}

BEGIN_MESSAGE_MAP(CFileThumbList, CD2DBaseWnd)
afx::onMessage(WM_VSCROLL, &CFileThumbList::OnMsgVScroll),
    afx::onMessage(WM_MOUSEWHEEL, &CFileThumbList::OnMsgMouseWheel),
    afx::onMessage(WM_LBUTTONDOWN, &CFileThumbList::OnMsgLButtonDownList),
    afx::onMessage(WM_RBUTTONUP, &CFileThumbList::OnMsgRButtonUp),
    afx::onMessage(WM_KEYDOWN, &CFileThumbList::OnMsgKeyDown),
    afx::onMessage(WM_CHAR, &CFileThumbList::OnMsgChar),
    afx::onMessage(WM_TIMER, &CFileThumbList::OnMsgTimer),
    END_MESSAGE_MAP()

        CFileThumbList::CFileThumbList()
    : m_pathIndex(pathLess) {
    m_bTakesFocus = 1;
    m_bDropTarget = 1;
}

CFileThumbList::~CFileThumbList() {
    // The worker is joined before the items are freed, since a running job reads them. A
    // std::thread destroyed while still joinable would also end the process. After OnDestroyWindow
    // this call finds nothing to do.
    StopWorker();
    RemoveAll();
}

BOOL CFileThumbList::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CBaseWnd::Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, rect, u"FileThumbList",
                            parent, id);
}

// ---- items ----

int CFileThumbList::AddFile(const std::u16string& path) {
    // Returns the position in the list at which the file was placed, or -1 when the path is
    // already listed, is not a regular file or cannot be read by ReadBatchFile. It takes no lock
    // itself; AddFilesLocked holds m_itemsLock around it.
    if (m_pathIndex.count(path))
        return -1;
    struct stat st {};
    const std::string native = utf16ToUTF8(path);
    // stat follows symbolic links, so a link to a regular file is accepted, while folders, devices
    // and broken links are refused.
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    auto item = std::make_unique<THUMB_ITEM>();
    if (!ReadBatchFile(path, item->file))
        return -1;
    const size_t slash = path.rfind(u'/');
    item->path = path;
    item->name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    item->extension = extensionOf(item->name);
    item->fileSize = uint64_t(st.st_size);
    // The number is unique per item and is never reused by the list. It breaks ties in
    // CompareItems and lets TakeOverResults tell whether an index still means the same item.
    item->sequence = m_nNextSequence++;
    THUMB_ITEM* raw = item.get();
    // m_pathIndex owns the item through its unique_ptr, and m_items holds plain pointers in
    // display order. Both have to change together: erasing from the index frees the item and
    // leaves any pointer still in m_items dangling.
    m_pathIndex.emplace(path, std::move(item));
    // Sort key 0 appends. Otherwise the new item goes in front of the first one it should precede,
    // which relies on m_items already being in the current order.
    size_t at = m_items.size();
    if (m_nSortKey != 0)
        for (size_t i = 0; i < m_items.size(); ++i) {
            const int c = CompareItems(*raw, *m_items[i], m_nSortKey);
            if (m_bAscending ? c < 0 : c > 0) {
                at = i;
                break;
            }
        }
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), raw);
    if (m_nAnchor < 0)
        m_nAnchor = 0;
    return static_cast<int>(at);
}

int CFileThumbList::AddFilesLocked(const std::vector<std::u16string>& paths,
                                   CMultiTaskProgressDlg* progress) {
    // The lock is held for the whole run, so a thumbnail job that wants to read an item waits
    // until the last file is in. Cancelling stops before the next file and keeps those already
    // added; the return value counts only files that were really taken.
    std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
    int added = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (progress) {
            if (progress->IsCancelled())
                break;
            progress->BeginItem(i + 1, paths.size(), paths[i].c_str());
        }
        if (AddFile(paths[i]) >= 0)
            ++added;
    }
    return added;
}

int CFileThumbList::AddFiles(const std::vector<std::u16string>& paths) {
    // Insertion can shift indices, and requests carry an index. Raising the generation first makes
    // queued jobs and finished results for the old positions drop out.
    NextGeneration();
    int added = 0;
    // 100 paths are still added directly; from 101 on, the work runs as a worker of the progress
    // dialog.
    if (paths.size() > 100) {
        // The job lives on this stack frame and is read again right after Run, so Run has to
        // return only once its worker has finished.
        struct Job {
            CFileThumbList* list;
            const std::vector<std::u16string>* paths;
            int added;
        } job{this, &paths, 0};
        CMultiTaskProgressDlg progress(0, 0, 0, GetParent());
        progress.Run(
            GetLangString(u"IDS_FILETHUMBLIST_ADDING_FILES"),
            [](void* context) -> UINT {
                auto* c = static_cast<CMultiTaskProgressDlg::WORKER_CONTEXT*>(context);
                Job* j = static_cast<Job*>(c->userData);
                j->added = j->list->AddFilesLocked(*j->paths, c->dialog);
                return 0;
            },
            &job);
        added = job.added;
    } else {
        added = AddFilesLocked(paths, nullptr);
    }
    // Layout and notification are done once for the whole batch, after the lock has been released.
    // Before the window exists, files can be added without either.
    if (added > 0 && m_hWnd) {
        RecalcLayout();
        Notify(NC_FILELIST_ITEMS_CHANGED);
    }
    return added;
}

// Looks at direct children only and stops at the first match. Names that start with a dot do not
// count, and a folder that cannot be read gives false, so no question about subfolders is asked
// for it.
bool CFileThumbList::HasSubfolder(const std::u16string& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(utf16ToUTF8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.' && it->is_directory(ec))
            return true;
    }
    return false;
}

int CFileThumbList::AddFolder(const std::u16string& folderIn, uint8_t mask) {
    std::error_code ec;
    // Returns -1 for an empty path or one that is not a folder; otherwise the number of files
    // added, which may be 0.
    if (folderIn.empty() || !std::filesystem::is_directory(utf16ToUTF8(folderIn), ec))
        return -1;
    const std::u16string folder = folderWithSlash(folderIn);
    BOOL recursive = 0;
    // The user is asked only if there is a subfolder to include; without one the listing is not
    // recursive.
    if (HasSubfolder(folder))
        recursive = ShowMessageBox(GetLangString(u"IDS_MSG_INCLUDE_SUBFOLDERS"), MB_YESNO | MB_ICONQUESTION,
                                   nullptr) == IDYES;
    BatchWaitCursor wait;
    std::vector<std::u16string> filters;
    GetFileFormatPatternList(filters, mask);
    std::vector<std::u16string> files;
    ListFolderFiles(folder.c_str(), filters, files, recursive);
    return AddFiles(files);
}

// Takes a mix of files and folders, as a drop delivers it. Everything is collected first and
// passed to AddFiles in one call, so the limit for the progress dialog applies to the total and
// the layout is done once. Duplicates among the paths are turned away in AddFile.
void CFileThumbList::AddPaths(const std::vector<std::u16string>& paths) {
    uint8_t mask = 0;
    // The parent writes its filter mask through the pointer in lParam. SendMessage returns only
    // after the parent has handled it, so the address of a local is valid for that time. A parent
    // that does not answer leaves 0, which is widened to all bits below.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WMP_BATCH_GET_FILTER_MASK, 0, reinterpret_cast<LPARAM>(&mask));
    if (mask == 0)
        mask = 255;
    std::vector<std::u16string> filters;
    GetFileFormatPatternList(filters, mask);
    std::vector<std::u16string> collected;
    bool asked = false;
    BOOL recursive = 0;
    for (const std::u16string& path : paths) {
        std::error_code ec;
        const std::filesystem::path native(utf16ToUTF8(path));
        if (!std::filesystem::exists(native, ec))
            continue;
        if (std::filesystem::is_directory(native, ec)) {
            const std::u16string folder = folderWithSlash(path);
            // One answer serves the whole call: the first folder with a subfolder raises the
            // question, and later folders reuse the reply. Folders seen before it have no
            // subfolder, so the initial 0 loses nothing for them.
            if (!asked && HasSubfolder(folder)) {
                asked = true;
                recursive = ShowMessageBox(GetLangString(u"IDS_MSG_INCLUDE_SUBFOLDERS"),
                                           MB_YESNO | MB_ICONQUESTION, nullptr) == IDYES;
            }
            std::vector<std::u16string> files;
            ListFolderFiles(folder.c_str(), filters, files, recursive);
            collected.insert(collected.end(), files.begin(), files.end());
        } else {
            const size_t slash = path.rfind(u'/');
            const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
            const size_t dot = name.rfind(u'.');
            if (dot == std::u16string::npos)
                continue;
            // The lower-cased extension, dot included, must equal an entry of the filter list:
            // "photo.JPG" is looked up as ".jpg". A file without a dot in its name is left out,
            // whatever its content.
            const std::u16string ext = lowerText(name.substr(dot));
            if (std::find(filters.begin(), filters.end(), ext) != filters.end())
                collected.push_back(path);
        }
    }
    AddFiles(collected);
}

void CFileThumbList::RemoveAll() {
    if (m_items.empty())
        return;
    // The generation is raised before the items go, so that work queued for them is not carried
    // over to files added later.
    NextGeneration();
    {
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        // The pointers are cleared before the index that frees their targets. The lock ends with
        // this block, before the layout and the parent's notification handlers run.
        m_items.clear();
        m_pathIndex.clear();
        m_nSelected = 0;
        m_nAnchor = m_nFocus = -1;
    }
    if (m_hWnd) {
        RecalcLayout();
        Notify(NC_FILELIST_ITEMS_CHANGED);
        Notify(NC_FILELIST_SELECTION_CHANGED);
    }
}

// Removes the items flagged by MarkProcessed or RemoveSelected and keeps the focus on the same
// item where possible. The remaining pointers are gathered in order and swapped in at the end.
void CFileThumbList::RemoveMarked() {
    if (m_items.empty())
        return;
    NextGeneration();
    {
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        std::vector<THUMB_ITEM*> kept;
        int before = 0;
        for (size_t i = 0; i < m_items.size(); ++i) {
            THUMB_ITEM* item = m_items[i];
            if (!item->marked) {
                kept.push_back(item);
                continue;
            }
            // Counts the removed items in front of the focus. With focus 3 and items 1 and 4 of
            // five removed, one lies before it, so the focus becomes 2, which is the same item as
            // before.
            if (int(i) < m_nFocus)
                ++before;
            // This frees the item; the pointer must not be used after it.
            m_pathIndex.erase(item->path);
        }
        m_items.swap(kept);
        if (m_items.empty()) {
            m_nAnchor = m_nFocus = -1;
            m_nSelected = 0;
        } else {
            // If the focus item itself was removed, its successor moves into the place, or the
            // last item when there is none. A focus of -1 becomes 0.
            const int focus = std::clamp(m_nFocus - before, 0, GetCount() - 1);
            m_nAnchor = m_nFocus = focus;
            // The count follows the flags that remain (the interactive removals reselect the focus item).
            m_nSelected =
                int(std::count_if(m_items.begin(), m_items.end(), [](auto* i) { return i->selected; }));
        }
    }
    if (m_hWnd) {
        RecalcLayout();
        EnsureVisible(m_nFocus);
        Notify(NC_FILELIST_ITEMS_CHANGED);
        Notify(NC_FILELIST_SELECTION_CHANGED);
    }
}

void CFileThumbList::RemoveSelected() {
    if (m_items.empty() || m_nSelected == 0)
        return;
    // When everything is selected the whole list is emptied, so the reselection at the end always
    // has an item to work on.
    if (m_nSelected == GetCount()) {
        RemoveAll();
        return;
    }
    for (THUMB_ITEM* item : m_items)
        if (item->selected)
            item->marked = 1;
    RemoveMarked();
    // No selected item survives RemoveMarked, so the item that now has the focus is selected.
    // Pressing Delete repeatedly therefore walks through the list.
    if (m_nFocus >= 0) {
        DeselectAll();
        m_items[size_t(m_nFocus)]->selected = 1;
        m_nSelected = 1;
        Redraw();
        Notify(NC_FILELIST_SELECTION_CHANGED);
    }
}

void CFileThumbList::MarkProcessed(const std::u16string& path) {
    // Only sets the flag; the item stays in the list until RemoveMarked runs. A path that is not
    // listed is ignored.
    std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
    auto it = m_pathIndex.find(path);
    if (it != m_pathIndex.end())
        it->second->marked = 1;
}

// Orders by name for key 1, capture time for 2, file size for 3 and extension for 4; any other key
// leaves the order in which files were added. For two different items the result is never 0,
// because the sequence numbers differ. SetSort and AddFile depend on that.
int CFileThumbList::CompareItems(const THUMB_ITEM& a, const THUMB_ITEM& b, int key) {
    int c = 0;
    switch (key) {
    case 1:
        c = compareNatural(a.name, b.name);
        break;
    case 2:
        // The times are compared as unsigned numbers, so a negative value would sort after the
        // positive ones.
        c = uint64_t(a.file.capturedUtc) < uint64_t(b.file.capturedUtc)   ? -1
            : uint64_t(a.file.capturedUtc) > uint64_t(b.file.capturedUtc) ? 1
                                                                          : 0;
        break;
    case 3:
        c = a.fileSize < b.fileSize ? -1 : a.fileSize > b.fileSize ? 1 : 0;
        break;
    case 4:
        c = compareNoCase(a.extension, b.extension);
        break;
    default:
        break;
    }
    if (c)
        return c;
    return a.sequence < b.sequence ? -1 : 1;
}

// Reorders the list for a new key or direction. A real reorder clears the selection and puts focus
// and anchor on the first item, because the old indices now mean other files.
void CFileThumbList::SetSort(int key, BOOL ascending) {
    bool reordered = false;
    if (key == m_nSortKey) {
        if (ascending != m_bAscending) {
            m_bAscending = ascending;
            if (GetCount() >= 2) {
                NextGeneration();
                BatchWaitCursor wait;
                std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
                // Released while m_nFirstVisible and m_nLastVisible still point at the items that
                // hold pictures. After the reorder these indices name other items, and the
                // pictures of those moved out of view would stay in memory.
                ReleaseVisibleThumbnails();
                // With the key unchanged, reversing is enough: CompareItems has no ties, so
                // descending order is the exact mirror of ascending order.
                std::reverse(m_items.begin(), m_items.end());
                reordered = true;
            }
        }
    } else {
        m_nSortKey = key;
        m_bAscending = ascending;
        if (GetCount() >= 2) {
            NextGeneration();
            BatchWaitCursor wait;
            std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
            ReleaseVisibleThumbnails();
            const size_t n = m_items.size();
            // Key 0 is the order of adding and is sorted upwards here whatever direction is
            // passed.
            const bool up = ascending || key == 0;
            // An exchange sort that compares each pair once, n(n-1)/2 comparisons: 499,500 for
            // 1000 items. Position i is final when the inner loop ends.
            for (size_t i = 0; i + 1 < n; ++i)
                for (size_t j = i + 1; j < n; ++j) {
                    const int c = CompareItems(*m_items[j], *m_items[i], key);
                    if (up ? c < 0 : c > 0)
                        std::swap(m_items[i], m_items[j]);
                }
            reordered = true;
        }
    }
    if (reordered) {
        m_nAnchor = m_nFocus = 0;
        DeselectAll();
        Redraw();
        Notify(NC_FILELIST_SELECTION_CHANGED);
    }
    if (m_hWnd)
        RecalcLayout();
}

void CFileThumbList::SetThumbSize(int mode) {
    // The mode selects one of the three sizes in m_thumbSizes. Each item carries a display image
    // for all three, so items that stay visible need no new decoding after a switch.
    mode = std::clamp(mode, 0, 2);
    if (mode == m_nThumbMode)
        return;
    m_nThumbMode = mode;
    if (m_hWnd)
        RecalcLayout();
}

void CFileThumbList::SetSwitch(std::mutex& lock, BOOL& value, BOOL on) {
    {
        // The worker reads the switch under the same lock. The lock must be released before
        // UpdateVisibleItems, because NeedsThumbnail takes it again and a std::mutex is not
        // recursive. Setting the present value does nothing.
        std::lock_guard<std::mutex> hold(lock);
        if ((on != 0) == (value != 0))
            return;
        value = on ? 1 : 0;
    }
    // Items whose stored flags no longer match the switch are found by NeedsThumbnail and
    // requested again.
    if (m_hWnd)
        UpdateVisibleItems();
}

void CFileThumbList::SetHighQuality(BOOL on) {
    SetSwitch(m_highQualityLock, m_bHighQuality, on);
}

void CFileThumbList::SetPreview(BOOL on) {
    SetSwitch(m_previewLock, m_bPreview, on);
}

// Sends the worker over the visible items once more, even if their thumbnails look complete.
// Decoded pictures are reused, and an item is replaced only if RunJob finds a difference, for
// instance when the preview hook returns a new value.
void CFileThumbList::RequestThumbnails() {
    int first;
    {
        std::lock_guard<std::mutex> hold(m_displayLock);
        first = m_nFirstVisible;
    }
    if (!m_bWorkerRunning || first < 0)
        return;
    PostRequest(first, NextGeneration());
}

const std::vector<THUMB_ITEM*>& CFileThumbList::LockItems() {
    // Must be paired with UnlockItems on the same thread. The returned list and the pointers in it
    // are protected only until then. The lock is recursive, so methods that take it themselves may
    // be called in between.
    m_itemsLock.lock();
    return m_items;
}

void CFileThumbList::UnlockItems() {
    m_itemsLock.unlock();
}

void CFileThumbList::Notify(UINT code) {
    NMHDR nm{};
    SendNotifyToParent(this, code, &nm);
}

void CFileThumbList::DeselectAll() {
    for (THUMB_ITEM* item : m_items)
        item->selected = 0;
    m_nSelected = 0;
}

void CFileThumbList::SelectOnly(int index) {
    if (index < 0 || index >= GetCount())
        return;
    DeselectAll();
    m_items[size_t(index)]->selected = 1;
    m_nSelected = 1;
    m_nFocus = m_nAnchor = index;
    EnsureVisible(index);
    Redraw();
    Notify(NC_FILELIST_SELECTION_CHANGED);
}

void CFileThumbList::SelectRange(int index) {
    // Selects everything between the anchor and the index, in either direction, and leaves the
    // anchor in place so the next Shift action starts from the same item. The callers move the
    // focus. Anchor 5 and index 2 select items 2 to 5, and m_nSelected becomes 4. A missing anchor
    // counts as 0.
    DeselectAll();
    const int a = std::min(std::max(m_nAnchor, 0), index), b = std::max(std::max(m_nAnchor, 0), index);
    for (int i = a; i <= b && i < GetCount(); ++i)
        m_items[size_t(i)]->selected = 1;
    m_nSelected = std::min(b, GetCount() - 1) - a + 1;
}

bool CFileThumbList::HasThumbnail(int index) {
    std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
    return index >= 0 && index < GetCount() && isValidImage(m_items[size_t(index)]->display[m_nThumbMode]);
}

// ---- tooltips ----

std::u16string CFileThumbList::FormatFileSize(uint64_t bytes) {
    char buffer[64];
    if (bytes < 1024) {
        std::snprintf(buffer, sizeof buffer, "%.0f%s", double(bytes), "B");
        return utf8ToUTF16(buffer);
    }
    double value = double(bytes) / 1024.0;
    if (value < 1024.0) {
        std::snprintf(buffer, sizeof buffer, "%.0f%s", value, "KB");
        return utf8ToUTF16(buffer);
    }
    const char* units[] = {"MB", "GB", "TB"};
    size_t u = 0;
    value /= 1024.0;
    while (value >= 1024.0 && u + 1 < 3) {
        value /= 1024.0;
        ++u;
    }
    std::snprintf(buffer, sizeof buffer, "%.1f%s", value, units[u]);
    return utf8ToUTF16(buffer);
}

std::u16string CFileThumbList::FormatToolTip(const THUMB_ITEM& item) {
    const BATCH_DATE_TIME& t = item.file.captured;
    char when[64];
    std::snprintf(when, sizeof when, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    std::u16string date = utf8ToUTF16(when);
    if (item.file.zoneKnown) {
        // The sign is written separately from the absolute value. -210 minutes gives "-03:30", and
        // -30 gives "-00:30", where the sign would be lost if the hours were printed as a signed
        // number.
        const int z = std::abs(item.file.zoneMinutes);
        char zone[16];
        std::snprintf(zone, sizeof zone, " %c%.2d:%.2d", item.file.zoneMinutes < 0 ? '-' : '+', z / 60,
                      z % 60);
        date += utf8ToUTF16(zone);
    }
    const size_t slash = item.path.rfind(u'/');
    const std::u16string folder =
        slash == std::u16string::npos ? std::u16string() : item.path.substr(0, slash);
    // The megapixels come from the pixel size in the file record, so 4000×3000 shows 12.0MP
    // whatever thumbnail is loaded.
    CString text;
    text.Format(u"%s: %s\r\n%s: %d×%d(%.1fMP), %s\r\n%s: %s\r\n%s: %s", GetLangString(u"IDS_NAME"),
                item.name.c_str(), GetLangString(u"IDS_SIZE"), item.file.width, item.file.height,
                double(item.file.width) * double(item.file.height) / 1000000.0,
                FormatFileSize(item.fileSize).c_str(), GetLangString(u"IDS_DATE"), date.c_str(),
                GetLangString(u"IDS_FOLDER"), folder.c_str());
    return text.str();
}

void CFileThumbList::UpdateToolTipText(UINT_PTR toolId) {
    std::lock_guard<std::mutex> hold(m_displayLock);
    // Tool ids are positions in m_display plus 1, as UpdateVisibleItems hands them out: id 1 is
    // the first visible cell. Id 0 or an id beyond the records clears the text.
    const size_t at = size_t(toolId) - 1;
    if (toolId == 0 || at >= m_display.size()) {
        m_toolTipText.Empty();
        return;
    }
    std::lock_guard<std::recursive_mutex> items(m_itemsLock);
    const int index = m_display[at].index;
    m_toolTipText =
        index >= 0 && index < GetCount() ? CString(FormatToolTip(*m_items[size_t(index)])) : CString();
}

// ---- layout ----

BOOL CFileThumbList::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    SetBkColorIndex(11);
    m_nUnit = ScaleByDpi(20, m->xDpi);
    m_nInset = ScaleByDpi(4, m->xDpi);
    m_nMargin = ScaleByDpi(8, m->xDpi);
    // The three thumbnail sizes are 4, 8 and 12 units; with a unit of 20 that makes 80, 160 and
    // 240 pixels. RunJob scales to the same multiples, so the factors have to be changed in both
    // places.
    for (int i = 0; i < 3; ++i)
        m_thumbSizes[i] = 4 * (i + 1) * m_nUnit;
    // The rectangle is a dummy; LayoutChildren moves the bar to the right edge, and RecalcLayout
    // decides whether it is shown.
    m_scrollBar.Create(SCROLL_SIDE_RIGHT, CRect(1, 1, 100, 100), this, 0xFFFF);
    m_scrollBar.EnableWindow(0);
    m_scrollBar.ShowWindow(SW_HIDE);
    if (m_toolTip.m_hWnd) {
        m_toolTip.SetDelayTime(TTDT_INITIAL, 1000);
        m_toolTip.SetDelayTime(TTDT_AUTOPOP, 10000);
    }
    {
        std::lock_guard<std::mutex> hold(m_generationLock);
        m_nGeneration = 0;
    }
    StartWorker();
    // Without a worker no thumbnail would ever arrive, so a thread that could not be started makes
    // the window's initialisation fail.
    if (!m_bWorkerRunning)
        return 0;
    // The worker does not touch the window. Every 50 ms this timer lets the window's thread
    // collect what has been finished.
    SetTimer(kHandOverTimer, 50, nullptr);
    return 1;
}

void CFileThumbList::OnDestroyWindow() {
    // The hand-over ends first, then the worker, and only then are the images dropped. The items
    // themselves stay in the list.
    KillTimer(kHandOverTimer);
    StopWorker();
    {
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        for (THUMB_ITEM* item : m_items)
            item->ResetThumbnails();
    }
    CD2DBaseWnd::OnDestroyWindow();
}

void CFileThumbList::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    if (IsDpiChanging()) {
        m_nUnit = ScaleByDpi(20, m->xDpi);
        m_nInset = ScaleByDpi(4, m->xDpi);
        m_nMargin = ScaleByDpi(8, m->xDpi);
        for (int i = 0; i < 3; ++i)
            m_thumbSizes[i] = 4 * (i + 1) * m_nUnit;
        // Pictures made for the old unit have the wrong size. Both those waiting for hand-over and
        // those already shown are dropped, and the layout below requests new ones.
        ClearPendingUpdates();
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        ReleaseVisibleThumbnails();
    }
    const int scrollWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    // Leaves one pixel on each side for the frame that OnDraw paints. The lower bounds keep the
    // area at least as wide as the scroll bar and one pixel high, so a tiny window gives no
    // negative sizes.
    m_client = RECT{1, 1, std::max(cx - 1, scrollWidth + 1), std::max(cy - 1, 2)};
    RecalcLayout();
    if (m_scrollBar.m_hWnd)
        m_scrollBar.MoveWindow(m_client.right - scrollWidth, m_client.top, scrollWidth,
                               m_client.bottom - m_client.top, 1);
}

// Derives the grid from the thumbnail size. With thumbnail 80, inset 4, margin 8 and unit 20 a
// cell is 88×108 and the pitch 96×116. It has to run after a change of items, size mode or client
// area, and ends in UpdateVisibleItems, which uses these values.
void CFileThumbList::RecalcLayout() {
    if (!m_hWnd)
        return;
    m_nThumb = m_thumbSizes[m_nThumbMode];
    m_nCellWidth = m_nThumb + 2 * m_nInset;
    m_nCellHeight = m_nThumb + 2 * m_nInset + m_nUnit;
    m_nColumnPitch = m_nCellWidth + m_nMargin;
    m_nRowPitch = m_nCellHeight + m_nMargin;
    const int clientHeight = m_client.bottom - m_client.top;
    m_bScrollShown = 0;
    if (m_items.empty()) {
        m_nColumns = m_nRows = m_nContentHeight = 0;
    } else {
        auto compute = [&](int width) {
            width = std::max(width, 0);
            // At least one column, even if the window is narrower than a cell. The rows are
            // rounded up: 10 items in 4 columns give (10 + 3) / 4 = 3.
            m_nColumns = std::max(1, width / m_nColumnPitch);
            m_nRows = (GetCount() + m_nColumns - 1) / m_nColumns;
            m_nContentHeight = m_nRows * m_nRowPitch + m_nMargin;
        };
        const int available = m_client.right - m_client.left - m_nMargin;
        compute(available);
        // The scroll bar takes width, which can cost a column, so the grid is computed again. With
        // width 400 and the 96×116 pitch, 10 items need 3 rows and 356 pixels. In a height of 300
        // the bar appears; if it takes 17 pixels, 383 leave 3 columns, 4 rows and 472 pixels.
        if (m_nContentHeight > clientHeight) {
            m_bScrollShown = 1;
            compute(available - ::GetSystemMetrics(SM_CXVSCROLL));
        }
    }
    if (m_scrollBar.m_hWnd) {
        m_scrollBar.SetRange(0, std::max(m_nContentHeight, 1), clientHeight);
        m_scrollBar.EnableWindow(m_bScrollShown);
        m_scrollBar.ShowWindow(m_bScrollShown ? SW_SHOWNA : SW_HIDE);
    }
    UpdateVisibleItems();
}

int CFileThumbList::ScrollPosition() const {
    // A hidden bar may still hold an old position, so it counts as 0 when everything fits.
    return m_bScrollShown && m_scrollBar.m_hWnd ? std::max(0, m_scrollBar.GetPos()) : 0;
}

// Centres the picture in the square thumbnail area and never enlarges it. For a cell at 0,0 with
// inset 4 and size 80, an 80×60 picture gets the box 4,14 to 84,74. Without a picture the whole
// square stays, which is where the placeholder is drawn.
void CFileThumbList::FitImageBox(ITEM_DISPINFO& record, const THUMB_ITEM& item) const {
    const int x = record.cell.left + m_nInset, y = record.cell.top + m_nInset, t = m_nThumb;
    record.image = RECT{x, y, x + t, y + t};
    const CImageDataInfo& shown = item.display[m_nThumbMode];
    const int64_t w = shown.width(), h = shown.height();
    if (w <= 0 || h <= 0)
        return;
    const int64_t longSide = std::min<int64_t>(t, std::max(w, h));
    const int64_t shortSide = std::max<int64_t>(
        1, std::llround(double(longSide) * double(std::min(w, h)) / double(std::max(w, h))));
    const int iw = int(w >= h ? longSide : shortSide), ih = int(w >= h ? shortSide : longSide);
    const int ox = (t - iw) / 2, oy = (t - ih) / 2;
    record.image = RECT{x + ox, y + oy, x + ox + iw, y + oy + ih};
}

// Brings everything that depends on the scroll position up to date: the visible range, one display
// record per visible cell, the tooltip tools and the request for missing thumbnails. Pictures are
// kept only for the visible range, which bounds the memory used by a long list.
void CFileThumbList::UpdateVisibleItems() {
    if (!m_hWnd)
        return;
    const int position = ScrollPosition();
    if (m_toolTip.m_hWnd)
        for (int i = m_toolTip.GetToolCount(); i > 0; --i)
            m_toolTip.DelTool(this, UINT_PTR(i));
    bool needs = false;
    {
        // The display lock is taken before the items lock, as in OnDraw, UpdateToolTipText and
        // TakeOverResults. The records and the items they index must be changed as one step.
        std::lock_guard<std::mutex> display(m_displayLock);
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        const int oldFirst = m_nFirstVisible, oldLast = m_nLastVisible;
        if (m_items.empty() || m_nColumns <= 0) {
            m_display.clear();
            m_nFirstVisible = m_nLastVisible = -1;
        } else {
            const int clientHeight = m_client.bottom - m_client.top;
            // Partly visible rows count. With row pitch 116, position 172, height 300, 3 columns
            // and 10 items, the first row is 1 and the last min(3, 471 / 116 = 4) = 3, so items 3
            // to 9 are visible. The -1 leaves out a row that would start just below the client
            // area.
            const int firstRow = position / m_nRowPitch;
            const int lastRow = std::min(m_nRows - 1, (clientHeight + position - 1) / m_nRowPitch);
            m_nFirstVisible = m_nColumns * firstRow;
            m_nLastVisible = std::min(GetCount() - 1, m_nColumns * (lastRow + 1) - 1);
        }
        // Items that left the visible range give up their pictures. The old range may reach past
        // the end of a list that has shrunk, hence the check against the count.
        if (oldFirst >= 0)
            for (int i = oldFirst; i <= oldLast && i < GetCount(); ++i)
                if (i < m_nFirstVisible || i > m_nLastVisible)
                    m_items[size_t(i)]->ResetThumbnails();
        if (m_nFirstVisible >= 0) {
            m_display.assign(size_t(m_nLastVisible - m_nFirstVisible + 1), ITEM_DISPINFO());
            for (int i = m_nFirstVisible; i <= m_nLastVisible; ++i) {
                ITEM_DISPINFO& r = m_display[size_t(i - m_nFirstVisible)];
                const int c = i % m_nColumns, row = i / m_nColumns;
                // m_client starts at 1, so the -1 makes the first cell begin exactly one margin
                // from the window's edge. EnsureVisible computes the top of a row the same way.
                const int x = m_client.left - 1 + m_nMargin + c * m_nColumnPitch;
                const int y = m_client.top - 1 + m_nMargin + row * m_nRowPitch - position;
                const THUMB_ITEM& item = *m_items[size_t(i)];
                r.index = i;
                r.caption = item.name;
                r.cell = RECT{x, y, x + m_nCellWidth, y + m_nCellHeight};
                FitImageBox(r, item);
                r.captionBox = RECT{x + m_nInset, y + 2 * m_nInset + m_nThumb, x + m_nInset + m_nThumb,
                                    y + 2 * m_nInset + m_nThumb + m_nUnit};
                if (m_toolTip.m_hWnd)
                    m_toolTip.AddTool(this, LPSTR_TEXTCALLBACK, &r.cell, UINT_PTR(i - m_nFirstVisible + 1));
                if (NeedsThumbnail(item))
                    needs = true;
            }
        }
    }
    // One request for the first visible item is enough, because RunJob passes on to the next index
    // itself. The new generation ends the chain started for the previous range. It is posted after
    // both locks have been released.
    if (needs && m_bWorkerRunning)
        PostRequest(m_nFirstVisible, NextGeneration());
    Redraw();
}

void CFileThumbList::ScrollTo(int position) {
    if (!m_scrollBar.m_hWnd)
        return;
    // The position has to be in the bar before UpdateVisibleItems, which reads it back from there.
    m_scrollBar.SetPos(position);
    SetFocus();
    UpdateVisibleItems();
    UpdateWindow();
}

// Scrolls no further than needed: a row above the view is aligned with the top, a row below it
// with the bottom. For item 9 in 3 columns with row pitch 116 and cell height 108, the row spans
// 356 to 464, so a page of 300 scrolls to 164.
void CFileThumbList::EnsureVisible(int index) {
    if (index < 0 || index >= GetCount() || m_nColumns <= 0 || !m_hWnd)
        return;
    const int rowTop = m_nMargin + (index / m_nColumns) * m_nRowPitch;
    const int position = ScrollPosition(), page = m_client.bottom - m_client.top;
    if (rowTop >= position && rowTop + m_nCellHeight <= position + page) {
        Redraw();
        return;
    }
    ScrollTo(rowTop + m_nCellHeight > position + page ? rowTop + m_nCellHeight - page : rowTop);
}

// Searches forward from the item after start, wraps round and tries start itself last. With 5
// items and start 2 the order is 3, 4, 0, 1, 2, so a repeated search moves on and still succeeds
// if the current item is the only match. Returns -1 if nothing matches or start is out of range.
int CFileThumbList::FindByPrefix(const std::u16string& text, int start) const {
    if (start < 0 || start >= GetCount() || text.empty())
        return -1;
    const std::u16string wanted = lowerText(text);
    auto matches = [&](int i) {
        return lowerText(m_items[size_t(i)]->name.substr(0, wanted.size())) == wanted;
    };
    for (int i = start + 1; i < GetCount(); ++i)
        if (matches(i))
            return i;
    for (int i = 0; i <= start; ++i)
        if (matches(i))
            return i;
    return -1;
}

std::vector<ITEM_DISPINFO> CFileThumbList::GetDisplayRecords() {
    std::lock_guard<std::mutex> hold(m_displayLock);
    return m_display;
}

int CFileThumbList::HitTest(POINT point) {
    // Takes client coordinates and returns the item's index in the list. The whole cell counts,
    // caption included; the margins between cells give -1. Right and bottom edges are exclusive.
    std::lock_guard<std::mutex> hold(m_displayLock);
    for (const ITEM_DISPINFO& r : m_display)
        if (point.x >= r.cell.left && point.x < r.cell.right && point.y >= r.cell.top &&
            point.y < r.cell.bottom)
            return r.index;
    return -1;
}

// ---- drawing ----

draw::Bitmap* CFileThumbList::DisplayBitmap(draw::DeviceContext* dc, THUMB_ITEM& item) {
    // Bitmaps belong to the drawing device, so they are made on first use while painting, not by
    // the worker. Returns null while the item has no picture. OnDraw holds m_itemsLock for this.
    draw::Ref<draw::Bitmap>& bitmap = item.bitmaps[m_nThumbMode];
    if (!bitmap && isValidImage(item.display[m_nThumbMode]))
        ImageProcess::D2D::MakeBitmapFromImage(*dc, item.display[m_nThumbMode].image(), bitmap);
    return bitmap.get();
}

void CFileThumbList::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                            const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    // Line width in whole pixels: 1 at 96 and 120 dpi, 2 at 144. Half of it is used as an offset
    // because a stroke is centred on its outline.
    const float d = float(std::max(1, int(std::floor(double(m->xDpi) / 96.0 + 0.5))));
    const float h = d / 2;
    const bool focused = ::GetFocus() == m_hWnd;
    draw::ColorF fill = (*theme)[13], border = (*theme)[13];
    fill.a = focused ? 0.5f : 0.25f;
    border.a = focused ? 0.75f : 0.5f;
    const draw::ColorF focusFrame = (*theme)[13], text = (*theme)[15];
    draw::Ref<draw::SolidColorBrush> brush;
    if (draw::failed(dc->createSolidColorBrush(text, brush)))
        return;
    // Made once and kept until DiscardDeviceResources; while the skin image is missing, the
    // attempt is repeated at the next paint.
    if (!m_placeholder)
        if (CDpiAwareImage* image = GetSkinImage(u"photolist_file"))
            ImageProcess::D2D::MakeBitmapFromImage(*dc, image->GetImageInfo(96), m_placeholder);
    auto rectF = [](const RECT& r, float grow = 0) {
        return draw::RectF{float(r.left) - grow, float(r.top) - grow, float(r.right) + grow,
                           float(r.bottom) + grow};
    };
    {
        std::lock_guard<std::mutex> display(m_displayLock);
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        for (const ITEM_DISPINFO& r : m_display) {
            // A record can be older than the list, for example after a removal and before the next
            // layout, so its index is checked before use.
            if (r.index < 0 || r.index >= GetCount())
                continue;
            if (update && (r.cell.right <= update->left || r.cell.left >= update->right ||
                           r.cell.bottom <= update->top || r.cell.top >= update->bottom))
                continue;
            THUMB_ITEM& item = *m_items[size_t(r.index)];
            const draw::RectF cell = rectF(r.cell);
            if (item.selected) {
                brush->setColor(fill);
                dc->fillRectangle(cell, *brush);
                brush->setColor(border);
                dc->drawRectangle(cell, *brush, d);
            }
            if (focused && r.index == m_nFocus) {
                brush->setColor(focusFrame);
                dc->drawRectangle(cell, *brush, item.selected ? 2 * d : d);
            }
            if (draw::Bitmap* bitmap = DisplayBitmap(dc, item)) {
                const draw::RectF target = rectF(r.image);
                dc->drawBitmap(*bitmap, &target, 1.0f, draw::InterpolationMode::linear);
                brush->setColor(text);
                dc->drawRectangle(rectF(r.image, h), *brush, d);
            } else if (m_placeholder) {
                const draw::RectF target = rectF(r.image);
                dc->drawBitmap(*m_placeholder, &target, 1.0f, draw::InterpolationMode::linear);
            }
            const draw::RectF caption = rectF(r.captionBox);
            DrawTextLayoutColored(item.caption.get(), dc, r.caption.c_str(), 5,
                                  DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX,
                                  &caption, &text, m, 0);
        }
    }
    // The window frame is drawn last so that it covers cells which have scrolled across the edge.
    brush->setColor((*theme)[focused ? 16 : 17]);
    dc->drawRectangle(draw::RectF{h, h, float(cx) - h, float(cy) - h}, *brush, d);
}

void CFileThumbList::DiscardDeviceResources() {
    {
        // Only what belongs to the device is released. The display images stay, so the next paint
        // rebuilds the bitmaps without the worker.
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        for (THUMB_ITEM* item : m_items)
            for (auto& bitmap : item->bitmaps)
                bitmap.reset();
    }
    m_placeholder.reset();
    CD2DBaseWnd::DiscardDeviceResources();
}

// ---- input ----

LRESULT CFileThumbList::OnMsgVScroll(WPARAM wParam, LPARAM) {
    const int code = LOWORD(wParam);
    if (code == SB_ENDSCROLL)
        return 0;
    // The library's bar has moved itself already; other codes move it here.
    int position = m_scrollBar.GetPos();
    switch (code) {
    case SB_LINEUP:
        position -= m_nRowPitch;
        break;
    case SB_LINEDOWN:
        position += m_nRowPitch;
        break;
    case SB_PAGEUP:
        position -= m_scrollBar.GetPage();
        break;
    case SB_PAGEDOWN:
        position += m_scrollBar.GetPage();
        break;
    case SB_TOP:
        position = 0;
        break;
    case SB_BOTTOM:
        position = m_scrollBar.GetRange();
        break;
    default:
        break;
    }
    ScrollTo(position);
    return 0;
}

LRESULT CFileThumbList::OnMsgMouseWheel(WPARAM wParam, LPARAM) {
    // The high word must be read as signed; a turn towards the user is negative and moves down.
    // Each message scrolls one row, whatever the size of the delta.
    const short delta = static_cast<short>(HIWORD(wParam));
    if (!m_bScrollShown || delta == 0)
        return 0;
    ScrollTo(ScrollPosition() + (delta < 0 ? m_nRowPitch : -m_nRowPitch));
    return 0;
}

LRESULT CFileThumbList::OnMsgLButtonDownList(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int hit = HitTest(p);
    const bool shift = (wParam & MK_SHIFT) != 0, ctrl = (wParam & MK_CONTROL) != 0;
    // Shift selects from the anchor to the hit and leaves the anchor alone. Ctrl toggles one item
    // and moves both focus and anchor to it. A plain click selects only the hit item; on empty
    // space it clears the selection but keeps the focus.
    if (shift) {
        if (hit >= 0) {
            SelectRange(hit);
            m_nFocus = hit;
        }
    } else if (ctrl) {
        if (hit >= 0) {
            THUMB_ITEM* item = m_items[size_t(hit)];
            item->selected = !item->selected;
            // m_nSelected must follow the flags on each change, since RemoveSelected and the
            // context menu decide by it.
            m_nSelected += item->selected ? 1 : -1;
            m_nFocus = m_nAnchor = hit;
            Redraw();
            EnsureVisible(hit);
        } else {
            Redraw();
        }
        Notify(NC_FILELIST_SELECTION_CHANGED);
        return result;
    } else {
        DeselectAll();
        if (hit >= 0) {
            m_items[size_t(hit)]->selected = 1;
            m_nSelected = 1;
            m_nFocus = hit;
        }
        m_nAnchor = m_nFocus;
    }
    Redraw();
    if (hit >= 0)
        EnsureVisible(m_nFocus);
    Notify(NC_FILELIST_SELECTION_CHANGED);
    return result;
}

LRESULT CFileThumbList::OnMsgRButtonUp(WPARAM, LPARAM lParam) {
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int hit = HitTest(p);
    if (hit < 0)
        return 0;
    // A right click inside the selection keeps it, so the menu works on all selected items;
    // outside it, the clicked item becomes the only selected one.
    if (!m_items[size_t(hit)]->selected) {
        DeselectAll();
        m_items[size_t(hit)]->selected = 1;
        m_nSelected = 1;
        Redraw();
        Notify(NC_FILELIST_SELECTION_CHANGED);
    }
    m_nAnchor = m_nFocus = hit;
    Invalidate(0);
    EnsureVisible(hit);
    POINT screen = p;
    ClientToScreen(&screen);
    ShowContextMenu(screen);
    return 0;
}

void CFileThumbList::ShowContextMenu(POINT screen) {
    int raw = 0;
    for (THUMB_ITEM* item : m_items)
        if (item->selected && item->file.isRaw)
            ++raw;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    // Rotation is offered if at least one selected item is not raw. With a mixed selection the
    // user is asked first, and RotateSelected then skips the raw files.
    if (raw < m_nSelected) {
        menu.AppendMenu(MF_STRING, 1, GetLangString(u"IDS_ROTATEL"));
        menu.AppendMenu(MF_STRING, 2, GetLangString(u"IDS_ROTATER"));
        menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    }
    menu.AppendMenu(MF_STRING, 3, GetLangString(u"IDS_REMOVE"));
    if (m_nSelected == 1)
        menu.AppendMenu(MF_STRING, 4,
                        makeEllipsisLabel(GetLangString(u"IDS_FOLDERBROWSER_COMMAND_SHOWINEXP")).c_str());
    // With TPM_RETURNCMD the chosen id comes back as the result instead of being sent as a
    // command; 0 means the menu was dismissed.
    const int command =
        menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, GetParent());
    menu.DestroyMenu();
    switch (command) {
    case 1:
    case 2:
        if (raw > 0 && ShowMessageBox(GetLangString(u"IDS_MSG_RAW_CANT_ROTATE_CONTINUE"),
                                      MB_YESNO | MB_ICONQUESTION, nullptr) != IDYES)
            return;
        RotateSelected(command == 2);
        break;
    case 3:
        RemoveSelected();
        break;
    case 4:
        if (m_nFocus >= 0 && m_nFocus < GetCount())
            ShowInExplorer(m_items[size_t(m_nFocus)]->path.c_str(), 0);
        break;
    default:
        break;
    }
}

// Returns 1 only if a navigation key moved the focus. PreTranslateMessage uses this to decide
// whether the key has been consumed.
LRESULT CFileThumbList::OnMsgKeyDown(WPARAM wParam, LPARAM lParam) {
    Default();
    (void)lParam;
    const UINT key = UINT(wParam);
    if (key == VK_DELETE || key == VK_BACK) {
        RemoveSelected();
        return 0;
    }
    if (key == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        for (THUMB_ITEM* item : m_items)
            item->selected = 1;
        m_nSelected = GetCount();
        Redraw();
        Notify(NC_FILELIST_SELECTION_CHANGED);
        return 0;
    }
    // The virtual key codes from VK_PRIOR to VK_DOWN are consecutive and cover exactly the eight
    // keys in the switch below.
    if (key < VK_PRIOR || key > VK_DOWN || m_items.empty())
        return 0;
    // A page is the number of whole cells that fit in the height times the columns: height 300 and
    // cell height 108 give 2 rows, or 6 items in 3 columns.
    const int count = GetCount(), columns = std::max(m_nColumns, 1);
    const int page =
        m_nCellHeight > 0 ? ((m_client.bottom - m_client.top) / m_nCellHeight) * columns : columns;
    int target = -1;
    switch (key) {
    case VK_PRIOR:
        target = std::max(0, m_nFocus - page);
        break;
    case VK_NEXT:
        target = std::min(m_nFocus + page, count - 1);
        break;
    case VK_END:
        target = count - 1;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_LEFT:
        target = m_nFocus - 1;
        break;
    case VK_UP:
        target = m_nFocus - columns;
        break;
    case VK_RIGHT:
        target = m_nFocus + 1;
        break;
    case VK_DOWN:
        target = m_nFocus + columns;
        break;
    default:
        break;
    }
    // Arrow keys that would leave the list do nothing. Left and Right step by one index and so
    // pass from one row to the next.
    if (target < 0 || target >= count)
        return 0;
    if (::GetKeyState(VK_SHIFT) & 0x8000) {
        SelectRange(target);
        m_nFocus = target;
    } else {
        DeselectAll();
        m_items[size_t(target)]->selected = 1;
        m_nSelected = 1;
        m_nFocus = m_nAnchor = target;
    }
    EnsureVisible(m_nFocus);
    Redraw();
    Notify(NC_FILELIST_SELECTION_CHANGED);
    return 1; // the focus moved
}

LRESULT CFileThumbList::OnMsgChar(WPARAM wParam, LPARAM) {
    Default();
    if (m_items.empty())
        return 0;
    const char16_t typed = static_cast<char16_t>(wParam);
    if (typed < 0x20)
        return 0;
    // Remembers where the search began. Each further letter searches from there again, so after
    // "b" has moved the focus, "bl" can still match the same item or one before it.
    if (m_nSearchStart < 0)
        m_nSearchStart = m_nFocus;
    int start;
    // Typing the same single letter again does not extend the text but goes from the focus to the
    // next name with that letter.
    if (m_searchText.size() == 1 && lower(m_searchText[0]) == lower(typed)) {
        start = m_nFocus;
        m_nSearchStart = m_nFocus;
    } else {
        m_searchText += typed;
        start = m_nSearchStart;
    }
    const int found = FindByPrefix(m_searchText, start);
    if (found < 0)
        ::MessageBeep(MB_OK);
    else
        SelectOnly(found);
    // Setting a timer with the same id restarts it, so the typed text is forgotten 500 ms after
    // the last letter, not after the first.
    SetTimer(kSearchTimer, 500, nullptr);
    return 0;
}

LRESULT CFileThumbList::OnMsgTimer(WPARAM wParam, LPARAM) {
    if (wParam == kSearchTimer) {
        KillTimer(kSearchTimer);
        m_nSearchStart = -1;
        m_searchText.clear();
    } else if (wParam == kHandOverTimer) {
        TakeOverResults();
    } else {
        return Default();
    }
    return 0;
}

BOOL CFileThumbList::PreTranslateMessage(MSG* msg) {
    if (msg->hwnd == m_hWnd) {
        // Navigation keys are sent straight to the list before the base class can use them. A key
        // that did not move the focus is passed on. Characters and wheel messages are always
        // consumed here.
        if (msg->message == WM_KEYDOWN && msg->wParam >= VK_PRIOR && msg->wParam <= VK_DOWN)
            return SendMessage(msg->message, msg->wParam, msg->lParam) != 0;
        if (msg->message == WM_CHAR || msg->message == WM_MOUSEWHEEL) {
            SendMessage(msg->message, msg->wParam, msg->lParam);
            return 1;
        }
    }
    return CD2DBaseWnd::PreTranslateMessage(msg);
}

void CFileThumbList::OnDropFiles(std::list<CString>& paths) {
    std::vector<std::u16string> list;
    for (const CString& p : paths)
        list.push_back(p.str());
    AddPaths(list);
}

// ---- the thumbnail worker ----

uint32_t CFileThumbList::NextGeneration() {
    // The generation tells current thumbnail work from outdated work. Whatever changes the meaning
    // of an index, or wants the visible items done again, raises it; RunJob drops requests and
    // TakeOverResults drops results that carry another number.
    std::lock_guard<std::mutex> hold(m_generationLock);
    return ++m_nGeneration;
}

uint32_t CFileThumbList::CurrentGeneration() {
    std::lock_guard<std::mutex> hold(m_generationLock);
    return m_nGeneration;
}

void CFileThumbList::PostRequest(int index, uint32_t generation) {
    {
        // The lock is released before the signal, so the woken worker does not have to wait for it
        // at once.
        std::lock_guard<std::mutex> hold(m_requestLock);
        m_requests.emplace_back(index, generation);
    }
    m_requestSignal.notify_one();
}

// True if the item has no decoded picture or if it was made under other switch settings. The
// caller holds m_itemsLock; the two switches are read under their own locks.
bool CFileThumbList::NeedsThumbnail(const THUMB_ITEM& item) {
    BOOL hq, preview;
    {
        std::lock_guard<std::mutex> hold(m_highQualityLock);
        hq = m_bHighQuality;
    }
    {
        std::lock_guard<std::mutex> hold(m_previewLock);
        preview = m_bPreview;
    }
    return !isValidImage(item.full) || item.highQuality != (hq ? 1 : 0) || item.preview != (preview ? 1 : 0);
}

void CFileThumbList::ReleaseVisibleThumbnails() {
    // The caller holds m_itemsLock. With nothing visible the first index is -1 and the loop does
    // not run.
    for (int i = m_nFirstVisible; i >= 0 && i <= m_nLastVisible && i < GetCount(); ++i)
        m_items[size_t(i)]->ResetThumbnails();
}

void CFileThumbList::ClearPendingUpdates() {
    std::lock_guard<std::mutex> hold(m_resultsLock);
    m_pending.clear();
}

void CFileThumbList::StartWorker() {
    if (m_bWorkerRunning)
        return;
    // StopWorker leaves the flag set, so it has to be cleared before a new thread looks at it.
    m_bQuit = false;
    try {
        m_worker = std::thread([this] { WorkerLoop(); });
        m_bWorkerRunning = true;
    } catch (const std::system_error&) {
        m_bWorkerRunning = false;
    }
}

// Waits for a running job to finish, so the caller must not hold a lock that RunJob takes, such as
// m_itemsLock or m_displayLock. Calling it again is harmless. Results not yet handed over are
// thrown away.
void CFileThumbList::StopWorker() {
    if (!m_bWorkerRunning)
        return;
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        // Set under the lock the worker waits with; otherwise the flag could change between its
        // check and its sleep, and the signal would be lost.
        m_bQuit = true;
        m_requests.clear();
    }
    m_requestSignal.notify_one();
    m_worker.join();
    m_bWorkerRunning = false;
    ClearPendingUpdates();
}

void CFileThumbList::WorkerLoop() {
    // The lowest priority of the process: thumbnails never compete with the dialog or a run.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    for (;;) {
        std::pair<int, uint32_t> request;
        {
            std::unique_lock<std::mutex> hold(m_requestLock);
            m_requestSignal.wait(hold, [this] { return m_bQuit || !m_requests.empty(); });
            // Quitting is checked before the queue, so requests still waiting are not run.
            if (m_bQuit)
                return;
            request = m_requests.front();
            m_requests.pop_front();
        }
        // Runs without the request lock, so the window can post new requests or ask the worker to
        // stop while a picture is being decoded.
        RunJob(request.first, request.second);
    }
}

void CFileThumbList::RunJob(int index, uint32_t generation) {
    // The largest thumbnail is 12 units, 240 pixels for a unit of 20. Pictures are decoded to this
    // size, and the two smaller ones are derived from it.
    const int64_t size = 3 * m_nUnit * 4;
    BOOL previewSwitch, hqSwitch;
    {
        std::lock_guard<std::mutex> hold(m_previewLock);
        previewSwitch = m_bPreview;
    }
    {
        std::lock_guard<std::mutex> hold(m_highQualityLock);
        hqSwitch = m_bHighQuality;
    }
    if (generation != CurrentGeneration())
        return;
    auto job = std::make_unique<UPDATE_THUMB>();
    CImageDataInfo copy;
    XColorSpace copySpace;
    int32_t itemHq = 0, itemPreview = 0, width = 0;
    bool isRaw = false;
    {
        // What the job needs is copied under the lock, so the list stays usable during the slow
        // decoding. The sequence number goes along to recognise the item later.
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        if (index < 0 || index >= GetCount())
            return;
        const THUMB_ITEM& item = *m_items[size_t(index)];
        job->hookValue = item.preview ? item.hookValue : 0;
        job->sequence = item.sequence;
        job->path = item.path;
        copy = item.full;
        copySpace = item.fullSpace;
        itemHq = item.highQuality;
        itemPreview = item.preview;
        width = item.file.width;
        isRaw = item.file.isRaw;
    }
    {
        // Held while the file is read and the pictures are made; RotateSelected takes the same
        // lock, so a file is not rewritten in the middle of being decoded here.
        std::lock_guard<std::mutex> jobHold(m_jobLock);
        job->generation = generation;
        job->index = index;
        // A picture decoded at the wanted quality is kept, so toggling the preview or changing the
        // hook's result does not read the file again.
        const bool reuse = isValidImage(copy) && itemHq == (hqSwitch ? 1 : 0);
        CImageDataInfo image;
        XColorSpace space;
        if (reuse) {
            job->highQuality = itemHq;
            job->preview = previewSwitch ? 1 : 0;
            image = copy;
            space = copySpace;
        } else {
            ImageFile::IMAGE_FILE_DATA record;
            XImage loaded;
            const int64_t maxSize[2] = {size, size};
            int code = ImageFile::LoadImageFileScaled(record, loaded, XString(job->path), 1, maxSize);
            if (hqSwitch) {
                job->highQuality = 1;
                // If the scaled load came out smaller than wanted on both sides, such as 160×120
                // for 240, high quality reads the whole image instead. Raw files are excluded. If
                // that second load fails, the scaled picture is used.
                if (code == 0 && loaded.width() < size && loaded.height() < size && !isRaw) {
                    XImage whole;
                    ImageFile::IMAGE_FILE_DATA wholeRecord;
                    if (ImageFile::LoadImageFile(wholeRecord, whole, XString(job->path), 1) == 0) {
                        loaded = whole;
                        record = wholeRecord;
                    }
                }
            }
            CImageDataInfo decoded;
            if (code == 0 && decoded.setImage(loaded) && isValidImage(decoded))
                scaleToLongSide(decoded, size, image);
            space = record.colorSpace;
        }
        if (isValidImage(image)) {
            job->full = image;
            job->fullSpace = space;
            bool changed = false;
            CImageDataInfo large = image;
            if (m_pPreviewHook && previewSwitch) {
                job->preview = 1;
                CImageDataInfo destination;
                // The ratio of the thumbnail to the photo: 240 pixels for a width of 4000 give
                // 0.06. It is 1 if the width is not known.
                const double scale = width > 0 ? double(image.width()) / double(width) : 1.0;
                // The hook runs on this worker thread. It receives the value it returned last
                // time, or 0 if the item had no preview, and a different return value marks the
                // item as changed. If it delivers no valid picture, the plain one is shown. Its
                // output is converted from the same colour space as its input.
                const int32_t value =
                    m_pPreviewHook(destination, image, space, scale, job->hookValue, int32_t(size));
                changed = value != job->hookValue;
                job->hookValue = value;
                if (isValidImage(destination))
                    large = destination;
            }
            CImageDataInfo scaled[2];
            const bool made = scaleToLongSide(large, 4 * m_nUnit, scaled[0]) &&
                              scaleToLongSide(large, 8 * m_nUnit, scaled[1]) &&
                              toDisplayImage(scaled[0], space, job->display[0]) &&
                              toDisplayImage(scaled[1], space, job->display[1]) &&
                              toDisplayImage(large, space, job->display[2]);
            // Handed over only if the picture is newly decoded, the hook's value changed or the
            // preview state differs from the item's. Otherwise the item already shows the right
            // thing and the job is dropped.
            if (made && (!reuse || changed || itemPreview != (previewSwitch ? 1 : 0))) {
                std::lock_guard<std::mutex> hold(m_resultsLock);
                m_pending.push_back(std::move(job));
            }
        }
    }
    int first, last;
    {
        std::lock_guard<std::mutex> hold(m_displayLock);
        first = m_nFirstVisible;
        last = m_nLastVisible;
    }
    // Passes the work to the next visible item, also when this one could not be decoded. For items
    // 3 to 9 a request for 3 leads up to 9 and ends there. Going through the queue lets a newer
    // request or the end of the worker come in between, and an outdated generation breaks the
    // chain at its next step.
    if (first <= index && index < last)
        PostRequest(index + 1, generation);
}

// Runs on the window's thread from the hand-over timer and is where finished pictures reach the
// items. The waiting results are swapped out in one step, so the worker is hardly held up.
void CFileThumbList::TakeOverResults() {
    std::vector<std::unique_ptr<UPDATE_THUMB>> results;
    {
        std::lock_guard<std::mutex> hold(m_resultsLock);
        results.swap(m_pending);
    }
    const uint32_t generation = CurrentGeneration();
    for (auto& result : results) {
        if (result->generation != generation)
            continue;
        std::lock_guard<std::mutex> display(m_displayLock);
        // A result for an item that has scrolled out is dropped, which keeps the rule that only
        // visible items hold pictures and guarantees that the index into m_display below is in
        // range.
        if (result->index < m_nFirstVisible || result->index > m_nLastVisible)
            continue;
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        if (result->index >= GetCount())
            continue;
        THUMB_ITEM& item = *m_items[size_t(result->index)];
        // The index may now belong to another file; the sequence number shows whether it is the
        // item the job was made for.
        if (item.sequence != result->sequence)
            continue;
        // Clears the old bitmaps as well, so that the next paint builds them from the new images.
        item.ResetThumbnails();
        item.full = result->full;
        item.fullSpace = result->fullSpace;
        item.highQuality = result->highQuality;
        item.preview = result->preview;
        item.hookValue = result->hookValue;
        for (int i = 0; i < 3; ++i)
            item.display[i] = result->display[i];
        ITEM_DISPINFO& record = m_display[size_t(result->index - m_nFirstVisible)];
        // The proportions are known only now, so the box, until then perhaps the square of the
        // placeholder, is fitted again and just this cell is repainted.
        FitImageBox(record, item);
        InvalidateRect(&record.cell, 0);
    }
}

void CFileThumbList::RotateSelected(bool right) {
    if (m_nSelected == 0)
        return;
    BatchWaitCursor wait;
    // Raised before the files change, so pictures made from the old orientation are not taken
    // over. The same number is used for the request at the end.
    const uint32_t generation = NextGeneration();
    {
        // Waits until a running decode is finished. RunJob does not ask for m_itemsLock while it
        // holds this lock, so taking both here in this order cannot block against it.
        std::lock_guard<std::mutex> jobHold(m_jobLock);
        std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
        for (int i = 0; i < GetCount(); ++i) {
            THUMB_ITEM& item = *m_items[size_t(i)];
            if (!item.selected || item.file.isRaw)
                continue;
            // The file itself is rewritten, with code 3 for right and 2 for left. If that fails,
            // the item keeps its size and picture, and the loop goes on with the next one.
            if (ImageFile::RotateImageFile(XString(item.path), right ? 3 : 2) != 0)
                continue;
            // Keeps the record in step with the file: 4000×3000 becomes 3000×4000, which the
            // tooltip and the scale passed to the preview hook rely on.
            std::swap(item.file.width, item.file.height);
            if (isValidImage(item.full)) {
                item.ResetThumbnails();
                std::lock_guard<std::mutex> display(m_displayLock);
                if (i >= m_nFirstVisible && i <= m_nLastVisible)
                    FitImageBox(m_display[size_t(i - m_nFirstVisible)], item);
            }
        }
    }
    int first;
    {
        std::lock_guard<std::mutex> display(m_displayLock);
        first = m_nFirstVisible;
    }
    // Restarts the chain at the first visible item; rotated ones have lost their picture and are
    // decoded again, while the others are reused.
    if (first >= 0)
        PostRequest(first, generation);
    Redraw();
}

} // namespace PECTRL
