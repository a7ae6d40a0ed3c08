/*
 * Checks digests, AES-CBC, the app data cipher, its key file and the hex text conversion against
 * known or hand-computed answers. Binary values are written as hex text and pass through the
 * converters under test, so a fault in those shows up in the digest and cipher tests too. The app
 * data tests take their keys from the key file in the program folder, and two of them compare with
 * the copy in the source tree, so both must be present at run time. The key file path is state of
 * the whole process: a test that changes it must set it back before it ends.
 */
#include "foundation/crypto/XCrypto.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/crypto/XAppDataKeys.h"

namespace {

// The converter writes upper case digits without separators, so the expected texts in the tests
// must be upper case too.
std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string text;
    bytesToHexString(text, bytes.data(), bytes.size());
    return text;
}

// The converter returns 0 for lower case, a stray character or an odd length, so a mistyped
// constant is reported here with its text. The check does not stop the test.
std::vector<uint8_t> bytesOf(const std::string& hex) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(hexStringToBytes(bytes, hex.data(), hex.size()), hex.size() / 2) << hex;
    return bytes;
}

// The vector is held by reference and must outlive the call that uses the buffer. Old content is
// dropped and the size becomes what the cipher asked for, which can be more than the bytes it
// finally counts as its result.
XOutputBuffer into(std::vector<uint8_t>& v) {
    return [&v](size_t n) -> void* {
        v.assign(n, 0);
        return v.data();
    };
}

// A refused hash gives "failed", which is no hex text and so can't equal an expected digest. Empty
// data end up here as well, since createHash refuses a size of 0.
std::string digestHex(XHashAlg alg, const std::string& data) {
    __XCryptoObj out;
    if (!createHash(out, alg, data.data(), data.size()))
        return "failed";
    return hexOf(out.data);
}

// The key file as it stands in the source tree, beside the crypto sources.
std::filesystem::path sourceKeyFile() {
    // Two steps up from this source file, foundation/tests and then foundation, lead to the crypto
    // folder. The path is the one the compiler was given, so the sources must still be there when
    // the test runs.
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "crypto" / "appdata.keys";
}

