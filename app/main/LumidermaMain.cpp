// The Lumiderma editor's entry point: the one application object, the display presenter (the X
// display when DISPLAY is set, else off screen) and the framework's start, loop and stop.
#include <filesystem>
#include <string>
#include <vector>

#include "app/product/LumidermaApp.h"
#include "platform/window/xlib/XlibPresenter.h"

namespace {

/// The one application object.
CLumidermaApp theApp;

/// Arguments that name an existing file or folder from the starting directory become absolute: the
/// program works from its own folder, and a running instance that takes the line over has another.
std::vector<std::string> absoluteArguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::error_code ec;
        if (i > 0 && !arg.empty() && arg[0] != '/' && arg[0] != '-' && std::filesystem::exists(arg, ec))
            arg = std::filesystem::absolute(arg, ec).lexically_normal().string();
        out.push_back(arg);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = absoluteArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    UseDisplayPresenter();
    return AfxWinMain(argc, pointers.data());
}
