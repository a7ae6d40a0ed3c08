#pragma once
// The file list of the batch dialog: a scrolling grid of cells, each with a thumbnail and the file
// name, in a chosen order. The user adds files or folders (or drops them), selects cells with mouse
// and keyboard, removes them, turns photos a quarter turn or shows a file in the file manager; the
// list tells its parent when the number of items or the selection changes, and a batch run takes its
// items in the list's order under the list's lock.
//
// Thumbnails are made on a worker thread of the list's own, one visible file at a time; each finished
// job is handed to the UI thread through a queue that a 50 ms timer empties. A generation counter makes
// every request and result that a newer state overtook (scrolling, sorting, adding, removing, turning)
// worthless, so stale work is dropped instead of cancelled.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/naming/OutputNaming.h"
#include "controls/scroll/NoArrowScrollBar.h"
#include "controls/text/TextLayoutCache.h"
#include "controls/window/D2DBaseWnd.h"
#include "image/colour/XColorSpace.h"
#include "image/model/CImageDataInfo.h"
#include "windowsystem/draw/Bitmap.h"

namespace PECTRL {

class CMultiTaskProgressDlg;

/// The batch dialog's messages: the list asks for the input filter mask (lParam: one byte to fill);
/// the dialog has the list request its visible thumbnails again; a processed file (lParam: a
/// heap-allocated text holder the receiver frees).
constexpr UINT WMP_BATCH_GET_FILTER_MASK = 1058;
constexpr UINT WMP_BATCH_REQUEST_THUMBNAILS = 1059;
constexpr UINT WMP_BATCH_PROCESSED_FILE = 1060;
/// Notifications of the file list: the number of items changed; the selection changed.
constexpr UINT NC_FILELIST_ITEMS_CHANGED = 127;
constexpr UINT NC_FILELIST_SELECTION_CHANGED = 128;

/// The wait cursor for the life of the object (the previous cursor comes back).
class BatchWaitCursor {
public:
    BatchWaitCursor() : _previous(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
    ~BatchWaitCursor() { ::SetCursor(_previous); }
    BatchWaitCursor(const BatchWaitCursor&) = delete;
    BatchWaitCursor& operator=(const BatchWaitCursor&) = delete;

private:
    HCURSOR _previous;
};

/// One listed file.
struct THUMB_ITEM {
    int32_t sequence = 0;     ///< order of adding: the last tie-break of every sort
    std::u16string path;      ///< full path as added
    std::u16string name;      ///< file name with extension
    std::u16string extension; ///< from the last "." (dot included, case as on disk); may be empty
    BATCH_FILE file;          ///< pixel size, capture time, RAW flag
    uint64_t fileSize = 0;
    BOOL selected = 0;
    BOOL marked = 0; ///< set for removal

    // ---- thumbnails (Part of the worker's state; under the items lock) ----
    CImageDataInfo full;   ///< longer side S, in the photo's own colour space
    XColorSpace fullSpace; ///< the colour space of `full`
    int32_t highQuality = 0, preview = 0, hookValue = 0;
    CImageDataInfo display[3];          ///< small, medium, large: 8-bit BGR in sRGB
    draw::Ref<draw::Bitmap> bitmaps[3]; ///< the display images on the list's device (UI thread)
    std::unique_ptr<TextLayoutCache> caption = std::make_unique<TextLayoutCache>();

    /// Empties the thumbnails, their bitmaps and states.
    void ResetThumbnails();
};

/// One visible cell.
struct ITEM_DISPINFO {
    int32_t index = -1;
    std::u16string caption;
    RECT cell{0, 0, 0, 0};
    RECT image{0, 0, 0, 0};
    RECT captionBox{0, 0, 0, 0};
};

/// A finished thumbnail job on its way to the UI thread.
struct UPDATE_THUMB {
    uint32_t generation = 0;
    int32_t hookValue = 0;
    int32_t sequence = 0;
    int32_t index = 0;
    std::u16string path;
    CImageDataInfo full;
    XColorSpace fullSpace;
    CImageDataInfo display[3];
    int32_t highQuality = 0, preview = 0;
};

/// The preview hook: (destination, source, source space, scale, hook value, S) -> new hook value. No part
/// of this system installs one.
using ThumbPreviewHook = int32_t (*)(CImageDataInfo& destination, const CImageDataInfo& source,
                                     const XColorSpace& space, double scale, int32_t hookValue, int32_t size);

/// The batch file list.
class CFileThumbList : public CD2DBaseWnd {
public:
    CFileThumbList();
    ~CFileThumbList() override;

