/*
 * Checks and composes pixel-format words. Validation goes from depth to channel count to the role
 * nibbles, while composition joins a fixed role and count pattern with the depth bits.
 */
#include "image/model/XPixelFormat.h"

#include <stdexcept>

bool isPixelFormatValid(__XPixelFormat format) {
    if (format & 0x7)
        return false;
    const uint32_t bpc = pixelFormatBytesPerChannel(format);
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8)
        return false;
    const uint32_t count = pixelFormatChannelCount(format);
    if (count > 4)
        return false;
    if (count == 0)
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t role = (format >> (16 + 4 * i)) & 0xF;
        // Alpha may not be combined with a colour bit in one channel.
        if ((role & 8) && (role & 7))
            return false;
    }
    const uint32_t roles = format >> 16;
    // Channels without any role are accepted at every count up to 4.
    if (roles == 0)
        return true;
    if (roles == XPixelRoleAlpha)
        return count == 1;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t role = (format >> (16 + 4 * i)) & 0xF;
        if (role == 0)
            continue;
        // Grey, 7, reduces to 1 like red, so a second grey or a red beside it counts as a repeat.
        const uint32_t cls = role & (~role + 1); // lowest set bit: red, green, blue or alpha
        if (seen & cls)
            return false;
        seen |= cls;
    }
    return true;
}

__XPixelFormat makePixelFormat(uint32_t bytesPerChannel, uint32_t channels, bool bgrOrder) {
    if (bytesPerChannel != 1 && bytesPerChannel != 2 && bytesPerChannel != 4)
        throw std::invalid_argument("bpc");
    if (channels != 1 && channels != 3 && channels != 4)
        throw std::invalid_argument("channels");
    // Multiplying by 8 moves the byte count to bit 3: 2 bytes give 0x10, and three RGB channels
    // then make 0x4210310.
    const uint32_t depth = bytesPerChannel * 8;
    if (bytesPerChannel == 4)
        bgrOrder = false; // float images exist in RGB order only
    switch (channels) {
    case 1:
        return 0x80100 | depth;
    case 3:
        return (bgrOrder ? 0x1240300u : 0x4210300u) | depth;
    default:
        return (bgrOrder ? 0x81240400u : 0x84210400u) | depth;
    }
}
