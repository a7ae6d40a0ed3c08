// Pieces of the filter plug-in that no host run shows: the texts of its codes, the host check, and
// the program record.

#include <gtest/gtest.h>

#include <fstream>

#include "psplugin/filter/FilterPlugin.h"

using namespace NS_PSFILTER;

namespace {

/// The plug-in object with a dictionary of the given language-file text.
struct TextFilter : LumidermaFilter {
    // The dictionary is filled straight from text by way of the derived class, so no installed
    // language file is needed.
    explicit TextFilter(const std::string& languageFile) { _dictionary.loadBytes(languageFile); }
};

// The message comes back as UTF-16 and is converted so that it can be compared with the plain
// literals in the table.
std::string text(const FilterPlugin& plugin, int32_t code) {
    std::u16string t;
    plugin.errorText(code, t);
    return XString(std::u16string_view(t)).toStdString();
}

} // namespace

TEST(FilterPieces, ErrorTexts) {
    // Only two keys have texts, so the other codes show what happens without an entry: 103 gives
    // its key, while 5 gives the general message with the number in it.
    const TextFilter withTexts("\"IDS_PLUGIN_ERROR_LAUNCH_FAILED\"=\"Cannot start.\";\n"
                               "\"IDS_MSG_UNKNOWN_ERROR\"=\"Something failed.\";\n");
    const TextFilter withoutTexts("");
    struct Case {
        // A reference, so both plug-in objects must outlive the table.
        const FilterPlugin& plugin;
        int32_t code;
        const char* expected;
    } cases[] = {
        {withTexts, 104, "Cannot start."},
        {withTexts, 100, "Something failed."},
        {withTexts, 103, "IDS_PLUGIN_ERROR_NOT_SUPPORT_COLOR_MODE"}, // a key without an entry shows itself
        {withTexts, 102, "The plug-in & program is not properly installed!"},
        {withTexts, 5, "Failed launching plug-in.\nError Code: 5"},
        {withoutTexts, 102, "The plug-in & program is not properly installed!"},
        {withoutTexts, 100, "Unknown Error!"},
        {withoutTexts, 104, "Failed launching plug-in.\nError Code: 104"},
        {withoutTexts, 32767, "Failed launching plug-in.\nError Code: 32767"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.plugin, c.code), c.expected) << c.code;
}

TEST(FilterPieces, HostCheckAppliesToPhotoshopOnly) {
    // Signature and program name must both match. The name counts in either case and with a
    // suffix, as in `photoshop-beta`, but a folder called `photoshop` does not make `other-host`
    // pass.
    EXPECT_TRUE(FilterPlugin::isPhotoshopHost(pi::kHostSignature, "/opt/photoshop/Photoshop"));
    EXPECT_TRUE(FilterPlugin::isPhotoshopHost(pi::kHostSignature, "/usr/bin/photoshop-beta"));
    EXPECT_FALSE(FilterPlugin::isPhotoshopHost(pi::kHostSignature, "/opt/photoshop/bin/other-host"));
    EXPECT_FALSE(FilterPlugin::isPhotoshopHost(fourCC("XXXX"), "/usr/bin/photoshop"));
}

TEST(FilterPieces, ProgramRecord) {
    const std::string path = ::testing::TempDir() + "/filter_pieces_appinfo.xml";
    struct Case {
        const char* content;
        bool ok;
        const char* folder;
    } cases[] = {
        {"<appinfo><path>/opt/lumiderma</path><version>5.8</version></appinfo>", true, "/opt/lumiderma"},
        {"<appinfo><path>/opt/l</path><version>9.9</version></appinfo>", true, "/opt/l"}, // not compared
        {"<appinfo><path></path><version>5.8</version></appinfo>", false, ""},
        {"<appinfo><version>5.8</version></appinfo>", false, ""},
        {"<other><path>/opt/l</path><version>5.8</version></other>", false, ""},
        {"not xml", false, ""},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before it is read; opening it also drops the previous row's text.
        std::ofstream(path) << c.content;
        std::string folder, version;
        EXPECT_EQ(FilterPlugin::readAppInfo(path, folder, version), c.ok) << c.content;
        // The folder is compared only after a success; what a failed read leaves in it is not laid
        // down here.
        if (c.ok) {
            EXPECT_EQ(folder, c.folder);
        }
    }
    // Removing the file also sets up the last check: a record that does not exist must fail like a
    // malformed one.
    std::remove(path.c_str());
    std::string folder, version;
    EXPECT_FALSE(FilterPlugin::readAppInfo(path, folder, version));
}
