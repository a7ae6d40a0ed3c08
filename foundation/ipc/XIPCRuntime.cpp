/*
 * Thin adapters that let the pipe code use framework threads, queues, clock and cipher with plain
 * integers and strings. A priority class is masked to two bits on the way in and out, so it stays
 * within the 0..3 that parseMessage accepts.
 */
#include "foundation/ipc/XIPCRuntime.h"

#include <exception>

#include "foundation/crypto/XCrypto.h"
#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "foundation/thread/XProcessor.h"
#include "foundation/thread/XThread.h"

namespace ipc_detail {

uint32_t currentQoS() {
    return static_cast<uint32_t>(getThreadQoS()) & 3;
}

bool startThread(uint32_t qos, const char* name, std::function<void()> body) {
    try {
        xthread thread = xthread::start(
            static_cast<XQoS>(qos & 3), name, [body = std::move(body)](std::shared_ptr<void>) { body(); },
            nullptr);
        thread.detach();
        return true;
    } catch (const std::exception& e) {
        // The exception ends here, so callers learn of the failure from the false result alone.
        logMessage(XLogLevel::error, "", "Failed to start thread %s: %s", name, e.what());
        return false;
    }
}

void runLazyTask(uint32_t qos, const char* name, std::function<void()> body) {
    dispatchAsyncGlobal(static_cast<XQoS>(qos & 3),
                        XDispatchTask(XDispatchTaskKind::lazy, name, 1, std::move(body)));
}

uint64_t elapsedMilliseconds() {
    return static_cast<uint64_t>(getElapsedNanoseconds() / 1000000);
}

bool cipherPipePayload(bool decipher, const void* data, size_t size, std::string& out) {
    out.clear();
    if (!data || size == 0)
        return false;
    size_t written = cryptAppData(decipher ? XCryptAction::decrypt : XCryptAction::encrypt,
                                  XAppDataType::pipe, data, size, [&out](size_t bytes) -> void* {
                                      out.assign(bytes, '\0');
                                      return out.data();
                                  });
    // The callback sizes the buffer before the final length is known; this cuts it to the bytes
    // really produced, and to nothing when the cipher reports 0.
    out.resize(written);
    return written > 0;
}

} // namespace ipc_detail
