// The registry scanner: runs the checkers of a list of registry categories one after another on a
// worker thread (or on the caller's thread) and reports every step to one window with sent
// messages 1125 (public/Messages.h), handing each finding over in CurData while the message is
// handled. Pause, resume and stop go through an atomic status and an event; the worker never gets
// suspended from outside.
//
// Also the list of user profiles whose hives a scan may load, and the loading (and, at program end,
// unloading) of those hives.
#pragma once
#include <windows.h>
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engines/RegScanClassRoots.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanListing.h"
#include "engines/RegScanTypes.h"

namespace RegScanner {

class TRegScanner {
public:
    TRegScanner();
    virtual ~TRegScanner();
    TRegScanner(const TRegScanner&) = delete;
    TRegScanner& operator=(const TRegScanner&) = delete;

    // The report filter: may a finding (or a recursion) at RootKey\Key[\ValueName] be reported?
    virtual bool CanReport(HKEY rootKey, const std::wstring& key, const std::wstring& valueName);

    // ---- Settings (set them while no scan runs) ----
    HWND ParWin = nullptr;
    TScanLevel ScanLevel = slNormal;
    bool Threaded = false;
    int ThreadPriority = THREAD_PRIORITY_NORMAL;
    bool CanFindResult = true;
    // A receiver that does nothing with the per-key reports turns them off: each is a message sent
    // across threads, a round trip to the receiver's thread. The current key is still kept (CurKey).
    bool ReportKeys = true;
    // Each category first estimates how many keys it will read (the length of a key display's
    // progress bar, KeyCount). Counting reads those keys once more, some of them whole trees; a
    // receiver that shows no key progress turns it off and KeyCount stays 0.
    bool CountKeys = true;
    // Findings handed over in batches: instead of one REGSCAN_FINDING each, the scan keeps its
    // findings in order and the receiver takes them with TakeFindings. Every finding made before a
    // later message of the scan (a category's start, the end) is there when that message is handled.
    bool CollectFindings = false;

    // ---- State the receiver reads while it handles a message ----
    const TResultData& CurData() const { return curData_; }
    // The findings kept since the last call, in the order they were made (CollectFindings); safe
    // from any thread.
    std::vector<TResultData> TakeFindings();
    std::wstring CurKey() const;                        // safe from any thread
    int64_t KeyCount() const { return keyCount_.load(); }
    TScanType CurType() const { return curType_.load(); }
    // SBusy or SPause until the worker has ended, also after a stop; SAborted or SStop only then.
    TJobStatus Status() const { return status_.load(); }
    // A scan runs, is paused, or is still ending after a stop.
    bool Busy() const { TJobStatus s = status_.load(); return s == SBusy || s == SPause; }
    bool Is64() const { return is64_; }                 // fixed when the scanner is made

    // The skip list: the user's exclusions and, while a category runs, its temporary exclusions.
    // Change it only while no scan runs (SetExcluded does nothing while Busy). The built-in skip
    // patterns are always applied besides.
    classlib::TStringList& Excluded() { return excluded_; }
    const classlib::TStringList& Excluded() const { return excluded_; }
    void SetExcluded(const classlib::TStringList& list);

    // ---- Categories (unchanged while Busy: the worker walks them) ----
    void AddScanType(TScanType scanType);               // _None (and values outside 0..19) ignored
    void ClearScanTypes();
    TScanType GetScanType(int index) const;             // _None out of range
    int GetScanTypeCount() const;

    // ---- Job control (from the window's thread) ----
    void Start();                                       // only from SStop or SAborted (worker ended)
    void Resume();
    void Stop(bool pause);
    // Resumes a paused scan and nothing else (no new scan); true when it did. Safe from any thread.
    bool Unpause();
    // Waits, pumping the calling thread's messages, until no worker of this scanner runs.
    void WaitForWorkers();

    // ---- For the category checkers (on the scanning thread) ----
    // The stop and pause test: waits while a pause is pending; false when the scan was stopped.
    bool CheckPoint();
    bool Aborted() const { return stopRequested_.load() || status_.load() == SAborted; }
    void SetCurKey(const std::wstring& keyText, bool tick);
    void SetCurType(TScanType scanType);
    void SetKeyCount(int64_t count) { keyCount_.store(count); }
    void AddResult(HKEY rootKey, const std::wstring& key, const std::wstring& valueName, const std::wstring& data,
                   bool safe, TScanType scanType, int32_t kind, const std::wstring& reason,
                   const std::wstring& detail);
    // The shared recursive value-reference walk; user nullptr means the current user. True when
    // the walk read at least one value (a tree in which it read one is not empty).
    bool CheckValueReferences(HKEY rootKey, const std::wstring& key, const TUserInfo* user);
    // The same walk for a key the scan read earlier (listing): its values and subkeys as read then,
    // the subkeys' own trees as they are now.
    bool CheckListedValueReferences(HKEY rootKey, const std::wstring& key, const RegScanListing::TKeyListing& listing,
                                    const TUserInfo* user);
    // The subkeys of HKEY_CLASSES_ROOT, each read once per scan for the categories that judge
    // them (read on first use; dropped when the scan ends).
    const RegScanClassRoots::TClassRoots& ClassRoots();
    // Temporary exclusions of the running category; removed again by RemoveTemporaryExclusions
    // (the category walk always does so when the category ends, also after a failure).
    void AddTemporaryExclusions(const std::vector<std::wstring>& patterns);
    void RemoveTemporaryExclusions();

