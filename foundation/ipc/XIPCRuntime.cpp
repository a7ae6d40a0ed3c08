#include "foundation/ipc/XIPCRuntime.h"

#include <openssl/evp.h>
#include <pthread.h>

#include <chrono>
#include <thread>

#include "foundation/log/XLog.h"

namespace ipc_detail {

uint32_t currentQoS() { return 2; }

bool startThread(uint32_t qos, const char* name, std::function<void()> body) {
    try {
        std::thread t([n = std::string(name), body = std::move(body)] {
            pthread_setname_np(pthread_self(), n.substr(0, 15).c_str());
            try {
                body();
            } catch (...) {
                logMessage(XLogLevel::error, "", "Exception in thread %s", n.c_str());
            }
        });
        t.detach();
        return true;
    } catch (...) {
        return false;
    }
}

void runLazyTask(uint32_t qos, const char* name, std::function<void()> body) {
    startThread(qos, name, std::move(body));
}

uint64_t elapsedMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool cipherPipePayload(bool decipher, const void* data, size_t size, std::string& out) {
    out.clear();
    if (!data || size == 0) return false;
    unsigned char key[32] = {};
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, decipher ? 0 : 1) == 1;
    out.resize(size + 16);
    int n1 = 0, n2 = 0;
    ok = ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                static_cast<const unsigned char*>(data), static_cast<int>(size)) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n1 + n2));
    return true;
}

} // namespace ipc_detail