// A file that cannot be opened gives an empty text, not an error.
std::string readText(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Published test vectors (FIPS 180 examples, RFC 1321 test suite).
TEST(CryptoDigest, KnownAnswers) {
    const std::string abc = "abc";
    // These 56 bytes need two 64-byte blocks in SHA-1 and SHA-256: with the end mark and the
    // 8-byte length they come to 65. The short "abc" fits in one block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(digestHex(XHashAlg::md5, abc), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(digestHex(XHashAlg::md5, "message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
    EXPECT_EQ(digestHex(XHashAlg::sha1, abc), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(digestHex(XHashAlg::sha1, two), "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(digestHex(XHashAlg::sha256, abc),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(digestHex(XHashAlg::sha256, two),
              "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
    EXPECT_EQ(digestHex(XHashAlg::sha512, abc),
              "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
              "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
}

TEST(CryptoDigest, StreamedPiecesGiveTheDigestOfTheWhole) {
    // One million "a", fed as a thousand pieces: the FIPS 180 long-message vector.
    const std::string piece(1000, 'a');
    __XCryptoObj out;
    // The source is asked again and again with the number of bytes delivered so far: 0, 1000, up
    // to 999000. At 1000000 it answers with a null piece of size 0, which ends the data. The piece
    // must stay alive until the hash is done.
    ASSERT_TRUE(
        createHashStreamed(out, XHashAlg::sha256, [&](size_t offset, const void*& chunk, size_t& size) {
            chunk = offset < 1000000 ? piece.data() : nullptr;
            size = offset < 1000000 ? piece.size() : 0;
        }));
    EXPECT_EQ(hexOf(out.data), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

TEST(CryptoDigest, RefusesNothingToHashAndUnknownAlgorithms) {
    __XCryptoObj out;
    // Old bytes are put in first, so that the check below shows that a refused call clears them.
    out.data = {1, 2, 3};
    EXPECT_FALSE(createHash(out, static_cast<XHashAlg>(4), "abc", 3));
    EXPECT_TRUE(out.data.empty());
    EXPECT_FALSE(createHash(out, XHashAlg::sha256, "abc", 0));
    EXPECT_FALSE(createHash(out, XHashAlg::sha256, nullptr, 3));
    EXPECT_FALSE(createHashStreamed(out, XHashAlg::sha256, XHashSource()));
    // A source that ends on its first call counts as nothing to hash and is refused, just as a
    // size of 0 is, although SHA-256 defines a digest for empty input.
    EXPECT_FALSE(createHashStreamed(out, XHashAlg::sha256, [](size_t, const void*& c, size_t& s) {
        c = nullptr;
        s = 0;
    }));
}

// NIST SP 800-38A, F.2.5 CBC-AES256.Encrypt: four blocks; PKCS#7 adds a fifth.
TEST(CryptoCipher, AesCbcKnownAnswerWithPadding) {
    const auto key = bytesOf("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    const auto iv = bytesOf("000102030405060708090A0B0C0D0E0F");
    const auto plain = bytesOf("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
                               "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710");
    std::vector<uint8_t> cipher;
    // 64 bytes are already whole blocks, yet PKCS#7 still adds a full block of padding, hence 64 +
    // 16 = 80.
    ASSERT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, plain.data(), plain.size(),
                             iv.data(), iv.size(), into(cipher)),
              80u);
    // 128 hex digits are the 64 bytes of the four published blocks. The fifth holds only padding
    // and is not part of the vector.
    EXPECT_EQ(hexOf(cipher).substr(0, 128),
              "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D"
              "39F23369A9D9BACFA530E26304231461B2EB05E2C39BE9FCDA6C19078C6A9D1B");
    std::vector<uint8_t> back;
    ASSERT_EQ(cryptSymmetric(XCryptAction::decrypt, XSymmetricAlg::aes, key, cipher.data(), 80, iv.data(),
                             iv.size(), into(back)),
              64u);
    // The returned count, not the buffer size, tells the length of the plain text, so the buffer
    // is brought to 64 bytes before it is compared.
    back.resize(64);
    EXPECT_EQ(back, plain);
}

TEST(CryptoCipher, NoIvMeansAnAllZeroBlock) {
    const std::vector<uint8_t> key(32, 7);
    const std::vector<uint8_t> zero(16, 0);
    // 17 bytes run one past a block, so the result is 32 bytes. In CBC the IV enters the first
    // block and, through it, the second, so the comparison covers both.
    const std::string text = "seventeen bytes!!";
    std::vector<uint8_t> a, b;
    ASSERT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, text.data(), text.size(),
                             nullptr, 0, into(a)),
              32u);
    ASSERT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, text.data(), text.size(),
                             zero.data(), 16, into(b)),
              32u);
    EXPECT_EQ(a, b);
}

TEST(CryptoCipher, RefusesBadArguments) {
    const std::vector<uint8_t> key(32, 7);
    const std::vector<uint8_t> data(32, 1);
    const uint8_t iv8[8] = {};
    std::vector<uint8_t> out;
    // The flag is never reset, so it can only be checked after the first call below. That call
    // must stay first.
    bool asked = false;
    auto watch = [&](size_t n) -> void* {
        asked = true;
        out.resize(n);
        return out.data();
    };
    EXPECT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, data.data(), 32, iv8, 8, watch),
              0u);
    EXPECT_FALSE(asked) << "an 8-byte IV is refused before any work";
    // 31 bytes are not a whole number of 16-byte blocks, so they cannot be a cipher text.
    EXPECT_EQ(
        cryptSymmetric(XCryptAction::decrypt, XSymmetricAlg::aes, key, data.data(), 31, nullptr, 0, watch),
        0u);
    EXPECT_EQ(
        cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, {}, data.data(), 32, nullptr, 0, watch),
        0u);
    // AES keys have 16, 24 or 32 bytes; 20 is none of these.
    EXPECT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, std::vector<uint8_t>(20, 1),
                             data.data(), 32, nullptr, 0, watch),
              0u);
    EXPECT_EQ(cryptSymmetric(XCryptAction::encrypt, static_cast<XSymmetricAlg>(1), key, data.data(), 32,
                             nullptr, 0, watch),
              0u);
    EXPECT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, data.data(), 32, nullptr, 0,
                             XOutputBuffer()),
              0u);
    // An output function that returns null makes the call fail with 0, so callers can refuse a
    // size that way.
    EXPECT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, data.data(), 32, nullptr, 0,
                             [](size_t) -> void* { return nullptr; }),
              0u);
}

