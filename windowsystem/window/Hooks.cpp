// Hooks, accelerator tables and the per-thread key state.
#include <algorithm>

#include "foundation/dispatch/XExceptionBoundary.h"
#include "windowsystem/window/window_pvt.h"

namespace winlayer {

namespace {

// Holds two tables shared by the whole process, one of hooks and one of accelerators, each behind
// its own mutex. Handles are table ids cast to pointers. Code that is about to run a hook or send
// a message first copies what it needs under the lock and releases it, because the called code may
// come back into these functions. Only the newest matching hook is called directly; older ones run
// when it passes the call on through CallNextHookEx. Accelerators are matched against the key
// state in the calling thread's queue, which input retrieval fills.
struct HookEntry {
    uintptr_t id = 0;
    int type = 0;
    HOOKPROC proc = nullptr;
    DWORD threadId = 0;
};

struct HookTable {
    std::mutex lock;
    std::vector<HookEntry> hooks; ///< newest first
    // Ids only count up, so a removed hook's handle is not given to a later one, and the non-zero
    // start keeps a valid handle from being null.
    uintptr_t next = 0x100;
    // Changed together with `hooks` under the lock, but read without it so that messages and mouse
    // input skip the mutex while no hook is installed.
    std::atomic<int> count{0};
};
HookTable& hooks() {
    // Allocated and never deleted, so the table stays usable while other static objects are
    // destroyed at exit.
    static HookTable* t = new HookTable;
    return *t;
}

struct AccelTables {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::vector<ACCEL>> tables;
    uintptr_t next = 0x100;
};
AccelTables& accels() {
    static AccelTables* t = new AccelTables;
    return *t;
}

LRESULT callHook(HOOKPROC proc, int code, WPARAM wParam, LPARAM lParam) {
    // Stays 0 unless the procedure returns a value; for a mouse hook 0 lets the event through.
    LRESULT r = 0;
    xdispatch_detail::runGuarded([] { return std::string("window hook"); },
                                 [&] { r = proc(code, wParam, lParam); });
    return r;
}

constexpr int kLowLevelTimeoutMs = 500; // an arriving event waits this long for a hook

/// Calls a low-level mouse hook on the thread that installed it, with a copy of the data.
LRESULT callLowLevelHook(const HookEntry& h, int code, WPARAM wParam, const MSLLHOOKSTRUCT& data) {
    if (h.threadId == GetCurrentThreadId()) {
        // The hook gets a writable copy, so its changes do not reach the caller's data.
        MSLLHOOKSTRUCT copy = data;
        return callHook(h.proc, code, wParam, reinterpret_cast<LPARAM>(&copy));
    }
    auto q = queueOfThread(h.threadId);
    if (!q)
        return 0;
    // Shared with the queued call, which may still be running after the wait below has timed out
    // and this frame is gone.
    auto copy = std::make_shared<MSLLHOOKSTRUCT>(data);
    HOOKPROC proc = h.proc;
    bool finished = false;
    LRESULT r = runOnThreadFor(
        q,
        [proc, code, wParam, copy] {
            return callHook(proc, code, wParam, reinterpret_cast<LPARAM>(copy.get()));
        },
        kLowLevelTimeoutMs, &finished);
    // A hook that did not finish in time has no say: the event goes on as if it had returned 0.
    return finished ? r : 0;
}

} // namespace

void runCallWndProcRetHooks(const CWPRETSTRUCT& ret, bool fromThisThread) {
    HookTable& t = hooks();
    if (t.count.load(std::memory_order_relaxed) == 0)
        return;
    const DWORD me = GetCurrentThreadId();
    HOOKPROC first = nullptr;
    {
        std::lock_guard<std::mutex> g(t.lock);
        for (const HookEntry& h : t.hooks)
            if (h.type == WH_CALLWNDPROCRET && h.threadId == me) {
                // Only the procedure is taken here. Calling it under the lock would deadlock as
                // soon as it used CallNextHookEx, which locks the same mutex.
                first = h.proc;
                break;
            }
    }
    if (!first)
        return;
    CWPRETSTRUCT copy = ret;
    callHook(first, HC_ACTION, fromThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&copy));
}

// A non-zero result makes the input router drop the event before it is queued.
LRESULT runLowLevelMouseHooks(UINT message, const MSLLHOOKSTRUCT& data) {
    HookTable& t = hooks();
    if (t.count.load(std::memory_order_relaxed) == 0)
        return 0;
    HookEntry first;
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = std::find_if(t.hooks.begin(), t.hooks.end(),
                               [](const HookEntry& h) { return h.type == WH_MOUSE_LL; });
        if (it == t.hooks.end())
            return 0;
        first = *it;
    }
    return callLowLevelHook(first, HC_ACTION, message, data);
}

} // namespace winlayer

