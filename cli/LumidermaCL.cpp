#include "cli/LumidermaCL.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <tinyxml.h>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "image/colour/XColorSpace.h"
#include "inference/model/Sibyl.h"
#include "inference/service/AppServiceClient.h"
#include "retouch/cache/RefineMaskCache.h"
#include "retouch/preset/Preset.h"

CLumidermaCL::CLumidermaCL() : CLrCmdLine("mtx_lumiderma_cl") {
    mainProgramName = "Lumiderma";
    lightroomBundleName = "lumiderma.lrplugin";
}

namespace {

/// The product's options, each setting its flag.
struct ExtraOption {
    const char* name;
    bool CLumidermaCL::*flag;
};
constexpr ExtraOption kExtraOptions[] = {
    {"/asc", &CLumidermaCL::autoSkinColor},
    {"/ltb", &CLumidermaCL::bodyMasks},
    {"/eff", &CLumidermaCL::featureMasks},
    {"/aps", &CLumidermaCL::autoPortraitSize},
};

const ExtraOption* extraOption(const char* argument) {
    for (const ExtraOption& option : kExtraOptions)
        if (argument && std::strcmp(argument, option.name) == 0)
            return &option;
    return nullptr;
}

/// How often a repeated element stands in a preset, in words.
std::string timesText(size_t count) {
    return count == 2 ? std::string("twice") : std::to_string(count) + " times";
}

} // namespace

bool CLumidermaCL::ParseExtraOption(int index, int, const char* const* argv) {
    if (const ExtraOption* option = extraOption(argv[index]))
        this->*option->flag = true;
    return false;
}

bool CLumidermaCL::IsExtraOption(const char* argument) const {
    return extraOption(argument) != nullptr;
}

void CLumidermaCL::InitFolders() {
    CLrCmdLine::InitFolders();
    poolFolder = dataFolder.empty() ? std::string() : dataFolder + "/frdpool";
}

bool CLumidermaCL::LoadPreset(const std::string& path) {
    param.reset();
    presetError.clear();
    presetWarnings.clear();
    std::unique_ptr<TiXmlElement> root(
        loadXmlDocument(XString::fromUTF8(path), kXmlPresetMaxBytes, &presetError));
    if (!root)
        return false;
    if (root->ValueStr() != CPreset::kRootTag) {
        presetError =
            "its root element is <" + root->ValueStr().substr(0, 64) + ">, not <" + CPreset::kRootTag + ">";
        return false;
    }
    // Every reader takes an element's first copy: a second one (a value edited in by hand below the
    // old one) would change nothing without a word.
    constexpr size_t kMostRepeatsSaid = 8;
    size_t moreRepeats = 0;
    for (const XXmlRepeatedElement& repeated :
         findRepeatedXmlElements(root.get(), kMostRepeatsSaid, &moreRepeats)) {
        std::string where;
        for (size_t i = 0; i + 1 < repeated.path.size(); ++i)
            where += (i ? "/" : "") + repeated.path[i].substr(0, 64);
        presetWarnings.push_back("holds <" + repeated.path.back().substr(0, 64) + "> " +
                                 timesText(repeated.count) + " (in " + where + "); the first is read, " +
                                 (repeated.count == 2 ? "the other is ignored" : "the others are ignored"));
    }
    if (moreRepeats > 0)
        presetWarnings.push_back("holds " + std::to_string(moreRepeats) +
                                 " more elements more than once; the first of each is read");
    const std::optional<int> groups = readPresetPanels(root.get(), &presetError);
    if (!groups)
        return false;
    const TiXmlElement* values = root->FirstChildElement("filter_param");
    if (!values) {
        presetError = "it has no <filter_param> element";
        return false;
    }
    // A preset whose values cannot all be read is refused whole rather than used half with defaults.
    LumidermaParam fresh;
    if (!fresh.fromXmlElement(values)) {
        presetError = "its <filter_param> has no usable <version>, or a value that is not a number";
        return false;
    }
    applyPresetSections(param, *groups, fresh);
    return true;
}

void CLumidermaCL::StartService() {
    if (_serviceStarted)
        return;
    AppService::Client::shared().connect();
    _serviceStarted = true;
    // Photos without a profile of their own (most JPEG files) are in sRGB. Its transform into the working
    // space takes a core for a while; made here, beside the load's decode, the retouch's conversion
    // starts on all cores at once. Any other photo's transform is made by the conversion as before.
    if (!_workingConversion.valid()) {
        try {
            _workingConversion =
                std::async(std::launch::async, [] { prepareWorkingConversion(XColorSpace::builtIn(0)); });
        } catch (const std::system_error&) {
            // No thread to be had: the conversion makes its transform itself.
        }
    }
}

void CLumidermaCL::StopService() {
    if (!_serviceStarted)
        return;
    // The connection thread is detached; ending the process under it would tear the libraries down
    // while it still uses them. connection() waits (bounded) for an attempt under way to finish.
    AppService::Client& client = AppService::Client::shared();
    client.connection();
    client.close();
    _serviceStarted = false;
    if (_workingConversion.valid())
        _workingConversion.wait();
}

std::string CLumidermaCL::CheckRetouchFiles() const {
    return Sibyls::checkModelFiles(Sibyls::ModelCache::shared().folder());
}

std::string CLumidermaCL::ProcessTimings() const {
    char text[200];
    std::snprintf(text, sizeof text, "convert %.3f prediction %.3f analysis %.3f render %.3f output %.3f",
                  times.convert, times.prediction, times.analysis, times.render, times.output);
    return text;
}

std::string CLumidermaCL::ProcessCpuTimings() const {
    char text[200];
    std::snprintf(text, sizeof text, "prediction %.3f analysis %.3f render %.3f output %.3f",
                  times.predictionCpu, times.analysisCpu, times.renderCpu, times.outputCpu);
    std::string line = text;
    if (!times.renderStages.empty())
        line += " stages";
    for (const auto& [wall, cpu] : times.renderStages) {
        std::snprintf(text, sizeof text, " %.3f/%.3f", wall, cpu);
        line += text;
    }
    return line;
}

bool CLumidermaCL::Process(CImageDataInfo& output, CImageDataInfo& source,
                           const ImageFile::IMAGE_FILE_DATA& record, const ImageFile::SAVE_OPTIONS& options) {
    PHOTO_RETOUCH_OPTIONS retouch;
    retouch.bodyMask = bodyMasks;
    retouch.featureMasks = featureMasks;
    retouch.autoSkinColor = autoSkinColor;
    retouch.autoPortraitSize = autoPortraitSize;
    retouch.cancel = [] { return InterruptSignal() != 0; };
    retouch.use16Bit = options.use16Bit;
    retouch.releaseKeptBuffers = true; // one photo a run
    retouch.outputSpace = options.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : options.colorSpace;
    // The refine-brush masks the editor saved for this photo.
    RefineMasks refine;
    if (!poolFolder.empty()) {
        const std::u16string key =
            makeRefineMaskKey(std::u16string(record.filePath.view()), source.width(), source.height());
        if (loadRefineMasks(poolFolder, key, refine))
            retouch.refineMasks = &refine;
    }
    // An 8-bit output is converted by the save, each JPEG strip just before it is encoded.
    PENDING_OUTPUT pending;
    retouch.pendingOutput = &pending;
    pendingOutput = ImageFile::OUTPUT_CONVERSION{};
    const bool done = retouchPhoto(output, source, record.colorSpace, param, retouch, &times);
    if (done && pending.rendered.hasImage())
        pendingOutput = ImageFile::OUTPUT_CONVERSION{pending.rendered.image(), pending.converter};
    return done;
}
