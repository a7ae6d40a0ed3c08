/*
 * Carries window messages to the road and the road's positions back to the sliders. Scrolls and
 * value-box notifications are matched to a row by control id, then passed on with the slider's
 * position. When the road updates its controls, CWindowRoad calls the panel's UpdateControls,
 * which moves the sliders with m_updating raised so that the notifications this causes are
 * ignored. CreateSliderRows has to run first, since it fills the row list that both directions
 * search.
 */
#include "editor/panels/SliderSubPanel.h"

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"

using namespace PECTRL;

BEGIN_MESSAGE_MAP(CSliderSubPanel, CSubPanel)
afx::onMessage(WM_HSCROLL, &CSliderSubPanel::OnMsgHScroll),
    afx::onCommand(SUBPANEL_RESET, &CSliderSubPanel::OnResetButton),
    afx::onMessage(MSG_SECTION_ON, &CSliderSubPanel::OnMsgSectionOn),
    afx::onMessage(MSG_SECTION_OFF, &CSliderSubPanel::OnMsgSectionOff),
    END_MESSAGE_MAP()

        void CSliderSubPanel::CPanelHost::ForwardToAccordionTitle(uint32_t message) {
    // Without a window the message is dropped. The qualified call reaches the base class's version
    // even if a panel overrides it.
    if (m_panel->m_hWnd)
        m_panel->CSubPanel::ForwardToAccordionTitle(message, 0, 0);
}

std::u16string CSliderSubPanel::CPanelHost::AccordionTitleText() {
    CString text;
    m_panel->GetAccordionTitleText(text);
    return std::u16string(text.GetString());
}

CSliderSubPanel::CSliderSubPanel(int sectionBit, LumidermaParam* record, IAdjustmentHost* app,
                                 ISkinMaskHost* skinApp)
    : m_record(record), m_app(app), m_host(this, app, skinApp),
      m_road(std::make_unique<CWindowRoad<CAdjustmentRoad>>(this, sectionBit, record, &m_host)) {
    m_buttonKinds = {SUBPANEL_RESET};
}

CSliderSubPanel::~CSliderSubPanel() {
    // The window goes while m_road and m_host still exist, because members are destroyed after
    // this body and messages sent during the destruction may need them.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CSliderSubPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    return CSubPanel::OnInitWindow(m, theme);
}

SLIDER_ROW* CSliderSubPanel::Row(int id) {
    for (SLIDER_ROW* row : m_rows)
        if (row->slider.m_hWnd && row->slider.GetDlgCtrlID() == id)
            return row;
    return nullptr;
}

BOOL CSliderSubPanel::CreateSliderRows(std::vector<SLIDER_ROW>& rows, const char16_t* const* keys,
                                       const int* tracks) {
    const std::span<const SliderBinding> bindings = SlidersOfSection(SectionBit());
    // The vector gets its final size before pointers to its elements enter m_rows; resizing or
    // replacing it later would leave those pointers dangling. The arrays keys and tracks, when
    // given, need an entry for each binding.
    rows = std::vector<SLIDER_ROW>(bindings.size());
    int id = bindings.empty() ? 1000 : bindings.front().id;
    for (size_t i = 0; i < bindings.size(); ++i) {
        const SliderBinding& b = bindings[i];
        SLIDER_ROW& row = rows[i];
        // The id is taken from the table again for each row, whatever SliderRow_Create left in it.
        id = b.id;
        if (!SliderRow_Create(&row, GetLangString(keys[i]), this, &id))
            return 0;
        SliderRow_SetRange(&row, b.minimum, b.maximum, 5, 0);
        row.slider.SetDefaultPos(b.defaultPosition);
        if (tracks && tracks[i])
            row.slider.SetTrackStyle(tracks[i]);
        m_rows.push_back(&row);
    }
    return 1;
}

void CSliderSubPanel::PlaceResetButton(int right, int y, DPI_METRICS* m) {
    if (!m_resetButton.m_hWnd)
        return;
    const int rowHeight = m->Size(DPI_SIZE_ROW_HEIGHT);
    const int width = ScaleByDpi(50, m->xDpi);
    m_resetButton.MoveWindow(right - width, y, width, rowHeight, 1);
    m_resetButton.FitOwnerToText(m, 0, 0, 0xFFFF);
}

void CSliderSubPanel::Refresh() {
    if (m_hWnd)
        m_road->Refresh();
}

void CSliderSubPanel::UpdateControls() {
    // A counter rather than a flag, so an update nested in another does not lift the guard when it
    // ends.
    ++m_updating;
    for (SLIDER_ROW* row : m_rows)
        if (row->slider.m_hWnd)
            row->slider.SetPos(m_road->SliderPos(row->slider.GetDlgCtrlID()));
    --m_updating;
}

LRESULT CSliderSubPanel::OnMsgHScroll(WPARAM wParam, LPARAM lParam) {
    CWnd* sender = lParam ? CWnd::FromHandle(reinterpret_cast<HWND>(lParam)) : nullptr;
    // A scroll message without a control handle comes from a window's own scroll bar, not from a
    // slider, and is ignored.
    if (m_updating || !sender)
        return 0;
    const int id = sender->GetDlgCtrlID();
    SLIDER_ROW* row = Row(id);
    if (!row)
        return 0;
    m_road->SetWindowReady(IsCreated());
    // A drag holds the mouse from the press to the release, which ends it with SB_ENDSCROLL; keys and
    // the wheel move the slider without the mouse and report no end, so each of their steps is whole.
    if (LOWORD(wParam) != SCROLL_END && !m_road->IsActive() && ::GetCapture() != sender->m_hWnd)
        m_road->OnStep(id, row->slider.GetPos());
    else
        m_road->OnHScroll(LOWORD(wParam), id, row->slider.GetPos());
    return 0;
}

BOOL CSliderSubPanel::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && !m_updating &&
        (header->code == NC_VALUE_FOCUS || header->code == NC_VALUE_CHANGED ||
         header->code == NC_VALUE_KILLFOCUS)) {
        const int boxId = static_cast<int>(header->idFrom);
        // A value box has the id after its slider's, so box 1021 belongs to slider 1020. The base
        // class gets the notification afterwards in either case.
        if (SLIDER_ROW* row = Row(boxId - 1))
            m_road->OnNotify(static_cast<int>(header->code), boxId, row->slider.GetPos());
    }
    return CSubPanel::OnNotify(wParam, lParam, result);
}

void CSliderSubPanel::OnResetButton() {
    m_road->OnResetButton();
}

LRESULT CSliderSubPanel::OnMsgSectionOn(WPARAM, LPARAM) {
    m_road->OnSectionSwitch(MSG_SECTION_ON);
    return 0;
}

LRESULT CSliderSubPanel::OnMsgSectionOff(WPARAM, LPARAM) {
    m_road->OnSectionSwitch(MSG_SECTION_OFF);
    return 0;
}
