/*
 * Hashes and enciphers byte buffers through OpenSSL's EVP interface, and converts bytes to and
 * from hexadecimal text. Digests run through createHashStreamed, with createHash presenting a
 * single buffer as a source. The application-data calls narrow step by step: the data type picks a
 * key block, that block and the shared one are hashed and combined into a 32-byte key, and
 * cryptSymmetric does the AES work. Output goes through a caller's function that is asked for room
 * before the first byte is written.
 */
#include "foundation/crypto/XCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "foundation/crypto/XAppDataKeys.h"
#include "foundation/log/XLog.h"

namespace xcrypto_detail {
namespace {

// Block length of AES for all three key sizes, and so also the IV length and the largest padding
// value PKCS#7 can hold here.
constexpr size_t aesBlock = 16;

/// Starts libcrypto without its clean-up at process exit: threads that still hash or encrypt while the
/// process ends (a connection's sender, a detached worker) must not find its tables torn down.
void startCrypto() {
    // A function-local static runs the initialisation once, even with several threads arriving
    // together. The no-atexit option has to reach libcrypto before another call initialises it
    // with the defaults, which is why both lookups below call this first.
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)started;
}

const EVP_MD* digestOf(XHashAlg alg) {
    startCrypto();
    switch (alg) {
    case XHashAlg::md5:
        return EVP_md5();
    case XHashAlg::sha1:
        return EVP_sha1();
    case XHashAlg::sha256:
        return EVP_sha256();
    case XHashAlg::sha512:
        return EVP_sha512();
    }
    // Reached when an integer outside the enumeration was cast to XHashAlg; callers turn the null
    // into a failure.
    return nullptr;
}

// The key length alone selects the AES variant, so a 32-byte key means AES-256; any other length
// than these three gives null.
const EVP_CIPHER* aesCbcFor(size_t keySize) {
    startCrypto();
    switch (keySize) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

// Deleter for unique_ptr, so that each early return in the digest code frees the context.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
// The same for cipher contexts; EVP_CIPHER_CTX_free also clears the expanded key the context
// holds.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Wipes a key from memory when it goes out of scope.
struct KeyBytes {
    // Give the vector its final size before secret bytes go in: if it grew later, the old buffer
    // would be released without being wiped.
    std::vector<uint8_t> bytes;
    ~KeyBytes() {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

} // namespace
} // namespace xcrypto_detail

using namespace xcrypto_detail;

// Pulls pieces until the source hands over an empty one, feeding each to the digest before asking
// for the next. A piece therefore has to stay readable only until the source is called again.
bool createHashStreamed(__XCryptoObj& out, XHashAlg alg, const XHashSource& source) {
    if (!source)
        return false;
    out.data.clear();
    const EVP_MD* md = digestOf(alg);
    if (!md)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        logMessage(XLogLevel::error, "", "digest: libcrypto could not start a digest");
        return false;
    }
    size_t total = 0;
    for (;;) {
        // Reset on each round, so a source that sets nothing ends the data instead of repeating
        // the previous piece.
        const void* chunk = nullptr;
        size_t chunkSize = 0;
        source(total, chunk, chunkSize);
        if (!chunk || chunkSize == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), chunk, chunkSize) != 1)
            return false;
        total += chunkSize;
    }
    // A digest of no bytes is never produced: callers take it as "nothing to hash".
    if (total == 0)
        return false;
    int length = EVP_MD_get_size(md);
    if (length <= 0)
        return false;
    // EVP_DigestFinal_ex writes straight into the vector, so it needs its full length first: 32
    // bytes for SHA-256, 64 for SHA-512.
    out.data.resize(static_cast<size_t>(length));
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out.data.data(), &written) != 1 ||
        written != static_cast<unsigned>(length))
        return false;
    return true;
}

bool createHash(__XCryptoObj& out, XHashAlg alg, const void* data, size_t size) {
    if (!data || size == 0)
        return false;
    // The source is called twice: offset 0 yields the whole buffer, and the second call, with
    // offset equal to size, yields the empty piece that ends the loop.
    return createHashStreamed(out, alg, [data, size](size_t offset, const void*& chunk, size_t& chunkSize) {
        if (offset == 0) {
            chunk = data;
            chunkSize = size;
        } else {
            chunk = nullptr;
            chunkSize = 0;
        }
    });
}

