#pragma once
// CLrCmdLine: the frame of a one-file photo-filter command line. It owns the run lock, the folders,
// the configuration and the install commands, reads the options and runs the steps in their fixed
// order; the product fills in the preset reading and the processing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appbase/settings/AppSettingsFiles.h"
#include "cli/CmdLineOptions.h"
#include "foundation/ipc/XIPCMutex.h"
#include "image/model/CImageDataInfo.h"
#include "imagefile/ImageFileData.h"
#include "imagefile/ImageSaving.h"

/// One entry of a folder listing: full path and whether it is a folder.
struct CL_FILE_ENTRY {
    std::string path;
    bool isFolder = false;
};

/// Makes the folder (with its missing parents when recursive; new ones get `mode` less the umask: 0700,
/// private, for the program's own data; 0777 for the user's folders); true when it exists as a folder
/// afterwards. False for an empty path.
bool createDirectoryTree(const std::string& folder, bool recursive, unsigned mode = 0700);
/// Appends the entries below the folder (subfolders after their parent's entries when recursive),
/// skipping dot files unless hidden ones are included; symbolic links are listed, never followed.
void listFilesRecursively(const std::string& folder, std::vector<CL_FILE_ENTRY>& list, bool recursive,
                          bool includeHidden);
/// Empties the list and lists the folder; the count (0 when the folder is missing or not a folder).
size_t listFolderFiles(const std::string& folder, std::vector<CL_FILE_ENTRY>& list, bool recursive,
                       bool includeHidden);
/// The stand-in of a shortcut file: a symbolic link at `link` (with ".lnk" appended unless it already
/// ends so, in any case) pointing at `target`, replacing an earlier link. False for empty paths or when
/// the link cannot be made.
bool createShortcut(const std::string& link, const std::string& target);
/// The text with every character that cannot stand as it is inside a Lua string literal escaped.
std::string escapeLuaString(const std::string& text);

/// The command-line frame.
class CLrCmdLine {
public:
    /// How long a run waits for another run to finish before it gives up (milliseconds).
    static constexpr int64_t kDefaultRunLockWaitMs = 10 * 60 * 1000;

    /// Opens the run lock of that name (empty handle when it cannot be had).
    explicit CLrCmdLine(const char* runLockName);
    virtual ~CLrCmdLine();
    CLrCmdLine(const CLrCmdLine&) = delete;
    CLrCmdLine& operator=(const CLrCmdLine&) = delete;

    /// The whole run; an exit code 0..7, or 130 when a signal ended it. Never throws.
    int Run(int argc, const char* const* argv);

    /// INT and TERM end the run at its next step (exit code 130, nothing replaced); a second signal, or
    /// a run that has not ended 5 seconds after the first, ends the process at once: exiftool is ended
    /// and the files being written are removed (130, nothing replaced), except that a save that had begun
    /// to put the output in its place finishes that (the run then ends with the code of a written
    /// output, and says so). Called once by the program before the run.
    static void InstallInterruptHandlers();
    /// The signal that asked the run to end, or 0.
    static int InterruptSignal();

    /// Fills the folders from the environment and the executable's place; the caller's current folder is
    /// kept for relative paths, then the program folder becomes the current folder.
    virtual void InitFolders();
    /// Asked for each argument no fixed option knows; true ends the option scan.
    virtual bool ParseExtraOption(int index, int argc, const char* const* argv);
    /// Whether the argument is one of the product's own options (ParseExtraOption reads it); the run
    /// warns of any other argument that no option takes, and ignores it.
    virtual bool IsExtraOption(const char* argument) const;
    /// A new configuration object at its defaults.
    virtual std::unique_ptr<PECTRL::AppConfigs> CreateAppConfigs();
    /// Reads the preset into the product's parameters; false: exit code 3.
    virtual bool LoadPreset(const std::string& path) = 0;
    /// Starts what the product needs in the background (the inference service); a second call while
    /// it is started does nothing.
    virtual void StartService() {}
    /// Starts the service at once when the command line asks for a retouch (a photo and a preset that
    /// are regular files and an output named, no bad option, no usage or install request) of a photo not
    /// refused already (a camera file whose raw data is damaged): its start takes longer than the checks
    /// of the data pack and the inputs, which it then runs beside. Run starts it otherwise. Called before
    /// the run changes the current folder.
    void StartServiceEarly(int argc, const char* const* argv);
    /// Ends what StartService began, so that the process can end normally.
    virtual void StopService() {}
    /// What is wrong with the files the retouch needs besides the photo and the preset (the models), in
    /// words; empty when nothing is. Asked on a thread of its own beside the photo's check and load; a
    /// problem ends the run with exit code 5 before the retouch, ahead of any fault of the photo.
    virtual std::string CheckRetouchFiles() const { return std::string(); }
    /// The retouch of the loaded photo into the output image; false: exit code 5.
    virtual bool Process(CImageDataInfo& output, CImageDataInfo& source,
                         const ImageFile::IMAGE_FILE_DATA& record,
                         const ImageFile::SAVE_OPTIONS& options) = 0;

