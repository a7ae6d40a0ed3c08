#include "pipeline/PhotoRetouch.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ipc/XIPCData.h"
#include "foundation/log/XLog.h"
#include "image/colour/RGBLabConverter.h"
#include "image/colour/XColorSpaceConverter.h"
#include "image/model/XImage.h"
#include "image/model/XImageDataProvider.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "inference/service/AppServiceClient.h"
#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/analysis/BodyMasks.h"
#include "retouch/darkcircle/DarkCircleDetection.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A number after `key` in a "key: value kB" text file (/proc/meminfo, /proc/self/status), in bytes; 0
/// when absent.
uint64_t kilobytesField(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, keyLength, key) == 0)
            return std::strtoull(line.c_str() + keyLength, nullptr, 10) * 1024;
    return 0;
}

/// The first line of a file as a number; false when it is not one ("max" of a control group).
bool numberInFile(const std::string& file, uint64_t& value) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

/// A mount of a control-group hierarchy: the hierarchy's folder it shows and where.
struct GroupMount {
    std::string root;
    std::string point;
};

/// The mounts of the unified (version 2) hierarchy and of the version 1 memory hierarchy, from a
/// mountinfo file ("id parent dev root point options [tags] - type source superoptions").
void findGroupMounts(const std::string& mountinfo, GroupMount& unified, GroupMount& memory) {
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        if (!(fields >> id >> parent >> device >> root >> point))
            continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source, options;
        if (!(fields >> type >> source >> options))
            continue;
        if (type == "cgroup2" && unified.point.empty())
            unified = {root, point};
        if (type == "cgroup" && memory.point.empty() &&
            ("," + options + ",").find(",memory,") != std::string::npos)
            memory = {root, point};
    }
}

/// The smallest of limit minus use over a group's folder and the folders above it up to the mount.
uint64_t groupTreeAvailable(const std::string& top, const std::string& group, const char* limitFile,
                            const char* usageFile) {
    uint64_t available = UINT64_MAX;
    std::string folder = group;
    while (true) {
        uint64_t limit = 0, used = 0;
        if (numberInFile(top + folder + "/" + limitFile, limit) &&
            numberInFile(top + folder + "/" + usageFile, used))
            available = std::min(available, limit > used ? limit - used : 0);
        const size_t slash = folder.find_last_of('/');
        if (folder.empty() || slash == std::string::npos)
            break;
        folder.erase(slash);
    }
    return available;
}

} // namespace

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

uint64_t controlGroupMemoryAvailable(const std::string& root) {
    const std::string base = root == "/" ? std::string() : root;
    GroupMount unified, memory;
    findGroupMounts(base + "/proc/self/mountinfo", unified, memory);
    if (unified.point.empty())
        unified = {"/", "/sys/fs/cgroup"};
    if (memory.point.empty())
        memory = {"/", "/sys/fs/cgroup/memory"};
    uint64_t available = UINT64_MAX;
    std::ifstream cgroup(base + "/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroup, line)) {
        // "id:controllers:path"; version 2 has the id 0 and no controllers.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        std::string path = line.substr(second + 1);
        const bool version2 = line.compare(0, second + 1, "0::") == 0;
        if (!version2 && controllers.find(",memory,") == std::string::npos)
            continue;
        const GroupMount& mount = version2 ? unified : memory;
        // Inside a container the mount shows a part of the hierarchy: the group's path is below it.
        if (mount.root != "/" && path.compare(0, mount.root.size(), mount.root) == 0)
            path.erase(0, mount.root.size());
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        available = std::min(
            available, version2 ? groupTreeAvailable(base + mount.point, path, "memory.max", "memory.current")
                                : groupTreeAvailable(base + mount.point, path, "memory.limit_in_bytes",
                                                     "memory.usage_in_bytes"));
    }
    return available;
}