// All argument checks and the cipher set-up come before the output function is called, so a call
// rejected there leaves the caller's buffer alone. Later failures can leave partly written output,
// and only the return value tells.
size_t cryptSymmetric(XCryptAction action, XSymmetricAlg alg, const std::vector<uint8_t>& key,
                      const void* data, size_t size, const void* iv, size_t ivSize,
                      const XOutputBuffer& output) {
    if (!data || size == 0 || key.empty() || !output)
        return 0;
    // The size is looked at only when an IV is given; with a null IV, ivSize is ignored.
    if (iv && ivSize != aesBlock)
        return 0;
    if (alg != XSymmetricAlg::aes)
        return 0;
    if (action != XCryptAction::encrypt && action != XCryptAction::decrypt)
        return 0;
    const EVP_CIPHER* cipher = aesCbcFor(key.size());
    if (!cipher) {
        logMessage(XLogLevel::error, "", "cipher: an AES key of %zu bytes is not usable", key.size());
        return 0;
    }
    const bool encrypting = action == XCryptAction::encrypt;
    // CBC with padding produces whole blocks, so any other length cannot be a complete cipher
    // text. With the check for 0 above, size is at least 16 from here on when deciphering.
    if (!encrypting && size % aesBlock != 0)
        return 0;
    // Keeps the rounding up in the next step from wrapping around.
    if (encrypting && size > SIZE_MAX - aesBlock)
        return 0;
    // PKCS#7 always adds 1 to 16 bytes; deciphering never gives more than it is handed.
    const size_t room = encrypting ? (size / aesBlock + 1) * aesBlock : size;

    // Starts as the zero block used when no IV is given; a given IV overwrites all 16 bytes.
    uint8_t chain[aesBlock] = {};
    if (iv)
        std::memcpy(chain, iv, aesBlock);

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), chain, encrypting ? 1 : 0) != 1) {
        logMessage(XLogLevel::error, "", "cipher: libcrypto could not set up AES-CBC");
        return 0;
    }
    // Padding is checked by hand when deciphering, so libcrypto writes exactly
    // `size` bytes and never needs the extra block of room its own check asks for.
    if (!encrypting)
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);

    // Asked for once, with the upper bound: enciphering 20 bytes asks for (20 / 16 + 1) * 16 = 32,
    // and deciphering 32 bytes asks for 32 although fewer are reported in the end.
    auto* out = static_cast<uint8_t*>(output(room));
    if (!out)
        return 0;

    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(data);
    // EVP takes int lengths; large buffers go in whole blocks below that limit.
    constexpr size_t piece = size_t(1) << 30;
    // A piece is 2^30 bytes, which fits an int and is a multiple of 16. Every piece but the last
    // thus ends on a block boundary, and out + done stays in step with in + done.
    while (done < size) {
        size_t n = std::min(piece, size - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(n)) != 1)
            return 0;
        if (static_cast<size_t>(written) != n) {
            // Only the last piece of an encipher call leaves a partial block behind.
            if (!encrypting || done + n != size)
                return 0;
        }
        done += n;
    }
    // Enciphering has written just the whole blocks so far. For 20 bytes that is 16, and the final
    // call adds the padded block to reach 32; for 16 bytes it adds a full block of padding, also
    // reaching 32.
    size_t produced = encrypting ? (size / aesBlock) * aesBlock : size;
    if (encrypting) {
        int last = 0;
        if (EVP_CipherFinal_ex(ctx.get(), out + produced, &last) != 1)
            return 0;
        produced += static_cast<size_t>(last);
        return produced == room ? produced : 0;
    }
    // PKCS#7: the last byte tells how many padding bytes (1 to 16) end the text,
    // and all of them hold that value. A wrong key almost always breaks this.
    const uint8_t pad = out[size - 1];
    // This range check must precede the loop: with size at least 16 and pad at most 16, size - pad
    // cannot wrap.
    if (pad == 0 || pad > aesBlock)
        return 0;
    // Differences are gathered over all padding bytes, without stopping at the first. With size 32
    // and a last byte of 12, bytes 20 to 31 must all be 12, and the text is 20 bytes long.
    uint8_t bad = 0;
    for (size_t i = size - pad; i < size; ++i)
        bad |= static_cast<uint8_t>(out[i] ^ pad);
    if (bad)
        return 0;
    return size - pad;
}

