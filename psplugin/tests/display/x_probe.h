#pragma once
// The display as the tests look at it, with Xlib kept out of the tests' sources (its names meet the
// image library's): top-level windows of a process, their titles and pixels, and the process's X error
// handler.
#include <cstdint>
#include <string>
#include <vector>

namespace xprobe {

/// A window's pixels, 0xRRGGBB, row after row.
struct WindowPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

/// A connection of the tests' own to $DISPLAY.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return _display != nullptr; }
    /// A shown top-level window of the process (its _NET_WM_PID); 0 when there is none.
    unsigned long shownWindowOf(long pid);
    /// The window's title (WM_NAME); empty when it has none or is gone.
    std::string title(unsigned long window);
    /// The window's pixels; empty when it is gone.
    WindowPixels pixels(unsigned long window);

private:
    void* _display = nullptr;
};

/// Installs an X error handler of the tests that ignores every error (the host's own handler).
void installQuietErrorHandler();
/// Whether that handler is still the process's (the handler is left unset by the question).
bool quietErrorHandlerInPlace();

} // namespace xprobe
