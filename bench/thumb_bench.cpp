// The photo browser's thumbnails on a folder of large JPEGs: the folder photo list (window off-screen,
// its loader on the lowest-priority queue) is pointed at the folder, and the time until the first screen
// of tiles shows thumbnails and until every photo of the folder has one is measured, with the process's
// CPU seconds. Beside it, in the same run, OpenCV's reduced decode (imread at 1/8) scaled to fit
// 256 x 256, one file after the other, for the same first screen and the whole folder.
//   thumb_bench FOLDER [list width]
// Prints one line per figure: "name first_ms all_s cpu_s load".
#include "bench/BenchMeasures.h"
#include "bench/BenchMonitor.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "controls/window/BaseWnd.h"
#include "editor/browser/FolderZazirList.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool hasThumbnails(const CFolderZazirListModel& model, int64_t first, int64_t last) {
    for (int64_t i = first; i <= last; ++i) {
        const CFolderZazirListModel::LISTITEM* item = model.GetItem(i);
        if (item && !item->isFolder && item->thumbnail.image().isEmpty())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: thumb_bench FOLDER [list width]\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    const int width = argc > 2 ? std::max(200, std::atoi(argv[2])) : 1600;
    useBenchMonitor();

    CBaseWnd host;
    host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, width, 200), u"bench", nullptr, 0);
    CFolderZazirList list;
    // The bottom panel's list at its usual height: 150-pixel tiles.
    list.Create(CRect(0, 0, width, 162), &host, 1005);
    PumpWaitingMessages();

    const double load = benchLoad1();
    const double c0 = benchCpuSeconds(), t0 = nowSeconds();
    list.SetFolder(folder.u16string());
    const int64_t count = list.Model().GetItemCount();
    const auto [first, last] = list.VisibleItems();
    double firstScreen = -1, all = -1;
    while (nowSeconds() - t0 < 600) {
        PumpWaitingMessages();
        if (firstScreen < 0 && hasThumbnails(list.Model(), first, last)) {
            list.UpdateWindow();
            firstScreen = nowSeconds() - t0;
        }
        if (hasThumbnails(list.Model(), 0, count - 1)) {
            all = nowSeconds() - t0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double cpu = benchCpuSeconds() - c0;
    const int64_t files = list.Model().GetFileCount();
    const int64_t screenFiles =
        std::min<int64_t>(files, last - std::max<int64_t>(first, 1 + list.Model().GetFolderCount()) + 1);
    std::printf("files %lld first_screen_files %lld\n", static_cast<long long>(files),
                static_cast<long long>(screenFiles));
    std::printf("ours %.0f %.2f %.2f %.2f\n", firstScreen * 1000, all, cpu, load);
    list.DestroyWindow();
    host.DestroyWindow();

    // OpenCV: the reduced decode of each file, scaled to fit 256 x 256, in list order.
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".jpg")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    const double load2 = benchLoad1();
    const double c1 = benchCpuSeconds(), t1 = nowSeconds();
    double cvFirst = -1;
    for (size_t i = 0; i < paths.size(); ++i) {
        cv::Mat reduced = cv::imread(paths[i].string(), cv::IMREAD_REDUCED_COLOR_8);
        if (!reduced.empty()) {
            const double f = std::min(256.0 / reduced.cols, 256.0 / reduced.rows);
            cv::Mat thumb;
            cv::resize(reduced, thumb, cv::Size(), f, f, cv::INTER_AREA);
        }
        if (static_cast<int64_t>(i) + 1 == screenFiles)
            cvFirst = nowSeconds() - t1;
    }
    std::printf("opencv %.0f %.2f %.2f %.2f\n", cvFirst * 1000, nowSeconds() - t1, benchCpuSeconds() - c1,
                load2);
    return firstScreen < 0 || all < 0 ? 1 : 0;
}