    /// A visible tab-stop child "FileThumbList" that takes the focus on a click and accepts drops.
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;

    // ---- items ----
    /// Adds the paths in order; more than 100 run in the progress dialog. The number really added.
    int AddFiles(const std::vector<std::u16string>& paths);
    /// Adds a folder's image files of the format mask, asking once about sub-folders; -1 when the
    /// folder does not exist.
    int AddFolder(const std::u16string& folder, uint8_t mask);
    /// The drop handler: files whose extension the parent's mask takes, and folders.
    void AddPaths(const std::vector<std::u16string>& paths);
    void RemoveSelected();
    void RemoveAll();
    void RemoveMarked();
    /// Marks the item of the path (case ignored) for removal; an unknown path is ignored.
    void MarkProcessed(const std::u16string& path);
    /// Orders the items by a key (0 none, 1 name, 2 date and time, 3 size, 4 type).
    void SetSort(int key, BOOL ascending);
    void SetThumbSize(int mode);
    void SetHighQuality(BOOL on);
    void SetPreview(BOOL on);
    /// Asks the worker for the visible thumbnails again.
    void RequestThumbnails();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    int GetSelectedCount() const { return m_nSelected; }
    /// Takes the items lock; the items in display order.
    const std::vector<THUMB_ITEM*>& LockItems();
    void UnlockItems();
    /// Turns the selected non-RAW files a quarter turn (right or left).
    void RotateSelected(bool right);

    /// -1 or 1: the order of two items by a key (the sequence id breaks every tie).
    static int CompareItems(const THUMB_ITEM& a, const THUMB_ITEM& b, int key);
    /// The tooltip text of an item.
    static std::u16string FormatToolTip(const THUMB_ITEM& item);
    /// The file size text of the tooltip: "1023B", "1KB", "12.3MB".
    static std::u16string FormatFileSize(uint64_t bytes);

    // ---- layout and view ----
    void RecalcLayout();
    void UpdateVisibleItems();
    void EnsureVisible(int index);
    /// The first item after `start` (then from 0 up to start) whose name begins with the text.
    int FindByPrefix(const std::u16string& text, int start) const;

    // ---- state for the dialog and tests ----
    int GetFocusIndex() const { return m_nFocus; }
    int GetAnchorIndex() const { return m_nAnchor; }
    int GetColumns() const { return m_nColumns; }
    int GetThumbSizeMode() const { return m_nThumbMode; }
    int GetSortKey() const { return m_nSortKey; }
    BOOL IsAscending() const { return m_bAscending; }
    std::vector<ITEM_DISPINFO> GetDisplayRecords();
    /// Selects exactly one item (focus and anchor there) and tells the parent.
    void SelectOnly(int index);
    /// Whether the item of an index holds its thumbnail.
    bool HasThumbnail(int index);
    CNoArrowScrollBar& ScrollBar() { return m_scrollBar; }
    /// Takes over finished thumbnails now (what the 50 ms timer does).
    void TakeOverResults();
    /// The preview hook (null: none).
    ThumbPreviewHook m_pPreviewHook = nullptr;

    // ---- window base ----
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    void OnDropFiles(std::list<CString>& paths) override;
    void UpdateToolTipText(UINT_PTR toolId) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    void DiscardDeviceResources() override;

