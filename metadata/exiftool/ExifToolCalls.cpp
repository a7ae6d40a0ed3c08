// The process-wide bridge and the three calls every exiftool user goes through.

#include <cstdio>
#include <mutex>
#include <unistd.h>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XString.h"
#include "imagefile/ExifToolCalls.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageSaving.h"
#include "metadata/exiftool/ExifTool.h"

namespace ImageFile {

namespace {
// Creation and destruction are serialised; callers keep the bridge alive for their request.
std::mutex g_bridgeMutex;
std::shared_ptr<ExifTool> g_bridge;
ExifToolOptions g_options;

// The argument file goes into the image-file layer's temporary folder unless a folder was set.
ExifToolOptions currentOptions() {
    ExifToolOptions options = g_options;
    if (options.folder.empty() && HasUsableTempFolder())
        options.folder = GetTempFolder().utf8();
    return options;
}

std::shared_ptr<ExifTool> bridge(bool create) {
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    if (!g_bridge && create) {
        auto made = std::make_shared<ExifTool>(currentOptions());
        if (made->setup())
            g_bridge = made;
    }
    return g_bridge;
}

std::string utf8(const std::u16string& text) {
    std::string out;
    utf16_to_cstring(text.data(), text.size(), XStringEncoding::utf8, out);
    return out;
}
} // namespace

namespace {
bool startBridge() {
    return InitExifTool();
}
void stopBridge() {
    UninitExifTool();
}
// Every program that links the bridge has it started and ended by the image-file module (Init with the
// preload flag, Uninit) and has the save's tag copy go through it, whoever starts that module.
[[maybe_unused]] const bool gBridgeInstalled = [] {
    SetExifToolHooks({&startBridge, &stopBridge});
    SetExifToolRunner([](const std::vector<std::string>& arguments, std::string& answer) {
        return ExifToolRun(arguments, &answer);
    });
    return true;
}();
} // namespace

void SetExifToolOptions(const ExifToolOptions& options) {
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    g_options = options;
}

bool InitExifTool() {
    bool created = false;
    std::shared_ptr<ExifTool> tool;
    {
        std::lock_guard<std::mutex> lock(g_bridgeMutex);
        if (g_bridge)
            return true;
        auto made = std::make_shared<ExifTool>(currentOptions());
        if (!made->setup())
            return false;
        g_bridge = made;
        tool = made;
        created = true;
    }
    if (created) {
        std::weak_ptr<ExifTool> weak = tool;
        dispatchAsyncGlobal(XQoS::background,
                            XDispatchTask(XDispatchTaskKind::lazy, "exiftool_preload", 1, [weak] {
                                if (auto t = weak.lock())
                                    t->probeVersion();
                            }));
    }
    return true;
}

void UninitExifTool() {
    std::shared_ptr<ExifTool> old;
    {
        std::lock_guard<std::mutex> lock(g_bridgeMutex);
        old.swap(g_bridge);
    }
    old.reset();
}

bool ExifToolRun(size_t count, const std::string* arguments, std::string* answer) {
    std::shared_ptr<ExifTool> tool = bridge(true);
    if (!tool)
        return false;
    std::string text;
    if (!tool->execute(count, arguments, &text))
        return false;
    if (text.size() > 4 && text[0] == '[' && text[1] == '{') {
        // exiftool's array of one object becomes the object.
        text.erase(text.size() - 1);
        text.erase(0, 1);
    }
    if (answer)
        *answer = std::move(text);
    return true;
}

bool ExifToolRun(const std::vector<std::string>& arguments, std::string* answer) {
    return ExifToolRun(arguments.size(), arguments.data(), answer);
}

std::string ExifToolPathArgument(const std::u16string& path) {
    std::string text = utf8(path);
    if (!text.empty() && text[0] == '-')
        text.insert(0, "./");
    return text;
}

namespace {
bool runThroughBridge(const std::vector<std::string>& arguments, std::string& answer) {
    return ExifToolRun(arguments, &answer);
}
} // namespace

bool ExifToolReadTags(const std::u16string& path, const std::vector<std::string>& tagNames,
                      std::string& answer) {
    return ExifToolReadTagsWith(runThroughBridge, utf8(path), tagNames, answer);
}

bool ExifToolCopyTags(const std::u16string& source, const std::u16string& target,
                      const std::vector<std::string>& tagArguments) {
    return ExifToolCopyTagsWith(runThroughBridge, utf8(source), utf8(target), tagArguments);
}

} // namespace ImageFile
