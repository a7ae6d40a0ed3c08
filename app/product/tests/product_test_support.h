#pragma once
// Shared set-up of the product's tests: the runtime folder of the test process.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ipc/LocalSocket.h"

namespace producttest {

/// Makes the runtime folder of this test process the one it and the programs it starts use (the
/// single-instance lock, the hand-over and the window slots live there), so that an editor of the user
/// running elsewhere is never reached. The folder lives as long as the process: the window layer keeps
/// this process's slot in it once taken.
inline const std::filesystem::path& useProcessRuntimeFolder() {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("lm_program_run_" + std::to_string(::getpid()));
        Folder() {
            std::filesystem::create_directories(path);
            ::chmod(path.c_str(), 0700);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    ::setenv(localsocket::kRuntimeFolderVariable, folder.path.c_str(), 1);
    return folder.path;
}

} // namespace producttest
