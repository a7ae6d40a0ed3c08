#include "inference/model/Sibyl.h"

#include <algorithm>
#include <string>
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

std::string readModelFile(const XString& folder, SibylName name, std::vector<uint8_t>& model) {
    model.clear();
    const char* nameText = sibylNameText(name);
    if (!*nameText)
        return "no such model";
    // The model files lie beside the program, not wherever the current directory happens to be.
    std::string path = std::string(nameText) + ".bin";
    if (folder.length() != 0) {
        std::string base = folder.utf8();
        if (base.back() != '/')
            base += '/';
        path = base + path;
    }
    std::vector<uint8_t> sealed;
    if (!readFileData(XString::fromUTF8(path), sealed) || sealed.empty())
        return "the model file " + path + " is missing or cannot be read";
    std::vector<uint8_t> plain;
    // The enciphered bytes are the model followed by its SHA-256.
    constexpr size_t kDigest = 32;
    __XCryptoObj digest;
    if (cryptAppData(XCryptAction::decrypt, XAppDataType::models, sealed.data(), sealed.size(), plain) == 0 ||
        plain.size() <= kDigest ||
        !createHash(digest, XHashAlg::sha256, plain.data(), plain.size() - kDigest) ||
        !std::equal(digest.data.begin(), digest.data.end(), plain.end() - kDigest))
        return "the model file " + path + " is damaged (it is not the model that was built)";
    plain.resize(plain.size() - kDigest);
    model = std::move(plain);
    return {};
}

std::string checkModelFiles(const XString& folder) {
    for (SibylName name : {SibylName::md1, SibylName::ms1, SibylName::ms2}) {
        std::vector<uint8_t> model;
        std::string problem = readModelFile(folder, name, model);
        if (!problem.empty())
            return problem;
    }
    return {};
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
