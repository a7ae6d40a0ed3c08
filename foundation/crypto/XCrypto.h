#pragma once
// Digests, symmetric ciphers and the application-data cipher (model files and
// pipe payloads), over OpenSSL libcrypto.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/text/XString.h"

/// Digest algorithms; any other value fails.
enum class XHashAlg : int32_t { md5 = 0, sha1 = 1, sha256 = 2, sha512 = 3 };

/// Direction of a cipher call.
enum class XCryptAction : int32_t { encrypt = 0, decrypt = 1 };

/// Kinds of application data; each selects its own key-material block.
enum class XAppDataType : int32_t { models = 0, pipe = 1 };

/// Symmetric algorithms of cryptSymmetric; only AES exists.
enum class XSymmetricAlg : int32_t { aes = 0 };

/// Result of a digest: the digest bytes.
struct __XCryptoObj {
    virtual ~__XCryptoObj() = default;
    std::vector<uint8_t> data;
};

/// Source of a streamed digest: called with the byte count taken so far, sets the
/// next piece (pointer and size); an empty piece (null or size 0) ends the data.
using XHashSource = std::function<void(size_t offset, const void*& chunk, size_t& chunkSize)>;

/// Digest of one buffer; false for a null pointer, a size of 0 or an unknown algorithm.
bool createHash(__XCryptoObj& out, XHashAlg alg, const void* data, size_t size);

/// Digest of data pulled piece by piece from the source; false when the source gives no byte.
bool createHashStreamed(__XCryptoObj& out, XHashAlg alg, const XHashSource& source);

/// AES-CBC with PKCS#7 padding (key of 16, 24 or 32 bytes; IV null for an all-zero
/// block, else 16 bytes). The output function is asked for the room needed once.
/// Returns the bytes written, 0 on any failure (logged).
size_t cryptSymmetric(XCryptAction action, XSymmetricAlg alg, const std::vector<uint8_t>& key,
                      const void* data, size_t size, const void* iv, size_t ivSize,
                      const XOutputBuffer& output);

/// Application-data cipher with the given per-type key material: key = SHA-256(shared
/// block) XOR SHA-256(key material), AES-256-CBC, zero IV, PKCS#7. Bytes written, or 0.
size_t cryptAppDataWithKeyMaterial(XCryptAction action, const void* keyMaterial, size_t keyMaterialSize,
                                   const void* data, size_t size, const XOutputBuffer& output);

/// Application-data cipher with the key material of the data type. Bytes written, or 0.
size_t cryptAppData(XCryptAction action, XAppDataType type, const void* data, size_t size,
                    const XOutputBuffer& output);

/// The same into a vector, which ends with exactly the bytes written (empty on failure).
size_t cryptAppData(XCryptAction action, XAppDataType type, const void* data, size_t size,
                    std::vector<uint8_t>& output);

/// True when libcrypto answers a known digest and cipher correctly (start-up check).
bool checkRequiredLibraries();

/// Upper-case hexadecimal text of the bytes ("%.2X" each); returns the text length (2 x size).
size_t bytesToHexString(std::string& out, const void* data, size_t size);

/// Bytes of an even-length text of the digits 0-9 and A-F only; anything else (lower
/// case included) gives an empty output and 0. Returns the byte count.
size_t hexStringToBytes(std::vector<uint8_t>& out, const char* text, size_t length);