    void NotifyStarted();
    void NotifyFinding();
    void NotifyFinished();

protected:
    void PrepareScan();
    void ScanCategories();
    void ScanDone();

private:
    static DWORD WINAPI ThreadProc(LPVOID param);
    void Send(WPARAM code, LPARAM value);
    void CloseEndedWorkers();
    // cleanPrefix: that many leading characters of the path are known to hold no "*text*" pattern
    // (they passed the filter under the prepared list of generation cleanGeneration).
    bool IsExcluded(const std::wstring& lowerPath, size_t cleanPrefix = 0, uint64_t cleanGeneration = 0);
    // The write test of the report filter: does the key open for full access? The answer for the
    // key tested last is kept while the category runs.
    bool OpensForWrite(HKEY rootKey, const std::wstring& key);
    struct TWriteTest {
        bool Valid = false;
        HKEY Root = nullptr;
        std::wstring Key;
        bool Answer = false;
    };
    TWriteTest writeTest_;   // the scanning thread's
    // The reading a finding records of what it saw (RegFindingState::Record). A value finding's key
    // is the one the scan's shared reading opened (RegKeyCache): a value the scan read already is
    // recorded as it was read, any other as it is now. Without a shared reading, the key of value
    // findings is opened once per run of findings from it and kept open while the run lasts; it is
    // closed when another key's finding comes, when a category starts and when the scan ends.
    bool RecordSeen(HKEY rootKey, const std::wstring& key, const std::wstring& valueName, int32_t kind,
                    uint64_t& hash);
    void CloseSeenKey();
    struct TSeenKey {
        bool Valid = false;
        HKEY Root = nullptr;
        std::wstring Key;
        HKEY Handle = nullptr;   // null when the key did not open
    };
    TSeenKey seenKey_;       // the scanning thread's
    // The report filter after the write test: skip list and stop.
    bool PassesSkipList(HKEY rootKey, const std::wstring& key, const std::wstring& valueName);
    // The same for a path the caller built and lower-cased as PassesSkipList builds it.
    bool PassesSkipListLower(const std::wstring& lowerPath, size_t cleanPrefix = 0, uint64_t cleanGeneration = 0);
    // One key of the value-reference walk, opened by the caller; its subkeys are walked only when
    // it opened for writing. What the walk knows of the key from its parent is in walked.
    struct TWalkedKey;
    struct TSharedReadScope;
    bool WalkValueReferences(HKEY rootKey, const std::wstring& key, const TWalkedKey& walked, HKEY opened,
                             bool writable, const TUserInfo* user);
    static TWalkedKey WalkedTop(const std::wstring& rootName, const std::wstring& key);
    // The values of a walked key (true when there were any), then its subkeys, each opened below
    // opened (or from the root when opened is null) and walked (true when the walk read a value).
    bool WalkValues(HKEY rootKey, const std::wstring& key, const TWalkedKey& walked,
                    const std::vector<RegScanListing::TValueItem>& values, const TUserInfo* user);
    bool WalkSubKeys(HKEY rootKey, const std::wstring& key, const TWalkedKey& walked, HKEY opened,
                     const std::vector<std::wstring>& subKeys, const TUserInfo* user);

    TResultData curData_;
    std::mutex collectedLock_;
    std::vector<TResultData> collected_;   // findings kept for TakeFindings
    mutable std::mutex curKeyLock_;
    std::wstring curKey_;
    std::atomic<int64_t> keyCount_{0};
    std::atomic<TScanType> curType_{_ACTIVEX};
    std::atomic<TJobStatus> status_{SStop};
    std::atomic<bool> stopRequested_{false};   // a stop is on its way to the worker
    bool is64_ = false;

    classlib::TStringList excluded_;
    int temporaryStart_ = -1;            // index of the first temporary exclusion, -1 when none
    int temporaryCount_ = 0;
    std::vector<std::wstring> preparedSource_;   // the skip list the prepared patterns were made from
    std::vector<RegScanDispatch::TSkipMatcher> prepared_;   // lower-cased, wrapped in "*"
    uint64_t skipGeneration_ = 1;                // changes whenever prepared_ is made again

    std::vector<TScanType> categories_;
    std::unique_ptr<RegScanClassRoots::TClassRoots> classRoots_;   // the running scan's, once read

    std::mutex stateLock_;               // orders status changes with the resume event
    HANDLE resumeEvent_ = nullptr;       // manual reset; reset exactly while a pause is pending
    std::mutex workersLock_;
    std::vector<HANDLE> workers_;
    std::atomic<bool> threadRunning_{false};
};

// ---- User profiles --------------------------------------------------------------------------

// The profiles under ProfileList, built on first use.
std::vector<TUserInfo>& UserProfiles();
// Builds the list again (a profile was added or removed).
void ReloadUserProfiles();
// The name of the user running the program.
std::wstring CurrentUserName();
// A profile that is not the current user's, is selected, and whose hive is present under HKEY_USERS.
bool IsOtherLoadedProfile(const TUserInfo& user);
// The other loaded profiles, in list order.
std::vector<const TUserInfo*> OtherLoadedProfiles();
// Loads the hives of the selected other profiles that are not present yet.
void LoadUserHives();
// Unloads the hives that LoadUserHives loaded (also done when the program ends).
void UnloadUserHives();
// True when none of the COM registration keys of Id exists below HKEY_CLASSES_ROOT.
bool IsUnregisteredComId(const std::wstring& id);

}  // namespace RegScanner
