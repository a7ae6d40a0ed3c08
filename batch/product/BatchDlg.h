#pragma once
// The product's batch dialog: the batch dialog with the product's parameters, batch processor and batch
// presets, and the effect group in which the user picks the retouch applied to every photo: one of the
// single-image adjustment presets or the editor's current settings, plus four switches for the automatic
// parts of the retouch. The page keeps the processor's adjustment record in step with these controls.

#include <functional>
#include <memory>
#include <vector>

#include "batch/dialog/BatchProcessDlg.h"
#include "batch/product/LMBatchProcessor.h"
#include "controls/dialogs/PresetsDialogUI.h"

namespace PECTRL {

/// Control ids of the effect group.
enum BATCH_PAGE_ID : UINT {
    IDC_BATCH_EFFECT = 1042,
    IDC_BATCH_AUTO_SKIN_COLOR = 1043,
    IDC_BATCH_LIMIT_TO_BODY = 1044,
    IDC_BATCH_EXCLUDE_FEATURES = 1045,
    IDC_BATCH_AUTO_PORTRAIT_SIZE = 1046,
};

/// What the page needs of the application: its single-image presets, the editor's current adjustment
/// record and whether a photo is open.
struct BATCH_PAGE_APP {
    CAdjustmentPresetsManager* adjustmentPresets = nullptr;
    const LumidermaParam* currentSettings = nullptr;
    std::function<bool()> hasOpenPhoto;
};

/// The product's batch page.
class CBatchDlg : public CBatchProcessDlg {
public:
    CBatchDlg(CWnd* parent, BATCH_PAGE_APP app);
    ~CBatchDlg() override;

    void CreateExtraControls() override;
    int LayoutExtraControls(int cx, int cy, DPI_METRICS* m) override;
    void GetLayoutGroups(std::vector<CWnd*>& groups) override;
    bool ApplyPreset(CBatchPreset* preset) override;

    /// Scans the batch presets of a folder ("…/BatchPresets").
    void LoadBatchPresets(const std::u16string& folder);
    CLMBatchParams& LMParams() { return static_cast<CLMBatchParams&>(*m_pParams); }
    CLMBatchProcessor& Processor() { return m_processor; }
    CLMBatchPresetsManager& PresetsManager() { return *m_presets; }
    CComboBox& EffectList() { return m_effect; }
    CButton& EffectGroup() { return m_effectGroup; }

protected:
    void OnEffectSelected();
    void OnEffectCheck(UINT id);
    void OnStartPage();
    DECLARE_MESSAGE_MAP()

private:
    /// The selection rule of the effect list.
    void ApplyEffectSelection();

    BATCH_PAGE_APP m_app;
    CButton m_effectGroup;
    CStatic m_effectLabel;
    CComboBox m_effect;
    CButton m_checks[4];
    std::vector<UniqueID> m_effectIds;
    CLMBatchProcessor m_processor;
    std::unique_ptr<CLMBatchPresetsManager> m_presets;
    CPresetsDialogUI m_presetsUI;
    LumidermaParam m_defaultSettings;
};

} // namespace PECTRL
