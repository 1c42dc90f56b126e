// In-memory INI file with the class library's semantics: section and key names are trimmed and
// compared without regard to case, the first of two equal keys wins, a value is everything after
// the first "=" (trimmed), and booleans are read as 0/1.
//
// Several programs write the same settings file, so UpdateFile does not write the memory copy
// whole: it reads the file again, applies only the keys and sections this object changed since it
// was loaded (or last written), and replaces the file with the result through a temporary file in
// the same folder, so the file is either the old one or the new one, never half of each. After
// SetText, SetStrings, Clear or a Rename without reload, the memory copy is the whole file again.
//
// Lines that are no Key=Value pair (comments, blank lines, text before the first section) are kept
// as they stand, so a file read and written again keeps them. Names and values that would break the
// file's structure (a line break anywhere, "=" in a key, "]" in a section name, an empty name) are
// refused with EIniFileException.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/Classes.h"

namespace classlib {

class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMemIniFile {
public:
    TMemIniFile() = default;
    // Loads FileName when it exists (UTF-16LE with or without byte-order mark, UTF-8 with BOM, ANSI).
    explicit TMemIniFile(const std::wstring& fileName);
    const std::wstring& FileName() const { return fileName_; }
    void Rename(const std::wstring& fileName, bool reload);

    std::wstring ReadString(const std::wstring& section, const std::wstring& key, const std::wstring& def) const;
    int ReadInteger(const std::wstring& section, const std::wstring& key, int def) const;   // decimal or $hex / 0x
    bool ReadBool(const std::wstring& section, const std::wstring& key, bool def) const;    // "0" false, other numbers true
    double ReadFloat(const std::wstring& section, const std::wstring& key, double def) const;  // "." or "," decimal point
    double ReadDateTime(const std::wstring& section, const std::wstring& key, double def) const;
    void WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void WriteInteger(const std::wstring& section, const std::wstring& key, int value);
    void WriteBool(const std::wstring& section, const std::wstring& key, bool value);      // 1 / 0
    void WriteFloat(const std::wstring& section, const std::wstring& key, double value);   // invariant, "."
    void WriteDateTime(const std::wstring& section, const std::wstring& key, double value);

    bool SectionExists(const std::wstring& section) const;
    bool ValueExists(const std::wstring& section, const std::wstring& key) const;
    void ReadSection(const std::wstring& section, TStringList& keys) const;        // key names, file order
    void ReadSections(TStringList& sections) const;
    void ReadSectionValues(const std::wstring& section, TStringList& lines) const; // "key=value" lines
    void EraseSection(const std::wstring& section);
    void DeleteKey(const std::wstring& section, const std::wstring& key);
    void Clear();

    // Whole text in and out (the file's lines).
    void SetStrings(const TStringList& lines);
    void GetStrings(TStringList& lines) const;
    void SetText(const std::wstring& text);

    // Writes the file (see above); afterwards the memory copy is what the file now holds. Encoding:
    // UTF-16LE with BOM when the file was read that way or when unicode is set; UTF-8 with BOM when
    // it was read that way; else ANSI, unless a character has no ANSI form (then UTF-16LE with BOM,
    // so nothing is lost). Returns false, with the file as it was, when the file exists but cannot
    // be read, cannot be replaced, or no file name is set.
    bool UpdateFile();
    bool Unicode = false;

private:
    struct Entry { std::wstring key, value, raw; bool isPair; };
    struct Section { std::wstring name, raw; std::vector<Entry> entries; };
    // One change made through this object, replayed on the file's current text by UpdateFile.
    enum class ChangeKind { Write, DeleteKey, EraseSection };
    struct Change { ChangeKind kind; std::wstring section, key, value; };
    std::vector<Change> changes_;
    bool replaceWhole_ = false;        // the memory copy is the whole file (set wholesale)
    std::vector<Entry> preamble_;      // lines before the first section
    std::vector<Section> sections_;
    std::wstring fileName_;
    bool utf8_ = false;
    const Section* Find(const std::wstring& section) const;
    Section* Find(const std::wstring& section);
    Section& Ensure(const std::wstring& section);
    const Entry* FindEntry(const std::wstring& section, const std::wstring& key) const;
    void Parse(const std::wstring& text);
    bool Load();
    void Record(Change change);
    void ApplyWrite(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void ApplyDeleteKey(const std::wstring& section, const std::wstring& key);
    void ApplyEraseSection(const std::wstring& section);
    std::string Encoded();
};

}  // namespace classlib
