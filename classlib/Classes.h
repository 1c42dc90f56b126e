// String list, streams and the component basics of the class library, as the rest of the system uses them.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace classlib {

// Raised by a string list: a duplicate added with Duplicates = Error, an index out of range, or an
// Insert into a sorted list.
class EStringListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An ordered list of strings with optional Name=Value access, like the class library's string list.
// Indexes are 0-based. Text joins lines with CR LF.
class TStringList {
public:
    TStringList() = default;
    int Count() const { return static_cast<int>(items_.size()); }
    const std::wstring& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
    std::wstring& operator[](int i) { return items_[static_cast<size_t>(i)]; }
    // Honours Sorted/Duplicates; returns the index (of the existing string when a duplicate is ignored).
    // A list switched to Sorted after it was filled is sorted by the next Add.
    int Add(const std::wstring& s);
    void Insert(int index, const std::wstring& s);        // index 0..Count; not on a sorted list
    void Delete(int index);
    int Compare(const std::wstring& a, const std::wstring& b) const;  // as the list orders (CaseSensitive)
    void Clear() { items_.clear(); sortedSize_ = 0; }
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
    size_t sortedSize_ = 0;   // count at which the list was last known sorted (0: not known)
    bool KnownSorted() const { return sortedSize_ == items_.size() && sortedSize_ > 0; }
};

}  // namespace classlib
