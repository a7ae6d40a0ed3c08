#include "cli/LumidermaCL.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tinyxml.h>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "image/colour/RGBLabConverter.h"
#include "image/colour/XColorSpace.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "inference/service/AppServiceClient.h"
#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/analysis/BodyMasks.h"
#include "retouch/cache/RefineMaskCache.h"
#include "retouch/darkcircle/DarkCircleDetection.h"
#include "retouch/render/RenderCore.h"
#include "retouch/skin/SkinColorMask.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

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

    start = std::chrono::steady_clock::now();
    Sibyls::PREDICTED_PERSONS_DATA prediction;
    AppService::Client::shared().predictPersons(
        prediction, source.image(), sourceSpace,
        std::vector<uint32_t>(std::begin(Sibyls::kRequestedFeatureIds),
                              std::end(Sibyls::kRequestedFeatureIds)));
    times.prediction = secondsSince(start);

    start = std::chrono::steady_clock::now();
    XImageMask bodyMask;
    if (bodyMasks)
        bodyMask = createBodyMask(prediction, width, height, 1.0, 1.0);
    std::vector<XImageMask> features;
    if (featureMasks)
        createFeatureMasks(features, prediction, width, height, 1.0, 1.0);
    source.reset();

    const std::vector<DarkCircleInfo> darkCircles = getDarkCircleInfos(working.image(), prediction.persons);

    RefineMasks refine;
    bool haveRefine = false;
    if (!poolFolder.empty()) {
        const std::u16string key = makeRefineMaskKey(std::u16string(record.filePath.view()), width, height);
        haveRefine = loadRefineMasks(poolFolder, key, refine);
    }
    const CSelectedRegion* addRegion = haveRefine && refine.add.mask().isUsable() ? &refine.add : nullptr;
    const CSelectedRegion* eraseRegion =
        haveRefine && refine.erase.mask().isUsable() ? &refine.erase : nullptr;

    AutoSkinValues autoValues;
    if (!estimateAutoSkinValues(autoValues, prediction.persons, working.image()))
        estimateAutoSkinValuesNoFace(autoValues, working.image());
    if (autoSkinColor) {
        param.skinMask.lcd_ll = autoValues.lcd_ll;
        param.skinMask.lcd_lh = autoValues.lcd_lh;
        param.skinMask.lcd_cl = autoValues.lcd_cl;
        param.skinMask.lcd_ch = autoValues.lcd_ch;
        param.skinMask.lcd_dl = autoValues.lcd_dl;
        param.skinMask.lcd_dh = autoValues.lcd_dh;
    }
    if (autoPortraitSize)
        param.skinDetails.portrait_size = autoValues.portrait_size;
    const SkinColorBox box = {param.skinMask.lcd_ll, param.skinMask.lcd_lh, param.skinMask.lcd_cl,
                              param.skinMask.lcd_ch, param.skinMask.lcd_dl, param.skinMask.lcd_dh};
    const SkinLumRange lumRange = getSkinLumRange(box, RGBLabConverter::shared());
    times.analysis = secondsSince(start);

    start = std::chrono::steady_clock::now();
    CImageDataInfo rendered(width, height, 3, 2);
    if (!rendered.hasImage()) {
        logMessage(XLogLevel::error, "", "retouching: no %lld x %lld result image could be allocated",
                   static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    // The render core logs the step that failed and why.
    if (!renderSkinFilter(rendered, working, 0, 0, param, lumRange, autoValues, false, SKINMASKCOLOR_BLACK,
                          bodyMask, features, addRegion, eraseRegion, darkCircles, nullptr, {}, {}, {})) {
        logMessage(XLogLevel::error, "", "retouching failed in the render core");
        return false;
    }
    working.reset();
    times.render = secondsSince(start);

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
