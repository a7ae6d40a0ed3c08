// Photos per minute of a batch: 20 portraits of 24 megapixels (6000 x 4000 JPEGs made from the test
// portraits on the first run) retouched with the bundled default preset through the batch worker, beside
// 20 sequential LumidermaCL runs of the same photos and preset in the same run. The batch runs twice:
// one photo after the other (the worker's default) and with photos in flight (three, or `photos-in-flight`).
// Reports wall seconds, photos per minute, the ratios, CPU seconds (this process for the batch, the
// children for LumidermaCL, and the inference service's own, which both parts use), the batch's peak
// resident memory, the peak of it and the inference service together (sampled at the same moments,
// with the shared blocks sent to the service; for LumidermaCL the largest of its runs, one photo each)
// and the machine's load; and whether both batches wrote the same bytes. PEERS=0 leaves
// the LumidermaCL runs out, ONE_AT_A_TIME=0 the batch of one photo after the other (for profiles of the
// batch in flight alone).
//   build/bin/batch_bench [work-folder] [photos] [photos-in-flight]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "batch/naming/OutputNaming.h"
#include "batch/product/LMBatchProcessor.h"
#include "batch/records/BatchRecords.h"
#include "batch/worker/BatchWorker.h"
#include "bench/BenchMeasures.h"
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

/// CPU seconds of another process (user and system, from /proc/<pid>/stat; 0 when it cannot be read).
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends at the last ')': state is field 3, utime 14, stime 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

/// Minor page faults of this process (RUSAGE_SELF) or of its waited-for children.
double minorFaults(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_minflt);
}

/// The machine's idle and total processor time so far (the first line of /proc/stat, in ticks).
std::pair<double, double> machineIdleAndTotal() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    double idle = 0, total = 0, value = 0;
    for (int i = 0; i < 8 && in >> value; ++i) {
        total += value;
        if (i == 3 || i == 4) // idle, iowait
            idle += value;
    }
    return {idle, total};
}

/// This process's peak resident memory in MiB since the last reset (VmHWM).
double peakResidentMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

/// Starts the peak resident memory afresh.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// What one part of the run measured.
struct Part {
    const char* name;
    double seconds = 0, cpu = 0, serviceCpu = 0, peakMiB = 0, loadBefore = 0, loadAfter = 0;
    double faults = 0;             ///< minor page faults
    double peakWithServiceMiB = 0; ///< the batch, or one LumidermaCL run at most, with the service
    double idle = 0;               ///< the machine's idle share meanwhile
    int failures = 0;
    bool ran = false;
    std::pair<double, double> idleBefore{};

    /// Starts the measures (the CPU seconds and faults of this process or of its children).
    void begin(int who, pid_t service) {
        loadBefore = benchLoad1();
        cpu = -benchCpuSeconds(who);
        faults = -minorFaults(who);
        serviceCpu = -processCpuSeconds(service);
        idleBefore = machineIdleAndTotal();
        started = Clock::now();
    }
    void end(int who, pid_t service) {
        seconds = ::seconds(started);
        cpu += benchCpuSeconds(who);
        faults += minorFaults(who);
        serviceCpu += processCpuSeconds(service);
        const auto [idleNow, totalNow] = machineIdleAndTotal();
        idle =
            totalNow > idleBefore.second ? (idleNow - idleBefore.first) / (totalNow - idleBefore.second) : 0;
        loadAfter = benchLoad1();
        ran = true;
    }
    Clock::time_point started{};
    double rate(int photos) const { return seconds > 0 ? 60.0 * photos / seconds : 0; }
};

/// The bytes of a file.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

