// The process-wide bridge and the calls every exiftool user goes through.

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "exiftool/ExifTool.h"
#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XString.h"

namespace ImageFile {

namespace {
// Creation and destruction are serialised; callers keep the bridge alive for their request.
std::mutex g_bridgeMutex;
// Null until the first successful setup and again after UninitExifTool. Callers copy the pointer
// under the mutex and work on their copy, so no request runs with the mutex held.
std::shared_ptr<ExifTool> g_bridge;
ExifToolOptions g_options;
std::string g_temporaryFolder;

// The argument file goes into the program's temporary folder unless the options name a folder.
ExifToolOptions currentOptions() {
    // Call with g_bridgeMutex held. The folder is filled into a copy, so g_options keeps its empty
    // folder and a temporary folder set later still counts for the next bridge.
    ExifToolOptions options = g_options;
    if (options.folder.empty())
        options.folder = g_temporaryFolder;
    return options;
}

// Setup runs under the lock, so two first callers cannot make two bridges. A failed setup stores
// nothing: the caller gets null and the next call tries again.
std::shared_ptr<ExifTool> bridge(bool create) {
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    if (!g_bridge && create) {
        auto made = std::make_shared<ExifTool>(currentOptions());
        if (made->setup())
            g_bridge = made;
    }
    return g_bridge;
}

std::string utf8(std::u16string_view text) {
    std::string out;
    utf16_to_cstring(text.data(), text.size(), XStringEncoding::utf8, out);
    return out;
}
} // namespace

// Read only when a bridge is made; one that already exists keeps the options it was built with
// until UninitExifTool drops it.
void SetExifToolOptions(const ExifToolOptions& options) {
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    g_options = options;
}

void SetExifToolTemporaryFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    g_temporaryFolder = folder;
}

bool InitExifTool() {
    std::shared_ptr<ExifTool> tool;
    {
        std::lock_guard<std::mutex> lock(g_bridgeMutex);
        if (g_bridge)
            return true;
        auto made = std::make_shared<ExifTool>(currentOptions());
        if (!made->setup())
            return false;
        g_bridge = made;
        tool = made;
    }
    // The task holds a weak pointer, so a queued probe does not keep a bridge alive after
    // UninitExifTool. The probe runs a separate "-ver" process and its result is ignored.
    std::weak_ptr<ExifTool> weak = tool;
    dispatchAsyncGlobal(XQoS::background,
                        XDispatchTask(XDispatchTaskKind::lazy, "exiftool_preload", 1, [weak] {
                            if (auto t = weak.lock())
                                t->probeVersion();
                        }));
    return true;
}

void UninitExifTool() {
    std::shared_ptr<ExifTool> old;
    {
        std::lock_guard<std::mutex> lock(g_bridgeMutex);
        // Taken out under the lock but released after it, so other callers do not wait for the
        // bridge's destruction. A request still running holds its own pointer and delays that
        // destruction. A later ExifToolRun makes a new bridge.
        old.swap(g_bridge);
    }
    old.reset();
}

// The answer may be null. On failure it is changed only if exiftool returned text; without a
// bridge or any text it keeps its old value.
bool ExifToolRun(size_t count, const std::string* arguments, std::string* answer) {
    std::shared_ptr<ExifTool> tool = bridge(true);
    if (!tool)
        return false;
    std::string text;
    if (!tool->execute(count, arguments, &text)) {
        // exiftool's error, when it answered with one.
        if (answer && !text.empty())
            *answer = std::move(text);
        return false;
    }
    // For example, [{"Make":"Zcam"}] becomes {"Make":"Zcam"}.
    if (text.size() > 4 && text[0] == '[' && text[1] == '{') {
        // exiftool's array of one object becomes the object.
        text.erase(text.size() - 1);
        text.erase(0, 1);
    }
    if (answer)
        *answer = std::move(text);
    return true;
}

bool ExifToolRun(const std::vector<std::string>& arguments, std::string* answer) {
    return ExifToolRun(arguments.size(), arguments.data(), answer);
}

