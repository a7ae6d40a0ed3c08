#pragma once
// Sibyl: a loaded person or face model (its session, kind and input size),
// and the process-wide cache that loads each model file at most once.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/text/XString.h"
#include "inference/onnx/OnnxModel.h"

namespace Sibyls {

/// The three models, each with its fixed file name "<name>.bin".
enum class SibylName : int32_t { md1 = 0, ms1 = 1, ms2 = 2 };

/// What a model gives: boxes only, or boxes with mask coefficients and prototypes.
enum class SibylKind : uint32_t { detection = 0, parsing = 1 };

/// "md1", "ms1" or "ms2" (empty text for any other value).
const char* sibylNameText(SibylName name);
/// detection for md1, parsing for every other name.
SibylKind sibylKindOf(SibylName name);

/// Body of a loaded model.
struct __SibylObj {
    virtual ~__SibylObj() = default;
    /// Stores the model and kind and reads the input size from the first input [batch, channel,
    /// height, width]; false for an empty model, a kind above parsing, a first input of fewer than
    /// four dimensions or a size that is not positive.
    bool initialize(const OnnxModel& onnxModel, SibylKind modelKind);

    OnnxModel model;
    SibylKind kind = SibylKind::detection;
    int64_t inputWidth = 0;
    int64_t inputHeight = 0;
};

/// Shared handle of a loaded model; an empty handle means the model is not available.
class Sibyl {
public:
    Sibyl() = default;
    explicit Sibyl(std::shared_ptr<__SibylObj> body) : _obj(std::move(body)) {}
    bool isEmpty() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }
    bool sameBody(const Sibyl& other) const { return _obj == other._obj; }
    /// The body's fields (the handle must not be empty).
    __SibylObj* operator->() const { return _obj.get(); }

private:
    std::shared_ptr<__SibylObj> _obj;
};

/// A handle around a new body, or empty when its initialisation fails.
Sibyl createModel(const OnnxModel& model, SibylKind kind);

/// Loaded models by name, guarded by one mutex; models stay until the cache goes. A model is loaded by
/// one caller at a time: the others wait for that load and take its model.
class ModelCache {
public:
    /// A cache that reads the model files from the program folder.
    ModelCache();
    /// A cache that reads the model files from the given folder.
    explicit ModelCache(const XString& folder);
    ModelCache(const ModelCache&) = delete;
    ModelCache& operator=(const ModelCache&) = delete;

    /// The process-wide cache (program folder), made on first use.
    static ModelCache& shared();
    /// A copy of the cached handle, or an empty handle.
    Sibyl find(SibylName name) const;
    /// Stores the handle under the name, replacing what is there.
    void store(SibylName name, const Sibyl& model);
    /// The cached handle, once any load of the name under way has ended; an empty handle when none is
    /// cached, and the caller then holds the name's load until it calls endLoad.
    Sibyl findOrBeginLoad(SibylName name);
    /// Ends the caller's load of the name: stores the model unless it is empty (a failed load, which the
    /// next caller tries again) and lets the callers waiting for it go on.
    void endLoad(SibylName name, const Sibyl& model);
    /// The folder the model files are read from.
    const XString& folder() const { return _folder; }

private:
    mutable std::mutex _mutex;
    std::condition_variable _loadEnded;
    std::map<int, Sibyl> _models;
    std::set<int> _loading; ///< names whose load is under way
    XString _folder;
};

/// The ONNX bytes of the model's file in `folder` (the current folder when empty): deciphered, and
/// checked against the SHA-256 enciphered after them. An empty text when they are good; otherwise what
/// is wrong with the file, in words ("the model file ... is missing or cannot be read", "... is
/// damaged ...").
std::string readModelFile(const XString& folder, SibylName name, std::vector<uint8_t>& model);

/// What is wrong with the first of the three model files in `folder` that is missing, cut or changed
/// (readModelFile's words); empty when all three are good.
std::string checkModelFiles(const XString& folder);

/// The threads one run of the model shares its work among on the CPU (the caller's among them).
uint32_t modelThreads(SibylName name);

/// The cached model, or the model loaded from its enciphered file and cached; empty (nothing cached,
/// so the next call tries again) when the file is missing, unreadable or damaged, or no session can be
/// made, with a log line saying which. A call while another loads the same model waits for that load.
Sibyl loadModel(ModelCache& cache, SibylName name);

/// Runs the model up to `runs` times on an input of zeros, holding its run mutex, and tells whether
/// every run made succeeded. `stop`, when given, is asked before each run; true makes no more runs.
/// The runtime lays out and first touches a session's working memory in its first run, which takes
/// several times as long as later ones; a process that preloads its models warms them this way before
/// the first real input arrives. Later runs give the same outputs as they would have without.
bool warmUpModel(const Sibyl& model, int runs, const std::function<bool()>& stop = {});

} // namespace Sibyls
