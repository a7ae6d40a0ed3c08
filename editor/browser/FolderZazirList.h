#pragma once
// The folder photo list window: one row of square tiles over a thin horizontal scroll bar, drawn
// over the list model (FolderPhotoList.h). The tile size follows the window height; the item in
// the middle of the view stays there across resizes. While the view moves, pictures are scaled
// coarsely and text is drawn aliased; 200 ms after the last move the view is drawn finely, and
// 500 ms after it the thumbnails of the tiles in view are asked for first.
//
// The pointer hovers, selects (Ctrl, Shift), opens by double click, goes back and forward with the
// side buttons, scrolls with the wheel and the bar, clicks the command icons of the hovered tile
// and opens the context menu that the parent fills. The arrow keys, Home and End move the anchor
// (Shift extends the selection from it), Enter opens, Backspace goes up.
//
// UI thread only; the model's threads reach the window through posted messages 1043 and 1044.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/scroll/NoArrowScrollBar.h"
#include "controls/text/TextLayoutCache.h"
#include "controls/window/D2DBaseWnd.h"
#include "editor/browser/FolderPhotoList.h"
#include "render/ImageRenderer.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

/// Notification 125: the context menu is about to open; the parent fills `menu`.
struct NMPHOTOLIST_MENU {
    NMHDR hdr{};
    CMenu* menu = nullptr;
    int isComputer = 0;
    int selectedFiles = 0;
    int selectedRaw = 0;
    int selectedFolders = 0;
    /// Counted items per lower-case extension with its dot ("" for none).
    std::map<std::u16string, int> extensions;
};

/// Notification 126: a command icon was clicked or a menu entry chosen.
struct NMPHOTOLIST_COMMAND {
    NMHDR hdr{};
    WORD id = 0;
    /// Item names (not paths) in list order.
    std::vector<std::u16string> names;
};

/// The geometry of the list, in device pixels of the window's DPI.
struct PHOTOLIST_GEOMETRY {
    int gap = 2;        ///< separator between tiles
    int cell = 100;     ///< a tile's width and height
    int pitch = 100;    ///< cell + gap
    int margin = 4;     ///< inset of a tile's content
    int64_t total = 0;  ///< pitch x item count
    int half = 0;       ///< view width / 2
    int width = 0;      ///< view width
    int height = 0;     ///< view height
    int scrollBar = 12; ///< height of the scroll bar
};

/// The list window.
class CFolderZazirList : public CD2DBaseWnd {
public:
    CFolderZazirList();
    ~CFolderZazirList() override;

    /// The child window "FolderZazirList" with the control style.
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;

    // ---- the model's operations ----
    CFolderZazirListModel& Model() { return *m_model; }
    const CFolderZazirListModel& Model() const { return *m_model; }
    BOOL SetFolder(const std::u16string& path) { return m_model->SetFolder(path); }
    void GoUp() { m_model->GoUp(); }
    void GoBack() { m_model->GoBack(); }
    void GoForward() { m_model->GoForward(); }
    BOOL CanGoBack() const { return m_model->CanGoBack(); }
    BOOL CanGoForward() const { return m_model->CanGoForward(); }
    BOOL ShowItem(int64_t index, BOOL select) { return m_model->ShowItem(index, select != 0); }
    BOOL SelectByName(const std::u16string& name, BOOL select) {
        return m_model->SelectByName(name, select != 0);
    }
    void SetCurrentFile(const char16_t* path) { m_model->SetCurrentFile(path); }
    BOOL AddCommand(int leftSide, WORD id, const char16_t* text, const char16_t* iconName, int forFiles,
                    int forRaw, int forFolders) {
        return m_model->AddCommand(leftSide, id, text, iconName, forFiles, forRaw, forFolders);
    }
    void SetExtensions(const std::vector<std::u16string>& extensions) { m_model->SetExtensions(extensions); }
    int IsFolderItem(const std::u16string& name) const { return m_model->IsFolderItem(name); }
    std::u16string GetAnchorCaption() const { return m_model->GetAnchorCaption(); }
    std::u16string GetHoverCaption() const { return m_model->GetHoverCaption(); }
    const std::u16string& GetLocation() const { return m_model->GetLocation(); }
    void StopThumbnails() { m_model->StopThumbnails(true); }
    void RequestAllThumbnails(BOOL skipSelected) { m_model->RequestAllThumbnails(skipSelected != 0); }
    /// Asks first for the thumbnails of the tiles in view.
    void RequestVisibleThumbnails();
    /// Selection by a click (Shift before Ctrl; see the model).
    void ClickSelect(int64_t index, bool ctrl, bool shift);

