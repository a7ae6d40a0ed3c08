#pragma once
// The UI string dictionary: every text the user sees, looked up by its "IDS_" key,
// filled from UTF-8 language files of lines "key"="text"; (later files win).

#include <map>
#include <string>
#include <string_view>

namespace localization {

/// Ordered map from key to text. Fill it on one thread, then look texts up from any.
class dictionary {
public:
    virtual ~dictionary() = default;

    /// The process-wide dictionary, made on first use and kept until exit.
    static dictionary& shared();

    /// Adds the entries of one language file (replacing texts of keys already present).
    /// False when the path is null or the file cannot be read; true otherwise, also
    /// for a file without entries. Malformed lines are skipped silently.
    bool loadFile(const char16_t* path);

    /// Adds the entries of language-file bytes, as loadFile does for a file's contents.
    void loadBytes(std::string_view bytes);

    /// The text of a key: null for a null or empty key, the key pointer itself when
    /// the key has no entry, else the stored text (valid while the entry is neither
    /// replaced nor the dictionary destroyed).
    const char16_t* getString(const char16_t* key) const;

    /// Number of entries.
    size_t size() const { return _entries.size(); }

private:
    std::map<std::u16string, std::u16string> _entries;
};

} // namespace localization
