// The plug-in files as a host finds them: one export, and the property list, terminology and version
// block read from the file's section, decoded here field by field.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "HostActions.h"
#include "PluginFile.h"
#include "plugin_test_support.h"

using namespace pshost;

namespace {

/// A little-endian reader over resource bytes that fails the test on reading past the end.
struct Reader {
    // The reader only refers to the bytes, so the resource they belong to must outlive it.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    // Puts the value together from the lowest byte up, so the bytes 09 04 read with n(2) give
    // 0x0409. The width may be at most 4, as the result holds 32 bits.
    uint32_t n(int width) {
        EXPECT_LE(at + size_t(width), bytes.size());
        // The expectation above records the failure but does not stop the test. Returning 0 with
        // the position unmoved keeps the read inside the bytes.
        if (at + size_t(width) > bytes.size())
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
        at += size_t(width);
        return v;
    }
    std::string code() { return codeText(n(4)); }
    std::string pascal() {
        const uint32_t length = n(1);
        // The text is cut to the bytes that are left, so an overlong length copies nothing from
        // beyond the end.
        std::string s(reinterpret_cast<const char*>(bytes.data() + at),
                      std::min<size_t>(length, bytes.size() - at));
        // Moves by the stated length, not the cut one, so an overlong string also fails the
        // callers' final comparison of position and size.
        at += length;
        return s;
    }
};

// A step that fails is recorded without ending the test, because the ASSERT macros cannot be used
// in a function that returns a value. Callers therefore check that they found their resources
// before using them.
std::vector<Resource> resourcesOf(const std::string& path) {
    std::vector<uint8_t> section;
    std::vector<Resource> resources;
    std::string error;
    EXPECT_TRUE(readElfSection(path, "lmres", section, error)) << error;
    EXPECT_TRUE(parseResourceTable(section, resources, error)) << error;
    return resources;
}

// Gives the first resource of the type, or null. The parameter takes exactly four letters and the
// terminator, so a code of another length does not compile. The result points into the vector;
// with a temporary vector it may be used only within the same expression.
const Resource* find(const std::vector<Resource>& all, const char (&type)[5]) {
    for (const Resource& r : all)
        if (r.type == fourCC(type))
            return &r;
    return nullptr;
}

/// The properties of a PIPL: key (vendor-prefixed for other vendors) to data, after checking the header.
std::map<std::string, std::vector<uint8_t>> piplProperties(const Resource& pipl, uint32_t expectedCount) {
    Reader r{pipl.bytes};
    EXPECT_EQ(r.n(2), 1u);
    EXPECT_EQ(r.n(4), 0u);
    const uint32_t count = r.n(4);
    EXPECT_EQ(count, expectedCount);
    std::map<std::string, std::vector<uint8_t>> out;
    // The second condition ends the loop when the bytes run out, however large a wrong count is.
    for (uint32_t i = 0; i < count && r.at < pipl.bytes.size(); ++i) {
        // Declarators are initialised from left to right, so the vendor is read before the key, as
        // the two are stored.
        const std::string vendor = r.code(), key = r.code();
        EXPECT_EQ(r.n(4), 0u) << key;
        const uint32_t length = r.n(4);
        // The length includes the padding up to a multiple of four: "PluginMain" with its
        // terminator takes 11 bytes and is stored as 12.
        EXPECT_EQ(length % 4, 0u) << key;
        std::vector<uint8_t> data(pipl.bytes.begin() + long(r.at), pipl.bytes.begin() + long(r.at + length));
        r.at += length;
        out[vendor == "8BIM" ? key : vendor + "/" + key] = data;
    }
    // Ending exactly at the size shows that the count and the lengths agree and that nothing
    // follows the last property.
    EXPECT_EQ(r.at, pipl.bytes.size());
    return out;
}

// The search for the terminator is limited to the bytes after `from`, so text without one ends
// with the data. `from` must not exceed the size.
std::string cString(const std::vector<uint8_t>& data, size_t from = 0) {
    return std::string(reinterpret_cast<const char*>(data.data() + from),
                       strnlen(reinterpret_cast<const char*>(data.data() + from), data.size() - from));
}

// The first byte gives the length, so padding is left out: the filter's 16-byte name yields 12
// letters.
std::string pascalString(const std::vector<uint8_t>& data) {
    return std::string(reinterpret_cast<const char*>(data.data() + 1), data[0]);
}

// Copies the bytes because a position in a byte vector need not be aligned for a 32-bit read. Four
// bytes must be there from `at`.
uint32_t word(const std::vector<uint8_t>& data, size_t at = 0) {
    uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
}

/// The version block's strings.
std::map<std::string, std::string> versionStrings(const Resource& version) {
    Reader r{version.bytes};
    const uint32_t numbers[8] = {5, 8, 0, 0, 5, 8, 0, 0}; // file, then product version
    for (uint32_t expected : numbers)
        EXPECT_EQ(r.n(2), expected);
    // 0x0409 is 1033, the same number the filter test expects as the language of its property
    // list.
    EXPECT_EQ(r.n(2), 0x0409u);
    EXPECT_EQ(r.n(2), 1200u);
    std::map<std::string, std::string> out;
    const uint32_t count = r.n(2);
    for (uint32_t i = 0; i < count; ++i) {
        // Key and value lengths take two bytes here, not the one that Reader::pascal reads, so the
        // strings are taken out by hand and the position is moved past each.
        const uint32_t kl = r.n(2);
        const std::string key(reinterpret_cast<const char*>(version.bytes.data() + r.at), kl);
        r.at += kl;
        const uint32_t vl = r.n(2);
        out[key] = std::string(reinterpret_cast<const char*>(version.bytes.data() + r.at), vl);
        r.at += vl;
    }
    EXPECT_EQ(r.at, version.bytes.size());
    return out;
}

} // namespace