// One full block grows by a block of padding to 32 bytes. Unlike the buffer of cryptSymmetric, the
// vector of cryptAppData comes back cut to the true length, so it is compared without a resize.
TEST(CryptoAppData, SixteenBytesGiveThirtyTwoAndComeBack) {
    const std::string plain = "0123456789ABCDEF";
    for (XAppDataType type : {XAppDataType::models, XAppDataType::pipe}) {
        std::vector<uint8_t> cipher, back;
        ASSERT_EQ(cryptAppData(XCryptAction::encrypt, type, plain.data(), plain.size(), cipher), 32u);
        EXPECT_EQ(cipher.size(), 32u);
        ASSERT_EQ(cryptAppData(XCryptAction::decrypt, type, cipher.data(), cipher.size(), back), 16u);
        EXPECT_EQ(std::string(back.begin(), back.end()), plain);
    }
}

TEST(CryptoAppData, KeyIsSha256OfSharedXorSha256OfTypeBlock) {
    // The model builder enciphers with this exact scheme: check it against the key
    // file of the source tree, computed here by hand.
    const auto keyFile = sourceKeyFile();
    XAppDataKeyMaterial material;
    std::string reason;
    ASSERT_TRUE(parseAppDataKeyText(readText(keyFile), material, reason)) << reason;
    const std::string plain = "a model file's bytes, any length";
    for (auto [type, block] :
         {std::pair{XAppDataType::models, material.models}, std::pair{XAppDataType::pipe, material.pipe}}) {
        // Each 64-byte block of the key file is hashed by itself into 32 bytes, the size of an
        // AES-256 key.
        __XCryptoObj shared, own;
        ASSERT_TRUE(createHash(shared, XHashAlg::sha256, material.shared.data(), 64));
        ASSERT_TRUE(createHash(own, XHashAlg::sha256, block.data(), 64));
        std::vector<uint8_t> key(32);
        // The XOR ties the key to both blocks: the shared one is the same for both types, the
        // other gives each type a key of its own.
        for (int i = 0; i < 32; ++i)
            key[i] = shared.data[i] ^ own.data[i];
        std::vector<uint8_t> expected, actual;
        // The hand-made side uses no IV, so a match also fixes that cryptAppData works with the
        // zero block. The 32 bytes of text become 48 with padding.
        ASSERT_EQ(cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, plain.data(), plain.size(),
                                 nullptr, 0, into(expected)),
                  48u);
        ASSERT_EQ(cryptAppData(XCryptAction::encrypt, type, plain.data(), plain.size(), actual), 48u);
        EXPECT_EQ(actual, expected);
    }
}

// No random value enters the cipher, so the same text and key file give the same outcome on every
// run. The 41 bytes of text are padded to 48.
TEST(CryptoAppData, WrongKeyFailsToDecipher) {
    const std::string plain = "pipe payload: {\"action\":\"predictPersons\"}";
    std::vector<uint8_t> cipher, back;
    ASSERT_EQ(cryptAppData(XCryptAction::encrypt, XAppDataType::pipe, plain.data(), plain.size(), cipher),
              48u);
    EXPECT_EQ(cryptAppData(XCryptAction::decrypt, XAppDataType::models, cipher.data(), cipher.size(), back),
              0u);
    EXPECT_TRUE(back.empty());
    // A cipher text cut short is not a whole number of blocks.
    EXPECT_EQ(cryptAppData(XCryptAction::decrypt, XAppDataType::pipe, cipher.data(), cipher.size() - 1, back),
              0u);
}

