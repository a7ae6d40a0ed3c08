// The product's side of the command table: the state the table reads, the accelerators of that state
// and the handlers of the commands this program carries out.
#include "app/commands/AppCommandTable.h"
#include "app/product/LumidermaApp.h"
#include "app/product/LumidermaPhotoFrame.h"
#include "platform/mfc/AfxDialog.h"

using namespace PECTRL;

APP_COMMAND_STATE CLumidermaApp::CommandState() const {
    APP_COMMAND_STATE state;
    state.sessionMode = IsStandalone() ? NS_PSFILTER::kModeNone : state.sessionMode;
    state.hasImage = HasImage();
    state.refineMode = m_refineMode != 0;
    state.displayAreaEnabled = m_pPhotoFrame && m_pPhotoFrame->DisplayArea().GetSafeHwnd() &&
                               m_pPhotoFrame->DisplayArea().IsWindowEnabled();
    return state;
}

void CLumidermaApp::LoadAccelerators() {
    loadAppAccelerators(CommandState(),
                        [this](WORD key, BYTE flags, WORD command) { AddAccelerator(key, flags, command); });
}

void CLumidermaApp::OnAppCommand(UINT command, WPARAM, LPARAM) {
    m_commands.Dispatch(static_cast<uint16_t>(command), CommandState());
}

void CLumidermaApp::RegisterCommands() {
    m_commands.SetBeep([] { MessageBeep(static_cast<UINT>(-1)); });
    m_commands.SetHandler(APPCMD_OPEN, [this](uint16_t) { Open(nullptr, false); });
    m_commands.SetHandler(APPCMD_CLOSE, [this](uint16_t) { Close(); });
    m_commands.SetHandler(APPCMD_QUIT, [this](uint16_t) {
        if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
            m_pMainWnd->PostMessage(WM_CLOSE, 0, 0);
    });
    m_commands.SetRangeHandler(APPCMD_RECENT_FIRST, APPCMD_RECENT_LAST, [this](uint16_t command) {
        const int index = command - APPCMD_RECENT_FIRST;
        if (m_pRecentFileList && index < m_pRecentFileList->GetSize()) {
            const std::u16string path = (*m_pRecentFileList)[index].str();
            Open(&path, false);
        }
    });
}
