// Runs registry categories on the test's own thread and collects the findings whose key or value
// carries the test marker; plants keys and values in the real scanned places and removes them again.
#pragma once
#include <windows.h>
#include <set>
#include <string>
#include <vector>

#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}
namespace RegCleaner {
class TRegCleaner;
}

namespace regcheckstest {

// One finding as a comparable line: "ROOT\key|value|data|kind|safe|reason|detail".
std::wstring Line(const TResultData& f);

// Runs the scanner as it is set up (not threaded) and returns every finding in order.
std::vector<TResultData> Scan(RegScanner::TRegScanner& scanner);
// The lines of the findings that mention any of the markers (case-insensitive), sorted.
std::multiset<std::wstring> Marked(const std::vector<TResultData>& findings, const std::vector<std::wstring>& markers);

// Removes the entries on the caller's thread, the backup written into dataFolder first.
void CleanWithBackup(RegCleaner::TRegCleaner& cleaner, const std::wstring& dataFolder,
                     const std::vector<TResultData*>& entries);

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

// An expected finding line, in the form of Line().
std::wstring L(const std::wstring& root, const std::wstring& key, const std::wstring& value, const std::wstring& data,
               int kind, bool safe, const std::wstring& reason, const std::wstring& detail = L"");

// Compares finding lines and prints both sets, one line each, when they differ.
void ExpectLines(const std::multiset<std::wstring>& expected, const std::multiset<std::wstring>& got);

// Key and value tests in the 64-bit view.
bool KeyExists(HKEY root, const std::wstring& key);
bool ValueExists(HKEY root, const std::wstring& key, const std::wstring& name);

// Creates a key whose upper part may not exist in the prefix; the part this object created goes
// again with its subtree at teardown (declare it before the TPlant that fills it).
class TFreshKey {
public:
    TFreshKey(HKEY root, const std::wstring& key);
    ~TFreshKey();
    TFreshKey(const TFreshKey&) = delete;
    TFreshKey& operator=(const TFreshKey&) = delete;
private:
    HKEY root_;
    std::wstring top_;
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
