#pragma once
// CLumidermaCL: the skin-retouch product of the command-line frame: its parameters, the four extra
// options, the preset reading and the one-file retouch.

#include <future>
#include <string>

#include "cli/LrCmdLine.h"
#include "pipeline/PhotoRetouch.h"
#include "retouch/param/LumidermaParam.h"

/// The product object of LumidermaCL.
class CLumidermaCL : public CLrCmdLine {
public:
    CLumidermaCL();

    /// "/asc", "/ltb", "/eff", "/aps" set their flag; never ends the scan.
    bool ParseExtraOption(int index, int argc, const char* const* argv) override;
    /// "/asc", "/ltb", "/eff" and "/aps".
    bool IsExtraOption(const char* argument) const override;
    /// The base folders, then the refine-mask pool folder.
    void InitFolders() override;
    /// Reads the sections the preset carries into the parameters (others stay at their defaults).
    bool LoadPreset(const std::string& path) override;
    /// Starts the connection to the inference service in the background, and beside it the making of
    /// the conversion of an sRGB photo into the working space.
    void StartService() override;
    /// Waits for a connection attempt and the conversion's making still under way, then closes the
    /// connection.
    void StopService() override;
    /// The person and face models: present and whole (each checked against its digest).
    std::string CheckRetouchFiles() const override;
    /// Working conversion, prediction, masks, automatic values, render and output conversion; the
    /// source is emptied on the way.
    bool Process(CImageDataInfo& output, CImageDataInfo& source, const ImageFile::IMAGE_FILE_DATA& record,
                 const ImageFile::SAVE_OPTIONS& options) override;

    /// "convert .. prediction .. analysis .. render .. output .." of the last Process() call.
    std::string ProcessTimings() const override;
    /// "prediction .. analysis .. render .. output .. stages wall/cpu ..." of the last Process() call.
    std::string ProcessCpuTimings() const override;

    LumidermaParam param;
    bool autoSkinColor = false;    ///< "/asc"
    bool bodyMasks = false;        ///< "/ltb"
    bool featureMasks = false;     ///< "/eff"
    bool autoPortraitSize = false; ///< "/aps"
    std::string poolFolder;
    PHOTO_RETOUCH_TIMES times; ///< of the last Process() call (for the benchmark script's report)

private:
    bool _serviceStarted = false;
    std::future<void> _workingConversion; ///< made beside the start-up and the load
};