// Both directions derive the same key, since it depends only on the shared block and the given key
// material.
size_t cryptAppDataWithKeyMaterial(XCryptAction action, const void* keyMaterial, size_t keyMaterialSize,
                                   const void* data, size_t size, const XOutputBuffer& output) {
    if (!keyMaterial || keyMaterialSize == 0 || !data || size == 0 || !output)
        return 0;
    XAppDataKeyMaterial material;
    if (!currentAppDataKeyMaterial(material)) {
        logMessage(XLogLevel::error, "", "application-data cipher: no key material");
        return 0;
    }
    __XCryptoObj sharedDigest, typeDigest;
    const bool ok =
        createHash(sharedDigest, XHashAlg::sha256, material.shared.data(), material.shared.size()) &&
        createHash(typeDigest, XHashAlg::sha256, keyMaterial, keyMaterialSize);
    // The key material is no longer needed once hashed, so it is wiped before the result of the
    // hashing is even looked at.
    OPENSSL_cleanse(&material, sizeof material);
    if (!ok || sharedDigest.data.size() != 32 || typeDigest.data.size() != 32)
        return 0;
    // Holds the derived key and wipes it on return, after cryptSymmetric has finished with it.
    KeyBytes key;
    key.bytes.resize(32);
    for (size_t i = 0; i < 32; ++i)
        key.bytes[i] = sharedDigest.data[i] ^ typeDigest.data[i];
    OPENSSL_cleanse(sharedDigest.data.data(), sharedDigest.data.size());
    OPENSSL_cleanse(typeDigest.data.data(), typeDigest.data.size());
    return cryptSymmetric(action, XSymmetricAlg::aes, key.bytes, data, size, nullptr, 0, output);
}

size_t cryptAppData(XCryptAction action, XAppDataType type, const void* data, size_t size,
                    const XOutputBuffer& output) {
    XAppDataKeyMaterial material;
    if (!currentAppDataKeyMaterial(material)) {
        logMessage(XLogLevel::error, "", "application-data cipher: no key material");
        return 0;
    }
    // Stays null for a type outside the enumeration, which then fails below.
    const std::array<uint8_t, 64>* block = nullptr;
    switch (type) {
    case XAppDataType::models:
        block = &material.models;
        break;
    case XAppDataType::pipe:
        block = &material.pipe;
        break;
    }
    if (!block)
        return 0;
    // The block points into the local material, so the wipe has to wait until this call has
    // returned.
    size_t result = cryptAppDataWithKeyMaterial(action, block->data(), block->size(), data, size, output);
    OPENSSL_cleanse(&material, sizeof material);
    return result;
}

size_t cryptAppData(XCryptAction action, XAppDataType type, const void* data, size_t size,
                    std::vector<uint8_t>& output) {
    // The vector is resized before the input is read, so data must not point into output: the
    // resize could move or overwrite it.
    size_t n = cryptAppData(action, type, data, size, [&output](size_t bytes) -> void* {
        output.resize(bytes);
        return output.data();
    });
    // Cuts the room down to the real length, for example from 32 to 20 after deciphering, and
    // empties the vector when n is 0.
    output.resize(n);
    return n;
}

bool checkRequiredLibraries() {
    // SHA-256 of "abc" and one AES-256 block: a libcrypto that answers these works.
    static const uint8_t abcDigest[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                          0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                          0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    __XCryptoObj digest;
    if (!createHash(digest, XHashAlg::sha256, "abc", 3) || digest.data.size() != 32 ||
        std::memcmp(digest.data.data(), abcDigest, 32) != 0)
        return false;
    std::vector<uint8_t> key(32, 0x5a);
    // The text is exactly 16 characters; its terminating zero is not enciphered. One full block
    // gains a whole block of padding, hence the 32 expected below.
    const char plain[] = "required library";
    std::vector<uint8_t> cipher, back;
    size_t n = cryptSymmetric(XCryptAction::encrypt, XSymmetricAlg::aes, key, plain, 16, nullptr, 0,
                              [&cipher](size_t b) -> void* {
                                  cipher.resize(b);
                                  return cipher.data();
                              });
    if (n != 32)
        return false;
    size_t m = cryptSymmetric(XCryptAction::decrypt, XSymmetricAlg::aes, key, cipher.data(), n, nullptr, 0,
                              [&back](size_t b) -> void* {
                                  back.resize(b);
                                  return back.data();
                              });
    return m == 16 && std::memcmp(back.data(), plain, 16) == 0;
}

size_t bytesToHexString(std::string& out, const void* data, size_t size) {
    out.clear();
    if (!data || size == 0)
        return 0;
    static const char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.resize(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half of the byte first: 0xAF becomes the characters A and F.
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out.size();
}

size_t hexStringToBytes(std::vector<uint8_t>& out, const char* text, size_t length) {
    out.clear();
    if (!text || length == 0 || length % 2 != 0)
        return 0;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Decoded into a local vector, so a bad digit halfway leaves out empty rather than partly
    // filled.
    std::vector<uint8_t> bytes(length / 2);
    for (size_t i = 0; i < length; i += 2) {
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        // The shift binds tighter than the or: "1F" gives 1 << 4 | 15 = 31.
        bytes[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    out = std::move(bytes);
    return out.size();
}
