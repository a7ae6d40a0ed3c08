#pragma once
// What the gallery pages that show the photo browser share: waiting until the photos in view have
// their thumbnails.

#include <chrono>
#include <thread>

#include "editor/browser/FolderZazirList.h"
#include "windowsystem/window/InputFeed.h"

namespace ctrlgallery {

/// Runs the thread's messages until every photo in view has its thumbnail (at most 20 seconds).
inline void waitForListThumbnails(PECTRL::CFolderZazirList& list) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    list.RequestVisibleThumbnails();
    while (std::chrono::steady_clock::now() < until) {
        PumpWaitingMessages();
        const auto [first, last] = list.VisibleItems();
        bool all = true;
        for (int64_t i = first; i <= last; ++i) {
            const PECTRL::CFolderZazirListModel::LISTITEM* item = list.Model().GetItem(i);
            all = all && (item->isFolder || !item->thumbnail.image().isEmpty());
        }
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The settled view: fine scaling and antialiased text.
    list.SendMessage(WM_TIMER, PECTRL::CFolderZazirList::kSettleTimer, 0);
    PumpWaitingMessages();
}

} // namespace ctrlgallery
