/*
 * Turns text into a pipe message and back: both directions pass the payload through the same
 * cipher helper, while the header stays readable. The id counter is shared by all threads of the
 * process and guarded by its own mutex.
 */
#include "foundation/ipc/XIPCMessage.h"

#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/ipc/XIPCRuntime.h"
#include "foundation/log/XLog.h"

const MESSAGE_HEADER* parseMessage(const void* data, size_t size, std::string& text) {
    text.clear();
    if (!data || size == 0) {
        logMessage(XLogLevel::error, __PRETTY_FUNCTION__, "Invalid message!");
        return nullptr;
    }
    // A bare header of 16 bytes is refused too; 17 is the smallest size that passes, and
    // makeIPCMessage likewise builds nothing for an empty payload.
    if (size <= sizeof(MESSAGE_HEADER)) {
        logMessage(XLogLevel::error, __PRETTY_FUNCTION__, "Message too small!");
        return nullptr;
    }
    auto* header = static_cast<const MESSAGE_HEADER*>(data);
    if (header->magic != kIPCMessageMagic || header->id == 0 || header->qos > 3 || header->length != size)
        return nullptr;
    ipc_detail::cipherPipePayload(true, static_cast<const uint8_t*>(data) + sizeof(MESSAGE_HEADER),
                                  size - sizeof(MESSAGE_HEADER), text);
    return header;
}

XData makeIPCMessage(const void* text, size_t size, uint32_t id, uint32_t qos) {
    std::string payload;
    if (!ipc_detail::cipherPipePayload(false, text, size, payload) || payload.empty())
        return {};
    // The sum is taken in 64 bits so that a total above the u32 limit is seen here instead of
    // wrapping into a small, wrong header length.
    uint64_t total = payload.size() + sizeof(MESSAGE_HEADER);
    if (total > std::numeric_limits<uint32_t>::max())
        return {};
    XData message = XData::withSize(total);
    if (!message)
        return {};
    MESSAGE_HEADER header{kIPCMessageMagic, static_cast<uint32_t>(total), id, qos};
    std::memcpy(message.bytes(), &header, sizeof(header));
    std::memcpy(message.bytes() + sizeof(header), payload.data(), payload.size());
    return message;
}

uint32_t nextIPCMessageId() {
    static std::mutex lock;
    static uint32_t counter = 1;
    std::lock_guard<std::mutex> guard(lock);
    if (counter == 0)
        counter = 1; // after wrapping round; 0 marks a bad message
    return counter++;
}
