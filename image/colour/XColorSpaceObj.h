#pragma once
// Body of a colour-space handle; for the colour units only.

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// One profile: owned Little CMS handle, its texts, signature, serialised bytes and their digest.
struct __XColorSpaceObj {
    ~__XColorSpaceObj() {
        if (profile)
            cmsCloseProfile(profile);
    }
    cmsHPROFILE profile = nullptr;
    std::string description;
    std::string copyright;
    uint32_t signature = 0;
    std::vector<uint8_t> icc;
    /// SHA-256 of the ICC bytes, made once: equality must not rely on texts and length alone.
    std::array<uint8_t, 32> digest{};
};
