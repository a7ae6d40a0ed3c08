// One editor per user: the first instance holds the lock named after the product and keeps a
// message-only window; a later start hands its command line over through a shared block and the
// hand-over message, and ends.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/framework/ZazirEditorApp.h"
#include "foundation/ipc/XIPCData.h"
#include "foundation/log/XLog.h"

namespace PECTRL {

namespace {

/// Blocks a hand-over tries before it gives up: far more than later starts ever run at once.
constexpr int kMaxHandOverBlocks = 256;

XString handOverBlockName(const std::u16string& className, int index) {
    return XString(className + u"_" + std::u16string(XString::fromUTF8(std::to_string(index)).view()));
}

bool isPathToken(const std::u16string& token) {
    return token.find(u'/') != std::u16string::npos;
}

} // namespace

int splitCommandLine(std::vector<std::u16string>& tokens, std::vector<std::u16string>& paths,
                     const std::u16string& text) {
    tokens.clear();
    paths.clear();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (text[i] == u' ') {
            ++i;
            continue;
        }
        std::u16string token;
        if (text[i] == u'"') {
            // The sender writes a quote inside a quoted argument as \" (and nothing else escaped).
            size_t close = i + 1;
            while (close < n && text[close] != u'"') {
                if (text[close] == u'\\' && close + 1 < n && text[close + 1] == u'"')
                    ++close;
                token += text[close++];
            }
            if (close >= n) {
                ++i; // a lone quote is skipped
                continue;
            }
            i = close + 1;
        } else {
            const size_t end = std::min(text.find(u' ', i), n);
            token = text.substr(i, end - i);
            i = end;
        }
        if (token.empty())
            continue;
        tokens.push_back(token);
        if (isPathToken(token))
            paths.push_back(token);
    }
    return static_cast<int>(tokens.size());
}

bool acceptHandOverPeer(uid_t peerUid) {
    return peerUid == ::geteuid();
}

HandOver ForwardCommandLine(HWND target, const std::u16string& commandLine, const std::u16string& className) {
    const size_t size = 2 * commandLine.size() + 4;
    XIPCData block;
    int index = 1;
    for (; index <= kMaxHandOverBlocks && !block; ++index) {
        const XString name = handOverBlockName(className, index);
        if (XIPCData::open(name, true))
            continue; // in use by another hand-over
        // Created exclusively: two later starts that chose the same index cannot share a block.
        block = XIPCData::create(name, size, false);
    }
    if (!block)
        return HandOver::refused;
    --index;
    auto* units = static_cast<char16_t*>(block.payload());
    units[0] = u'0';
    std::copy(commandLine.begin(), commandLine.end(), units + 1);
    units[1 + commandLine.size()] = u'\0';
    LRESULT ignored = 0;
    if (!SendMessageTimeout(target, CZazirEditorApp::WM_HANDOVER_COMMAND_LINE, static_cast<WPARAM>(index),
                            static_cast<LPARAM>(size), SMTO_NORMAL, kHandOverAnswerMs, &ignored))
        return GetLastError() == ERROR_TIMEOUT ? HandOver::noAnswer : HandOver::refused;
    return units[0] == u'1' ? HandOver::taken : HandOver::refused;
}

LRESULT singleInstanceWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != CZazirEditorApp::WM_HANDOVER_COMMAND_LINE)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (wParam == 0 || lParam <= 2 || wParam > static_cast<WPARAM>(kMaxHandOverBlocks))
        return 0;
    CZazirEditorApp* app = GetZazirApp();
    if (!app)
        return 0;
    XIPCData block =
        XIPCData::open(handOverBlockName(app->HandOverClassName(), static_cast<int>(wParam)), false);
    if (!block)
        return 0;
    struct stat st {};
    if (::fstat(block.body()->fd, &st) != 0 || !acceptHandOverPeer(st.st_uid)) {
        logMessage(XLogLevel::warning, "", "command line of another user's process refused");
        return 0;
    }
    const size_t bytes = std::min<uint64_t>(static_cast<uint64_t>(lParam), block.payloadSize());
    const size_t count = bytes / 2;
    if (count < 1)
        return 0;
    auto* units = static_cast<char16_t*>(block.payload());
    units[0] = u'0';
    const std::u16string text(units + 1, std::find(units + 1, units + count, u'\0'));
    // Refused while a dialog holds the main window; taken while a job's wait does (the product keeps
    // it for the job's end).
    CWnd* main = app->m_pMainWnd;
    if (main && main->GetSafeHwnd() && (main->IsWindowEnabled() || app->IsWaitingForJob()) &&
        app->OnCommandLine(text))
        units[0] = u'1';
    return 0;
}

} // namespace PECTRL
