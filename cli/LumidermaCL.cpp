#include "cli/LumidermaCL.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tinyxml.h>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "image/colour/XColorSpace.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "inference/service/AppServiceClient.h"

CLumidermaCL::CLumidermaCL() : CLrCmdLine("mtx_lumiderma_cl") {
    mainProgramName = "Lumiderma";
    lightroomBundleName = "lumiderma.lrplugin";
}

bool CLumidermaCL::ParseExtraOption(int index, int, const char* const* argv) {
    const char* a = argv[index];
    if (std::strcmp(a, "/asc") == 0)
        autoSkinColor = true;
    else if (std::strcmp(a, "/ltb") == 0)
        bodyMasks = true;
    else if (std::strcmp(a, "/eff") == 0)
        featureMasks = true;
    else if (std::strcmp(a, "/aps") == 0)
        autoPortraitSize = true;
    return false;
}

void CLumidermaCL::InitFolders() {
    CLrCmdLine::InitFolders();
    poolFolder = dataFolder.empty() ? std::string() : dataFolder + "/frdpool";
}

bool CLumidermaCL::LoadPreset(const std::string& path) {
    param.reset();
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(XString::fromUTF8(path)));
    if (!root) {
        logMessage(XLogLevel::error, "", "cannot read the preset %s", path.c_str());
        return false;
    }
    int groups = 0;
    static const std::pair<const char*, int> kGroups[4] = {{"skin_mask", LumidermaParam::kSkinMask},
                                                           {"skin_details", LumidermaParam::kSkinDetails},
                                                           {"skin_imperfect", LumidermaParam::kSkinImperfect},
                                                           {"skin_tone", LumidermaParam::kSkinTone}};
    for (const auto& [name, bit] : kGroups)
        if (getXmlElementBool(root->FirstChildElement(name), false))
            groups |= bit;
    const TiXmlElement* values = root->FirstChildElement("filter_param");
    if (!values) {
        logMessage(XLogLevel::error, "", "the preset %s has no parameters", path.c_str());
        return false;
    }
    LumidermaParam fresh;
    fresh.fromXmlElement(values);

    std::lock_guard<std::mutex> hold(param.mutex);
    auto takeFlag = [&](int bit) {
        param.sectionFlags = (param.sectionFlags & ~bit) | (fresh.sectionFlags & bit);
    };
    if (groups & LumidermaParam::kSkinMask) {
        takeFlag(LumidermaParam::kSkinMask);
        param.skinMask = fresh.skinMask;
    }
    if (groups & LumidermaParam::kSkinDetails) {
        takeFlag(LumidermaParam::kSkinDetails);
        param.skinDetails = fresh.skinDetails;
    }
    if (groups & LumidermaParam::kSkinImperfect) {
        takeFlag(LumidermaParam::kSkinImperfect);
        param.skinImperfect = fresh.skinImperfect;
    }
    if (groups & LumidermaParam::kSkinTone) {
        takeFlag(LumidermaParam::kSkinTone);
        param.skinTone = fresh.skinTone;
    }
    return true;
}

void CLumidermaCL::StartService() {
    AppService::Client::shared().connect();
    _serviceStarted = true;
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
}

std::string CLumidermaCL::ProcessTimings() const {
    char text[200];
    std::snprintf(text, sizeof text, "convert %.3f prediction %.3f analysis %.3f render %.3f output %.3f",
                  times.convert, times.prediction, times.analysis, times.render, times.output);
    return text;
}

bool CLumidermaCL::Process(CImageDataInfo& output, CImageDataInfo& source,
                           const ImageFile::IMAGE_FILE_DATA& record, const ImageFile::SAVE_OPTIONS& options) {
    times = CL_STEP_TIMES{};
    const int64_t width = source.width(), height = source.height();
    const XColorSpace& sourceSpace =
        record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : record.colorSpace;
    const XColorSpace& outputSpace =
        options.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : options.colorSpace;

    auto start = std::chrono::steady_clock::now();
    CImageDataInfo working(width, height, 3, 2);
    if (!working.hasImage() ||
        !convertImage(source.image(), sourceSpace, working.image(), XColorSpace::workingSpace())) {
        logMessage(XLogLevel::error, "", "cannot convert the photo into the working space");
        return false;
    }
    times.convert = secondsSince(start);

    RETOUCH_RUN run;
    run.autoSkinColor = autoSkinColor;
    run.bodyMasks = bodyMasks;
    run.featureMasks = featureMasks;
    run.autoPortraitSize = autoPortraitSize;
    run.poolFolder = poolFolder;
    run.documentPath = std::u16string(record.filePath.view());
    CImageDataInfo rendered;
    if (!retouchWorkingImage(rendered, working, source, sourceSpace, param, run, times))
        return false;
    working.reset();

    start = std::chrono::steady_clock::now();
    if (!output.allocate({width, height}, options.use16Bit ? XPixelFormats::BGR16 : XPixelFormats::BGR8,
                         false) ||
        !convertImage(rendered.image(), XColorSpace::workingSpace(), output.image(), outputSpace)) {
        logMessage(XLogLevel::error, "", "cannot convert the result into the output format");
        output.reset();
        return false;
    }
    times.output = secondsSince(start);
    return output.isUsable();
}
