#pragma once
// List texts: creators and keywords held as one text whose entries are
// separated by ", ", and the keyword form that is unique and sorted.

#include <list>
#include <map>
#include <string>
#include <vector>

/// Removes from both ends every character of `characters`; a text made only of them becomes empty.
void trimWString(std::u16string& text, const char16_t* characters);

namespace ImageFile {

/// Rewrites a free list text into entries separated by ", ": the separators ";" "，" "；" "。" "、", tabs,
/// line breaks and doubled spaces are folded, and no separator or space is left at either end.
void NormalizeListText(std::u16string& text);
/// Empties the map, then stores map[lower-cased entry] = entry for each entry in order (a later spelling
/// of the same word wins). Only A-Z are lower-cased, whatever the locale.
void BuildKeywordMap(std::map<std::u16string, std::u16string>& map, const std::list<std::u16string>& entries);
/// The map's values in key order joined with ", "; an empty map gives an empty text.
void JoinKeywordMap(const std::map<std::u16string, std::u16string>& map, std::u16string& out);
/// The keyword value's text: line breaks become spaces, the list is normalised, then made unique without
/// regard to A-Z case and sorted by the lower-cased form.
std::u16string NormalizeKeywordText(const std::u16string& text);
/// A string list value's text: line breaks become spaces, then the list is normalised.
std::u16string NormalizeStringListText(const std::u16string& text);
/// The texts of a string vector: the non-empty strings joined with "," and normalised; returns how many
/// strings were taken (0 for an empty vector).
size_t ListTextFromStrings(std::u16string& out, const std::vector<std::u16string>& strings);
/// Splits at every occurrence of `separator`, dropping empty pieces; returns the number of pieces.
size_t splitWString(std::list<std::u16string>& out, const std::u16string& text,
                    const std::u16string& separator);
/// Replaces every non-overlapping occurrence, left to right; returns the number of replacements.
size_t replaceAllWString(std::u16string& text, const std::u16string& find, const std::u16string& replacement);

} // namespace ImageFile
