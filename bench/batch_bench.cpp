// Photos per minute of a batch: 20 portraits of 24 megapixels (6000 x 4000 JPEGs made from the test
// portraits on the first run) retouched with the bundled default preset through the batch worker, beside
// 20 sequential LumidermaCL runs of the same photos and preset in the same run. Reports wall seconds,
// photos per minute, the ratio, CPU seconds (this process for the batch, the children for LumidermaCL;
// the inference service is a process of its own and counted in neither) and the machine's load.
//   build/bin/batch_bench [work-folder] [photos]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/naming/OutputNaming.h"
#include "batch/product/LMBatchProcessor.h"
#include "batch/records/BatchRecords.h"
#include "batch/worker/BatchWorker.h"
#include "bench/BenchPortrait.h"
#include "foundation/data/IPDataTable.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ImageSaving.h"
#include "inference/service/AppServiceClient.h"
#include "inference/service/ServiceId.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Progress : PECTRL::IBatchProgress {
    std::vector<std::u16string> errors;
    bool IsCancelled() override { return false; }
    void BeginTask(int, int, int, const std::u16string&) override {}
    void StepTask() override {}
    void SetItemProgress(uint64_t, uint64_t) override {}
    void BeginItem(int, int, const std::u16string&) override {}
    void AddError(const std::u16string& text) override { errors.push_back(text); }
};

int runProgram(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<char*> argv;
    std::vector<std::string> args = arguments;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv) {
    // One inference service of this run for both parts (LumidermaCL passes the id on): under the default
    // name a service that another build on this machine started could answer.
    setenv(AppService::kServiceIdVariable, ("lumiderma-batch-bench-" + std::to_string(getpid())).c_str(), 1);
    const std::string packProblem = checkDataPack();
    if (!packProblem.empty()) {
        std::fprintf(stderr, "%s\n", packProblem.c_str());
        return 1;
    }
    const std::string programFolder = getProgramFolder().utf8();
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(programFolder) / "../batch-bench";
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const std::string sourceFolder = LUMIDERMA_SOURCE_FOLDER;
    const std::string preset = sourceFolder + "/presets/default.lmpreset";
    fs::create_directories(work / "in");
    fs::create_directories(work / "temp");
    const std::u16string temp = utf8ToUTF16((work / "temp").string());
    ImageFile::Init(nullptr, temp.c_str(), nullptr, true);

    const char* portraits[] = {"astronaut.png",         "grace_hopper.jpg",  "astronaut_warm.jpg",
                               "grace_hopper_cool.jpg", "astronaut_dim.jpg", "grace_hopper_large.jpg"};
    std::vector<std::string> photos;
    for (int i = 0; i < count; ++i) {
        const std::string path = (work / "in" / ("portrait_" + std::to_string(i + 1) + ".jpg")).string();
        if (!fs::exists(path) &&
            !makeBenchPortrait(sourceFolder + "/testdata/" + portraits[i % 6], path, 300 + (i * 97) % 1500)) {
            std::fprintf(stderr, "cannot make %s\n", path.c_str());
            return 1;
        }
        photos.push_back(path);
    }
    std::printf("%d portraits of 6000 x 4000 in %s; preset %s\n", count, (work / "in").c_str(),
                preset.c_str());

    // Peer: one LumidermaCL run per photo, one after the other (each starts its own exiftool, reads the
    // preset and loads the photo; the service stays up between the runs).
    fs::remove_all(work / "cl-out");
    fs::create_directories(work / "cl-out");
    const std::string log = (work / "cl.log").string();
    fs::remove(log);
    const double clLoadBefore = loadAverage();
    const double clCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    int clFailures = 0;
    for (const std::string& photo : photos) {
        const std::string output = (work / "cl-out" / fs::path(photo).filename()).string();
        if (runProgram(
                {programFolder + "/LumidermaCL", "/f", photo, "/p", preset, "/o", output, "/jq", "0.9"},
                log) != 0)
            ++clFailures;
    }
    const double clSeconds = seconds(start);
    const double clCpu = cpuSeconds(RUSAGE_CHILDREN) - clCpuBefore;
    const double clLoadAfter = loadAverage();

    // The batch: the worker with the product's processor, the service client and exiftool kept up, the
    // next photo loaded while the current one is retouched.
    AppService::Client::shared().connect();
    PECTRL::setBatchFeatureMask(7);
    PECTRL::CLMBatchParams params;
    params.output.folder = utf8ToUTF16((work / "batch-out").string());
    params.output.namePattern = u"*";
    params.output.format.quality = 90;
    params.overwriteOption = PECTRL::BATCH_OVERWRITE_REPLACE;
    CLMBatchProcessor processor;
    CPreset adjustments;
    if (!adjustments.LoadFromFile(utf8ToUTF16(preset), false)) {
        std::fprintf(stderr, "cannot read %s\n", preset.c_str());
        return 1;
    }
    selectBatchAdjustments(processor.param, &adjustments, LumidermaParam());
    fs::remove_all(work / "batch-out");
    std::vector<PECTRL::BATCH_FILE> files;
    for (const std::string& photo : photos) {
        PECTRL::BATCH_FILE file;
        PECTRL::ReadBatchFile(utf8ToUTF16(photo), file);
        files.push_back(file);
    }
    PECTRL::BATCH_RUN run;
    run.params = &params;
    run.processor = &processor;
    PECTRL::BuildBatchRecords(params, files, run.inputs, run.outputs);
    Progress progress;
    const double batchLoadBefore = loadAverage();
    const double batchCpuBefore = cpuSeconds(RUSAGE_SELF);
    start = Clock::now();
    PECTRL::RunBatchWorker(run, progress);
    const double batchSeconds = seconds(start);
    const double batchCpu = cpuSeconds(RUSAGE_SELF) - batchCpuBefore;
    const double batchLoadAfter = loadAverage();

    const double clRate = 60.0 * count / clSeconds;
    const double batchRate = 60.0 * count / batchSeconds;
    std::printf("%-22s %8s %12s %10s %16s %s\n", "", "seconds", "photos/min", "CPU s", "load before/after",
                "failures");
    std::printf("%-22s %8.1f %12.2f %10.1f %8.2f/%-7.2f %d\n", "LumidermaCL x photos", clSeconds, clRate,
                clCpu, clLoadBefore, clLoadAfter, clFailures);
    std::printf("%-22s %8.1f %12.2f %10.1f %8.2f/%-7.2f %zu\n", "batch worker", batchSeconds, batchRate,
                batchCpu, batchLoadBefore, batchLoadAfter, progress.errors.size());
    std::printf("ratio (batch / LumidermaCL photos per minute): %.2f on %ld processors\n", batchRate / clRate,
                sysconf(_SC_NPROCESSORS_ONLN));
    for (const std::u16string& error : progress.errors)
        std::printf("batch error: %s\n", utf16ToUTF8(error).c_str());

    AppService::Client& client = AppService::Client::shared();
    client.connection();
    client.close();
    ImageFile::Uninit();
    std::fflush(stdout);
    // The service client's detached connection threads may still be winding down.
    std::_Exit(clFailures == 0 && progress.errors.empty() ? 0 : 1);
}