/// The program runProgram runs at the moment (0 between runs), for the memory sampler.
std::atomic<pid_t> runningChild{0};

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
    if (started == 0)
        runningChild = pid;
    int status = 0;
    const bool waited = started == 0 && waitpid(pid, &status, 0) == pid;
    runningChild = 0;
    if (!waited)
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

    // The service is started first and serves both parts; its CPU seconds are measured beside each.
    AppService::Client& client = AppService::Client::shared();
    client.connect();
    pid_t service = 0;
    for (int tries = 0; tries < 300 && service == 0; ++tries) {
        service = pid_t(client.connection().processId());
        if (service == 0)
            usleep(100000);
    }
    if (service == 0)
        std::printf("the inference service did not answer: its CPU seconds are not counted\n");
    // The memory of the photo's program (a LumidermaCL run, or this process during the batches) and the
    // service, sampled together.
    std::atomic<bool> batchRunning{false};
    BenchMemorySampler memory([&] {
        return std::vector<pid_t>{batchRunning ? getpid() : runningChild.load(), service};
    });

    // Peer: one LumidermaCL run per photo, one after the other (each starts its own exiftool, reads the
    // preset and loads the photo; the service stays up between the runs).
    fs::remove_all(work / "cl-out");
    fs::create_directories(work / "cl-out");
    const std::string log = (work / "cl.log").string();
    fs::remove(log);
    Part cl{"LumidermaCL x photos"};
    const char* peers = std::getenv("PEERS");
    if (!peers || std::string(peers) != "0") {
        cl.begin(RUSAGE_CHILDREN, service);
        for (const std::string& photo : photos) {
            const std::string output = (work / "cl-out" / fs::path(photo).filename()).string();
            memory.takePeakMiB();
            if (runProgram(
                    {programFolder + "/LumidermaCL", "/f", photo, "/p", preset, "/o", output, "/jq", "0.9"},
                    log) != 0)
                ++cl.failures;
            cl.peakWithServiceMiB = std::max(cl.peakWithServiceMiB, memory.takePeakMiB());
        }
        cl.end(RUSAGE_CHILDREN, service);
    }

    // The batch: the worker with the product's processor, the service client and exiftool kept up; once
    // one photo after the other, once with its photos in flight.
    PECTRL::setBatchFeatureMask(7);
    PECTRL::CLMBatchParams params;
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
    std::vector<PECTRL::BATCH_FILE> files;
    for (const std::string& photo : photos) {
        PECTRL::BATCH_FILE file;
        PECTRL::ReadBatchFile(utf8ToUTF16(photo), file);
        files.push_back(file);
    }
    const int inFlight = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    Part batches[2] = {{"batch, one at a time"}, {"batch, photos in flight"}};
    std::vector<std::u16string> errors;
    const char* oneAtATime = std::getenv("ONE_AT_A_TIME");
    for (int b = oneAtATime && std::string(oneAtATime) == "0" ? 1 : 0; b < 2; ++b) {
        Part& part = batches[b];
        const fs::path out = work / (b == 0 ? "batch-out-1" : "batch-out");
        fs::remove_all(out);
        params.output.folder = utf8ToUTF16(out.string());
        PECTRL::BATCH_RUN run;
        run.params = &params;
        run.processor = &processor;
        run.photosInFlight = b == 0 ? 1 : inFlight;
        PECTRL::BuildBatchRecords(params, files, run.inputs, run.outputs);
        Progress progress;
        resetPeakResident();
        batchRunning = true;
        memory.takePeakMiB();
        part.begin(RUSAGE_SELF, service);
        PECTRL::RunBatchWorker(run, progress);
        part.end(RUSAGE_SELF, service);
        part.peakWithServiceMiB = memory.takePeakMiB();
        batchRunning = false;
        part.peakMiB = peakResidentMiB();
        part.failures = int(progress.errors.size());
        errors.insert(errors.end(), progress.errors.begin(), progress.errors.end());
    }
    int different = 0;
    if (batches[0].ran)
        for (const std::string& photo : photos) {
            const fs::path name = fs::path(photo).filename();
            if (fileBytes(work / "batch-out-1" / name) != fileBytes(work / "batch-out" / name))
                ++different;
        }

    std::printf("%-24s %8s %11s %8s %10s %12s %9s %9s %12s %17s %s\n", "", "seconds", "photos/min", "CPU s",
                "service s", "CPU s/photo", "faults/k", "peak MiB", "+service MiB", "idle / load",
                "failures");
    for (const Part* part : {&cl, &batches[0], &batches[1]})
        if (part->ran)
            std::printf("%-24s %8.1f %11.2f %8.1f %10.1f %12.2f %9.0f %9s %12.0f %4.0f%% %5.2f/%-5.2f %d\n",
                        part->name, part->seconds, part->rate(count), part->cpu, part->serviceCpu,
                        (part->cpu + part->serviceCpu) / count, part->faults / count / 1000,
                        part->peakMiB > 0 ? std::to_string(int(part->peakMiB)).c_str() : "-",
                        part->peakWithServiceMiB, 100 * part->idle, part->loadBefore, part->loadAfter,
                        part->failures);
    std::printf("(CPU s/photo counts the service's share; faults/k: thousands of minor page faults a photo; "
                "+service MiB: the peak of the batch, or of the largest LumidermaCL run, and the service "
                "together; idle: the machine's idle share meanwhile)\n");
    if (cl.ran && cl.peakWithServiceMiB > 0)
        for (const Part* part : {&batches[0], &batches[1]})
            if (part->ran)
                std::printf("%s: peak with the service %.2f x one LumidermaCL run's\n", part->name,
                            part->peakWithServiceMiB / cl.peakWithServiceMiB);
    if (cl.ran && batches[0].ran)
        std::printf(
            "ratio (photos per minute) on %ld processors: in flight / LumidermaCL %.2f, one at a time / "
            "LumidermaCL %.2f, in flight / one at a time %.2f\n",
            sysconf(_SC_NPROCESSORS_ONLN), batches[1].rate(count) / cl.rate(count),
            batches[0].rate(count) / cl.rate(count), batches[1].rate(count) / batches[0].rate(count));
    else if (cl.ran)
        std::printf("ratio (photos per minute) on %ld processors: in flight / LumidermaCL %.2f\n",
                    sysconf(_SC_NPROCESSORS_ONLN), batches[1].rate(count) / cl.rate(count));
    if (batches[0].ran)
        std::printf("outputs of the two batches: %s\n",
                    different == 0 ? "the same bytes" : (std::to_string(different) + " differ").c_str());
    for (const std::u16string& error : errors)
        std::printf("batch error: %s\n", utf16ToUTF8(error).c_str());

    client.connection();
    client.close();
    ImageFile::Uninit();
    std::fflush(stdout);
    // The service client's detached connection threads may still be winding down.
    std::_Exit(cl.failures == 0 && errors.empty() && different == 0 ? 0 : 1);
}