using namespace winlayer;

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, DWORD threadId) {
    // A low-level mouse hook is accepted only with thread id 0, as it sees the input of every
    // thread.
    if (!proc || (idHook != WH_CALLWNDPROCRET && idHook != WH_MOUSE_LL) ||
        (idHook == WH_MOUSE_LL && threadId != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // For both kinds 0 becomes the installing thread: a mouse hook is run there, and a
    // WH_CALLWNDPROCRET hook sees that thread's messages only.
    if (threadId == 0)
        threadId = GetCurrentThreadId();
    currentQueue(); // the thread's queue carries the low-level hook calls
    HookTable& t = hooks();
    std::lock_guard<std::mutex> g(t.lock);
    HookEntry e{t.next++, idHook, proc, threadId};
    // Inserting at the front keeps the newest first, which the searches for the first match rely
    // on.
    t.hooks.insert(t.hooks.begin(), e);
    t.count.fetch_add(1);
    return reinterpret_cast<HHOOK>(e.id);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    HookTable& t = hooks();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = std::find_if(t.hooks.begin(), t.hooks.end(),
                           [&](const HookEntry& h) { return h.id == reinterpret_cast<uintptr_t>(hook); });
    if (it == t.hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return 0;
    }
    t.hooks.erase(it);
    t.count.fetch_sub(1);
    return 1;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    HookEntry next;
    {
        HookTable& t = hooks();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = std::find_if(t.hooks.begin(), t.hooks.end(),
                               [&](const HookEntry& h) { return h.id == reinterpret_cast<uintptr_t>(hook); });
        // The chain is followed from the caller's own entry, so a hook that has removed itself
        // ends it here.
        if (it == t.hooks.end())
            return 0;
        // Low-level hooks of every thread form one chain; the others chain per thread.
        for (auto n = it + 1; n != t.hooks.end(); ++n)
            if (n->type == it->type && (n->type == WH_MOUSE_LL || n->threadId == it->threadId)) {
                // With WH_CALLWNDPROCRET hooks of threads 2, 1, 2 in the table, the first one's
                // next is the third.
                next = *n;
                break;
            }
    }
    if (!next.proc)
        return 0;
    if (next.type == WH_MOUSE_LL) {
        if (!lParam)
            return 0;
        // Copied again from what the previous hook passes on, so changes it made to its data reach
        // the next hook.
        return callLowLevelHook(next, code, wParam, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
    }
    return callHook(next.proc, code, wParam, lParam);
}

// ---- accelerators ----

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    AccelTables& t = accels();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t id = t.next++;
    t.tables[id] = std::vector<ACCEL>(entries, entries + count);
    return reinterpret_cast<HACCEL>(id);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    AccelTables& t = accels();
    std::lock_guard<std::mutex> g(t.lock);
    return t.tables.erase(reinterpret_cast<uintptr_t>(table)) ? 1 : 0;
}

int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count) {
    AccelTables& t = accels();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.tables.find(reinterpret_cast<uintptr_t>(table));
    if (it == t.tables.end())
        return 0;
    // A null `out` only asks for the size. A negative count is raised to 0 first, since as size_t
    // it would become huge.
    if (out)
        std::copy_n(it->second.begin(),
                    std::min<size_t>(it->second.size(), static_cast<size_t>(std::max(count, 0))), out);
    return static_cast<int>(it->second.size());
}

int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
    if (!msg || !hwnd)
        return 0;
    const UINT m = msg->message;
    const bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool chr = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !chr)
        return 0;
    std::vector<ACCEL> entries;
    {
        AccelTables& t = accels();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.tables.find(reinterpret_cast<uintptr_t>(table));
        if (it == t.tables.end()) {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        // Matched on a copy, because the WM_COMMAND handler may destroy this very table or create
        // another.
        entries = it->second;
    }
    // GetKeyState puts the held bit in the sign, so a held key reads as negative.
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    // A system key message carries the Alt state in bit 29 of lParam.
    const bool alt =
        GetKeyState(VK_MENU) < 0 || ((m == WM_SYSKEYDOWN || m == WM_SYSCHAR) && (msg->lParam & (1 << 29)));
    for (const ACCEL& a : entries) {
        bool match = false;
        if (key && (a.fVirt & FVIRTKEY)) {
            // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
            match = a.key == msg->wParam && ((a.fVirt & FSHIFT) != 0) == shift &&
                    ((a.fVirt & FCONTROL) != 0) == ctrl && ((a.fVirt & FALT) != 0) == alt;
        } else if (chr && !(a.fVirt & FVIRTKEY)) {
            // Shift and Ctrl are already part of the character, so only Alt is compared.
            match = a.key == msg->wParam && ((a.fVirt & FALT) != 0) == alt;
        }
        if (match) {
            // The 1 in the high word marks the command as coming from an accelerator. The first
            // match wins, whatever the window answers.
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

// ---- key state ----

int16_t GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    // This is the state as of the last input the thread retrieved, not the keys as they are now;
    // GetAsyncKeyState reads those.
    BYTE s = currentQueue()->keyState[virtualKey];
    // Bit 7 (held) moves to bit 15 and bit 0 (toggle) stays: 0x81 gives 0x8001, which is negative,
    // and 0x01 gives 1.
    return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

BOOL GetKeyboardState(BYTE* state256) {
    if (!state256)
        return 0;
    std::copy_n(currentQueue()->keyState, 256, state256);
    return 1;
}

BOOL SetKeyboardState(const BYTE* state256) {
    if (!state256)
        return 0;
    // Changes this thread's copy only, until the next input it retrieves overwrites all 256 bytes.
    std::copy_n(state256, 256, currentQueue()->keyState);
    return 1;
}
