// Path operations of XString over POSIX paths: '/' is the only separator, the
// root is "/", and a backslash is an ordinary character of a name.
#include "foundation/text/XString.h"

namespace xstring_detail {
namespace {
constexpr char16_t kSeparator = u'/';
}
} // namespace xstring_detail

using xstring_detail::kSeparator;

std::vector<XString> XString::pathComponents() const {
    std::vector<XString> components;
    const std::u16string_view text = view();
    size_t position = 0;
    if (!text.empty() && text[0] == kSeparator) {
        // Every run of leading slashes is the one root, as the kernel reads it.
        components.push_back(XString(u"/"));
        while (position < text.size() && text[position] == kSeparator)
            ++position;
    }
    // The kernel knows only the one separator unit, so names are split ordinally;
    // runs of slashes give no empty names.
    while (position < text.size()) {
        size_t end = text.find(kSeparator, position);
        if (end == std::u16string_view::npos)
            end = text.size();
        if (end > position)
            components.push_back(substringWithRange({static_cast<int64_t>(position), end - position}));
        position = end + 1;
    }
    // A receiver that is only the root keeps it; an empty one is its own single component.
    if (components.empty())
        components.push_back(*this);
    return components;
}

XString XString::stringByAppendingPathComponent(const XString& component) const {
    if (length() == 0)
        return component;
    if (component.length() == 0)
        return *this;
    if (view().back() == kSeparator)
        return stringByAppendingString(component);
    return stringByAppendingString(XString(u"/")).stringByAppendingString(component);
}

XString XString::stringByAppendingPathExtension(const XString& extension) const {
    if (length() == 0)
        return extension;
    if (extension.length() == 0)
        return *this;
    std::u16string_view base = view();
    if (base.back() == kSeparator)
        base.remove_suffix(1);
    std::u16string t(base);
    t.push_back(u'.');
    t.append(extension.view());
    return XString(std::u16string_view(t));
}

XString XString::pathWithComponents(const std::vector<XString>& components) {
    XString path;
    for (const XString& c : components)
        path = path.stringByAppendingPathComponent(c);
    return path;
}
