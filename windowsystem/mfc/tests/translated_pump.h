#pragma once
// The program's message loop in small, for tests: every message waiting for the thread goes through the
// class layer's pre-translation first (dialog keys, menu keys, tooltips), then is translated and
// dispatched.

#include "windowsystem/mfc/AfxWnd.h"

namespace mfctest {

/// Handles every waiting message of the thread that way; the number handled.
inline int pumpTranslated() {
    int handled = 0;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!AfxPreTranslateMessage(&m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        ++handled;
    }
    return handled;
}

} // namespace mfctest
