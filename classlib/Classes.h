// String list, streams and the component basics of the class library, as the rest of the system uses them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace classlib {

// An ordered list of strings with optional Name=Value access, like the class library's string list.
// Indexes are 0-based. Text joins lines with CR LF.
class TStringList {
public:
    TStringList() = default;
    int Count() const { return static_cast<int>(items_.size()); }
    const std::wstring& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
    std::wstring& operator[](int i) { return items_[static_cast<size_t>(i)]; }
    int Add(const std::wstring& s);                       // honours Sorted/Duplicates; returns the index
    void Insert(int index, const std::wstring& s);
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOf(const std::wstring& s) const;             // case-insensitive unless CaseSensitive; -1 when absent
    int IndexOfName(const std::wstring& name) const;      // case-insensitive Name= lookup; -1 when absent
    std::wstring Names(int index) const;                  // text before the first "=" (empty without "=")
    std::wstring ValueFromIndex(int index) const;         // text after the first "="
    std::wstring Values(const std::wstring& name) const;  // value of the first Name=; empty when absent
    void SetValue(const std::wstring& name, const std::wstring& value); // replaces, appends, or deletes when value is empty
    std::wstring Text() const;                            // lines joined with CR LF, each line ended
    void SetText(const std::wstring& text);               // splits on CR LF, LF or CR
    std::wstring CommaText() const;
    void SetCommaText(const std::wstring& text);
    std::wstring DelimitedText(wchar_t delimiter) const;
    void SetDelimitedText(const std::wstring& text, wchar_t delimiter, bool strictDelimiter = true);
    void Sort();
    bool Sorted = false;
    bool CaseSensitive = false;
    enum class Dup { Accept, Ignore, Error };
    Dup Duplicates = Dup::Accept;
    // Files: UTF-16LE (BOM or sniffed), UTF-8 with BOM, else the system ANSI code page.
    bool LoadFromFile(const std::wstring& fileName);
    // Writes ANSI unless unicode is true (then UTF-16LE with a byte-order mark).
    bool SaveToFile(const std::wstring& fileName, bool unicode = false) const;
    const std::vector<std::wstring>& Items() const { return items_; }
    std::vector<std::wstring>& Items() { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
private:
    std::vector<std::wstring> items_;
};

}  // namespace classlib
