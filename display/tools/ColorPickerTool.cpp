// The colour picker tool.
#include "display/tools/ColorPickerTool.h"

#include <memory>

#include "display/imagewnd/ImageWnd.h"
#include "display/tools/ProgramCursors.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL::IMGWND_TOOL {

// With modifierKeys 0, held keys never override the mode given to SetMode.
CColorPicker::CColorPicker(int modifierKeys) : m_nModifierKeys(modifierKeys) {
    m_name = "colorpicker";
    m_bExclusive = 0;
    m_eventMask = 0x368F0;
}

void CColorPicker::SetMode(int mode) {
    if (mode == m_nMode)
        return;
    m_nMode = m_nEffectiveMode = mode;
    if (m_pOwner && m_pOwner->m_hWnd && m_pOwner->IsHover())
        m_pOwner->RefreshCursor();
}

// The count is stored only on success, so a failed sample leaves the modes set and count 0.
bool CColorPicker::Sample(POINT point, COLORPICK_DATA& data) {
    data = COLORPICK_DATA();
    data.mode = m_nMode;
    data.effectiveMode = m_nEffectiveMode;
    int count = 0;
    if (!m_pOwner || !m_pOwner->SampleColors(data.raw, data.adjusted, data.srgb, &count, point.x, point.y,
                                             m_nSampleRadius, m_nSampleSource))
        return false;
    data.count = count;
    return true;
}

BOOL CColorPicker::OnSetCursor(POINT) {
    if (!m_pOwner)
        return 0;
    // The effective mode is frozen while the left button is down. If Shift gave expand at the
    // press, releasing it during the drag still picks with expand.
    if (m_nModifierKeys && !IsKeyHeld(VK_LBUTTON))
        m_nEffectiveMode =
            EffectiveColorPickMode(m_nMode, IsKeyHeld(VK_CONTROL), IsKeyHeld(VK_SHIFT), IsKeyHeld(VK_MENU));
    const int id = m_nEffectiveMode == COLORPICK_EXPAND    ? IDC_PROGRAM_PICKER_PLUS
                   : m_nEffectiveMode == COLORPICK_EXCLUDE ? IDC_PROGRAM_PICKER_MINUS
                                                           : IDC_PROGRAM_PICKER;
    m_pOwner->m_hToolCursor = LoadProgramCursor(id);
    return 1;
}

BOOL CColorPicker::OnLButtonDown(UINT, POINT point) {
    // The record holds over 8 KB of samples, so it lives on the heap. It is freed when this
    // handler returns, so a receiver must copy what it wants to keep.
    auto data = std::make_unique<COLORPICK_DATA>();
    if (Sample(point, *data))
        Notify(COLORPICK_NOTIFY_PICKED, reinterpret_cast<LPARAM>(data.get()));
    return 1;
}

// Sends the same code as the press, so one drag yields a run of picks that OnLButtonUp closes.
void CColorPicker::OnLDragMove(UINT, POINT point) {
    auto data = std::make_unique<COLORPICK_DATA>();
    if (Sample(point, *data))
        Notify(COLORPICK_NOTIFY_PICKED, reinterpret_cast<LPARAM>(data.get()));
}

// Carries the modes only; count stays 0, and it is sent even if no pick succeeded.
BOOL CColorPicker::OnLButtonUp(UINT, POINT) {
    auto data = std::make_unique<COLORPICK_DATA>();
    data->mode = m_nMode;
    data->effectiveMode = m_nEffectiveMode;
    Notify(COLORPICK_NOTIFY_FINISHED, reinterpret_cast<LPARAM>(data.get()));
    return 1;
}

void CColorPicker::OnMouseMove(UINT, POINT point) {
    // Drag positions are reported as picks by OnLDragMove, so no hover is sent for them.
    if (m_pOwner && m_pOwner->IsLeftDragging())
        return;
    auto data = std::make_unique<COLORPICK_DATA>();
    if (Sample(point, *data))
        Notify(COLORPICK_NOTIFY_HOVER, reinterpret_cast<LPARAM>(data.get()));
}

void CColorPicker::OnMouseLeave() {
    // There is no record here, so receivers must not dereference lParam for this code.
    Notify(COLORPICK_NOTIFY_LEFT, 0);
}

// Reports the pixel under a resting mouse again when a key changes. The cursor refresh comes first
// because OnSetCursor recomputes the effective mode that the sample carries. Returns 0 on each
// path.
BOOL CColorPicker::OnModifier(UINT key) {
    if ((key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) || !m_pOwner || !m_pOwner->m_hWnd ||
        !m_pOwner->IsHover())
        return 0;
    m_pOwner->RefreshCursor();
    POINT p;
    ::GetCursorPos(&p);
    m_pOwner->ScreenToClient(&p);
    if (m_pOwner->IsLeftDragging())
        OnLDragMove(0, p);
    else
        OnMouseMove(0, p);
    return 0;
}

BOOL CColorPicker::OnKeyDown(UINT key, UINT, UINT) {
    return OnModifier(key);
}

// Press and release share one path because the key state is read afresh, not taken from the event.
BOOL CColorPicker::OnKeyUp(UINT key, UINT, UINT) {
    return OnModifier(key);
}

} // namespace PECTRL::IMGWND_TOOL