TEST(PluginFiles, OnlyTheEntryIsExported) {
    for (const std::string& path : {pstest::kFilterFile, pstest::kHelperFile}) {
        std::vector<std::string> names;
        std::string error;
        ASSERT_TRUE(readExportedSymbols(path, names, error)) << error;
        // Comparing the whole list fails for an additional export as well as for a missing entry
        // point.
        EXPECT_EQ(names, std::vector<std::string>{"PluginMain"}) << path;
    }
}

TEST(PluginFiles, FilterPropertiesTerminologyAndVersion) {
    const std::vector<Resource> all = resourcesOf(pstest::kFilterFile);
    ASSERT_EQ(all.size(), 3u);
    const Resource* pipl = find(all, "PIPL");
    const Resource* aete = find(all, "AETE");
    const Resource* version = find(all, "vers");
    ASSERT_TRUE(pipl && aete && version);
    EXPECT_EQ(pipl->id, 16000);
    EXPECT_EQ(aete->id, 16000);
    EXPECT_EQ(pipl->language, 1033);

    // Not const, because operator[] adds a missing key: a property the file lacks appears as an
    // empty vector.
    auto p = piplProperties(*pipl, 10);
    EXPECT_EQ(codeText(word(p["kind"])), "8BFM");
    EXPECT_EQ(p["name"].size(), 16u);
    EXPECT_EQ(pascalString(p["name"]), "Lumiderma...");
    // The length byte and 11 letters would fit in 12 bytes, yet 16 are expected, so the size is
    // not simply that of the string rounded up.
    EXPECT_EQ(p["catg"].size(), 16u);
    EXPECT_EQ(pascalString(p["catg"]), "Brightquill");
    EXPECT_EQ(p["vers"], (std::vector<uint8_t>{0, 0, 4, 0}));
    EXPECT_EQ(p["8664"].size(), 12u);
    EXPECT_EQ(cString(p["8664"]), "PluginMain");
    EXPECT_EQ(p["mode"], (std::vector<uint8_t>{0x50, 0, 0, 0}));
    // Stops the test on another size, because the lines below read at fixed positions up to the
    // string at 16.
    ASSERT_EQ(p["hstm"].size(), 56u);
    EXPECT_EQ(word(p["hstm"]), 0u);
    EXPECT_EQ(codeText(word(p["hstm"], 4)), "lmDn");
    EXPECT_EQ(codeText(word(p["hstm"], 8)), "lmDn");
    // The shift binds tighter than the or, so this is low byte plus high byte: 0x80 and 0x3E give
    // 0x3E80, which is 16000, the id checked for the AETE resource above.
    EXPECT_EQ(p["hstm"][12] | p["hstm"][13] << 8, 16000);
    // The string starts at 16; its 36 characters and terminator end at 53, which rounds up to the
    // 56 bytes checked above.
    EXPECT_EQ(cString(p["hstm"], 16).size(), 36u);
    EXPECT_EQ(p["enbl"].size(), 68u);
    EXPECT_EQ(cString(p["enbl"]), "in(PSHOP_ImageMode, RGBMode, GrayScaleMode, RGB48Mode, Gray16Mode)");
    EXPECT_EQ(p["flly"], (std::vector<uint8_t>{0x80, 0, 0, 0}));
    ASSERT_EQ(p["fici"].size(), 28u);
    // Seven entries of four bytes make up the 28 bytes, and each must be the same.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(std::vector<uint8_t>(p["fici"].begin() + 4 * i, p["fici"].begin() + 4 * i + 4),
                  (std::vector<uint8_t>{1, 1, 6, 0}));

    // Each read moves the position, so the order of these lines is the layout itself. The six
    // numbers before the first string take 10 bytes, which the helper's test skips in one step.
    Reader r{aete->bytes};
    EXPECT_EQ(r.n(2), 1u);
    EXPECT_EQ(r.n(1), 1u);
    EXPECT_EQ(r.n(1), 0u);
    EXPECT_EQ(r.n(2), 0u);
    EXPECT_EQ(r.n(2), 0u);
    EXPECT_EQ(r.n(2), 1u);
    EXPECT_EQ(r.pascal(), "BRIGHTQUILL");
    EXPECT_EQ(r.pascal(), "Lumiderma");
    EXPECT_EQ(r.code(), "lmDn");
    EXPECT_EQ(r.n(2), 1u);
    EXPECT_EQ(r.n(2), 1u);
    EXPECT_EQ(r.n(2), 1u);
    EXPECT_EQ(r.pascal(), "Lumiderma");
    EXPECT_EQ(r.pascal(), "Lumiderma");
    EXPECT_EQ(r.code(), "lmDn");
    EXPECT_EQ(r.code(), "lmDn");
    EXPECT_EQ(r.code(), "null");
    EXPECT_EQ(r.pascal(), "");
    EXPECT_EQ(r.n(2), 0u);
    EXPECT_EQ(r.code(), "#ImR");
    EXPECT_EQ(r.pascal(), "");
    EXPECT_EQ(r.n(2), 0xB000u);
    // The loop below reads exactly four parameters, so with another count every later field would
    // be read from the wrong place.
    ASSERT_EQ(r.n(2), 4u);
    const struct {
        const char *name, *key, *type;
        uint32_t flags;
    } parameters[4] = {{"Adjustment Parameters", "lmP0", "tdta", 0},
                       {"Duplicate Layer", "DupL", "bool", 0x8000},
                       {"Smart Filter", "SmtF", "bool", 0x8000},
                       {"Output Mask", "OutM", "bool", 0x8000}};
    for (const auto& e : parameters) {
        EXPECT_EQ(r.pascal(), e.name);
        EXPECT_EQ(r.code(), e.key);
        EXPECT_EQ(r.code(), e.type);
        EXPECT_EQ(r.pascal(), "");
        EXPECT_EQ(r.n(2), e.flags);
    }
    EXPECT_EQ(r.n(2), 0u);
    EXPECT_EQ(r.n(2), 0u);
    EXPECT_EQ(r.n(2), 0u);
    EXPECT_EQ(r.at, aete->bytes.size());

    auto v = versionStrings(*version);
    EXPECT_EQ(v["FileVersion"], "5.8");
    EXPECT_EQ(v["ProductName"], "Lumiderma");
    EXPECT_EQ(v["OriginalFilename"], "Lumiderma.8bf");
    EXPECT_EQ(v["CompanyName"], "BRIGHTQUILL");
}

