/*
 * Checks how XString splits paths into components, appends a component or an extension, and joins
 * components again. Only the forward slash separates, and a leading one becomes a component of its
 * own, which is what lets joining restore an absolute path. Where an operation changes nothing,
 * the tests compare bodies and not just text, so the result must share the original string's
 * storage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/XString.h"

namespace {

// Copies the views into owned strings, so the results can be compared with the tables and stay
// valid without the components.
std::vector<std::u16string> texts(const std::vector<XString>& list) {
    std::vector<std::u16string> out;
    for (const auto& s : list)
        out.emplace_back(s.view());
    return out;
}

TEST(TextPath, Components) {
    struct Case {
        const char* name;
        std::u16string path;
        std::vector<std::u16string> components;
    };
    // Runs of slashes count as one and a trailing slash adds no empty name: "//home///me/" gives
    // "/", "home", "me". "." and ".." are not resolved.
    const std::vector<Case> cases = {
        {"absolute", u"/home/me/photo.jpg", {u"/", u"home", u"me", u"photo.jpg"}},
        {"relative", u"me/photo.jpg", {u"me", u"photo.jpg"}},
        {"doubled and trailing slashes", u"//home///me/", {u"/", u"home", u"me"}},
        {"root only", u"/", {u"/"}},
        {"backslash is part of a name", u"a\\b/c", {u"a\\b", u"c"}},
        {"dots are names", u"./a/../b", {u".", u"a", u"..", u"b"}},
        {"empty", u"", {u""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(XString(c.path).pathComponents()), c.components) << c.name;

    // Names share the path's units; the empty path is its own single component.
    XString path(u"/home/me");
    auto parts = path.pathComponents();
    ASSERT_EQ(parts.size(), 3u);
    // "home" begins at unit 1 and "me" at unit 6 of "/home/me", so pointers at exactly these
    // offsets prove that no units were copied.
    EXPECT_EQ(parts[1].characters(), path.characters() + 1);
    EXPECT_EQ(parts[2].characters(), path.characters() + 6);
    XString empty;
    EXPECT_EQ(empty.pathComponents()[0].body(), empty.body());
}

TEST(TextPath, AppendComponentAndExtension) {
    struct Case {
        const char* name;
        std::u16string base;
        std::u16string part;
        std::u16string component;
        std::u16string extension;
    };
    // A component gets one slash unless the base already ends in one; slashes or dots in the part
    // are not merged, hence "dir//exe". An extension first drops the base's trailing slash, so
    // "dir/" gives "dir.exe" and the root gives ".tmp". With an empty part the base stays as it
    // is, slash included.
    const std::vector<Case> cases = {
        {"plain", u"dir", u"exe", u"dir/exe", u"dir.exe"},
        {"trailing slash", u"dir/", u"exe", u"dir/exe", u"dir.exe"},
        {"leading slash kept", u"dir", u"/exe", u"dir//exe", u"dir./exe"},
        {"dot kept", u"name", u".exe", u"name/.exe", u"name..exe"},
        {"root", u"/", u"tmp", u"/tmp", u".tmp"},
        {"empty base", u"", u"exe", u"exe", u"exe"},
        {"empty part", u"dir/", u"", u"dir/", u"dir/"},
    };
    for (const auto& c : cases) {
        XString base(c.base), part(c.part);
        EXPECT_EQ(base.stringByAppendingPathComponent(part).view(), c.component) << c.name;
        EXPECT_EQ(base.stringByAppendingPathExtension(part).view(), c.extension) << c.name;
    }
    XString base(u"dir"), empty;
    EXPECT_EQ(empty.stringByAppendingPathComponent(base).body(), base.body());
    EXPECT_EQ(base.stringByAppendingPathComponent(empty).body(), base.body());
    EXPECT_EQ(base.stringByAppendingPathExtension(XString::null()).body(), base.body());
}

TEST(TextPath, ComponentsJoinBack) {
    // Only paths without doubled or trailing slashes can return unchanged, since splitting
    // discards these.
    const std::u16string paths[] = {u"/home/me/photo.jpg", u"me/photo.jpg", u"/", u"a"};
    for (const auto& p : paths) {
        XString joined = XString::pathWithComponents(XString(p).pathComponents());
        EXPECT_EQ(joined.view(), p);
    }
    EXPECT_EQ(XString::pathWithComponents({XString(u"/"), XString(u"a"), XString(u"b")}).view(), u"/a/b");
    EXPECT_EQ(XString::pathWithComponents({}).length(), 0u);
}

} // namespace