TEST(CryptoAppData, MissingOrMalformedKeyFileMakesEveryCallFail) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("lumiderma-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string plain = "0123456789ABCDEF";
    std::vector<uint8_t> out;

    setAppDataKeyFilePath(XString::fromUTF8((folder / "absent.keys").string()));
    EXPECT_EQ(cryptAppData(XCryptAction::encrypt, XAppDataType::models, plain.data(), plain.size(), out), 0u);

    // The three names are right but each block has 2 digits in place of 128. The unnamed stream
    // closes at the end of the statement, so the file is complete before its path is set.
    std::ofstream(folder / "bad.keys") << "shared=00\nmodels=00\npipe=00\n";
    setAppDataKeyFilePath(XString::fromUTF8((folder / "bad.keys").string()));
    EXPECT_EQ(cryptAppData(XCryptAction::encrypt, XAppDataType::models, plain.data(), plain.size(), out), 0u);

    // A null path brings back the default key file. The call after it proves that keys load again,
    // and later tests in this process depend on it.
    setAppDataKeyFilePath(XString::null());
    EXPECT_EQ(cryptAppData(XCryptAction::encrypt, XAppDataType::models, plain.data(), plain.size(), out),
              32u);
    std::filesystem::remove_all(folder);
}

// The hand-computed key test reads the source copy while cryptAppData reads this one, so they can
// agree only while both files hold the same keys.
TEST(CryptoAppData, BuildPutsTheKeyFileInTheProgramFolder) {
    const std::string path = appDataKeyFilePath().utf8();
    EXPECT_EQ(std::filesystem::path(path).filename(), "appdata.keys");
    const auto source = sourceKeyFile();
    EXPECT_EQ(readText(path), readText(source));
}

TEST(CryptoAppData, KeyFileTextTable) {
    // 128 digits stand for one 64-byte block. The refused rows below each depart from the first,
    // valid row in one point, which the last field names.
    const std::string h(128, 'A');
    struct Case {
        std::string text;
        bool ok;
        const char* why;
    } cases[] = {
        {"shared=" + h + "\nmodels=" + h + "\npipe=" + h + "\n", true, ""},
        {"# comment\r\n\r\nshared=" + h + "\r\nmodels=" + h + "\r\npipe=" + h, true,
         "CRLF, comments, no final feed"},
        {"shared=" + h + "\nmodels=" + h + "\n", false, "pipe missing"},
        {"shared=" + h + "\nshared=" + h + "\nmodels=" + h + "\npipe=" + h, false, "block twice"},
        {"shared=" + h + "\nmodels=" + h + "\npipe=" + h.substr(2) + "\n", false, "126 digits"},
        {"shared=" + h + "\nmodels=" + h + "\npipe=" + std::string(128, 'a') + "\n", false, "lower case"},
        {"shared=" + h + "\nmodels=" + h + "\npipe=" + h + "\nother=" + h, false, "unknown block"},
        {"shared " + h + "\nmodels=" + h + "\npipe=" + h, false, "no equals sign"},
    };
    for (const Case& c : cases) {
        // Both are new for each row, so a reason found after a refusal comes from this call and
        // not from an earlier row.
        XAppDataKeyMaterial material;
        std::string reason;
        EXPECT_EQ(parseAppDataKeyText(c.text, material, reason), c.ok) << c.why;
        if (!c.ok) {
            EXPECT_FALSE(reason.empty()) << c.why;
        }
    }
}

TEST(CryptoLibraries, LibcryptoAnswers) {
    EXPECT_TRUE(checkRequiredLibraries());
}

TEST(CryptoHex, TextTable) {
    std::string text;
    const uint8_t two[] = {0x0F, 0xA0};
    EXPECT_EQ(bytesToHexString(text, two, 2), 4u);
    EXPECT_EQ(text, "0FA0");
    // The text still holds "0FA0" from the call above, so this also shows that a null input clears
    // the output.
    EXPECT_EQ(bytesToHexString(text, nullptr, 2), 0u);
    EXPECT_TRUE(text.empty());

    // Empty bytes mean that the text is refused. The empty text gives the same result, so a return
    // of 0 does not tell the two apart.
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0FA0", {0x0F, 0xA0}},
        {"00FF7E", {0x00, 0xFF, 0x7E}},
        {"0fa0", {}}, // lower case refused
        {"ABC", {}},  // odd length
        {"0G", {}},   // G-Y are letters but not hexadecimal digits
        {"XY", {}},
        {"0 ", {}},
        {"+1", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The two old bytes must be gone after a refusal as well as after a success.
        std::vector<uint8_t> out{9, 9};
        EXPECT_EQ(hexStringToBytes(out, c.text, std::strlen(c.text)), c.bytes.size()) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

} // namespace
