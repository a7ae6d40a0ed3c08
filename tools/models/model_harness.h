/*
 * Turns enciphered model files into live ONNX Runtime sessions and a photo into counts of what
 * those sessions found. Control starts in createEnvironment, which fills the shared `ort` table
 * used by check and by Model, its destructor included, so it has to run first. loadModels derives
 * one key, deciphers and verifies each file and hands the plain bytes to Model. predict then
 * drives the per-picture path: prepare turns pixels into planes, Model::run returns named tensors,
 * and decode filters them into Result boxes, using the placement that prepare recorded to undo the
 * padding. Failures surface as exceptions, except in decipher, which reports them with an empty
 * vector.
 */
#pragma once
// Shared by the model check and the model benchmark: deciphering the model
// files, running them with ONNX Runtime and decoding their outputs the way
// the person pipeline does (fit into the input at the top-left with grey
// padding, best class per anchor, per-class limits, union-box suppression,
// masks from prototypes). A stand-in until the program's own inference code
// exists; it reads PNG files only.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <onnxruntime_c_api.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <png.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace model_harness {

// Null until createEnvironment succeeds; nothing below tests it before calling through it.
inline const OrtApi* ort = nullptr;

// A null status means success. The message belongs to the status, so it is copied into a string
// before the status is released.
inline void check(OrtStatus* status) {
    if (status) {
        std::string message = ort->GetErrorMessage(status);
        ort->ReleaseStatus(status);
        throw std::runtime_error("ONNX Runtime: " + message);
    }
}

/// Fetches the runtime's interface table (version 16) into `ort` and makes an environment with the
/// runtime's usage reports off before it starts them: no device id or event store in the user's
/// ~/.cache, nothing sent anywhere.
inline OrtEnv* createEnvironment(const char* name) {
    setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    // GetApi returns null when the installed library is older than the requested interface
    // version, hence the test that follows.
    ort = OrtGetApiBase()->GetApi(16);
    if (!ort)
        throw std::runtime_error("ONNX Runtime does not serve API version 16");
    // The caller receives ownership of the environment and must keep it alive for as long as
    // sessions made from it are in use.
    OrtEnv* env = nullptr;
    check(ort->CreateEnv(ORT_LOGGING_LEVEL_WARNING, name, &env));
    check(ort->DisableTelemetryEvents(env));
    return env;
}

// ---------------------------------------------------------------- key and cipher

inline std::vector<uint8_t> hexBytes(const std::string& hex) {
    // Reads two digits per byte, so "0aff" gives 10 and 255. A lone character at the end is
    // dropped, which also disposes of a carriage return after an even number of digits. std::stoi
    // throws if a pair does not start with something it can parse.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Parses name=hex lines and combines two of the values into the 32-byte AES key. Blank lines,
// lines starting with # and lines without an equals sign are skipped; if a name occurs twice, the
// later line wins.
inline std::vector<uint8_t> modelKey(const std::string& keyFile) {
    std::ifstream in(keyFile);
    if (!in)
        throw std::runtime_error("cannot read " + keyFile);
    std::map<std::string, std::vector<uint8_t>> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = hexBytes(line.substr(eq + 1));
    }
    // operator[] inserts an empty vector for an absent name, so this one size test catches both a
    // missing value and one of the wrong length. It also guarantees the 64 bytes that each hash
    // below reads.
    if (values["shared"].size() != 64 || values["models"].size() != 64)
        throw std::runtime_error("key file lacks the shared or models value");
    uint8_t a[32], b[32];
    SHA256(values["shared"].data(), 64, a);
    SHA256(values["models"].data(), 64, b);
    std::vector<uint8_t> key(32);
    // The key is the XOR of the two digests, so a change in either value changes it.
    for (int i = 0; i < 32; ++i)
        key[i] = a[i] ^ b[i];
    return key;
}

