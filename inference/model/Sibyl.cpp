#include "inference/model/Sibyl.h"

#include <algorithm>
#include <future>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <vector>

#include "foundation/crypto/XCrypto.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/thread/XProcessor.h"
#include "inference/onnx/DMLAdapters.h"

namespace Sibyls {

const char* sibylNameText(SibylName name) {
    switch (name) {
    case SibylName::md1:
        return "md1";
    case SibylName::ms1:
        return "ms1";
    case SibylName::ms2:
        return "ms2";
    }
    return "";
}

SibylKind sibylKindOf(SibylName name) {
    return name == SibylName::md1 ? SibylKind::detection : SibylKind::parsing;
}

bool __SibylObj::initialize(const OnnxModel& onnxModel, SibylKind modelKind) {
    if (onnxModel.isEmpty())
        return false;
    model = onnxModel;
    kind = modelKind;
    if (static_cast<uint32_t>(kind) >= 2)
        return false;
    const auto inputs = model.inputNodes();
    if (inputs.empty() || inputs.front()->shape.size() < 4)
        return false;
    inputWidth = inputs.front()->shape[3];
    inputHeight = inputs.front()->shape[2];
    return inputWidth > 0 && inputHeight > 0;
}

Sibyl createModel(const OnnxModel& model, SibylKind kind) {
    auto body = std::make_shared<__SibylObj>();
    if (!body->initialize(model, kind))
        return {};
    return Sibyl(std::move(body));
}

ModelCache::ModelCache() : _folder(getProgramFolder()) {}

ModelCache::ModelCache(const XString& folder) : _folder(folder) {}

ModelCache& ModelCache::shared() {
    static ModelCache cache;
    return cache;
}

Sibyl ModelCache::find(SibylName name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _models.find(static_cast<int>(name));
    return found == _models.end() ? Sibyl() : found->second;
}

void ModelCache::store(SibylName name, const Sibyl& model) {
    std::lock_guard<std::mutex> lock(_mutex);
    _models[static_cast<int>(name)] = model;
}

Sibyl ModelCache::findOrBeginLoad(SibylName name) {
    const int key = static_cast<int>(name);
    std::unique_lock<std::mutex> lock(_mutex);
    _loadEnded.wait(lock, [&] { return _loading.count(key) == 0; });
    auto found = _models.find(key);
    if (found != _models.end())
        return found->second;
    _loading.insert(key);
    return {};
}

void ModelCache::endLoad(SibylName name, const Sibyl& model) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (model)
            _models[static_cast<int>(name)] = model;
        _loading.erase(static_cast<int>(name));
    }
    _loadEnded.notify_all();
}

namespace {

std::string modelFilePath(const XString& folder, SibylName name) {
    // The model files lie beside the program, not wherever the current directory happens to be.
    std::string path = std::string(sibylNameText(name)) + ".bin";
    if (folder.length() != 0) {
        std::string base = folder.utf8();
        if (base.back() != '/')
            base += '/';
        path = base + path;
    }
    return path;
}

std::string missingModelFile(const std::string& path) {
    return "the model file " + path + " is missing or cannot be read";
}

std::string damagedModelFile(const std::string& path) {
    return "the model file " + path + " is damaged (it is not the model that was built)";
}

/// The enciphered bytes are the model followed by its SHA-256.
constexpr size_t kModelDigest = 32;

/// Whether deciphered bytes are a model followed by its own SHA-256.
bool isSealedModel(const uint8_t* plain, size_t size) {
    __XCryptoObj digest;
    return size > kModelDigest && createHash(digest, XHashAlg::sha256, plain, size - kModelDigest) &&
           std::equal(digest.data.begin(), digest.data.end(), plain + size - kModelDigest);
}

/// Bytes in pages of their own, mapped and unmapped here rather than taken from the allocator: a check
/// on another thread leaves no freed blocks behind in that thread's arena, and does not teach the
/// allocator to keep blocks of a model's size, so the run's peak memory stays as it was.
class MappedBytes {
public:
    MappedBytes() = default;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;
    ~MappedBytes() { release(); }

    /// Room for `size` bytes (the pages are touched at once); null when it cannot be had.
    void* take(size_t size) {
        release();
        if (size == 0)
            return nullptr;
        void* pages =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages == MAP_FAILED)
            return nullptr;
        _data = static_cast<uint8_t*>(pages);
        _size = size;
        return pages;
    }
    uint8_t* data() const { return _data; }

private:
    void release() {
        if (_data)
            ::munmap(_data, _size);
        _data = nullptr;
        _size = 0;
    }

    uint8_t* _data = nullptr;
    size_t _size = 0;
};

