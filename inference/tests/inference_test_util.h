#pragma once
// Helpers of the inference tests: the generated test models, enciphered model
// files in a scratch folder, captured log lines and plain test images.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/crypto/XCrypto.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "inference/model/Sibyl.h"

namespace inference_test {

/// Bytes of a generated test model ("planes.onnx", ...).
inline std::vector<uint8_t> modelBytes(const std::string& name) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(readFileData(XString::fromUTF8(std::string(LUMIDERMA_TEST_MODELS) + "/" + name), bytes))
        << name;
    return bytes;
}

/// An OnnxModel of a generated test model on the CPU.
inline OnnxModel loadTestModel(const std::string& name) {
    const auto bytes = modelBytes(name);
    return OnnxModel::create(name.c_str(), bytes.data(), bytes.size(), {});
}

/// A Sibyl of a generated test model.
inline Sibyls::Sibyl loadTestSibyl(const std::string& name, Sibyls::SibylKind kind) {
    return Sibyls::createModel(loadTestModel(name), kind);
}

/// A fresh scratch folder, removed with everything in it at the end of the test.
class ScratchFolder {
public:
    ScratchFolder() {
        _path = std::filesystem::temp_directory_path() /
                ("lumiderma_inference_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::create_directories(_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return _path; }
    XString xpath() const { return XString::fromUTF8(_path.string()); }
    /// Writes the bytes as the file (replacing it).
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(_path / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    /// Enciphers a generated test model as a model file of the folder ("md1.bin", ...).
    void writeSealedModel(const std::string& fileName, const std::string& modelName) const {
        auto plain = modelBytes(modelName);
        // A model file holds the model followed by its SHA-256, enciphered together.
        __XCryptoObj digest;
        ASSERT_TRUE(createHash(digest, XHashAlg::sha256, plain.data(), plain.size()));
        plain.insert(plain.end(), digest.data.begin(), digest.data.end());
        std::vector<uint8_t> sealed;
        ASSERT_GT(
            cryptAppData(XCryptAction::encrypt, XAppDataType::models, plain.data(), plain.size(), sealed),
            0u);
        write(fileName, sealed);
    }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    std::filesystem::path _path;
};

/// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        _previous = setLogSink(&sink);
        lines().clear();
    }
    ~LogCapture() { setLogSink(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    /// All lines so far, joined.
    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex());
        std::string all;
        for (const auto& line : lines())
            all += line;
        return all;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex());
        return lines().size();
    }

private:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static void sink(const char* line, size_t length) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line, length);
    }
    XLogSink _previous = nullptr;
};

/// A new 8-bit RGB image of one colour.
/// The built-in sRGB colour space.
inline const XColorSpace& sRGB() {
    return XColorSpace::builtIn(0);
}

inline XImage solidRGB8(int64_t width, int64_t height, uint8_t r, uint8_t g, uint8_t b) {
    XImage image({width, height}, XPixelFormats::RGB8);
    const uint8_t pixel[3] = {r, g, b};
    EXPECT_TRUE(image.fillPixels(pixel));
    return image;
}

} // namespace inference_test
