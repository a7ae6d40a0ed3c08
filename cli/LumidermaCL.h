#pragma once
// CLumidermaCL: the skin-retouch product of the command-line frame: its parameters, the four extra
// options, the preset reading and the one-file retouch.

#include <string>

#include "cli/LrCmdLine.h"
#include "retouch/param/LumidermaParam.h"

/// Timings of the last Process() call, in seconds (for the benchmark script's report).
struct CL_STEP_TIMES {
    double convert = 0, prediction = 0, analysis = 0, render = 0, output = 0;
};

/// The product object of LumidermaCL.
class CLumidermaCL : public CLrCmdLine {
public:
    CLumidermaCL();

    /// "/asc", "/ltb", "/eff", "/aps" set their flag; never ends the scan.
    bool ParseExtraOption(int index, int argc, const char* const* argv) override;
    /// The base folders, then the refine-mask pool folder.
    void InitFolders() override;
    /// Reads the sections the preset carries into the parameters (others stay at their defaults).
    bool LoadPreset(const std::string& path) override;
    /// Starts the connection to the inference service in the background.
    void StartService() override;
    /// Waits for a connection attempt still under way, then closes the connection.
    void StopService() override;
    /// The person and face models: present and whole (each checked against its digest).
    std::string CheckRetouchFiles() const override;
    /// Working conversion, prediction, masks, automatic values, render and output conversion; the
    /// source is emptied on the way.
    bool Process(CImageDataInfo& output, CImageDataInfo& source, const ImageFile::IMAGE_FILE_DATA& record,
                 const ImageFile::SAVE_OPTIONS& options) override;

    /// "convert .. prediction .. analysis .. render .. output .." of the last Process() call.
    std::string ProcessTimings() const override;

    LumidermaParam param;
    bool autoSkinColor = false;    ///< "/asc"
    bool bodyMasks = false;        ///< "/ltb"
    bool featureMasks = false;     ///< "/eff"
    bool autoPortraitSize = false; ///< "/aps"
    std::string poolFolder;
    CL_STEP_TIMES times;

private:
    bool _serviceStarted = false;
};
