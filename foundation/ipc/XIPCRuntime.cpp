#include "foundation/ipc/XIPCRuntime.h"

#include <openssl/evp.h>

#include <exception>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "foundation/thread/XProcessor.h"
#include "foundation/thread/XThread.h"

namespace ipc_detail {

uint32_t currentQoS() { return static_cast<uint32_t>(getThreadQoS()) & 3; }

bool startThread(uint32_t qos, const char* name, std::function<void()> body) {
    try {
        xthread thread = xthread::start(static_cast<XQoS>(qos & 3), name,
                                        [body = std::move(body)](std::shared_ptr<void>) { body(); }, nullptr);
        thread.detach();
        return true;
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "Failed to start thread %s: %s", name, e.what());
        return false;
    }
}

void runLazyTask(uint32_t qos, const char* name, std::function<void()> body) {
    dispatchAsyncGlobal(static_cast<XQoS>(qos & 3), XDispatchTask(XDispatchTaskKind::lazy, name, 1, std::move(body)));
}

uint64_t elapsedMilliseconds() { return static_cast<uint64_t>(getElapsedNanoseconds() / 1000000); }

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
