#include "inference/onnx/OnnxModel.h"

#include <dlfcn.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "foundation/log/XLog.h"

namespace inference_detail {

/// The runtime's interface table of version 16, fetched once; the runtime's C++ wrapper types use the
/// same table. Throws when the runtime cannot serve that version.
const OrtApi& ortApi() {
    static const OrtApi* const api = [] {
        // The runtime's usage reporting (a device id and an event store under ~/.cache, and a collector
        // host resolved and reached) starts with its first environment unless this is set; no program
        // of ours makes a network request it was not configured for.
        setenv("ORT_DISABLE_TELEMETRY", "1", 1);
        // The runtime is loaded on first use, from the program folder (the programs' run path): a program
        // that never runs a model in-process (the command line with a service) does not load and relocate
        // it at every start. Loaded once, never unloaded.
        void* runtime = dlopen("libonnxruntime.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!runtime) {
            const char* why = dlerror();
            logMessage(XLogLevel::error, "", "ONNX Runtime cannot be loaded: %s",
                       why ? why : "unknown error");
            return static_cast<const OrtApi*>(nullptr);
        }
        using ApiBaseFunction = const OrtApiBase* (*)();
        const auto apiBase = reinterpret_cast<ApiBaseFunction>(dlsym(runtime, "OrtGetApiBase"));
        const OrtApiBase* base = apiBase ? apiBase() : nullptr;
        const OrtApi* table = base ? base->GetApi(16) : nullptr;
        if (table)
            Ort::InitApi(table);
        return table;
    }();
    if (!api)
        throw std::runtime_error("ONNX Runtime cannot be loaded or does not serve interface table 16");
    return *api;
}

namespace {

/// A failed status becomes Ort::Exception with the runtime's text and code.
void check(OrtStatus* status) {
    Ort::ThrowOnError(status);
}

/// The one CPU memory description of all tensors of all models; released at exit.
const OrtMemoryInfo* sharedMemoryInfo() {
    struct Holder {
        OrtMemoryInfo* info = nullptr;
        ~Holder() {
            if (info)
                ortApi().ReleaseMemoryInfo(info);
        }
    };
    static Holder holder = [] {
        Holder made;
        check(ortApi().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &made.info));
        return made;
    }();
    return holder.info;
}

/// Name, element type and dimensions of one session input or output.
struct NodeDescription {
    std::string name;
    ONNXTensorElementDataType elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<int64_t> shape;
};

NodeDescription describeNode(OrtSession* session, size_t index, bool input, OrtAllocator* allocator) {
    const OrtApi& api = ortApi();
    NodeDescription description;
    char* name = nullptr;
    check(input ? api.SessionGetInputName(session, index, allocator, &name)
                : api.SessionGetOutputName(session, index, allocator, &name));
    description.name = name ? name : "";
    if (name)
        check(api.AllocatorFree(allocator, name));

    OrtTypeInfo* typeInfo = nullptr;
    check(input ? api.SessionGetInputTypeInfo(session, index, &typeInfo)
                : api.SessionGetOutputTypeInfo(session, index, &typeInfo));
    std::unique_ptr<OrtTypeInfo, void (*)(OrtTypeInfo*)> typeGuard(
        typeInfo, [](OrtTypeInfo* info) { ortApi().ReleaseTypeInfo(info); });
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
    check(api.CastTypeInfoToTensorInfo(typeInfo, &tensorInfo));
    if (!tensorInfo) // a sequence or a map: not a tensor at all
        return description;
    check(api.GetTensorElementType(tensorInfo, &description.elementType));
    if (description.elementType != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return description;
    size_t count = 0;
    check(api.GetDimensionsCount(tensorInfo, &count));
    description.shape.resize(count);
    if (count)
        check(api.GetDimensions(tensorInfo, description.shape.data(), count));
    return description;
}

/// The DirectML provider of the runtime's Windows build, if this runtime has it.
bool runtimeHasDirectML() {
    const OrtApi& api = ortApi();
    char** providers = nullptr;
    int count = 0;
    check(api.GetAvailableProviders(&providers, &count));
    bool found = false;
    for (int i = 0; i < count; ++i)
        if (providers[i] && std::strcmp(providers[i], "DmlExecutionProvider") == 0)
            found = true;
    check(api.ReleaseAvailableProviders(providers, count));
    return found;
}

} // namespace
} // namespace inference_detail

using inference_detail::ortApi;

