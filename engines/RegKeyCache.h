// What one registry scan has read of each key, shared by every category of that scan: the
// categories ask for the same keys again and again (a list's values, then one value of it, then
// whether it opens for writing, then the value again when a finding records what it saw), and
// every registry call costs about the same whatever it answers.
//
// While an object of TScopedKeyCache lives, the calling thread's registry readers (RegScanDefine's
// view-rule readers, RegPathCheck's counts and empty-tree test, the scanner's write test and the
// finding's reading) open each key once, in its registry view, for writing if it can and else for
// reading, keep it open, and read each part of it at most once: its counts, its value list (names,
// data and the hash a finding records, in one pass with buffers sized from the counts), its subkey
// names, and single values asked by name before the list was read. A key that does not open is
// remembered as such. Nothing survives the object: it is made for one scan and dropped when the
// scan ends, so no later scan or clean ever sees an old answer. Other threads keep nothing of
// this one's. The number of keys kept is bounded; when it is reached the oldest half is dropped
// (read again when asked again).
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace RegKeyCache {

// A value as the scan read it.
struct TCachedValue {
    std::wstring Name;
    DWORD Type = REG_NONE;
    std::wstring Text;      // as RegScanDefine::ValueDataText gives it
    DWORD Size = 0;         // bytes of data
    uint64_t Number = 0;    // the data as a number when it holds 8 bytes or fewer
    uint64_t Hash = 0;      // RegFindingState::HashValueData of the type and bytes
};

// One key of the running scan.
class TCachedKey {
public:
    TCachedKey(HKEY root, const std::wstring& key);
    ~TCachedKey();
    TCachedKey(const TCachedKey&) = delete;
    TCachedKey& operator=(const TCachedKey&) = delete;

    bool Opened() const { return handle_ != nullptr; }
    bool Writable() const { return writable_; }
    // The answer of the reading opening when the key did not open (ERROR_SUCCESS when it did).
    LONG OpenError() const { return openError_; }
    HKEY Handle() const { return handle_; }

    // The counts of the key (false when it did not open or the query failed).
    bool Counts(DWORD& subKeys, DWORD& values);
    // Every subkey name, in the registry's order (empty when the key did not open).
    const std::vector<std::wstring>& SubKeys();
    // Every value, in the registry's order (empty when the key did not open).
    const std::vector<TCachedValue>& Values();
    // One value (the list's entry once the list was read, else read alone and kept); nullptr when
    // the key holds no such value or it cannot be read. error receives the reading's answer.
    const TCachedValue* Value(const std::wstring& name, LONG* error = nullptr);
    // The value as the scan read it already (known true: in the list, or asked alone before);
    // known false when the scan has not read it, and then nothing is read.
    const TCachedValue* KnownValue(const std::wstring& name, bool& known) const;
    // The value as it is now, read through the open key and not kept: ERROR_SUCCESS, or why not.
    LONG ReadValueNow(const std::wstring& name, TCachedValue& out) const;

private:
    struct TSingle {
        std::wstring Name;
        LONG Error = ERROR_SUCCESS;
        TCachedValue Value;
    };
    void ReadCounts();
    // The list's first value of that name (the registry's comparison, without regard to case).
    const TCachedValue* FindListed(const std::wstring& name) const;

    HKEY handle_ = nullptr;
    bool writable_ = false;
    LONG openError_ = ERROR_SUCCESS;
    bool countsRead_ = false, countsOk_ = false;
    DWORD subKeyCount_ = 0, valueCount_ = 0, maxSubKey_ = 0, maxName_ = 0, maxData_ = 0;
    bool subKeysRead_ = false, valuesRead_ = false;
    std::vector<std::wstring> subKeys_;
    std::vector<TCachedValue> values_;
    std::vector<TSingle> singles_;
    // A long list's values by name, upper-cased as the registry compares names: position in the
    // list of the first value so named. Made on the first ask by name, so asking for each value
    // of a long list in turn (a finding for each) costs no search of the list each time.
    mutable std::unordered_map<std::wstring, size_t> listedByName_;
    mutable bool listIndexed_ = false;
};

class TScopedKeyCache {
public:
    TScopedKeyCache();
    ~TScopedKeyCache();
    TScopedKeyCache(const TScopedKeyCache&) = delete;
    TScopedKeyCache& operator=(const TScopedKeyCache&) = delete;
};

// The running scan's entry of root\key (opened on first ask, in the view the key's path gives);
// nullptr when no cache is active on this thread. Hold it only while using it.
std::shared_ptr<TCachedKey> Find(HKEY root, const std::wstring& key);

// Keys the active cache holds, and how many it opened in all (tests).
size_t KeptKeys();
size_t OpenedKeys();

}  // namespace RegKeyCache
