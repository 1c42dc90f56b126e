// The lists of one open registry key as the registry scan reads them: its counts from one query,
// its subkey names, and its values with their data as text, read along with the names.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace RegScanListing {

// A value as the enumeration hands it over.
struct TValueItem {
    std::wstring Name;
    std::wstring Text;
};

// One key read whole. Subkeys are listed only from a key that opened for writing (the walks go
// below such keys only), and only when the reader asks for them; values from any key that opened.
struct TKeyListing {
    bool Opened = false;     // opened at all (for writing, else for reading)
    bool Writable = false;   // opened for writing
    bool Listed = false;     // opened for writing and its subkey names read: SubKeys holds every subkey
    bool Counted = false;    // the query for the counts answered
    DWORD SubKeyCount = 0;   // the counts the query gave (0 when it did not answer)
    DWORD ValueCount = 0;
    std::vector<std::wstring> SubKeys;
    std::vector<TValueItem> Values;

    // A subkey or value of that name (the registry's case-insensitive comparison).
    bool HasSubKey(const std::wstring& name) const;
    // The value's text; nullptr when the key holds no such value.
    const TValueItem* FindValue(const std::wstring& name) const;
};

// Registry names compare as the registry compares them: without regard to case.
bool SameName(const std::wstring& a, const std::wstring& b);

// Reads the counts and both lists of an open key (subkeys only when writable and listSubKeys). A
// count the query did not give is read until the system says there are no more.
void ReadListing(HKEY opened, bool writable, TKeyListing& out, bool listSubKeys = true);

// Opens the key for writing in its registry view, else for reading, and reads it; the key is
// closed again. Opened stays false when neither opening succeeds. While a scan's shared reading is
// active on the thread (RegKeyCache), the key is read through it, once for the whole scan.
TKeyListing ReadKey(HKEY root, const std::wstring& key, bool listSubKeys = true);

}  // namespace RegScanListing
