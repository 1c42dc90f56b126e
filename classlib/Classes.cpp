/*
 * Keeps an ordered list of wide strings and converts it to and from line text, delimited text and
 * files. SetText and SetDelimitedText clear the list and feed their items through Add, so Sorted
 * and Duplicates apply to parsed and loaded content as well. Add relies on a binary search, which
 * is valid only while sortedSize_ equals the item count; Sort, Insert and Delete keep that mark up
 * to date. The name and value methods work on the same strings, splitting each at its first equals
 * sign.
 */
#include "classlib/Classes.h"

#include <algorithm>

#include "classlib/SysUtils.h"

namespace classlib {

int TStringList::Compare(const std::wstring& a, const std::wstring& b) const {
    if (CaseSensitive) return a < b ? -1 : (a == b ? 0 : 1);
    return CompareText(a, b);
}

int TStringList::Add(const std::wstring& s) {
    // An unsorted append leaves sortedSize_ alone. After a Sort at 3 items the count becomes 4,
    // the two differ, and the next Add with Sorted on sorts again.
    if (!Sorted) {
        items_.push_back(s);
        return Count() - 1;
    }
    // The binary search below needs ordered items. An empty list also counts as not known, which
    // costs only a sort of nothing.
    if (!KnownSorted()) Sort();
    auto it = std::lower_bound(items_.begin(), items_.end(), s,
                               [this](const std::wstring& a, const std::wstring& b) { return Compare(a, b) < 0; });
    // The search gave the first item not less than s, so looking at that one item is enough to
    // find a duplicate.
    if (it != items_.end() && Compare(*it, s) == 0) {
        if (Duplicates == Dup::Ignore) return static_cast<int>(it - items_.begin());
        if (Duplicates == Dup::Error) throw EStringListError("String list does not allow duplicates");
        // Accept: after the equal ones, so equal strings keep the order they were added in.
        it = std::upper_bound(items_.begin(), items_.end(), s,
                              [this](const std::wstring& a, const std::wstring& b) { return Compare(a, b) < 0; });
    }
    auto pos = items_.insert(it, s);
    // Inserting at the found place kept the order, so the new count is recorded and the next Add
    // need not sort.
    sortedSize_ = items_.size();
    return static_cast<int>(pos - items_.begin());
}

void TStringList::Insert(int index, const std::wstring& s) {
    if (Sorted) throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count()) throw EStringListError("List index out of bounds");
    items_.insert(items_.begin() + index, s);
    sortedSize_ = 0;
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds");
    // Asked before the erase, because it compares against the current count. Removing an item
    // cannot disturb the order, so a sorted list of 5 is still known as sorted at 4.
    bool wasSorted = KnownSorted();
    items_.erase(items_.begin() + index);
    sortedSize_ = wasSorted ? items_.size() : 0;
}

// Scans from the front even when Sorted is on, so it gives the first match and does not depend on
// the order being known.
int TStringList::IndexOf(const std::wstring& s) const {
    for (int i = 0; i < Count(); ++i)
        if (Compare(items_[static_cast<size_t>(i)], s) == 0) return i;
    return -1;
}

int TStringList::IndexOfName(const std::wstring& name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::wstring& line = items_[static_cast<size_t>(i)];
        size_t eq = line.find(L'=');
        // A line without an equals sign has no name, so even an empty name does not match it; a
        // line such as "=x" does match an empty name.
        if (eq == std::wstring::npos) continue;
        std::wstring n = line.substr(0, eq);
        if (CaseSensitive ? n == name : SameText(n, name)) return i;
    }
    return -1;
}

std::wstring TStringList::Names(int index) const {
    // at throws std::out_of_range for a bad index; a negative one turns into a huge size_t and is
    // caught the same way.
    const std::wstring& line = items_.at(static_cast<size_t>(index));
    size_t eq = line.find(L'=');
    return eq == std::wstring::npos ? std::wstring() : line.substr(0, eq);
}

std::wstring TStringList::ValueFromIndex(int index) const {
    const std::wstring& line = items_.at(static_cast<size_t>(index));
    size_t eq = line.find(L'=');
    // Only the first equals sign splits the line, so "a=b=c" gives "b=c".
    return eq == std::wstring::npos ? std::wstring() : line.substr(eq + 1);
}