OnnxNode::~OnnxNode() = default;

void OnnxNode::assign(const std::string& nodeName, const std::vector<int64_t>& nodeShape) {
    name = nodeName;
    shape = nodeShape;
    // A symbolic dimension has no size until a run: it counts as nothing here rather than flipping
    // the sign of the product; a product that would overflow counts as nothing too.
    constexpr int64_t kLimit = int64_t(1) << 62;
    int64_t count = 1;
    for (int64_t dimension : shape) {
        if (dimension < 0 || (dimension > 0 && count > kLimit / dimension)) {
            count = 0;
            break;
        }
        count *= dimension;
    }
    elementCount = count;
}

bool OnnxNode::hasFixedShape() const {
    for (int64_t dimension : shape)
        if (dimension < 0)
            return false;
    return true;
}

OrtValue* OnnxNode::createTensor() {
    OrtValue* value = nullptr;
    inference_detail::check(ortApi().CreateTensorWithDataAsOrtValue(
        inference_detail::sharedMemoryInfo(), data(), static_cast<size_t>(elementCount) * sizeof(float),
        shape.data(), shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
    return value;
}

void OnnxOutNode::assign(const std::string& nodeName, const std::vector<int64_t>& nodeShape) {
    OnnxNode::assign(nodeName, nodeShape);
    buffer.assign(static_cast<size_t>(elementCount), 0.0f);
}

__OnnxModelObj::~__OnnxModelObj() {
    outputs.clear();
    inputs.clear();
    session.reset();
    env.reset();
}

bool __OnnxModelObj::initialize(const char* name, const void* data, size_t size,
                                std::vector<uint32_t> adapters, uint32_t threads) {
    for (;;) {
        if (!data || size == 0)
            return false;
        try {
            const OrtApi& api = ortApi();
            outputs.clear();
            inputs.clear();
            session.reset();
            env = std::make_shared<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, name ? name : "");
            if (!env || static_cast<OrtEnv*>(*env) == nullptr) {
                logMessage(XLogLevel::error, "", "Failed creating Ort::Env");
                return false;
            }
            // The runtime's usage events are off before any session: no program of ours sends
            // anything anywhere unless configured to.
            inference_detail::check(api.DisableTelemetryEvents(*env));
            Ort::SessionOptions options;
            if (!adapters.empty()) {
                if (inference_detail::runtimeHasDirectML()) {
                    const std::string device = std::to_string(adapters.front());
                    const char* keys[] = {"device_id"};
                    const char* values[] = {device.c_str()};
                    inference_detail::check(
                        api.SessionOptionsAppendExecutionProvider(options, "DML", keys, values, 1));
                } else {
                    logMessage(XLogLevel::warning, "", "DirectML is not available, fall back to CPU.");
                    adapters.clear();
                }
            }
            inference_detail::check(api.SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
            // Each run takes its tensors from the session's arena, which keeps what the first run grew it
            // to. With the runtime's memory pattern a second run instead lays out and first touches one
            // new block of the whole pattern, and only the third reaches the speed of later ones (md1 on
            // one core: 0.45, 0.29, then 0.07-0.10 s; without it 0.42, then 0.07-0.10 s). The numbers a
            // run computes are the same either way.
            inference_detail::check(api.DisableMemPattern(options));
            // The runtime's own threads for the work of one node; 1 runs it on the calling thread alone.
            // Waiting threads sleep rather than spin: the caller's process has work of its own for them.
            inference_detail::check(
                api.SetIntraOpNumThreads(options, static_cast<int>(std::max(threads, 1u))));
            inference_detail::check(
                api.AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
            session = std::make_shared<Ort::Session>(*env, data, size, options);
            if (!session || static_cast<OrtSession*>(*session) == nullptr) {
                logMessage(XLogLevel::warning, "", "Failed creating Ort::Session");
                throw std::runtime_error("no session");
            }
            OrtAllocator* allocator = nullptr;
            inference_detail::check(api.GetAllocatorWithDefaultOptions(&allocator));
            OrtSession* raw = *session;

            size_t inputCount = 0;
            inference_detail::check(api.SessionGetInputCount(raw, &inputCount));
            inputs.resize(inputCount);
            for (size_t i = 0; i < inputCount; ++i) {
                auto description = inference_detail::describeNode(raw, i, true, allocator);
                if (description.elementType != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
                    return false;
                inputs[i] = std::make_unique<OnnxInNode>();
                inputs[i]->assign(description.name, description.shape);
            }
            size_t outputCount = 0;
            inference_detail::check(api.SessionGetOutputCount(raw, &outputCount));
            outputs.resize(outputCount);
            for (size_t i = 0; i < outputCount; ++i) {
                auto description = inference_detail::describeNode(raw, i, false, allocator);
                if (description.elementType != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
                    return false;
                outputs[i] = std::make_unique<OnnxOutNode>();
                outputs[i]->assign(description.name, description.shape);
            }
            // Outputs are bound to buffers made now, so every shape must be known before a run.
            for (const auto& node : inputs)
                if (!node->hasFixedShape()) {
                    logMessage(XLogLevel::warning, "", "Model %s: input %s has a symbolic dimension",
                               name ? name : "", node->name.c_str());
                    return false;
                }
            for (const auto& node : outputs)
                if (!node->hasFixedShape()) {
                    logMessage(XLogLevel::warning, "", "Model %s: output %s has a symbolic dimension",
                               name ? name : "", node->name.c_str());
                    return false;
                }
            return true;
        } catch (const Ort::Exception& e) {
            logMessage(XLogLevel::warning, "", "Ort exception occurred(init): %s", e.what());
        } catch (...) {
            logMessage(XLogLevel::warning, "", "Unknown exception occurred(init)");
        }
        if (adapters.empty())
            return false;
        adapters.erase(adapters.begin());
    }
}

bool __OnnxModelObj::run(bool releaseWorkMemory) {
    std::vector<const char*> inputNames, outputNames;
    std::vector<OrtValue*> inputValues, outputValues;
    OrtRunOptions* runOptions = nullptr;
    bool succeeded = false;
    try {
        const OrtApi& api = ortApi();
        if (!session)
            throw std::runtime_error("no session");
        for (const auto& node : inputs) {
            inputNames.push_back(node->name.c_str());
            inputValues.push_back(node->createTensor());
        }
        for (const auto& node : outputs) {
            outputNames.push_back(node->name.c_str());
            outputValues.push_back(node->createTensor());
        }
        inference_detail::check(api.CreateRunOptions(&runOptions));
        if (releaseWorkMemory)
            inference_detail::check(
                api.AddRunConfigEntry(runOptions, "memory.enable_memory_arena_shrinkage", "cpu:0"));
        inference_detail::check(api.Run(*session, runOptions, inputNames.data(), inputValues.data(),
                                        inputValues.size(), outputNames.data(), outputNames.size(),
                                        outputValues.data()));
        succeeded = true;
    } catch (const Ort::Exception& e) {
        logMessage(XLogLevel::warning, "", "Ort exception occurred(run): %s", e.what());
    } catch (...) {
        logMessage(XLogLevel::warning, "", "Unknown exception occurred(run)");
    }
    try {
        const OrtApi& api = ortApi();
        if (runOptions)
            api.ReleaseRunOptions(runOptions);
        for (OrtValue* value : inputValues)
            api.ReleaseValue(value);
        for (OrtValue* value : outputValues)
            api.ReleaseValue(value);
    } catch (...) {
    }
    return succeeded;
}

OnnxModel OnnxModel::create(const char* name, const void* data, size_t size, std::vector<uint32_t> adapters,
                            uint32_t threads) {
    auto body = std::make_shared<__OnnxModelObj>();
    if (!body->initialize(name, data, size, std::move(adapters), threads))
        return {};
    OnnxModel model;
    model._obj = std::move(body);
    return model;
}

std::vector<OnnxInNode*> OnnxModel::inputNodes() const {
    std::vector<OnnxInNode*> nodes;
    if (_obj)
        for (const auto& node : _obj->inputs)
            nodes.push_back(node.get());
    return nodes;
}

std::vector<OnnxOutNode*> OnnxModel::outputNodes() const {
    std::vector<OnnxOutNode*> nodes;
    if (_obj)
        for (const auto& node : _obj->outputs)
            nodes.push_back(node.get());
    return nodes;
}

bool OnnxModel::run(float* input, bool releaseWorkMemory) const {
    if (!_obj)
        return false;
    if (!_obj->inputs.empty())
        _obj->inputs.front()->values = input;
    return _obj->run(releaseWorkMemory);
}

std::mutex& OnnxModel::runMutex() const {
    static std::mutex noModel;
    return _obj ? _obj->runMutex : noModel;
}