/// What is wrong with one model file (readModelFile's words), without keeping the model.
std::string checkModelFile(const XString& folder, SibylName name) {
    if (!*sibylNameText(name))
        return "no such model";
    const std::string path = modelFilePath(folder, name);
    MappedBytes sealed;
    size_t sealedSize = 0;
    const bool read = readFileData(XString::fromUTF8(path), [&](size_t size) -> void* {
        sealedSize = size;
        return sealed.take(size);
    });
    if (!read || sealedSize == 0)
        return missingModelFile(path);
    MappedBytes plain;
    const size_t plainSize = cryptAppData(XCryptAction::decrypt, XAppDataType::models, sealed.data(),
                                          sealedSize, [&plain](size_t room) { return plain.take(room); });
    if (plainSize == 0 || !isSealedModel(plain.data(), plainSize))
        return damagedModelFile(path);
    return {};
}

} // namespace

std::string readModelFile(const XString& folder, SibylName name, std::vector<uint8_t>& model) {
    model.clear();
    if (!*sibylNameText(name))
        return "no such model";
    const std::string path = modelFilePath(folder, name);
    std::vector<uint8_t> sealed;
    if (!readFileData(XString::fromUTF8(path), sealed) || sealed.empty())
        return missingModelFile(path);
    std::vector<uint8_t> plain;
    if (cryptAppData(XCryptAction::decrypt, XAppDataType::models, sealed.data(), sealed.size(), plain) == 0 ||
        !isSealedModel(plain.data(), plain.size()))
        return damagedModelFile(path);
    plain.resize(plain.size() - kModelDigest);
    model = std::move(plain);
    return {};
}

std::string checkModelFiles(const XString& folder) {
    // The three files are checked side by side; the first of them in this order that is wrong is said,
    // as when they are checked one after the other.
    std::future<std::string> parsers[2];
    try {
        parsers[0] =
            std::async(std::launch::async, [&folder] { return checkModelFile(folder, SibylName::ms1); });
        parsers[1] =
            std::async(std::launch::async, [&folder] { return checkModelFile(folder, SibylName::ms2); });
    } catch (const std::system_error&) {
        // No thread to be had: the files left unchecked are checked here.
    }
    std::string problem = checkModelFile(folder, SibylName::md1);
    const SibylName parserNames[2] = {SibylName::ms1, SibylName::ms2};
    for (int i = 0; i < 2; ++i) {
        std::string parserProblem =
            parsers[i].valid() ? parsers[i].get() : checkModelFile(folder, parserNames[i]);
        if (problem.empty())
            problem = std::move(parserProblem);
    }
    return problem;
}

uint32_t modelThreads(SibylName name) {
    // md1 runs on the whole photo at 512 x 512 and is mostly convolutions: one run takes about 70-90 ms
    // on one core and a quarter to a half of that on 4 to 8. The parsers' runs take 6-10 ms on one
    // core and only grow with more threads (their nodes are too small to share).
    return name == SibylName::md1 ? std::max(getCPUTopology().physicalCores, 1u) : 1u;
}

namespace {

/// The model read from its file and made into a session, or empty with a log line saying why.
Sibyl loadModelFile(const XString& folder, SibylName name) {
    std::vector<uint8_t> plain;
    const std::string problem = readModelFile(folder, name, plain);
    if (!problem.empty()) {
        logMessage(XLogLevel::error, "", "%s", problem.c_str());
        return {};
    }
    const char* nameText = sibylNameText(name);
    std::vector<uint32_t> adapterIndices;
    for (const DMLAdapter& adapter : getDMLAdapters())
        adapterIndices.push_back(adapter.index);
    OnnxModel model = OnnxModel::create(nameText, plain.data(), plain.size(), std::move(adapterIndices),
                                        modelThreads(name));
    if (model.isEmpty()) {
        logMessage(XLogLevel::error, "", "the model %s cannot be run", nameText);
        return {};
    }
    return createModel(model, sibylKindOf(name));
}

} // namespace

Sibyl loadModel(ModelCache& cache, SibylName name) {
    if (Sibyl cached = cache.findOrBeginLoad(name))
        return cached;
    // This caller holds the name's load now; it ends however the load ends.
    Sibyl sibyl;
    try {
        sibyl = loadModelFile(cache.folder(), name);
    } catch (...) {
        cache.endLoad(name, Sibyl());
        throw;
    }
    cache.endLoad(name, sibyl);
    return sibyl;
}

bool warmUpModel(const Sibyl& model, int runs, const std::function<bool()>& stop) {
    if (model.isEmpty())
        return false;
    const std::vector<OnnxInNode*> inputs = model->model.inputNodes();
    if (inputs.size() != 1 || inputs.front()->elementCount <= 0) // a run sets the first input only
        return false;
    std::vector<float> zeros(static_cast<size_t>(inputs.front()->elementCount), 0.0f);
    std::lock_guard<std::mutex> lock(model->model.runMutex());
    for (int i = 0; i < runs && !(stop && stop()); ++i)
        if (!model->model.run(zeros.data()))
            return false;
    return true;
}

} // namespace Sibyls
