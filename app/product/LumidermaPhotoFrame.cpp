/*
 * Hosts one display area over the client area of a top-level window and owns the two images it
 * shows. The area is created with the window, follows its size, and works with plain pointers to
 * the images. ShowPhoto and ClearPhoto therefore empty the area before they replace or free an
 * image.
 */
#include "app/product/LumidermaPhotoFrame.h"

#include "app/framework/ZazirEditorApp.h"

namespace {

/// The after window shows the retouched photo as it is.
int showRetouchedSource(PECTRL::CImageWnd*, CImageDataInfo* destination, const CImageDataInfo* source, double,
                        int x, int y, const CImageDataInfo*) {
    // The block taken is as large as the destination; the scale argument is ignored.
    source->copyRect(*destination, 0, 0, x, y, static_cast<int32_t>(destination->width()),
                     static_cast<int32_t>(destination->height()));
    return 0;
}

constexpr UINT kDisplayAreaId = 1008;

} // namespace

BEGIN_MESSAGE_MAP(CLumidermaPhotoFrame, CWnd)
afx::onCreate(&CLumidermaPhotoFrame::OnCreate), afx::onSize(&CLumidermaPhotoFrame::OnSize),
    END_MESSAGE_MAP()

        BOOL CLumidermaPhotoFrame::CreateFrame(LPCWSTR className, LPCWSTR title, const RECT& rect) {
    WNDCLASS existing;
    // A second frame with the same class name reuses the registered class.
    if (!GetClassInfo(className, &existing)) {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.lpszClassName = className;
        if (!RegisterClass(&wc))
            return 0;
    }
    return CreateEx(0, className, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, rect, nullptr, 0);
}

int CLumidermaPhotoFrame::OnCreate(CREATESTRUCT*) {
    RECT client{};
    GetClientRect(&client);
    // Returning -1 here makes the window's creation fail, so no frame exists without its area.
    if (!m_area.Create(client, this, kDisplayAreaId))
        return -1;
    m_area.SetRenderCallback(&showRetouchedSource);
    m_area.SetDisplayMode(PECTRL::IDA_SIDE_BY_SIDE);
    return 0;
}

BOOL CLumidermaPhotoFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A command of a menu or an accelerator (no control sent it) is the application's.
    if (lParam == 0) {
        if (PECTRL::CZazirEditorApp* app = PECTRL::GetZazirApp()) {
            app->OnAppCommand(LOWORD(wParam), 0, 0);
            return 1;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CLumidermaPhotoFrame::OnSize(UINT, int cx, int cy) {
    // A size message may come before the area has a window.
    if (m_area.GetSafeHwnd())
        m_area.MoveWindow(0, 0, cx, cy, 1);
}

BOOL CLumidermaPhotoFrame::ShowPhoto(std::unique_ptr<CImageDataInfo> before,
                                     std::unique_ptr<CImageDataInfo> after) {
    if (!before || !after)
        return 0;
    // Moving the new images in frees the old ones, so the area must let go of them first.
    m_area.ClearImages();
    m_before = std::move(before);
    m_after = std::move(after);
    return m_area.SetImages(m_after.get(), m_after.get(), m_before.get());
}

void CLumidermaPhotoFrame::ClearPhoto() {
    m_area.ClearImages();
    m_before.reset();
    m_after.reset();
}
