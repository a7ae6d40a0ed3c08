// What comes from outside the program's windows: dropped files and clipboard text. Both are
// plain data: a drop hands over local paths only, and nothing received is ever opened or run.
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "foundation/log/XLog.h"
#include "windowsystem/window/input_pvt.h"

namespace winlayer::input {

namespace {

// Holds the paths and drop point of each drop under a numeric handle, parses dropped URI lists,
// and passes clipboard text to and from the presenter. A drop's record begins in makeDrop, gets
// its position from setDropPoint, is read through DragQueryFile and DragQueryPoint, and lasts
// until DragFinish erases it. Clipboard text goes to the presenter first; a copy inside the
// process stands in when the presenter does not take or supply it. Drops and clipboard copy each
// have their own lock.
struct DropRecord {
    std::vector<std::u16string> paths;
    POINT point;
    bool inClient = false;
};

struct Drops {
    std::mutex lock;
    std::unordered_map<uintptr_t, DropRecord> records;
    // Starts above zero, so no drop gets a null handle.
    uintptr_t next = 0x100;
};
Drops& drops() {
    static Drops* d = new Drops;
    return *d;
}

struct LocalClipboard {
    std::mutex lock;
    std::u16string text;
    // Tells an empty text that was set from no text set at all.
    bool has = false;
};
LocalClipboard& localClipboard() {
    static LocalClipboard* c = new LocalClipboard;
    return *c;
}

// Folds ASCII letters only, whatever the locale. Sizes are compared first because std::equal reads
// as many characters from b as a has.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

/// The local path of one URI, or false when it is refused.
bool localPathOf(std::string_view uri, std::string_view hostName, std::string& path) {
    if (uri.size() < 5 || !equalsNoCase(uri.substr(0, 5), "file:"))
        return false;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsNoCase(host, "localhost") &&
            !(hostName.size() && equalsNoCase(host, hostName)))
            return false; // a file of another machine
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/')
        return false;
    path.clear();
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        // Tested before decoding, so an escaped "%23" still puts a '#' into the path.
        if (c == '?' || c == '#')
            return false; // queries and fragments do not name files
        if (c == '%') {
            if (i + 2 >= rest.size())
                return false;
            unsigned value = 0;
            const char* digits = rest.data() + i + 1;
            auto [end, error] = std::from_chars(digits, digits + 2, value, 16);
            // Both digits must be consumed: "%4g" stops after the 4 and is refused.
            if (error != std::errc() || end != digits + 2)
                return false;
            c = static_cast<char>(value);
            i += 2;
        }
        // Catches a raw zero byte as well as "%00", either of which would cut the path short
        // wherever it is read as a C string.
        if (c == '\0')
            return false;
        path.push_back(c);
    }
    // Any bytes: the windows receive the paths as UTF-16, which keeps bytes that are no UTF-8.
    return true;
}

} // namespace

HDROP makeDrop(std::vector<std::u16string> paths) {
    Drops& d = drops();
    std::lock_guard<std::mutex> g(d.lock);
    const uintptr_t id = d.next++;
    d.records[id].paths = std::move(paths);
    return reinterpret_cast<HDROP>(id);
}

void setDropPoint(HDROP drop, POINT client, bool inClient) {
    Drops& d = drops();
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.records.find(reinterpret_cast<uintptr_t>(drop));
    // A handle already finished is ignored; indexing the map instead would bring its record back.
    if (it != d.records.end()) {
        it->second.point = client;
        it->second.inClient = inClient;
    }
}

} // namespace winlayer::input

using namespace winlayer;
using namespace winlayer::input;

DroppedPaths ParseDroppedUriList(std::string_view uriList, std::string_view hostName) {
    DroppedPaths out;
    size_t at = 0;
    while (at < uriList.size()) {
        size_t end = uriList.find('\n', at);
        if (end == std::string_view::npos)
            end = uriList.size();
        std::string_view line = uriList.substr(at, end - at);
        // Steps over the newline. After a last line without one, this passes the size and ends the
        // loop.
        at = end + 1;
        // Removes the '\r' of CRLF line ends too, which would otherwise become part of the path.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Lines starting with '#' are comments in a URI list; they count neither as paths nor as
        // refused.
        if (line.empty() || line.front() == '#')
            continue;
        std::string path;
        if (localPathOf(line, hostName, path))
            out.paths.push_back(std::move(path));
        else
            out.refused.emplace_back(line);
    }
    // Only the log text is cut to 200 bytes; the refused list keeps the whole line.
    for (const std::string& r : out.refused)
        logMessage(XLogLevel::warning, "", "dropped item refused (not a local file): %s",
                   r.substr(0, 200).c_str());
    return out;
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    const LONG_PTR ex = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
    if (!IsWindow(hwnd))
        return;
    const LONG_PTR next =
        accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES));
    if (next != ex)
        SetWindowLongPtr(hwnd, GWL_EXSTYLE, next);
}

// Three uses: index 0xFFFFFFFF gives the number of paths, a null buffer gives a path's length
// without the terminator, and otherwise the path is copied. A caller needs a buffer one unit
// larger than that length.
UINT DragQueryFile(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    Drops& d = drops();
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.records.find(reinterpret_cast<uintptr_t>(drop));
    if (it == d.records.end())
        return 0;
    const auto& paths = it->second.paths;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(paths.size());
    if (index >= paths.size())
        return 0;
    const std::u16string& p = paths[index];
    if (!buffer)
        return static_cast<UINT>(p.size());
    // Without this test size - 1 would wrap round to a huge count.
    if (size == 0)
        return 0;
    // A longer path is cut but still terminated: 10 units into a buffer of 5 copies 4, writes the
    // zero at index 4 and returns 4.
    const size_t n = std::min<size_t>(p.size(), size - 1);
    std::copy_n(p.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

// The result says whether the drop fell in the client area. The point is filled in even when that
// is false, so 0 does not by itself mean an unknown drop.
BOOL DragQueryPoint(HDROP drop, POINT* point) {
    Drops& d = drops();
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.records.find(reinterpret_cast<uintptr_t>(drop));
    if (it == d.records.end() || !point)
        return 0;
    *point = it->second.point;
    return it->second.inClient ? 1 : 0;
}

// Finishing an unknown or already finished drop does nothing.
void DragFinish(HDROP drop) {
    Drops& d = drops();
    std::lock_guard<std::mutex> g(d.lock);
    d.records.erase(reinterpret_cast<uintptr_t>(drop));
}

BOOL SetClipboardText(std::u16string_view text) {
    std::u16string copy(text);
    if (GetWindowPresenter()->setClipboardText(copy))
        return 1;
    LocalClipboard& c = localClipboard();
    std::lock_guard<std::mutex> g(c.lock);
    // Reached only when the presenter returned false; the call then still reports success.
    c.text = std::move(copy);
    c.has = true;
    return 1;
}

bool GetClipboardText(std::u16string* text) {
    if (!text)
        return false;
    text->clear();
    // A negative answer selects the local copy. From zero up the presenter's word is final, and
    // only 1 means there is text.
    const int answer = GetWindowPresenter()->getClipboardText(text);
    if (answer >= 0)
        return answer == 1;
    LocalClipboard& c = localClipboard();
    std::lock_guard<std::mutex> g(c.lock);
    *text = c.text;
    return c.has;
}
