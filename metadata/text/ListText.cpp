// List and keyword text normalisation.

#include "metadata/text/ListText.h"

// A null set counts as an empty one, which removes nothing.
void trimWString(std::u16string& text, const char16_t* characters) {
    const std::u16string set = characters ? characters : u"";
    size_t first = text.find_first_not_of(set);
    if (first == std::u16string::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(set);
    text = text.substr(first, last - first + 1);
}

namespace ImageFile {

size_t replaceAllWString(std::u16string& text, const std::u16string& find,
                         const std::u16string& replacement) {
    // An empty search text would match at every position without moving pos forward, so the loop
    // would not end.
    if (find.empty())
        return 0;
    size_t count = 0;
    std::u16string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(find, pos)) != std::u16string::npos; pos = hit + find.size()) {
        out.append(text, pos, hit - pos);
        out += replacement;
        ++count;
    }
    // Without a match text is left as it was, since out holds nothing yet.
    if (count) {
        out.append(text, pos, std::u16string::npos);
        text.swap(out);
    }
    return count;
}

size_t splitWString(std::list<std::u16string>& out, const std::u16string& text,
                    const std::u16string& separator) {
    // out is emptied before text is read, so text must not be one of its own elements.
    out.clear();
    if (separator.empty()) {
        if (!text.empty())
            out.push_back(text);
        return out.size();
    }
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(separator, pos);
        std::u16string piece =
            text.substr(pos, hit == std::u16string::npos ? std::u16string::npos : hit - pos);
        if (!piece.empty())
            out.push_back(std::move(piece));
        if (hit == std::u16string::npos)
            break;
        pos = hit + separator.size();
    }
    return out.size();
}

// The order matters: first every separator becomes a comma, then runs of spaces are folded, then
// the spaces after commas go, and only after the trim does each comma get its one space. "a; b;"
// becomes "a, b,", then "a,b,", then "a,b" and at last "a, b".
void NormalizeListText(std::u16string& text) {
    // Full-width, ideographic and semicolon separators count as commas.
    static const char16_t kSeparators[] = u",;\uFF0C\uFF1B\u3002\u3001";
    for (char16_t& c : text)
        for (const char16_t* s = kSeparators + 1; *s; ++s)
            if (c == *s)
                c = u',';
    for (char16_t& c : text)
        if (c == u'\t')
            c = u' ';
    // The pair goes first, so that a Windows line break gives one comma and leaves no carriage
    // return behind.
    replaceAllWString(text, u"\r\n", u",");
    replaceAllWString(text, u"\n", u",");
    // One pass only halves a run of spaces: four become two, then one, so it repeats until nothing
    // is replaced.
    while (replaceAllWString(text, u"  ", u" "))
        ;
    while (replaceAllWString(text, u", ", u","))
        ;
    trimWString(text, u", ");
    replaceAllWString(text, u",", u", ");
}

void BuildKeywordMap(std::map<std::u16string, std::u16string>& map,
                     const std::list<std::u16string>& entries) {
    map.clear();
    for (const std::u16string& entry : entries) {
        std::u16string key = entry;
        for (char16_t& c : key)
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        map[key] = entry;
    }
}

void JoinKeywordMap(const std::map<std::u16string, std::u16string>& map, std::u16string& out) {
    out.clear();
    for (const auto& [key, value] : map) {
        if (!out.empty())
            out += u", ";
        out += value;
    }
}

namespace {
// Unlike NormalizeListText this also folds a lone carriage return.
std::u16string singleLine(std::u16string text) {
    replaceAllWString(text, u"\r\n", u" ");
    for (char16_t& c : text)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}
} // namespace

std::u16string NormalizeStringListText(const std::u16string& text) {
    std::u16string out = singleLine(text);
    NormalizeListText(out);
    return out;
}

// The split at ", " drops empty pieces, so a gap that normalisation keeps disappears here: "a,,b"
// becomes "a, , b" and ends as "a, b".
std::u16string NormalizeKeywordText(const std::u16string& text) {
    std::u16string normal = NormalizeStringListText(text);
    std::list<std::u16string> entries;
    splitWString(entries, normal, u", ");
    std::map<std::u16string, std::u16string> map;
    BuildKeywordMap(map, entries);
    std::u16string out;
    JoinKeywordMap(map, out);
    return out;
}

size_t ListTextFromStrings(std::u16string& out, const std::vector<std::u16string>& strings) {
    out.clear();
    size_t taken = 0;
    for (const std::u16string& s : strings) {
        if (s.empty())
            continue;
        if (taken++)
            out += u',';
        out += s;
    }
    // The count is taken before normalisation, so the single string ";" returns 1 with an empty
    // out.
    if (taken)
        NormalizeListText(out);
    return taken;
}

} // namespace ImageFile