// Decrypts with AES-256-CBC and strips the trailing digest. The key must hold 32 bytes, since
// OpenSSL reads that many without knowing the vector's size. An empty result means failure,
// whether in the cipher, the padding or the digest.
inline std::vector<uint8_t> decipher(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const uint8_t iv[16] = {};
    // The extra 16 bytes are one AES block of headroom, which OpenSSL asks for in the output
    // buffer of a decrypting update.
    std::vector<uint8_t> out(data.size() + 16);
    int n1 = 0, n2 = 0;
    // The order matters: the context is tested before use, and the final step writes right after
    // the n1 bytes of the update. That final step also checks and removes the padding, so it can
    // fail where the update succeeded.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
        return {};
    out.resize(static_cast<size_t>(n1 + n2));
    // The model is followed by its SHA-256.
    uint8_t digest[SHA256_DIGEST_LENGTH];
    // The size test comes first so that the subtraction cannot wrap around. It demands more than
    // 32 bytes, which means a success is never empty. With 100 bytes, the first 68 are hashed and
    // compared with the last 32.
    if (out.size() <= sizeof digest || !SHA256(out.data(), out.size() - sizeof digest, digest) ||
        !std::equal(digest, digest + sizeof digest, out.end() - sizeof digest))
        return {};
    out.resize(out.size() - sizeof digest);
    return out;
}

// ---------------------------------------------------------------- images

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Pixels are stored row by row, three bytes each, without gaps. The cast makes the index
    // arithmetic 64-bit on 64-bit platforms, so large pictures do not overflow int. Coordinates
    // are not checked here; callers keep them inside the picture.
    uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline Image loadPng(const std::string& path) {
    // libpng's simplified reader needs the version set before the header is read.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw std::runtime_error("cannot read " + path);
    // Set between the two read calls: it makes libpng convert whatever the file holds to 8-bit
    // RGB, and PNG_IMAGE_SIZE below depends on it.
    png.format = PNG_FORMAT_RGB;
    Image img;
    img.width = static_cast<int>(png.width);
    img.height = static_cast<int>(png.height);
    img.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + path);
    return img;
}

// Copies whole rows, so the rectangle must lie entirely inside the source; predict clamps its
// edges before calling.
inline Image crop(const Image& src, int x, int y, int w, int h) {
    Image out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
    for (int r = 0; r < h; ++r)
        std::memcpy(out.at(0, r), src.at(x, y + r), static_cast<size_t>(w) * 3);
    return out;
}

// Area averaging when shrinking, bilinear when growing.
inline Image scale(const Image& src, int w, int h) {
    Image out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
    // Source pixels per target pixel on each axis; a value above 1 means that axis shrinks.
    double fx = static_cast<double>(src.width) / w, fy = static_cast<double>(src.height) / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                // One shrinking axis is enough to choose averaging for both.
                if (fx > 1 || fy > 1) {
                    // The target pixel's footprint in the source. Going from 10 to 4 pixels, fx is
                    // 2.5 and target pixel 1 covers 2.5 to 5: half of source pixel 2 and all of 3
                    // and 4.
                    double x0 = x * fx, x1 = x0 + fx, y0 = y * fy, y1 = y0 + fy, sum = 0;
                    for (int sy = static_cast<int>(y0); sy < std::min<double>(y1, src.height); ++sy)
                        for (int sx = static_cast<int>(x0); sx < std::min<double>(x1, src.width); ++sx) {
                            // The weight is the area of the source pixel that falls inside the
                            // footprint.
                            double wgt = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) *
                                         (std::min<double>(sy + 1, y1) - std::max<double>(sy, y0));
                            v += wgt * src.at(sx, sy)[c];
                            sum += wgt;
                        }
                    // Dividing by the gathered weight rather than by fx * fy keeps the brightness
                    // right where the footprint is cut off at the picture's edge.
                    v /= sum;
                } else {
                    // The half-pixel shifts align pixel centres. Going from 2 to 4 pixels, target
                    // pixel 1 maps to 0.25, a blend of three quarters of pixel 0 and one quarter
                    // of pixel 1, while target pixel 0 maps to -0.25 and is clamped to 0.
                    double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, src.width - 1.0);
                    double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, src.height - 1.0);
                    // Stops one short of the last pixel so that a right-hand neighbour exists; at
                    // the far edge ax becomes 1 and the neighbour supplies the whole value. A
                    // source one pixel wide uses pixel 0 for both.
                    int ix = std::min(static_cast<int>(sx), src.width - 2 < 0 ? 0 : src.width - 2);
                    int iy = std::min(static_cast<int>(sy), src.height - 2 < 0 ? 0 : src.height - 2);
                    double ax = sx - ix, ay = sy - iy;
                    int jx = std::min(ix + 1, src.width - 1), jy = std::min(iy + 1, src.height - 1);
                    v = (1 - ay) * ((1 - ax) * src.at(ix, iy)[c] + ax * src.at(jx, iy)[c]) +
                        ay * ((1 - ax) * src.at(ix, jy)[c] + ax * src.at(jx, jy)[c]);
                }
                out.at(x, y)[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
            }
    return out;
}

