// Operations of the application object whose own files are not in this tree yet: each answers as if
// nothing were possible, so that the program runs without them. A file that brings the real operation
// removes its entry here.
#include "app/product/LumidermaApp.h"

using namespace PECTRL;

// ---- the work thread ----

CImageProcessThread* CLumidermaApp::GetWorkThread() {
    return nullptr;
}

// ---- the product's preset operations ----

int CLumidermaApp::CreatePresetFile(const std::u16string&, UniqueID*) {
    return -1;
}

bool CLumidermaApp::UpdatePresetFile(CAdjustmentPreset&) {
    return false;
}

bool CLumidermaApp::ApplyPreset(const UniqueID&) {
    return false;
}

void CLumidermaApp::ResetAdjustments() {}