    /// The product's step times of the last Process() call as "name seconds" pairs (for the timing line).
    virtual std::string ProcessTimings() const { return std::string(); }
    /// The product's CPU seconds of the same steps, and of its render stages, as "name seconds" pairs.
    virtual std::string ProcessCpuTimings() const { return std::string(); }

    /// Writes "appinfo.xml" (program folder and version) into the data folder, creating the data folder.
    bool WriteAppInfo();
    /// Writes the Lightroom external-editor preset and the bundle link when a Lightroom folder is there
    /// (`folder`, or the default place); prints what it did or that no Lightroom was found.
    void InstallLightroomPlugin(const std::string& folder);
    /// Installs the Photoshop plug-ins into the folder; false (message printed) on failure. Without a
    /// folder there is nothing to search on this system: a message and true.
    bool InstallPhotoshopPlugins(bool asShortcuts, const std::string* targetFolder);

    /// A path of the command line made absolute against the caller's current folder.
    std::string absoluteFromCaller(const std::string& path) const;

    // Folders (UTF-8, no trailing '/'). Public so that tests can point them elsewhere.
    std::string tempFolder;
    std::string programFolder;
    std::string dictionaryFolder;
    std::string dataFolder;
    std::string configFile;
    std::string mainProgramName;
    std::string mainProgramPath;
    std::string lightroomBundleName;
    std::string lightroomFolder;
    std::string callerFolder;
    std::string outputPath;
    /// Why the last LoadPreset failed, a phrase that follows the preset's name.
    std::string presetError;
    /// What the last LoadPreset read otherwise than the file may mean (an element given twice), each a
    /// phrase that follows the preset's name; said as warnings, whatever the result.
    std::vector<std::string> presetWarnings;
    /// Upper bound of the wait for the run lock.
    int64_t runLockWaitMs = kDefaultRunLockWaitMs;
    /// Number of saves the last run made (the size loop's attempts, or 1).
    int saveCount = 0;
    /// Bytes of the size loop's last save (0 without the size loop).
    uintmax_t savedBytes = 0;

protected:
    /// The settings of the current run.
    CL_RUN_SETTINGS settings;
    std::unique_ptr<PECTRL::AppConfigs> configs;

    /// Process may leave the samples of an 8-bit output to the save: it then fills this, the output holds
    /// no samples yet, and the save makes them (a JPEG strip by strip as it encodes them).
    ImageFile::OUTPUT_CONVERSION pendingOutput;

    /// Says why the run ends (standard error, and a log line) and gives the exit code back.
    int fail(int code, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
    int _run(int argc, const char* const* argv);
    /// CL_EXIT_INTERRUPTED with its reason said when a signal asked the run to end, else 0.
    int checkInterrupted() const;
    /// The save of the output; 0 or the exit code, its reason said.
    int _save(const CImageDataInfo& output, const ImageFile::IMAGE_FILE_DATA& record,
              ImageFile::SAVE_OPTIONS& options);
    /// The exit code of a save that ended with `code` (an image-file result), its reason said: 0 written
    /// (with the signal named when one came as the output was put in place), 130 when a signal stopped it,
    /// else 6.
    int savedOrWhyNot(int32_t code) const;
    /// The output path can name a file (no folder, no name or path too long for one: refused with nothing
    /// made), its folder is made and can take a new file, and an existing output can be replaced; 0 or 6.
    int checkOutput() const;
    /// Removes what killed runs left: temporary files beside the output and in the temp folder.
    void removeStaleFiles(const std::string& outputFolder) const;
    /// An output that is the photo being read (under any of its names) is not written with fewer bits
    /// per sample than the photo has; 0 or 6.
    int checkOutputKeepsBits(const std::string& inputPath, int inputBits) const;
    /// The photo is within the pixel limit and its run fits in the memory available; 0 or 4.
    int checkPhotoSize(const std::string& inputPath) const;
    /// CL_EXIT_OK when the output's format holds a photo of that size, else the failure's code: a JPEG
    /// holds at most 65500 pixels a side.
    int checkOutputHolds(const std::string& inputPath, int64_t width, int64_t height) const;
    /// The check of a camera file's raw data (ImageFile::CheckRawData) for the photo at the absolute path,
    /// made once a run: kSuccess, or the result code that refuses the photo. kSuccess for other photos.
    int32_t checkRawPhoto(const std::string& absolutePath);
    XIPCMutex _runLock;
    bool _modulesStarted = false;
    std::string _rawCheckedPath; ///< the photo checkRawPhoto checked
    int32_t _rawCheck = 0;       ///< and what it found
};