    // ---- view state (also for tests) ----
    const PHOTOLIST_GEOMETRY& Geometry() const { return m_geo; }
    double GetCentre() const { return m_centre; }
    int GetScrollPos() const;
    BOOL IsSettled() const { return m_bSettled; }
    CNoArrowScrollBar& ScrollBar() { return m_scrollBar; }
    /// The first and last item meeting the view ({0, -1} without items).
    std::pair<int64_t, int64_t> VisibleItems() const;
    /// The item under a client point, or -1 outside the content.
    int64_t HitTest(POINT point) const;
    /// The index of the hovered command in the model's list, -1 for none.
    int GetHoverCommand() const { return m_nHoverCommand; }
    /// Whether a command applies to an item (a folder needs forFolders; a file forFiles and, RAW,
    /// forRaw as well).
    static bool CommandApplies(const CFolderZazirListModel::COMMAND_ITEM& command,
                               const CFolderZazirListModel::LISTITEM& item);
    /// The tiles' caption font index for a window height.
    static int CaptionFontIndex(int cy, UINT yDpi);

    // ---- window base ----
    BOOL PreTranslateMessage(MSG* msg) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    draw::HResult CreateDeviceResources() override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

    static constexpr UINT_PTR kRequestTimer = 100; ///< 500 ms: ask for the visible thumbnails
    static constexpr UINT_PTR kSettleTimer = 101;  ///< 200 ms: the view has settled
    static constexpr UINT kScrollBarId = 1000;

protected:
    /// Shows the context menu at a screen point and returns the chosen id (0 for none); tests
    /// replace it.
    virtual UINT TrackContextMenu(CMenu& menu, POINT screen);

    LRESULT OnMsgTimer(WPARAM, LPARAM);
    LRESULT OnMsgHScroll(WPARAM, LPARAM);
    LRESULT OnMsgMouseWheel(WPARAM, LPARAM);
    LRESULT OnMsgListMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgListMouseLeave(WPARAM, LPARAM);
    LRESULT OnMsgListLButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgRButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnMsgXButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgKeyDown(WPARAM, LPARAM);
    LRESULT OnMsgFolderChange(WPARAM, LPARAM);
    LRESULT OnMsgThumbnail(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Notify(uint32_t code);
    void RestartTimers();
    /// Lays out again with the stored size (when the window has one).
    void Relayout();
    /// The tile rectangle of an item in client pixels.
    RECT TileRect(int64_t index) const;
    void InvalidateTile(int64_t index);
    /// Opens an item as a double click does.
    void OpenItem(int64_t index);
    void SendCommand(WORD id, const std::vector<int64_t>& items);
    void ShowContextMenu(int64_t index, POINT client);
    /// Moves the keyboard anchor to an item (Shift: the range from the anchor) and shows it.
    void KeyMove(int64_t index, bool shift);
    void MakeShadows(int e, int k);
    /// Draws a picture of w x h fitted into the area through the thumbnail renderer (small pictures
    /// are enlarged too); where it went out.
    bool DrawFitted(draw::DeviceContext* dc, const draw::Ref<draw::Bitmap>& bitmap, int64_t w, int64_t h,
                    const draw::RectF& area, draw::RectF* drawn);
    void DrawIcon(draw::DeviceContext* dc, CDpiAwareImage* image, UINT dpi, draw::PointF at);
    void DrawShadow(draw::DeviceContext* dc, const CImageDataInfo& shadow, float x, float w, float h);
    draw::Ref<draw::Bitmap> ThumbnailBitmap(draw::DeviceContext* dc,
                                            const CFolderZazirListModel::LISTITEM& item);
    /// A list image ("photolist_...") at a DPI and its pixel size.
    draw::Ref<draw::Bitmap> ListImageBitmap(draw::DeviceContext* dc, const char16_t* name, UINT dpi,
                                            SIZE* size);
    TextLayoutCache* CaptionLayout(uint64_t id);

    std::unique_ptr<CFolderZazirListModel> m_model;
    CNoArrowScrollBar m_scrollBar;
    PHOTOLIST_GEOMETRY m_geo;
    double m_centre = 0;
    BOOL m_bSettingScroll = 0;
    BOOL m_bSettled = 1;
    int m_nHoverCommand = -1;
    int64_t m_keyFocus = -1;
    int m_nShadowE = 0, m_nShadowK = 0;
    CImageDataInfo m_topShadow, m_leftShadow, m_rightShadow;
    ImageProcess::D2D::WICBitmapRenderer m_iconRenderer, m_shadowRenderer;
    ImageProcess::D2D::BitmapRenderer m_thumbRenderer;
    struct CachedBitmap {
        ThumbnailTime loaded;
        draw::Ref<draw::Bitmap> bitmap;
    };
    std::unordered_map<uint64_t, CachedBitmap> m_thumbBitmaps;
    std::unordered_map<uint64_t, std::unique_ptr<TextLayoutCache>> m_captions;
    std::map<const void*, draw::Ref<draw::Bitmap>> m_listBitmaps;
    /// Where the model's threads post (null before creation and after destruction).
    std::atomic<HWND> m_postTarget{nullptr};
};

} // namespace PECTRL
