#include "cli/LrCmdLine.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/log/XCrashHandler.h"
#include "foundation/log/XLog.h"
#include "image/colour/XColorSpace.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "metadata/display/MetadataDisplay.h"
#include "metadata/reading/MetadataReading.h"

namespace fs = std::filesystem;

namespace {

/// JPEG qualities of the size loop; entry 0 is the first save's default, each retry takes the next
/// one, so the loop saves at most once per entry.
constexpr int kSizeLoopQualities[] = {100, 98, 95, 90, 85, 70, 60, 50, 40, 20, 10, 5};
constexpr int kSizeLoopSaves = static_cast<int>(std::size(kSizeLoopQualities));

std::string environmentFolder(const char* variable, const char* fallbackBelowHome) {
    const char* v = std::getenv(variable);
    if (v && *v == '/')
        return v;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return std::string();
    return std::string(home) + "/" + fallbackBelowHome;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

CLrCmdLine::CLrCmdLine(const char* runLockName) : _runLock(XString::fromUTF8(runLockName ? runLockName : "")) {}

CLrCmdLine::~CLrCmdLine() {
    if (_modulesStarted) {
        // Ends the exiftool process and removes its argument file.
        ImageFile::Uninit();
    }
}

void CLrCmdLine::InitFolders() {
    std::error_code ec;
    callerFolder = fs::current_path(ec).string();

    const std::string dataHome = environmentFolder("XDG_DATA_HOME", ".local/share");
    dataFolder = dataHome.empty() ? std::string() : withoutTrailingSlash(dataHome) + "/Lumiderma";
    configFile = dataFolder.empty() ? std::string() : dataFolder + "/configs.xml";
    // The data folder holds per-user state only; it and its temp folder are private to the user.
    if (!dataFolder.empty() && createDirectoryTree(dataFolder, true)) {
        tempFolder = dataFolder + "/temp";
        if (!createDirectoryTree(tempFolder, false))
            tempFolder.clear();
    }

    char exe[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        programFolder = withoutTrailingSlash(path.substr(0, path.find_last_of('/')));
        if (programFolder.empty())
            programFolder.assign(1, '/');
    }
    mainProgramPath = programFolder + "/" + mainProgramName;
    dictionaryFolder = programFolder + "/dict";
    if (!programFolder.empty() && chdir(programFolder.c_str()) != 0)
        logMessage(XLogLevel::warning, "", "cannot enter the program folder %s", programFolder.c_str());

    const std::string configHome = environmentFolder("XDG_CONFIG_HOME", ".config");
    lightroomFolder = configHome.empty() ? std::string() : withoutTrailingSlash(configHome) + "/Adobe/Lightroom";
}

bool CLrCmdLine::ParseExtraOption(int, int, const char* const*) { return false; }

std::unique_ptr<CLAppConfigs> CLrCmdLine::CreateAppConfigs() { return std::make_unique<CLAppConfigs>(); }

std::string CLrCmdLine::absoluteFromCaller(const std::string& path) const {
    if (path.empty() || path.front() == '/' || callerFolder.empty())
        return path;
    return (fs::path(callerFolder) / path).lexically_normal().string();
}

int CLrCmdLine::Run(int argc, const char* const* argv) {
    if (argc < 1 || _runLock.isNull())
        return CL_EXIT_FAILURE;
    if (!_runLock.lock(runLockWaitMs)) {
        std::fprintf(stderr, "Another LumidermaCL run has held the run lock for more than %lld seconds; giving up.\n",
                     static_cast<long long>(runLockWaitMs / 1000));
        return CL_EXIT_FAILURE;
    }
    int result = CL_EXIT_FAILURE;
    try {
        result = _run(argc, argv);
    } catch (const CLExit& e) {
        result = e.code;
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "run ended by an error: %s", e.what());
        result = CL_EXIT_FAILURE;
    } catch (...) {
        logMessage(XLogLevel::error, "", "run ended by an unknown error");
        result = CL_EXIT_FAILURE;
    }
    try {
        StopService();
    } catch (...) {
        logMessage(XLogLevel::error, "", "the service connection did not close cleanly");
    }
    _runLock.unlock();
    return result;
}

int CLrCmdLine::_run(int argc, const char* const* argv) {
    InitFolders();

    settings = parseCommandLine(argc, argv, [this](int i, int c, const char* const* v) {
        return ParseExtraOption(i, c, v);
    });
    if (settings.error != CL_EXIT_OK)
        return settings.error;

    switch (settings.install) {
    case CLInstallMode::none: break;
    case CLInstallMode::appInfo: WriteAppInfo(); return CL_EXIT_OK;
    case CLInstallMode::lightroom:
        WriteAppInfo();
        InstallLightroomPlugin(settings.hasInstallTarget ? absoluteFromCaller(settings.installTarget) : std::string());
        return CL_EXIT_OK;
    case CLInstallMode::photoshopShortcuts:
    case CLInstallMode::photoshopCopies: {
        WriteAppInfo();
        std::string target = absoluteFromCaller(settings.installTarget);
        bool ok = InstallPhotoshopPlugins(settings.install == CLInstallMode::photoshopShortcuts,
                                          settings.hasInstallTarget ? &target : nullptr);
        return ok ? CL_EXIT_OK : CL_EXIT_FAILURE;
    }
    }

    if (settings.inputPath.empty() || settings.presetPath.empty() || settings.outputPath.empty())
        return CL_EXIT_BAD_ARGUMENTS;
    const std::string inputPath = absoluteFromCaller(settings.inputPath);
    const std::string presetPath = absoluteFromCaller(settings.presetPath);
    outputPath = absoluteFromCaller(settings.outputPath);

    StartService();

    configs = CreateAppConfigs();
    if (!configFile.empty())
        configs->load(configFile);
    ImageProcess::setConfigs(&configs->ipConfigs);
    const std::u16string temp(XString::fromUTF8(tempFolder).view());
    ImageFile::Init(nullptr, temp.c_str(), &configs->ifConfigs, true);
    _modulesStarted = true;

    if (!LoadPreset(presetPath))
        return CL_EXIT_BAD_PRESET;

    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
    const auto loadStart = Clock::now();
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo source;
    {
        XImage loaded;
        int32_t code = ImageFile::LoadImageFile(record, loaded, XString::fromUTF8(inputPath), 1);
        if (code != 0 || !source.setImage(loaded)) {
            logMessage(XLogLevel::error, "", "cannot load the photo %s (code %d)", inputPath.c_str(), code);
            return CL_EXIT_BAD_INPUT;
        }
    }
    // The codecs keep the EXIF items but not the XMP packet; the save's metadata transfer needs it.
    ImageFile::METADATA_DISPLAY display;
    ImageFile::ReadMetadataInfo(record, display, false);
    const double loadSeconds = seconds(loadStart);

    ImageFile::SAVE_OPTIONS options;
    options.containerFormat = settings.tiff ? ImageFile::GUID_ContainerFormatTiff : ImageFile::GUID_ContainerFormatJpeg;
    options.use16Bit = settings.use16Bit;
    options.quality = settings.quality;
    options.tiffCompression = settings.tiffCompression;
    options.resolution = 96.0;
    static const size_t kBuiltInOfChoice[3] = {0, 1, 3};
    options.colorSpace = XColorSpace::builtIn(kBuiltInOfChoice[settings.colorSpace]);

    CImageDataInfo output;
    if (!Process(output, source, record, options))
        return CL_EXIT_RETOUCH;

    const std::string folder = fs::path(outputPath).parent_path().string();
    if (folder.empty() || !createDirectoryTree(folder, true)) {
        logMessage(XLogLevel::error, "", "cannot create the output folder of %s", outputPath.c_str());
        return CL_EXIT_SAVE;
    }
    options.resolution = record.dpi;
    options.resolutionUnit = record.resolutionUnit;
    const auto saveStart = Clock::now();
    _save(output, record, options);
    const double saveSeconds = seconds(saveStart);
    if (const char* t = std::getenv("LUMIDERMA_CL_TIMINGS"); t && *t == '1')
        std::fprintf(stderr, "timings: load %.3f %s save %.3f\n", loadSeconds, ProcessTimings().c_str(), saveSeconds);
    if (settings.sizeLimitGiven)
        std::printf("Saved %s (%d saves, quality %d)\n", outputPath.c_str(), saveCount, options.quality);
    else
        std::printf("Saved %s\n", outputPath.c_str());
    return CL_EXIT_OK;
}

void CLrCmdLine::_save(const CImageDataInfo& output, const ImageFile::IMAGE_FILE_DATA& record,
                       ImageFile::SAVE_OPTIONS& options) {
    const XString source = record.filePath;
    saveCount = 0;
    if (!settings.sizeLimitGiven) {
        saveCount = 1;
        int32_t code = ImageFile::SaveImageFile(output.image(), record.metadata, options, XString::fromUTF8(outputPath),
                                                source);
        if (code != 0) {
            logMessage(XLogLevel::error, "", "cannot save %s (code %d)", outputPath.c_str(), code);
            throw CLExit{CL_EXIT_SAVE};
        }
        return;
    }
    XString temp;
    if (!makeUniqueFileName(temp, XString::fromUTF8(tempFolder), u".tmp")) {
        logMessage(XLogLevel::error, "", "no temporary file name in %s", tempFolder.c_str());
        throw CLExit{CL_EXIT_SAVE};
    }
    for (int attempt = 0;; ++attempt) {
        ++saveCount;
        int32_t code = ImageFile::SaveImageFile(output.image(), record.metadata, options, temp, source);
        if (code != 0) {
            logMessage(XLogLevel::error, "", "cannot save %s (code %d)", temp.utf8(), code);
            std::remove(temp.utf8());
            throw CLExit{CL_EXIT_SAVE};
        }
        std::error_code ec;
        const uintmax_t length = fs::file_size(fs::path(temp.utf8()), ec);
        if (ec || length <= settings.sizeLimit || attempt + 1 == kSizeLoopSaves)
            break;
        options.quality = kSizeLoopQualities[attempt + 1];
    }
    if (!copyFileChunked(temp, XString::fromUTF8(outputPath), 1)) {
        logMessage(XLogLevel::error, "", "cannot copy %s to %s", temp.utf8(), outputPath.c_str());
        std::remove(temp.utf8());
        throw CLExit{CL_EXIT_SAVE};
    }
    std::remove(temp.utf8());
}