// ---------------------------------------------------------------- model

struct Tensor {
    std::vector<int64_t> shape;
    // The elements in one flat run, last dimension varying fastest; decode computes its indices on
    // that basis.
    std::vector<float> values;
};

// Corner plus size, with no fixed unit: decode uses it for fractions of the model input, input
// pixels, mask pixels and fractions of the picture.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Owns one runtime session and the names needed to call it. Copying is disabled because two copies
// would release the same session.
class Model {
public:
    Model(OrtEnv* env, const std::vector<uint8_t>& bytes, bool parsing) : parsing_(parsing) {
        OrtSessionOptions* options = nullptr;
        check(ort->CreateSessionOptions(&options));
        check(ort->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
        auto t0 = std::chrono::steady_clock::now();
        OrtStatus* status = ort->CreateSessionFromArray(env, bytes.data(), bytes.size(), options, &session_);
        // The options are released before the status is checked, because check may throw and they
        // would then leak.
        ort->ReleaseSessionOptions(options);
        check(status);
        createMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        OrtAllocator* alloc = nullptr;
        check(ort->GetAllocatorWithDefaultOptions(&alloc));
        size_t count = 0;
        check(ort->SessionGetInputCount(session_, &count));
        // run passes exactly one input value, so a model with more could not be fed.
        if (count != 1)
            throw std::runtime_error("model must have one input");
        char* name = nullptr;
        check(ort->SessionGetInputName(session_, 0, alloc, &name));
        // The runtime allocated the name, so it is copied and then returned to the same allocator.
        inputName_ = name;
        check(ort->AllocatorFree(alloc, name));
        OrtTypeInfo* type = nullptr;
        check(ort->SessionGetInputTypeInfo(session_, 0, &type));
        // Only a view into `type`, which is why it has no release of its own and why `type` is
        // released after the dimensions are read.
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        check(ort->CastTypeInfoToTensorInfo(type, &tensor));
        size_t dims = 0;
        check(ort->GetDimensionsCount(tensor, &dims));
        inputShape.resize(dims);
        check(ort->GetDimensions(tensor, inputShape.data(), dims));
        ort->ReleaseTypeInfo(type);
        // width() and height() index dimensions 3 and 2 without a check and rely on this test.
        if (dims != 4)
            throw std::runtime_error("model input must have four dimensions");
        check(ort->SessionGetOutputCount(session_, &count));
        for (size_t i = 0; i < count; ++i) {
            check(ort->SessionGetOutputName(session_, i, alloc, &name));
            // The order is kept, since run matches output values to names by position.
            outputNames_.emplace_back(name);
            check(ort->AllocatorFree(alloc, name));
        }
    }
    ~Model() { ort->ReleaseSession(session_); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    int width() const { return static_cast<int>(inputShape[3]); }
    int height() const { return static_cast<int>(inputShape[2]); }
    bool parsing() const { return parsing_; }

    // Runs the session once and returns copies of its outputs by name. The input must hold as many
    // floats as the product of inputShape. The buffer can be used again afterwards, as predict
    // does.
    std::map<std::string, Tensor> run(std::vector<float>& input) {
        OrtMemoryInfo* memory = nullptr;
        check(ort->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
        OrtValue* value = nullptr;
        // The tensor wraps the caller's buffer instead of copying it, so the vector must not be
        // resized before the run ends.
        OrtStatus* status = ort->CreateTensorWithDataAsOrtValue(
            memory, input.data(), input.size() * sizeof(float), inputShape.data(), inputShape.size(),
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value);
        ort->ReleaseMemoryInfo(memory);
        check(status);
        std::vector<const char*> names;
        for (auto& n : outputNames_)
            names.push_back(n.c_str());
        // Null entries tell the runtime to allocate the outputs itself; each is released below
        // once copied.
        std::vector<OrtValue*> outputs(names.size(), nullptr);
        const char* inName = inputName_.c_str();
        auto t0 = std::chrono::steady_clock::now();
        status = ort->Run(session_, nullptr, &inName, &value, 1, names.data(), names.size(), outputs.data());
        // Times the inference call alone, without tensor setup or the copying of outputs, and is
        // overwritten by the next run.
        lastRunMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ort->ReleaseValue(value);
        check(status);
        std::map<std::string, Tensor> result;
        for (size_t i = 0; i < outputs.size(); ++i) {
            OrtTensorTypeAndShapeInfo* info = nullptr;
            check(ort->GetTensorTypeAndShape(outputs[i], &info));
            size_t dims = 0, count = 0;
            check(ort->GetDimensionsCount(info, &dims));
            Tensor& t = result[outputNames_[i]];
            t.shape.resize(dims);
            check(ort->GetDimensions(info, t.shape.data(), dims));
            check(ort->GetTensorShapeElementCount(info, &count));
            ort->ReleaseTensorTypeAndShapeInfo(info);
            float* data = nullptr;
            // The elements are read as float whatever the model declares, so outputs must be float
            // tensors.
            check(ort->GetTensorMutableData(outputs[i], reinterpret_cast<void**>(&data)));
            t.values.assign(data, data + count);
            ort->ReleaseValue(outputs[i]);
        }
        return result;
    }

    // Ordered batch, channels, height, width, to match the planar data from prepare.
    std::vector<int64_t> inputShape;
    double createMs = 0, lastRunMs = 0;

private:
    OrtSession* session_ = nullptr;
    // Tells decode whether to read the "mask" and "proto" outputs and so which units Result::box
    // uses.
    bool parsing_;
    std::string inputName_;
    std::vector<std::string> outputNames_;
};

// ---------------------------------------------------------------- pipeline steps

struct Input {
    // All red values, then all green, then all blue, each plane as large as the full model input.
    std::vector<float> planes;
    int placeWidth = 0, placeHeight = 0; // placement at (0, 0)
};

// Fit at the top-left keeping the aspect ratio, sizes rounded up to
// multiples of 4, grey (114) padding, planar RGB / 255.
inline Input prepare(const Image& img, int W, int H) {
    // The smaller of the two scales wins, so the whole picture fits. For a 1000x333 picture and a
    // 640x640 input, sx is 0.64, the width stays 640 and the height becomes ceil(213.12) = 214.
    double sx = static_cast<double>(W) / img.width, sy = static_cast<double>(H) / img.height;
    int tw = W, th = H;
    if (sy > sx)
        th = static_cast<int>(std::ceil(sx * img.height));
    else if (sx > sy)
        tw = static_cast<int>(std::ceil(sy * img.width));
    // Rounds up with integer division, so 214 becomes 216. decode divides the placement by 4 to
    // find the picture's area in the mask and needs that to be exact. The aspect ratio may shift
    // slightly as a result.
    tw = (tw + 3) / 4 * 4;
    th = (th + 3) / 4 * 4;
    // A picture that already has the target size skips resampling and keeps its exact pixel
    // values.
    Image scaled = (tw == img.width && th == img.height) ? img : scale(img, tw, th);
    Input in;
    in.placeWidth = tw;
    in.placeHeight = th;
    in.planes.assign(static_cast<size_t>(3) * W * H, 0.f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                uint8_t v = (x < tw && y < th) ? scaled.at(x, y)[c] : 114;
                in.planes[static_cast<size_t>(c) * W * H + static_cast<size_t>(y) * W + x] = v / 255.f;
            }
    return in;
}

struct Limits {
    // The extent is a fraction of the model input, compared with the longer side of the clipped
    // box. A score equal to minScore passes, while an overlap equal to maxOverlap already counts
    // as a duplicate. These defaults apply when decode gets an empty class map.
    double minExtent = 0.025, minScore = 0.5, maxOverlap = 0.45;
};

struct Result {
    int64_t classId = -1;
    double score = 0;
    Rect box; // detection: fractions of the picture; parsing: mask pixels
    int maskWidth = 0, maskHeight = 0;
    std::vector<uint16_t> mask; // parsing: the whole Wp x Hp mask
};

// Divides the intersection by the area of the smallest box enclosing both, not by the area of
// their union. Two 2x2 boxes offset by 1 on both axes share 1 and are enclosed by 3x3, giving 1/9
// where the usual measure gives 1/7. Thresholds tuned for one measure do not carry over to the
// other.
inline double unionOverlap(const Rect& a, const Rect& b) {
    double ix = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    double iy = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Boxes that merely touch or have no area leave here too, so the divisor below is positive.
    if (ix <= 0 || iy <= 0)
        return 0;
    double ex = std::max(a.x + a.width, b.x + b.width) - std::min(a.x, b.x);
    double ey = std::max(a.y + a.height, b.y + b.height) - std::min(a.y, b.y);
    return ix * iy / (ex * ey);
}

// Boxes that do not overlap give an all-zero rectangle, which decode then drops through its
// minimum extent.
inline Rect clipRect(const Rect& r, const Rect& c) {
    double x0 = std::max(r.x, c.x), y0 = std::max(r.y, c.y);
    double x1 = std::min(r.x + r.width, c.x + c.width), y1 = std::min(r.y + r.height, c.y + c.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Picks one class per anchor, applies the class limits, removes duplicates within each class and
// converts the survivors. An empty class map accepts all classes with default limits. Results come
// out by ascending class id, and in anchor order within a class.
inline std::vector<Result> decode(const Model& model, std::map<std::string, Tensor>& out, const Input& in,
                                  const std::map<int64_t, Limits>& classes) {
    const Tensor& conf = out.at("confidences");
    const Tensor& coord = out.at("coordinates");
    int64_t N = conf.shape[0], C = conf.shape[1];
    double W = model.width(), H = model.height();
    struct Candidate {
        int64_t classId;
        double score;
        Rect box;
        const float* coefficients;
    };
    std::vector<Candidate> cands;
    for (int64_t i = 0; i < N; ++i) {
        // Starting at 0 with a strict comparison leaves class -1 on an anchor without a positive
        // score, and gives a tie to the lower class index.
        double best = 0;
        int64_t cls = -1;
        for (int64_t k = 0; k < C; ++k)
            if (conf.values[i * C + k] > best) {
                best = conf.values[i * C + k];
                cls = k;
            }
        // The filter sees only the winning class: an anchor whose best class is not listed is
        // dropped, even if a listed class also scored above its limit.
        if (!classes.empty() && !classes.count(cls))
            continue;
        const float* b = &coord.values[i * 4];
        // Centre and size become corner and size: 0.5, 0.5, 0.2, 0.4 turns into x 0.4, y 0.3. The
        // coefficients pointer refers into `out`, so those tensors must stay unchanged until the
        // masks are computed.
        cands.push_back({cls,
                         best,
                         {b[0] - 0.5 * b[2], b[1] - 0.5 * b[3], b[2], b[3]},
                         model.parsing() ? &out.at("mask").values[i * out.at("mask").shape[1]] : nullptr});
    }
    // The part of the input that the picture covers, as fractions; a 640x216 placement in a
    // 640x640 input gives 1 by 0.3375.
    Rect clip{0, 0, in.placeWidth / W, in.placeHeight / H};
    // Holds pointers into cands, which stay valid because nothing is added to cands from here on.
    std::map<int64_t, std::vector<Candidate*>> groups;
    for (auto& c : cands) {
        Limits lim;
        if (!classes.empty()) {
            auto it = classes.find(c.classId);
            if (it == classes.end())
                continue;
            lim = it->second;
        }
        if (c.score < lim.minScore)
            continue;
        // Clipping comes before the size test, so a box lying mostly in the padding is judged by
        // what remains of it.
        c.box = clipRect(c.box, clip);
        if (std::max(c.box.width, c.box.height) >= lim.minExtent)
            groups[c.classId].push_back(&c);
    }
    for (auto& [cls, list] : groups) {
        double maxOverlap = classes.empty() ? Limits{}.maxOverlap : classes.at(cls).maxOverlap;
        for (size_t a = 0; a < list.size(); ++a)
            for (size_t b = a + 1; b < list.size();) {
                // The better-scored box of an overlapping pair stays, and the earlier one on a
                // tie. If a loses, its successor moves into its slot and the comparison restarts
                // from there. With scores 0.6, 0.9 and 0.7 all overlapping, 0.6 goes first, then
                // 0.9 removes 0.7.
                if (unionOverlap(list[a]->box, list[b]->box) >= maxOverlap) {
                    if (list[a]->score < list[b]->score) {
                        list.erase(list.begin() + static_cast<long>(a));
                        b = a + 1;
                        continue;
                    }
                    list.erase(list.begin() + static_cast<long>(b));
                    continue;
                }
                ++b;
            }
    }
    std::vector<Result> results;
    for (auto& [cls, list] : groups)
        for (Candidate* c : list) {
            Result r;
            r.classId = cls;
            r.score = c->score;
            if (!model.parsing()) {
                Rect place{0, 0, static_cast<double>(in.placeWidth), static_cast<double>(in.placeHeight)};
                // Going through input pixels and dividing by the placement takes the padding out.
                // With a 640x216 placement in a 640x640 input, y 0.1 becomes pixel 64 and then 64
                // / 216, about 0.296 of the picture's height.
                Rect px = clipRect({c->box.x * W, c->box.y * H, c->box.width * W, c->box.height * H}, place);
                r.box = {px.x / place.width, px.y / place.height, px.width / place.width,
                         px.height / place.height};
            } else {
                const Tensor& proto = out.at("proto");
                int Hp = static_cast<int>(proto.shape[0]), Wp = static_cast<int>(proto.shape[1]);
                int K = static_cast<int>(proto.shape[2]);
                r.maskWidth = Wp;
                r.maskHeight = Hp;
                r.mask.resize(static_cast<size_t>(Wp) * Hp);
                for (int p = 0; p < Wp * Hp; ++p) {
                    double dot = 0;
                    // Uses the prototype count rounded down to a multiple of 4, so 34 prototypes
                    // would contribute 32.
                    for (int k = 0; k < K / 4 * 4; ++k)
                        dot += static_cast<double>(proto.values[static_cast<size_t>(p) * K + k]) *
                               c->coefficients[k];
                    double s = 1 / (1 + std::exp(-dot));
                    // The sigmoid is scaled to 16 bits, multiplied by 4 and capped: 0.2 gives
                    // 13107 * 4 = 52428, and from 0.25 upwards the value is 65535. The cap must
                    // precede the cast, which would otherwise wrap.
                    r.mask[p] = static_cast<uint16_t>(std::min<long>(65535, 4 * std::lround(65535 * s)));
                }
                // The picture's area in mask pixels, taking the mask grid as a quarter of the
                // model input per side; a 640x216 placement gives 160x54. The mask itself is not
                // cut to this area, only the box.
                Rect region{0, 0, static_cast<double>(in.placeWidth / 4),
                            static_cast<double>(in.placeHeight / 4)};
                r.box =
                    clipRect({c->box.x * Wp, c->box.y * Hp, c->box.width * Wp, c->box.height * Hp}, region);
            }
            results.push_back(std::move(r));
        }
    return results;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // An empty file yields an empty vector, which decipher in turn rejects.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The three models, loaded from a folder with the key file's model key.
struct Models {
    // Held by pointer because Model can be neither copied nor moved.
    std::unique_ptr<Model> md1, ms1, ms2;
};

inline Models loadModels(OrtEnv* env, const std::string& dir, const std::string& keyFile) {
    auto key = modelKey(keyFile);
    auto load = [&](const char* name, bool parsing) {
        auto plain = decipher(readFile(dir + "/" + name + ".bin"), key);
        // Stops before a session is built from nothing; models loaded earlier are released as the
        // exception unwinds.
        if (plain.empty())
            throw std::runtime_error(std::string(name) + ".bin does not decipher");
        return std::make_unique<Model>(env, plain, parsing);
    };
    Models m;
    m.md1 = load("md1", false);
    m.ms1 = load("ms1", true);
    m.ms2 = load("ms2", true);
    return m;
}

/// What one prediction found.
struct Prediction {
    // Plain counts; regions and features are summed over the crops of all persons.
    size_t persons = 0, regions = 0, features = 0, bodies = 0;
};

/// The person prediction's model work on one photo: md1 on the whole photo,
/// ms2 twice on the crop around each person (1.1 times the box), ms1 on the
/// whole photo with the same input as md1.
inline Prediction predict(Models& m, const Image& photo) {
    // The values are minimum extent, minimum score and maximum overlap, keyed by class id. Here
    // class 0 needs a longer side of at least 1/27 of the model input.
    static const std::map<int64_t, Limits> persons{{0, {1.0 / 27, 0.5, 0.8}}};
    static const std::map<int64_t, Limits> region{{0, {0.5, 0.5, 0.5}}};
    static const std::map<int64_t, Limits> features{
        {2, {0.05, 0.5, 0.5}}, {3, {0.05, 0.5, 0.5}}, {4, {0.05, 0.5, 0.5}}};
    static const std::map<int64_t, Limits> body{{0, {2.0 / 27, 0.5, 0.8}}, {1, {1.0 / 27, 0.5, 0.8}}};
    Prediction p;
    // Prepared once and fed to both md1 and ms1, so the two must have the same input size.
    Input whole = prepare(photo, m.md1->width(), m.md1->height());
    auto out = m.md1->run(whole.planes);
    auto faces = decode(*m.md1, out, whole, persons);
    // Counted before cropping, so a person whose crop turns out empty below is still included.
    p.persons = faces.size();
    const double W = photo.width, H = photo.height;
    for (auto& f : faces) {
        const Rect& b = f.box;
        // Grows the box around its centre. In a photo 1000 high, y 0.2 and height 0.4 give a
        // centre at 0.4 and a crop from about 180 to 620.
        double top = (b.y + b.height / 2 - 1.1 * b.height / 2) * H;
        double left = (b.x + b.width / 2 - 1.1 * b.width / 2) * W;
        // Low edges round down and high edges round up, so the crop keeps partly covered pixels;
        // clamping to the photo then meets the precondition of crop.
        int t = std::max(static_cast<int>(std::floor(top)), 0);
        int bt = std::min(static_cast<int>(H), static_cast<int>(std::ceil(top + 1.1 * b.height * H)));
        int l = std::max(static_cast<int>(std::floor(left)), 0);
        int r = std::min(static_cast<int>(W), static_cast<int>(std::ceil(left + 1.1 * b.width * W)));
        if (t >= bt || l >= r)
            continue;
        Input in = prepare(crop(photo, l, t, r - l, bt - t), m.ms2->width(), m.ms2->height());
        auto o1 = m.ms2->run(in.planes);
        p.regions += decode(*m.ms2, o1, in, region).size();
        // Takes the same planes as the run before; the two decodes differ only in their class
        // limits.
        auto o2 = m.ms2->run(in.planes);
        p.features += decode(*m.ms2, o2, in, features).size();
    }
    auto ob = m.ms1->run(whole.planes);
    // Uses the placement of the whole photo, since ms1 ran on that input and not on a crop.
    p.bodies = decode(*m.ms1, ob, whole, body).size();
    return p;
}

} // namespace model_harness
