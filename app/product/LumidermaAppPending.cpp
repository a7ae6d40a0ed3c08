// Operations of the application object whose own files are not in this tree yet: each answers as if
// nothing were possible (no work thread, no command, nothing to open), so that the program runs with
// an empty main window. A file that brings the real operation removes its entry here.
#include "app/product/LumidermaApp.h"

using namespace PECTRL;

// ---- the command table ----

void CLumidermaApp::OnAppCommand(UINT, WPARAM, LPARAM) {}

void CLumidermaApp::LoadAccelerators() {}

// ---- the work thread ----

CImageProcessThread* CLumidermaApp::GetWorkThread() {
    return nullptr;
}

// ---- the road of a document ----

bool CLumidermaApp::Open(const std::u16string*, bool) {
    return false;
}

void CLumidermaApp::Close() {}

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
