#pragma once
// The wire form of one pipe message: a 16-byte header and the enciphered text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/ipc/XData.h"

/// Header of every pipe message (little-endian, immediately followed by the payload).
struct MESSAGE_HEADER {
    uint32_t magic;  ///< kIPCMessageMagic, the bytes "XIPM"
    uint32_t length; ///< header and payload in bytes
    uint32_t id;     ///< never 0; a reply carries its request's id
    uint32_t qos;    ///< priority class of the requesting thread, 0..3
};
static_assert(sizeof(MESSAGE_HEADER) == 16, "the header is 16 bytes on the wire");

constexpr uint32_t kIPCMessageMagic = 0x4D504958;

/// Checks a received message and deciphers its payload into `text` (empty when the payload
/// cannot be deciphered). Returns the header inside `data`, or null when the message is not
/// valid (too small, wrong magic, id 0, qos above 3, length not the size).
const MESSAGE_HEADER* parseMessage(const void* data, size_t size, std::string& text);

/// Enciphers the text and builds a message of it with the given id and class; empty handle
/// when the text cannot be enciphered or the message would not fit a u32 length.
XData makeIPCMessage(const void* text, size_t size, uint32_t id, uint32_t qos);

/// Takes the next message id from the process-wide counter (starts at 1, never 0).
uint32_t nextIPCMessageId();
