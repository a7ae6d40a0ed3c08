#pragma once
// The window of the adjustment road: the common base of the four adjustment panels of the right panel.
// It owns the panel's road (the bracket, the locked writes, Reset, the section switch), feeds it the
// scroll messages of its sliders and the focus and change notifications of their value boxes, and
// copies the positions the road computes back into its slider rows. The application (current record,
// history, image window) is reached only through the road's host interface, so a panel runs without
// the main window.
//
// UI thread only.

#include <memory>
#include <vector>

#include "controls/panels/SubPanel.h"
#include "controls/rows/ControlRows.h"
#include "editor/panels/SkinMaskPicking.h"

/// Common base of the adjustment panels.
class CSliderSubPanel : public PECTRL::CSubPanel {
public:
    /// `record` is the application's current record and `app` its side of the road (neither owned;
    /// both outlive the panel); the skin-mask panel passes the application's picker side too.
    CSliderSubPanel(int sectionBit, LumidermaParam* record, IAdjustmentHost* app,
                    ISkinMaskHost* skinApp = nullptr);
    ~CSliderSubPanel() override;

    /// The panel's model.
    CAdjustmentRoad& Road() { return *m_road; }
    int SectionBit() const { return m_road->SectionBit(); }

    /// Sets the section switch from the record and copies the record into the controls.
    void Refresh() override;
    /// Copies the record's section into the controls (the road's positions into the slider rows).
    virtual void UpdateControls();
    /// The content height for a DPI.
    virtual int CalcHeight(PECTRL::DPI_METRICS* m) = 0;
    int GetHeightFor(PECTRL::DPI_METRICS* m) override { return CalcHeight(m); }

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    /// The slider row whose slider has id `id`; null for another id.
    PECTRL::SLIDER_ROW* Row(int id);

protected:
    /// Gives the panel the road it runs (a panel with a road of its own calls it in its constructor).
    void SetRoad(std::unique_ptr<CAdjustmentRoad> road) { m_road = std::move(road); }
    /// Creates the row of each of the section's sliders in table order: ids from the first slider's id,
    /// the label from `keys` (one dictionary key or text per row), the range, step 5, no decimals and
    /// the slider's own default position; `tracks` gives the track styles (0: plain), when given.
    BOOL CreateSliderRows(std::vector<PECTRL::SLIDER_ROW>& rows, const char16_t* const* keys,
                          const int* tracks = nullptr);
    /// Places the standard Reset button, fitted to its text, its right edge at `right`, its top at y.
    void PlaceResetButton(int right, int y, PECTRL::DPI_METRICS* m);

    LRESULT OnMsgHScroll(WPARAM wParam, LPARAM lParam);
    void OnResetButton();
    LRESULT OnMsgSectionOn(WPARAM, LPARAM);
    LRESULT OnMsgSectionOff(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    /// The road's host: the application's side forwarded, the accordion title answered by the panel.
    class CPanelHost : public ISkinMaskHost {
    public:
        CPanelHost(CSliderSubPanel* panel, IAdjustmentHost* app, ISkinMaskHost* skinApp)
            : m_panel(panel), m_app(app), m_skinApp(skinApp) {}
        void StartRenderThread() override { m_app->StartRenderThread(); }
        void StopRenderThread() override { m_app->StopRenderThread(); }
        void RequestRender() override { m_app->RequestRender(); }
        void Rerender() override { m_app->Rerender(); }
        void OnParamChanged(int operation, const char16_t* text) override {
            m_app->OnParamChanged(operation, text);
        }
        void RefreshNavigator(const SkinMaskParams* mask) override { m_app->RefreshNavigator(mask); }
        void RemoveColorPickerTools() override { m_app->RemoveColorPickerTools(); }
        void ForwardToAccordionTitle(uint32_t message) override;
        std::u16string AccordionTitleText() override;
        int AutoPortraitSize() override { return m_app->AutoPortraitSize(); }
        void AutoSkinColorBox(double box[6]) override { m_app->AutoSkinColorBox(box); }
        void AddPickerTools() override {
            if (m_skinApp)
                m_skinApp->AddPickerTools();
        }
        void RemovePickerTools() override {
            if (m_skinApp)
                m_skinApp->RemovePickerTools();
        }
        void SetPickerMode(int32_t mode) override {
            if (m_skinApp)
                m_skinApp->SetPickerMode(mode);
        }
        bool HasRawExposure() override { return m_skinApp && m_skinApp->HasRawExposure(); }
        const uint16_t* DecodeTable() override { return m_skinApp ? m_skinApp->DecodeTable() : nullptr; }
        void GetMaskDisplay(int32_t& show, int32_t& colour) override {
            show = 0, colour = 0;
            if (m_skinApp)
                m_skinApp->GetMaskDisplay(show, colour);
        }
        void SetMaskDisplay(int32_t show, int32_t colour) override {
            if (m_skinApp)
                m_skinApp->SetMaskDisplay(show, colour);
        }
        void OnAppCommand(int command) override {
            if (m_skinApp)
                m_skinApp->OnAppCommand(command);
        }

    private:
        CSliderSubPanel* m_panel;
        IAdjustmentHost* m_app;
        ISkinMaskHost* m_skinApp;
    };

    /// A road whose copies into the controls reach the panel's window too.
    template <typename Road> class CWindowRoad : public Road {
    public:
        template <typename... Args>
        explicit CWindowRoad(CSliderSubPanel* panel, Args&&... args)
            : Road(std::forward<Args>(args)...), m_panel(panel) {}
        void UpdateControls() override {
            Road::UpdateControls();
            if (m_panel->m_hWnd)
                m_panel->UpdateControls();
        }

    private:
        CSliderSubPanel* m_panel;
    };

    LumidermaParam* m_record;
    IAdjustmentHost* m_app;
    CPanelHost m_host;
    std::unique_ptr<CAdjustmentRoad> m_road;
    /// The slider rows of the panel, for the road's positions (filled by CreateSliderRows).
    std::vector<PECTRL::SLIDER_ROW*> m_rows;
    /// Guards the copies into the sliders against being taken for the user's moves.
    int m_updating = 0;
};
