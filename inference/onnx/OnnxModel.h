#pragma once
// OnnxModel: one ONNX model turned into a runtime session whose inputs and
// outputs are fixed-shape float tensors; the outputs are bound once to buffers
// the model owns, so a run writes its results straight into them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ort {
struct Env;
struct Session;
} // namespace Ort
struct OrtValue;

/// One input or output of a session: its name, shape and values.
class OnnxNode {
public:
    virtual ~OnnxNode();
    /// The node's float values (null for an input whose values were never set).
    virtual float* data() = 0;
    /// Sets name and shape; the element count is the product of the dimensions (1 for an empty
    /// shape). A symbolic (negative) dimension, or a product beyond 2^62, gives a count of 0.
    virtual void assign(const std::string& name, const std::vector<int64_t>& shape);
    /// True when every dimension is a fixed size of at least 0.
    bool hasFixedShape() const;
    /// A new runtime float tensor of the node's shape over data() (not copied); the caller releases it.
    /// Throws Ort::Exception when the runtime refuses.
    OrtValue* createTensor();

    std::string name;
    std::vector<int64_t> shape;
    int64_t elementCount = 0;
};

/// An input node: the caller owns the values.
class OnnxInNode : public OnnxNode {
public:
    float* data() override { return values; }
    /// Caller's values of the input, or null until set.
    float* values = nullptr;
};

/// An output node: owns a zeroed buffer of elementCount floats.
class OnnxOutNode : public OnnxNode {
public:
    float* data() override { return buffer.data(); }
    /// Also resizes the buffer to the element count (new elements zero).
    void assign(const std::string& name, const std::vector<int64_t>& shape) override;
    /// The output values, row-major in the order of the shape.
    std::vector<float> buffer;
};

/// Body of a loaded model.
struct __OnnxModelObj {
    virtual ~__OnnxModelObj();
    /// Creates the session from the model bytes, trying the adapters in order, then the CPU; on the CPU
    /// one node's work is shared by `threads` threads (the caller's among them).
    bool initialize(const char* name, const void* data, size_t size, std::vector<uint32_t> adapters,
                    uint32_t threads = 1);
    /// Runs the session on the input nodes' values into the output buffers; with `releaseWorkMemory`
    /// the runtime gives the memory of the run's intermediate tensors back to the system at its end.
    bool run(bool releaseWorkMemory = false);

    // Destruction order matters: nodes, then the session, then the environment.
    std::shared_ptr<Ort::Env> env;
    std::shared_ptr<Ort::Session> session;
    std::vector<std::unique_ptr<OnnxInNode>> inputs;
    std::vector<std::unique_ptr<OnnxOutNode>> outputs;
    /// Held by whoever runs the model and reads its output buffers; a model has one set of
    /// buffers, so two runs must never overlap.
    std::mutex runMutex;
};

/// Shared handle of a loaded model; an empty handle means no model.
class OnnxModel {
public:
    /// An empty handle.
    OnnxModel() = default;
    /// A model with a ready session from the model bytes (kept alive by the caller for the call), or
    /// an empty handle. `name` is the runtime's log identifier; `adapters` are DirectML device
    /// indices, best first (empty: the CPU). On the CPU a run shares the work of each node among
    /// `threads` threads, the calling one and a pool of the session's own (0 counts as 1); the
    /// outputs are the same for any count.
    static OnnxModel create(const char* name, const void* data, size_t size, std::vector<uint32_t> adapters,
                            uint32_t threads = 1);

    bool isEmpty() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }
    bool sameBody(const OnnxModel& other) const { return _obj == other._obj; }

    /// The input nodes in session order (valid while the model lives); empty for an empty handle.
    std::vector<OnnxInNode*> inputNodes() const;
    /// The output nodes in session order (valid while the model lives); empty for an empty handle.
    std::vector<OnnxOutNode*> outputNodes() const;
    /// Sets the first input's values to `input` (elementCount floats) and runs. The caller holds
    /// runMutex() for the run and for as long as it reads the outputs. With `releaseWorkMemory` the
    /// memory of the run's intermediate tensors goes back to the system when it ends, instead of staying
    /// with the session for the next run (which then takes it again: about 40 ms for the detector).
    bool run(float* input, bool releaseWorkMemory = false) const;
    /// The mutex that serialises the runs of this model (and the reading of their outputs).
    std::mutex& runMutex() const;

    const std::shared_ptr<__OnnxModelObj>& _body() const { return _obj; }

private:
    std::shared_ptr<__OnnxModelObj> _obj;
};
