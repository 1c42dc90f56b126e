// Runs registry categories on the test's own thread and collects the findings whose key or value
// carries the test marker; plants keys and values in the real scanned places and removes them again.
#pragma once
#include <windows.h>
#include <set>
#include <string>
#include <vector>

#include "engines/RegScanTypes.h"

namespace regcheckstest {

// One finding as a comparable line: "ROOT\key|value|data|kind|safe|reason|detail".
std::wstring Line(const TResultData& f);

// Scans the categories (not threaded) at the level and returns the lines of the findings that
// mention any of the markers (case-insensitive), sorted.
std::multiset<std::wstring> ScanFor(const std::vector<TScanType>& categories, TScanLevel level,
                                    const std::vector<std::wstring>& markers);

// Keys planted in the 64-bit view, deleted with their subtrees when the object goes.
class TPlant {
public:
    TPlant() = default;
    ~TPlant();
    TPlant(const TPlant&) = delete;
    TPlant& operator=(const TPlant&) = delete;
    // Creates the key; the first call for a key path remembers it (or the given top) for deletion.
    void Key(HKEY root, const std::wstring& key);
    void Str(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value);
    void Dword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
    // Removes one value at teardown instead of a key (values planted in shared keys).
    void ValueInShared(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value);
    void DwordInShared(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
private:
    struct TItem {
        HKEY Root;
        std::wstring Key;
        std::wstring Value;
        bool IsValue;
    };
    std::vector<TItem> items_;
};

// A fresh GUID in braces.
std::wstring NewGuid();

// Drive types for tests: Q: not present, S: a CD drive, the rest from the system.
class TFakeDrives {
public:
    TFakeDrives();
    ~TFakeDrives();
};

}  // namespace regcheckstest
