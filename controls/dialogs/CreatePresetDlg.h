#pragma once
// The create-preset dialog of single-image presets: which sections the preset carries and five
// automatic options, for a new preset or an update of an existing one.

#include "controls/window/BaseDialog.h"
#include "controls/window/StandardControlDefs.h"

namespace PECTRL {

class CCreatePresetDlg : public CBaseDialog {
public:
    explicit CCreatePresetDlg(CWnd* parent);

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    void OnOK() override;

    // The settings, filled before and read after the run (IDOK).
    int mode = 0;    ///< 0 create, 1 update
    int panels = 15; ///< 1 skin mask, 2 skin details, 4 skin imperfections, 8 skin tone
    int autoSkinColor = 1, limitToBody = 1, excludeFeatures = 1, autoPortraitSize = 1;
    int useSkinMask = 0;

    /// Check box 1000 + i (i 0..8), for tests.
    CButtonDef& Box(int i) { return m_boxes[i]; }
    CButtonDef& OkButton() { return m_ok; }

protected:
    void OnBoxClicked(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    CButtonDef m_boxes[9];
    CButtonDef m_ok, m_cancel;
};

} // namespace PECTRL