std::wstring TStringList::Values(const std::wstring& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::wstring() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::wstring& name, const std::wstring& value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (i < 0) {
        Add(name + L"=" + value);
    } else if (Sorted) {
        Delete(i);  // the line's place in the order may change with its value
        Add(name + L"=" + value);
    } else {
        // The line is rebuilt with the caller's spelling of the name, which may differ in case
        // from the stored one.
        items_[static_cast<size_t>(i)] = name + L"=" + value;
    }
}

std::wstring TStringList::Text() const {
    std::wstring out;
    for (const auto& s : items_) {
        out += s;
        out += L"\r\n";
    }
    return out;
}

void TStringList::SetText(const std::wstring& text) {
    Clear();
    size_t start = 0, i = 0;
    const size_t n = text.size();
    while (i < n) {
        wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            Add(text.substr(start, i - start));
            // For CR LF this steps onto the LF and the next line steps past it, so the pair ends
            // one line, not two.
            if (c == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text that ends with a line break leaves start equal to n and adds nothing, so the output of
    // Text reads back without an extra empty line.
    if (start < n) Add(text.substr(start));
}

std::wstring TStringList::DelimitedText(wchar_t delimiter) const {
    std::wstring out;
    bool first = true;
    for (const auto& s : items_) {
        if (!first) out += delimiter;
        first = false;
        // An empty string is written as a pair of quotes, so a list holding one empty string
        // differs from an empty list.
        bool quote = s.empty();
        for (wchar_t c : s)
            if (c <= L' ' || c == L'"' || c == delimiter) { quote = true; break; }
        if (!quote) {
            out += s;
            continue;
        }
        out += L'"';
        for (wchar_t c : s) {
            if (c == L'"') out += L'"';
            out += c;
        }
        out += L'"';
    }
    return out;
}

void TStringList::SetDelimitedText(const std::wstring& text, wchar_t delimiter, bool strictDelimiter) {
    Clear();
    const size_t n = text.size();
    size_t p = 0;
    // Without strictDelimiter, blanks separate items too: "a b,c" gives a, b and c, while strict
    // mode gives "a b" and c. A delimiter that is itself a blank is not skipped.
    auto skipBlanks = [&] {
        if (!strictDelimiter)
            while (p < n && text[p] <= L' ' && text[p] != delimiter) ++p;
    };
    skipBlanks();
    if (p >= n) return;
    while (true) {
        std::wstring item;
        if (p < n && text[p] == L'"') {
            ++p;
            while (p < n) {
                if (text[p] == L'"') {
                    // A doubled quote inside quotes stands for one quote character. A quoted item
                    // that is not closed runs to the end of the text.
                    if (p + 1 < n && text[p + 1] == L'"') { item += L'"'; p += 2; continue; }
                    ++p;
                    break;
                }
                item += text[p++];
            }
            // Anything glued to the closing quote belongs to the same item.
            while (p < n && text[p] != delimiter && (strictDelimiter || text[p] > L' ')) item += text[p++];
        } else {
            size_t b = p;
            while (p < n && text[p] != delimiter && (strictDelimiter || text[p] > L' ')) ++p;
            item = text.substr(b, p - b);
        }
        Add(item);
        skipBlanks();
        if (p >= n) break;
        // After an item ended by a blank, p may already be at the next item; then nothing is
        // consumed here.
        if (text[p] == delimiter) {
            ++p;
            skipBlanks();
            if (p >= n) {  // a trailing delimiter ends with an empty item
                Add(std::wstring());
                break;
            }
        }
    }
}

std::wstring TStringList::CommaText() const { return DelimitedText(L','); }
void TStringList::SetCommaText(const std::wstring& text) { SetDelimitedText(text, L',', false); }

void TStringList::Sort() {
    // Stable, so strings that compare equal keep their relative order, as Add does when it accepts
    // duplicates.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const std::wstring& a, const std::wstring& b) { return Compare(a, b) < 0; });
    sortedSize_ = items_.size();
}

bool TStringList::LoadFromFile(const std::wstring& fileName) {
    std::string bytes;
    // The list is cleared only after a successful read, so a failed one leaves the old content in
    // place.
    if (!ReadFileBytes(fileName, bytes)) return false;
    SetText(DecodeText(bytes));
    return true;
}

bool TStringList::SaveToFile(const std::wstring& fileName, bool unicode) const {
    std::wstring text = Text();
    std::string bytes = unicode ? WideToUtf16Le(text, true) : WideToAnsi(text);
    return WriteFileBytes(fileName, bytes);
}

}  // namespace classlib