    static constexpr UINT_PTR kSearchTimer = 100;
    static constexpr UINT_PTR kHandOverTimer = 101;

protected:
    LRESULT OnMsgVScroll(WPARAM, LPARAM);
    LRESULT OnMsgMouseWheel(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDownList(WPARAM, LPARAM);
    LRESULT OnMsgRButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgKeyDown(WPARAM, LPARAM);
    LRESULT OnMsgChar(WPARAM, LPARAM);
    LRESULT OnMsgTimer(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    /// Adds one path under the items lock: its index, or -1.
    int AddFile(const std::u16string& path);
    /// Adds under the lock and reports; the number added.
    int AddFilesLocked(const std::vector<std::u16string>& paths, CMultiTaskProgressDlg* progress);
    /// Whether a folder holds a visible sub-folder.
    static bool HasSubfolder(const std::u16string& folder);
    void Notify(UINT code);
    /// Stores a thumbnail switch under its lock; a change updates the visible cells.
    void SetSwitch(std::mutex& lock, BOOL& value, BOOL on);
    void ScrollTo(int position);
    int ScrollPosition() const;
    /// The cell index under a client point, or -1.
    int HitTest(POINT point);
    /// Selects the range anchor..index.
    void SelectRange(int index);
    void DeselectAll();
    void ShowContextMenu(POINT screen);
    /// Fits a display record's image box to its item's display image.
    void FitImageBox(ITEM_DISPINFO& record, const THUMB_ITEM& item) const;
    uint32_t NextGeneration();
    uint32_t CurrentGeneration();
    void PostRequest(int index, uint32_t generation);
    void StartWorker();
    void StopWorker();
    void WorkerLoop();
    void RunJob(int index, uint32_t generation);
    bool NeedsThumbnail(const THUMB_ITEM& item);
    void ReleaseVisibleThumbnails();
    void ClearPendingUpdates();
    /// The bitmap of an item's display image of the current size (made on first use).
    draw::Bitmap* DisplayBitmap(draw::DeviceContext* dc, THUMB_ITEM& item);

    // items
    std::map<std::u16string, std::unique_ptr<THUMB_ITEM>,
             bool (*)(const std::u16string&, const std::u16string&)>
        m_pathIndex;
    std::vector<THUMB_ITEM*> m_items;
    std::recursive_mutex m_itemsLock;
    int32_t m_nNextSequence = 0;
    int m_nSortKey = 0;
    BOOL m_bAscending = 0;
    int m_nThumbMode = 0;
    int m_nSelected = 0;
    int m_nAnchor = -1;
    int m_nFocus = -1;
    std::u16string m_searchText;
    int m_nSearchStart = -1;

    // layout
    int m_nUnit = 20, m_nInset = 4, m_nMargin = 8;
    int m_thumbSizes[3] = {80, 160, 240};
    int m_nThumb = 80, m_nCellWidth = 0, m_nCellHeight = 0, m_nColumnPitch = 0, m_nRowPitch = 0;
    RECT m_client{1, 1, 2, 2};
    int m_nColumns = 0, m_nRows = 0, m_nContentHeight = 0;
    BOOL m_bScrollShown = 0;
    std::vector<ITEM_DISPINFO> m_display;
    int m_nFirstVisible = -1, m_nLastVisible = -1;
    std::mutex m_displayLock;
    CNoArrowScrollBar m_scrollBar;
    draw::Ref<draw::Bitmap> m_placeholder;

    // worker
    std::thread m_worker;
    bool m_bWorkerRunning = false;
    bool m_bQuit = false;
    std::deque<std::pair<int, uint32_t>> m_requests;
    std::mutex m_requestLock;
    std::condition_variable m_requestSignal;
    uint32_t m_nGeneration = 0;
    std::mutex m_generationLock;
    BOOL m_bHighQuality = 0;
    std::mutex m_highQualityLock;
    BOOL m_bPreview = 0;
    std::mutex m_previewLock;
    std::mutex m_jobLock;
    std::vector<std::unique_ptr<UPDATE_THUMB>> m_pending;
    std::mutex m_resultsLock;
};

} // namespace PECTRL
