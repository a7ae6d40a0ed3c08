#pragma once
// The configuration of the command line: the image-process and image-file sections of "configs.xml".

#include <string>

#include "image/process/IPConfigs.h"
#include "imagefile/IFConfigs.h"

/// Configuration object: both sections at their defaults until a file is loaded.
class CLAppConfigs {
public:
    ImageProcess::IPConfigs ipConfigs;
    ImageFile::IFConfigs ifConfigs;
    /// Reads the sections present in the file; a missing or unreadable file keeps the defaults (false).
    bool load(const std::string& path);
};