TEST(PluginFiles, HelperPropertiesTerminologyAndVersion) {
    const std::vector<Resource> all = resourcesOf(pstest::kHelperFile);
    const Resource* pipl = find(all, "PIPL");
    const Resource* aete = find(all, "AETE");
    const Resource* version = find(all, "vers");
    ASSERT_TRUE(pipl && aete && version);
    auto p = piplProperties(*pipl, 8);
    EXPECT_EQ(codeText(word(p["kind"])), "8LIZ");
    EXPECT_EQ(pascalString(p["name"]), "Lumiderma Helper...");
    EXPECT_EQ(pascalString(p["catg"]), "Brightquill");
    EXPECT_EQ(p["vers"], (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(cString(p["8664"]), "PluginMain");
    ASSERT_EQ(p["hstm"].size(), 56u);
    EXPECT_EQ(codeText(word(p["hstm"], 4)), "lmDh");
    EXPECT_EQ(p["prst"], (std::vector<uint8_t>{1, 0, 0, 0}));
    // This property's vendor is not 8BIM, so piplProperties puts the vendor in front of the key.
    EXPECT_EQ(p["ADBE/AcpM"], (std::vector<uint8_t>{1, 0, 0, 0}));
    // The helper's unique string differs from the filter's.
    auto filter = piplProperties(*find(resourcesOf(pstest::kFilterFile), "PIPL"), 10);
    // `filter` holds copies of the property bytes, so it stays valid although the resources it
    // came from were temporary.
    EXPECT_NE(cString(p["hstm"], 16), cString(filter["hstm"], 16));

    Reader r{aete->bytes};
    // Skips the leading numbers, whose values only the filter's test checks.
    r.at = 10;
    EXPECT_EQ(r.pascal(), "BRIGHTQUILL");
    EXPECT_EQ(r.pascal(), "Lumiderma Helper");
    EXPECT_EQ(r.code(), "lmDh");
    r.at += 6;
    EXPECT_EQ(r.pascal(), "Lumiderma Helper");
    EXPECT_EQ(r.pascal(), "Lumiderma Helper");
    // The sum follows the fields the filter's test reads here: two codes, "null", an empty string,
    // a number, "#ImR", an empty string and the flags.
    r.at += 8 + 4 + 1 + 2 + 4 + 1 + 2;
    EXPECT_EQ(r.n(2), 0u); // no parameters
    // Three two-byte numbers close the table, as in the filter's, and the position must then be at
    // the end.
    r.at += 6;
    EXPECT_EQ(r.at, aete->bytes.size());
    EXPECT_EQ(versionStrings(*version)["OriginalFilename"], "LumidermaHelper.8bi");
}

// A host reading a file that is not a plug-in gets an error, never a crash.
TEST(PluginFiles, ReaderRefusesOtherFiles) {
    const std::string notElf = ::testing::TempDir() + "/not-a-plugin.8bf";
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read. At 79 bytes it is longer than a 64-byte header, so it must be refused for its content.
    std::ofstream(notElf)
        << "MZ not an ELF file at all, but long enough to have a header of sixty-four bytes";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(readElfSection(notElf, "lmres", bytes, error));
    EXPECT_FALSE(readElfSection(pstest::kStandIn, "lmres", bytes, error)); // an ELF file without the section
    std::vector<Resource> resources;
    // The table ends after 12 bytes: four letters, the word 1 and the word 9 with nothing behind
    // it.
    EXPECT_FALSE(parseResourceTable({'L', 'M', 'R', 'S', 1, 0, 0, 0, 9, 0, 0, 0}, resources, error));
    // Reached even when a check above fails, since EXPECT lets the test go on.
    std::remove(notElf.c_str());
}
