#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/crypto/XAppDataKeys.h"
#include "foundation/crypto/XCrypto.h"

namespace {

// The model files are built by tools/models/build_models.py (Python and the
// openssl tool) and copied beside the programs by the build; the program
// deciphers them with its own cipher. This checks that the two agree on the
// real files.
TEST(CryptoModelFiles, BuiltModelsDecipherToOnnxModels) {
    const auto folder = std::filesystem::path(appDataKeyFilePath().utf8()).parent_path();
    for (const char* name : {"md1.bin", "ms1.bin", "ms2.bin"}) {
        const auto path = folder / name;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << path << " not built (tools/setup.sh builds the models)";
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> cipher{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
        ASSERT_EQ(cipher.size() % 16, 0u) << name;
        std::vector<uint8_t> plain;
        ASSERT_GT(
            cryptAppData(XCryptAction::decrypt, XAppDataType::models, cipher.data(), cipher.size(), plain),
            0u)
            << name;
        // An ONNX model starts with its IR version (field 1, varint) and names its producer.
        ASSERT_GE(plain.size(), 2u);
        EXPECT_EQ(plain[0], 0x08) << name;
        const std::string text(plain.begin(), plain.end());
        EXPECT_NE(text.find("lumiderma-models"), std::string::npos) << name;
        // The model is followed by its SHA-256 and the padding of 1 to 16 bytes.
        EXPECT_GT(cipher.size() - plain.size(), 0u);
        EXPECT_LE(cipher.size() - plain.size(), 16u);
        ASSERT_GT(plain.size(), 32u);
        __XCryptoObj digest;
        ASSERT_TRUE(createHash(digest, XHashAlg::sha256, plain.data(), plain.size() - 32));
        EXPECT_TRUE(std::equal(digest.data.begin(), digest.data.end(), plain.end() - 32)) << name;
    }
}

} // namespace