namespace {

/// predictPhotoPersons, with the client's call when it knows where the prediction reads the photo from.
void predictPhotoPersonsSent(Sibyls::PREDICTED_PERSONS_DATA& prediction, const XImageInfo& image,
                             const XColorSpace& space, const AppService::Client::PhotoSource& photoSent) {
    AppService::Client::shared().predictPersons(
        prediction, image, space.isEmpty() ? XColorSpace::builtIn(0) : space,
        std::vector<uint32_t>(std::begin(Sibyls::kRequestedFeatureIds),
                              std::end(Sibyls::kRequestedFeatureIds)),
        photoSent);
}

/// Where the prediction reads the photo from, once it is known: the block of the copy made for the
/// service, or an empty handle (the photo as loaded, read until the prediction ends).
class PhotoSource {
public:
    /// The first call decides.
    void set(const XIPCData& copy) {
        {
            std::lock_guard<std::mutex> hold(_mutex);
            if (_known)
                return;
            _copy = copy;
            _known = true;
        }
        _changed.notify_all();
    }
    /// Waits until it is known; the handle of the copy is handed over (none is kept here).
    XIPCData take() {
        std::unique_lock<std::mutex> hold(_mutex);
        _changed.wait(hold, [this] { return _known; });
        return std::exchange(_copy, XIPCData());
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _known = false;
    XIPCData _copy;
};

} // namespace

void predictPhotoPersons(Sibyls::PREDICTED_PERSONS_DATA& prediction, const XImageInfo& image,
                         const XColorSpace& space) {
    predictPhotoPersonsSent(prediction, image, space, {});
}

void buildPhotoMasks(PHOTO_ANALYSIS& analysis, const XImageInfo& working, bool bodyMask, bool featureMasks) {
    const int64_t width = working.width(), height = working.height();
    // The three only read the prediction (and the photo). The features and the dark circles are a few
    // small masks each, made on one core for the most part: they are made beside the body mask (after
    // it when no thread is to be had).
    std::future<void> smallMasks = std::async(std::launch::async | std::launch::deferred, [&] {
        analysis.featureMasks.clear();
        if (featureMasks)
            createFeatureMasks(analysis.featureMasks, analysis.prediction, width, height, 1.0, 1.0);
        analysis.darkCircles = getDarkCircleInfos(working, analysis.prediction.persons);
    });
    analysis.bodyMask =
        bodyMask ? createBodyMask(analysis.prediction, width, height, 1.0, 1.0) : XImageMask();
    smallMasks.get();
}

AutoSkinValues estimatePhotoAutoValues(const Sibyls::PREDICTED_PERSONS_DATA& prediction,
                                       const XImageInfo& working) {
    AutoSkinValues values;
    if (!estimateAutoSkinValues(values, prediction.persons, working))
        estimateAutoSkinValuesNoFace(values, working);
    return values;
}

void applyAutoSkinValues(LumidermaParam& param, const AutoSkinValues& values, bool color, bool portrait) {
    std::lock_guard<std::mutex> hold(param.mutex);
    if (color) {
        param.skinMask.lcd_ll = values.lcd_ll;
        param.skinMask.lcd_lh = values.lcd_lh;
        param.skinMask.lcd_cl = values.lcd_cl;
        param.skinMask.lcd_ch = values.lcd_ch;
        param.skinMask.lcd_dl = values.lcd_dl;
        param.skinMask.lcd_dh = values.lcd_dh;
    }
    if (portrait)
        param.skinDetails.portrait_size = values.portrait_size;
}

int countRenderStages(const LumidermaParam& p) {
    const bool imperfect = p.sectionFlags & LumidermaParam::kSkinImperfect;
    const SkinImperfectParams& i = p.skinImperfect;
    const SkinToneParams& t = p.skinTone;
    const bool redYellow = imperfect && i.amountRY != 0 &&
                           (i.redness != 0 || i.red_bright != 0 || i.yellow != 0 || i.yellow_bright != 0);
    const bool eyeBags = imperfect && i.eyebags != 0;
    const bool smoothOrTone =
        ((p.sectionFlags & LumidermaParam::kSkinDetails) && p.skinDetails.smooth_amount != 0) ||
        ((p.sectionFlags & LumidermaParam::kSkinTone) &&
         (t.hue != 0 || t.saturation != 0 || t.brightness != 0 || t.contrast != 0 || t.shadow != 0 ||
          t.highlight != 0));
    return (redYellow ? 1 : 0) + (eyeBags ? 1 : 0) + (smoothOrTone ? 1 : 0);
}

void prepareWorkingConversion(const XColorSpace& sourceSpace) {
    // One pixel takes the road of a whole photo (the 8-bit samples widened, then the transform of the
    // working layout), so it builds just the transform the photo's conversion asks for.
    // The pixel is black rather than uncleared: its value is thrown away, but lcms reads it.
    XImage pixel({1, 1}, XPixelFormats::BGR8);
    const uint8_t black[3] = {0, 0, 0};
    CImageDataInfo working(1, 1, 3, 2);
    if (!pixel.isEmpty() && pixel.fillPixels(black) && working.hasImage())
        convertImage(pixel, sourceSpace.isEmpty() ? XColorSpace::builtIn(0) : sourceSpace, working.image(),
                     XColorSpace::workingSpace());
}

bool retouchPhoto(CImageDataInfo& output, CImageDataInfo& source, const XColorSpace& sourceSpaceIn,
                  LumidermaParam& param, const PHOTO_RETOUCH_OPTIONS& options, PHOTO_RETOUCH_TIMES* times) {
    PHOTO_RETOUCH_TIMES local;
    PHOTO_RETOUCH_TIMES& t = times ? *times : local;
    // A run of one photo keeps few image buffers for reuse while it is retouched: the steps free large
    // buffers faster than later ones take them, and the kept pages would sit idle through the render's
    // busiest steps (some 20-40 MiB at 24 MP, where a fresh page costs only its first touch). What is kept
    // is enough for the smoothing's stripes of rows, freed and taken again from one stripe to the next.
    constexpr uint64_t kOnePhotoKeptBytes = uint64_t{24} << 20;
    std::optional<image_buffer_pool::ScopedBatchKeeping> keepFew;
    if (options.releaseKeptBuffers)
        keepFew.emplace(kOnePhotoKeptBytes);
    t = PHOTO_RETOUCH_TIMES{};
    output.reset();
    if (options.pendingOutput)
        *options.pendingOutput = PENDING_OUTPUT{};
    const int64_t width = source.width(), height = source.height();
    const XColorSpace& sourceSpace = sourceSpaceIn.isEmpty() ? XColorSpace::builtIn(0) : sourceSpaceIn;
    const XColorSpace& outputSpace = options.outputSpace.isEmpty() ? sourceSpace : options.outputSpace;
    auto step = [&] {
        if (options.step)
            options.step();
    };

    // The persons are found on the photo as loaded, in its own colour space, while this thread converts
    // the photo into the working space: both only read the photo.
    PHOTO_ANALYSIS analysis;
    const XImageInfo& loaded = source.image();
    PhotoSource photoSource;
    std::future<double> predicted = std::async(
        std::launch::async | std::launch::deferred, [&analysis, &loaded, &sourceSpace, &photoSource] {
            const auto predictionStart = std::chrono::steady_clock::now();
            // A prediction that ends without saying read the photo as loaded.
            const std::unique_ptr<PhotoSource, void (*)(PhotoSource*)> known(
                &photoSource, [](PhotoSource* source) { source->set(XIPCData()); });
            predictPhotoPersonsSent(analysis.prediction, loaded, sourceSpace,
                                    [&photoSource](const XIPCData& copy) { photoSource.set(copy); });
            return secondsSince(predictionStart);
        });
    // Every way out of here waits for the prediction first: it reads the photo and writes `analysis`.
    double cpuStart = processCpuSeconds();
    // A run of one photo converts the copy of the photo made for the service (shared memory, whose pages
    // count once) and lets the photo as loaded go first: the photo is then held once while it is converted
    // and while the service reads it. The copy is made as the prediction starts,
    // and the conversion still ends long before the service's answer.
    XIPCData copy;
    XImageInfo copied;
    if (options.releaseKeptBuffers &&
        predicted.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) {
        copy = photoSource.take();
        if (copy) {
            // The block's pages are in memory already (the client wrote them).
            copy.mapPagesForReading();
            copied = wrapImageBlob(copy.payload(), copy.payloadSize());
        }
        if (!copied.isEmpty() && copied.size() == loaded.size() &&
            copied.pixelFormat() == loaded.pixelFormat())
            source.reset();
        else
            copied = XImageInfo();
    }
    auto start = std::chrono::steady_clock::now();
    CImageDataInfo working(width, height, 3, 2);
    const bool converted = working.hasImage() && convertImage(copied.isEmpty() ? loaded : copied, sourceSpace,
                                                              working.image(), XColorSpace::workingSpace());
    copied = XImageInfo();
    copy = XIPCData();
    t.convert = secondsSince(start);
    t.prediction = predicted.get();
    t.predictionCpu = processCpuSeconds() - cpuStart;
    step();
    if (!converted) {
        logMessage(XLogLevel::error, "", "cannot convert the photo into the working space");
        return false;
    }
    // From here on only the working copy is kept.
    source.reset();
    // The transform into the output space (the 16-bit one the conversion of the working layout runs, built
    // on one core) is made beside the analysis and the render instead of after them.
    std::future<void> outputConverter =
        std::async(std::launch::async | std::launch::deferred, [&outputSpace] {
            XColorSpaceConverter::get(XColorSpace::workingSpace(), outputSpace, false)
                .transform(XPixelFormats::BGR16);
        });

    start = std::chrono::steady_clock::now();
    cpuStart = processCpuSeconds();
    buildPhotoMasks(analysis, working.image(), options.bodyMask, options.featureMasks);
    const AutoSkinValues autoValues = estimatePhotoAutoValues(analysis.prediction, working.image());
    applyAutoSkinValues(param, autoValues, options.autoSkinColor, options.autoPortraitSize);
    analysis.prediction = Sibyls::PREDICTED_PERSONS_DATA();
    t.analysis = secondsSince(start);
    t.analysisCpu = processCpuSeconds() - cpuStart;
    step();

    start = std::chrono::steady_clock::now();
    cpuStart = processCpuSeconds();
    // Each render stage's share, taken where the render reports the stage done.
    auto stageStart = start;
    double stageCpuStart = cpuStart;
    const RenderProgressStep renderStep = [&] {
        const double cpu = processCpuSeconds();
        t.renderStages.emplace_back(secondsSince(stageStart), cpu - stageCpuStart);
        stageStart = std::chrono::steady_clock::now();
        stageCpuStart = cpu;
        step();
    };
    SkinRenderContext context;
    context.cancel = options.cancel;
    context.sourceRead = [&working, &analysis] {
        working.reset();
        analysis.bodyMask = XImageMask();
    };
    context.bodyMaskRead = [&analysis] { analysis.bodyMask = XImageMask(); };
    // The render may write over the working image: nothing reads it after the render (through a selection
    // the result starts as a copy of it, made before the render).
    context.sourceWritable = true;
    const RefineMasks noRefine;
    // Through a selection the render writes only where it reaches; the rest of the result is the photo.
    CImageDataInfo rendered;
    if (options.selection)
        rendered.copyFrom(working);
    else // the render hands over its own result: of kept pages, this one would hold them idle meanwhile
        rendered.allocate({width, height}, makePixelFormat(2, 3, true), false, true);
    if (!rendered.hasImage()) {
        logMessage(XLogLevel::error, "", "retouching: no %lld x %lld result image could be allocated",
                   static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    // The render core logs the step that failed and why; a cancelled render is no error.
    if (!applySkinFilter(context, rendered, working, 1.0, 0, 0, param, autoValues, false, analysis.bodyMask,
                         options.selection, options.refineMasks ? *options.refineMasks : noRefine,
                         analysis.featureMasks, analysis.darkCircles, renderStep, options.progress)) {
        if (!(options.cancel && options.cancel()))
            logMessage(XLogLevel::error, "", "retouching failed in the render core");
        return false;
    }
    working.reset();
    t.render = secondsSince(start);
    t.renderCpu = processCpuSeconds() - cpuStart;
    step();

    start = std::chrono::steady_clock::now();
    cpuStart = processCpuSeconds();
    outputConverter.get();
    // An 8-bit output the saver converts strip by strip: the rendered image goes to it with the transform.
    const bool pending = options.pendingOutput && !options.use16Bit;
    if (pending) {
        options.pendingOutput->converter =
            XColorSpaceConverter::get(XColorSpace::workingSpace(), outputSpace, false);
        options.pendingOutput->rendered.swap(rendered);
    }
    if (!output.allocate({width, height}, options.use16Bit ? XPixelFormats::BGR16 : XPixelFormats::BGR8,
                         false) ||
        (!pending &&
         !convertImage(rendered.image(), XColorSpace::workingSpace(), output.image(), outputSpace))) {
        if (pending)
            options.pendingOutput->rendered.reset();
        logMessage(XLogLevel::error, "", "cannot convert the result into the output format");
        output.reset();
        return false;
    }
    t.output = secondsSince(start);
    t.outputCpu = processCpuSeconds() - cpuStart;
    return output.isUsable();
}

uint64_t estimateRunMemory(uint64_t pixels) {
    // Measured peak resident sizes of a run with every treatment on, at 24 and 96 megapixels: the
    // command about 100 MiB + 12-13 bytes a pixel (393 MiB and 1193 MiB), the inference service
    // 163 MiB + 3 bytes a pixel (232 MiB and 439 MiB); together some 1.6 GiB at 96 megapixels. The
    // estimate counts both with about a quarter more: 320 MiB + 20 bytes a pixel (2.1 GiB at 96 and
    // 5 GiB at 250 megapixels).
    constexpr uint64_t kFixed = uint64_t(320) << 20;
    constexpr uint64_t kPerPixel = 20;
    return kFixed + pixels * kPerPixel;
}

uint64_t availableMemory() {
    uint64_t available = kilobytesField("/proc/meminfo", "MemAvailable:");
    if (available == 0)
        available = UINT64_MAX;
    // A control group's limit (containers, CI runners).
    available = std::min(available, controlGroupMemoryAvailable("/"));
    // The process's own limits.
    struct rlimit r {};
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
        const uint64_t used = kilobytesField("/proc/self/status", "VmSize:");
        available = std::min<uint64_t>(available, r.rlim_cur > used ? r.rlim_cur - used : 0);
    }
    if (getrlimit(RLIMIT_DATA, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
        const uint64_t used = kilobytesField("/proc/self/status", "VmData:");
        available = std::min<uint64_t>(available, r.rlim_cur > used ? r.rlim_cur - used : 0);
    }
    return available;
}
