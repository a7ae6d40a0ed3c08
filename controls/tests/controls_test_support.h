#pragma once
// Shared set-up of the control library's tests: scratch folders, and the drawing tests' canvas over
// a memory bitmap with golden pictures kept in this library's tests/golden.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "controls/text/UiText.h"
#include "foundation/text/XStringConversion.h"
#include "windowsystem/draw/tests/draw_test_support.h"

namespace ctrltest {

/// A fresh folder under the temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lm-controls-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        _path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(_path, ec);
    }
    const std::filesystem::path& path() const { return _path; }
    /// A path below the folder.
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

/// Writes a file with the given bytes, making its folders.
/// UTF-16 of UTF-8 text or of a path.
template <class Text> std::u16string u16(const Text& text) {
    if constexpr (std::is_same_v<Text, std::filesystem::path>)
        return utf8ToUTF16(text.string());
    else
        return utf8ToUTF16(std::string_view(text));
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

/// A context drawing into a fresh bitmap; its golden pictures are those of tests/golden.
using Canvas = drawtest::Canvas;

} // namespace ctrltest

#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"

namespace ctrltest {

/// Monitors side by side at the given DPIs, the first primary (the gallery's simulated monitors).
using SimulatedMonitors = gallery::SimulatedMonitors;

/// Compares what a top-level window shows with a golden picture of this library's tests.
inline ::testing::AssertionResult windowMatchesGolden(HWND topLevel, const std::string& name,
                                                      golden::Tolerance tol = {}) {
    const WindowSurface s = GetWindowPresenter()->surface(topLevel);
    if (s.isNull())
        return ::testing::AssertionFailure() << "the window has no surface";
    return golden::matches(LUMIDERMA_DRAW_GOLDEN, name, s.pixels, s.stride, s.width, s.height, tol);
}

/// Pixel (x, y) of a top-level window's surface as 0xAARRGGBB (premultiplied).
inline uint32_t windowPixel(HWND topLevel, int x, int y) {
    const WindowSurface s = GetWindowPresenter()->surface(topLevel);
    uint32_t v = 0;
    if (!s.isNull() && x >= 0 && y >= 0 && x < s.width && y < s.height)
        std::memcpy(&v, s.pixels + static_cast<size_t>(s.stride) * y + 4 * x, 4);
    return v;
}

} // namespace ctrltest

namespace ctrltest {

#ifdef LUMIDERMA_PROGRAM_FOLDER
/// Loads the program's language files (beside the test programs) once, so dictionary texts are real.
inline void loadProgramTexts() {
    static const bool loaded = [] {
        PECTRL::LoadLanguageFiles(u"" LUMIDERMA_PROGRAM_FOLDER "/dict");
        return true;
    }();
    (void)loaded;
}
#endif

/// Pumps the thread's messages until `done()` holds or `timeoutMs` have passed; whether it holds.
/// Tests wait through this so that a fault shows as a failure rather than a hang.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    PumpMessagesUntil([&] { return done() || std::chrono::steady_clock::now() >= until; });
    return done();
}

} // namespace ctrltest