std::string ExifToolPathArgument(std::u16string_view path) {
    std::string text = utf8(path);
    // A leading dash would make exiftool take the name for an option: "-rf.jpg" becomes
    // "./-rf.jpg", while "/abs/-x.jpg" stays as it is.
    if (!text.empty() && text[0] == '-')
        text.insert(0, "./");
    return text;
}

// For the "-tagsFromFile" name only, which exiftool reads as a format. "%0f" stands for zero
// characters of the file name, so it adds nothing but parts the percent sign from the letters
// after it: "%f.jpg" becomes "%%0ff.jpg".
std::string ExifToolFormatPathArgument(std::u16string_view path) {
    const std::string text = ExifToolPathArgument(path);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%')
            out += "%0f";
    }
    return out;
}

bool ExifToolReadTags(std::u16string_view path, const std::vector<std::string>& tagNames,
                      std::string& answer) {
    answer.clear();
    const std::string file = ExifToolPathArgument(path);
    if (file.empty() || access(file.c_str(), F_OK) != 0)
        return false;
    // Minor errors ignored: exiftool reads every item of a list, not the first 1,000 alone.
    std::vector<std::string> args = {"-m", "-S", "-j", "-sep", ", "};
    for (const std::string& name : tagNames)
        if (!name.empty())
            args.push_back("-" + name);
    // Still the five fixed options: no name was given or all were empty. Keep this number in step
    // with the list above.
    if (args.size() == 5)
        return false;
    args.push_back(file);
    std::string text;
    if (!ExifToolRun(args, &text))
        return false;
    // exiftool prints an array with one object per file; the object is the answer.
    const size_t open = text.find('{'), close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        logMessage(XLogLevel::warning, "", "exiftool tag read of %s: no JSON object in the answer",
                   file.c_str());
        return false;
    }
    answer = text.substr(open, close - open + 1);
    return true;
}

// False does not mean success: a missing file, for instance, gives another error text.
bool ExifToolWriteFailed(const std::string& answer) {
    return answer.find("Error writing") != std::string::npos;
}

bool ExifToolListCut(const std::string& answer) {
    const size_t said = answer.find("Extracted only ");
    return said != std::string::npos && answer.find(" items. Ignore minor errors", said) != std::string::npos;
}

bool ExifToolWriteDone(const std::string& answer) {
    // Checked first, since an answer about several files can hold both an error count and an
    // updated count.
    if (answer.find("weren't updated due to errors") != std::string::npos)
        return false;
    return answer.find("1 image files updated") != std::string::npos ||
           answer.find("1 image files unchanged") != std::string::npos;
}

bool ExifToolCopyTags(std::u16string_view source, std::u16string_view target,
                      const std::vector<std::string>& tagArguments) {
    const std::string from = ExifToolPathArgument(source), to = ExifToolPathArgument(target);
    if (from.empty() || to.empty() || access(from.c_str(), R_OK) != 0 || access(to.c_str(), R_OK | W_OK) != 0)
        return false;
    std::vector<std::string> args = {"-overwrite_original", "-tagsFromFile",
                                     ExifToolFormatPathArgument(source)};
    for (const std::string& a : tagArguments)
        if (!a.empty())
            args.push_back(a);
    // Three entries are the fixed ones alone, so no tag was named and all are copied.
    if (args.size() == 3)
        args.emplace_back("-all");
    args.push_back(to);
    std::string answer;
    // Stricter than ExifToolWriteDone: an unchanged target counts as a failed copy here.
    const bool ok = ExifToolRun(args, &answer) && answer.find("1 image files updated") != std::string::npos;
    if (!ok)
        logMessage(XLogLevel::warning, "", "exiftool tag copy from %s into %s failed", from.c_str(),
                   to.c_str());
    const std::string original = to + "_original";
    if (access(original.c_str(), F_OK) == 0) {
        if (ok) {
            unlink(original.c_str());
        } else {
            unlink(to.c_str());
            std::rename(original.c_str(), to.c_str());
        }
    }
    return ok;
}

} // namespace ImageFile
