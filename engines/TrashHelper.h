// The rule-driven junk, trace and privacy cleaning engine: categories (TBaseItem) with their finders
// (TCategoryBase descendants) built from a rule file, scans and cleans on one worker thread or on
// the caller's thread, and reports to a window with message 3024 (public/Messages.h).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "engines/ScanShare.h"
#include "engines/TrashRules.h"
#include "public/FileSystemSeam.h"

class TBaseItem;
class TTrashHelper;

// The caller's file filter; dates 0, sizes -1, masks 0 and flags false mean no filtering.
struct TFileFilter {
    classlib::TDateTime CreatedTo = 0, CreatedFrom = 0;
    classlib::TDateTime AccessedTo = 0, AccessedFrom = 0;
    classlib::TDateTime ModifiedTo = 0, ModifiedFrom = 0;
    int64_t MinSize = -1, MaxSize = -1;
    uint32_t AttrAll = 0, AttrNone = 0, AttrAny = 0, AttrNotAll = 0;
    bool DeadShortcuts = false;
    bool EmptyFiles = false;
    bool SecureDelete = false;
};

// Kind-specific data of an entry that the finders of other units keep (browser-cache and
// start-menu entries derive from it).
struct TTrashItemExtra {
    virtual ~TTrashItemExtra() = default;
};

// One found entry.
struct TTrashItem {
    std::wstring Text, Hint;
    int Kind = 0;          // 0 file or shortcut, 2 registry, 3 database row, 5 recycle bin, 6 start menu,
                           // 7 browser cache or history, 8 scheduled task
    bool Checked = true;
    // file
    std::wstring FullPath, FileName, Folder, Mask;
    int64_t Size = 0;
    classlib::TDateTime Created = 0, Accessed = 0, Modified = 0;
    // What the scan saw of the file (size and last write time): only that file is deleted.
    FileSystemSeam::TFileIdentity Identity;
    // registry
    HKEY Root = nullptr;
    std::wstring Key, Value;
    int IsKey = 0;
    // The entry is the key itself (removed with its subtree); otherwise it is the value named Value,
    // the key's default value when Value is empty.
    bool WholeKey = false;
    // database
    bool KeepCookieMode = false;
    std::wstring DatabaseFile, Table, Column, ColumnValue, Condition;
    // recycle bin
    int64_t ItemCount = 0;
    // scheduled task
    std::wstring TaskName, TaskFolder, ExePath;
    // browser cache, start menu
    std::unique_ptr<TTrashItemExtra> Extra;
};

// A finder: collects entries of one kind of place and removes the ticked ones.
class TCategoryBase {
public:
    explicit TCategoryBase(int kind);
    virtual ~TCategoryBase();
    TCategoryBase(const TCategoryBase&) = delete;
    TCategoryBase& operator=(const TCategoryBase&) = delete;

    TBaseItem* Owner = nullptr;
    std::atomic<bool> Recording{true};
    // The found entries. A finder may make them only when asked for (the file finder keeps a slim
    // record per file and leaves the slot empty until then): read them through GetEntryCount and
    // GetEntry.
    std::vector<std::unique_ptr<TTrashItem>> Entries;
    std::atomic<bool> Busy{false};
    std::atomic<bool> Stop{false};
    classlib::TStringList Exclusions;     // no duplicates, case-insensitive
    classlib::TStringList CookiesToKeep;  // no duplicates, case-insensitive
    classlib::TStringList ExcludeMasks;   // from the rule's Exclude options
    classlib::TStringList DelayedPaths;   // files scheduled for deletion at restart
    // "path|reason" of the listed files the last clean left alone because they changed since the scan.
    classlib::TStringList ChangedPaths;
    // "path|reason" of the rule's places the last scan left out: no place of the system, or a place
    // that led out of the folder it must lie in when it was to be walked.
    classlib::TStringList LeftOutPlaces;
    bool CookieMode = false;              // database finders: keep the cookies to keep
    int Kind;
    int Position = 0;
    // Results of the last clean: only what was really removed counts as cleaned; files that could
    // not be removed and were scheduled for deletion at restart are counted apart.
    int CleanedFiles = 0;
    int64_t CleanedBytes = 0;
    int CleanedEntries = 0;
    int64_t Failed = 0;
    int DelayedFiles = 0;
    int64_t DelayedBytes = 0;

    using TFinderEvent = std::function<void(TCategoryBase* sender, int position)>;
    TFinderEvent OnCleanBegin, OnCleanEnd, OnScanBegin, OnScanEnd, OnProgress;

    virtual void CleanEntries() = 0;
    virtual void FindEntries() = 0;
    virtual int GetEntryCount() const;
    virtual TTrashItem* GetEntry(int index) const;
    // Every entry, in order (each made where the finder had not made it yet).
    std::vector<TTrashItem*> AllEntries() const;
    // Ticks or unticks every entry.
    virtual void SetEntriesChecked(bool checked);
    // Removes the entry from the list; false when it is not one of this finder's.
    virtual bool RemoveEntry(TTrashItem* entry);
    virtual int64_t GetFoundSize() const;
    // Disposes the found entries and whatever else belongs to the scan results.
    virtual void ClearEntries();
    // Kind 4 only: the system's clearing of Internet Explorer data for this finder's mode.
    virtual void ClearIndex() {}

    void AddExclusion(const std::wstring& mask);
    void SetExclusions(const classlib::TStringList& list);
    void SetCookiesToKeep(const classlib::TStringList& list);
    // Appends an entry (Checked from the owner item) and fires the progress event.
    TTrashItem* AddEntry(std::unique_ptr<TTrashItem> entry);

protected:
    void Fire(const TFinderEvent& e) { if (e) e(this, Position); }
    // A clean starts its counts from zero.
    void ResetCleanResults() {
        CleanedFiles = 0;
        CleanedBytes = 0;
        CleanedEntries = 0;
        Failed = 0;
        DelayedFiles = 0;
        DelayedBytes = 0;
        ChangedPaths.Clear();
    }
};

// Builds the finder of one kind from its rule description. The file kinds (0, 1) are built in;
// the other kinds are registered by their units. A kind without a factory is left out.
using TFinderFactory = std::function<std::unique_ptr<TCategoryBase>(const TrashRules::TFinderSpec&)>;
void RegisterFinderFactory(int kind, TFinderFactory factory);

// One category.
class TBaseItem {
public:
    TBaseItem() = default;
    ~TBaseItem();
    TBaseItem(const TBaseItem&) = delete;
    TBaseItem& operator=(const TBaseItem&) = delete;

    classlib::TDateTime ScanStamp = 0;
    bool Skip = false;
    bool Recording = true;
    int RuleType = 0;
    std::wstring RootName, SubType, DefTypeName;
    std::vector<std::unique_ptr<TCategoryBase>> Finders;
    bool Checked = true;
    HWND Window = nullptr;
    std::atomic<bool> Stop{false};
    int Index = 0;
    bool Recommended = true;
    std::wstring Icon;
    int DisplaySlot = -1;
    std::wstring Caption, TranName;
    std::wstring PageText1, PageText2;
    int64_t FoundCount = 0;
    int64_t FoundSize = 0;

    int GetFinderCount() const { return static_cast<int>(Finders.size()); }
    TCategoryBase* GetFinder(int index);
    TCategoryBase* FindFinder(int kind) const;
    bool HasRecycleFinder() const { return FindFinder(TrashRules::kFinderRecycleBin) != nullptr; }
    void SetChecked(bool checked);
    void RemoveEntry(TTrashItem* entry);
    int64_t GetFailedCount() const;
    // Appends a finder and binds its events to this item.
    void AddFinder(std::unique_ptr<TCategoryBase> finder);
    void Recount();
    void ClearResults();

    // The shortest time between two progress reports of one item's run (ms).
    static constexpr ULONGLONG kProgressInterval = 50;

private:
    void Send(WPARAM code);
    void Progress();
    bool progressSent_ = false;
    ULONGLONG lastProgress_ = 0;
};

struct TTrashRootInfo {
    std::wstring TranName, DefaultName;
    int Type = 0;
    std::wstring Name;
    int Image = 0;
};

// The worker of one run.
class TWorkThread {
public:
    TWorkThread(TTrashHelper* owner, int mode) : Owner(owner), Mode(mode) {}
    ~TWorkThread();
    bool Start();
    // Waits for the thread, handling the window messages of the calling thread meanwhile.
    void Join();
    bool Finished() const;
    TTrashHelper* Owner;
    int Mode;   // 1 scan, any other value clean
private:
    static DWORD WINAPI Proc(LPVOID self);
    HANDLE handle_ = nullptr;
};

class TTrashHelper {
public:
    TTrashHelper(classlib::TMemIniFile* rules, const TFileFilter& filter, const classlib::TStringList* exclusions,
                 HWND window);
    // Stops a running scan or clean and waits for its worker, then frees the items last to first.
    ~TTrashHelper();
    TTrashHelper(const TTrashHelper&) = delete;
    TTrashHelper& operator=(const TTrashHelper&) = delete;

    bool Rescan = true;
    int TypeMask = 31;
    bool CheckedOnlyScan = false;
    bool Threaded = true;
    std::atomic<bool> Busy{false};
    std::atomic<bool> Abort{false};
    std::function<void(const TTrashRootInfo&)> OnRoot;
    // Clean totals of the last clean.
    int JunkFilesCleaned = 0;
    int64_t JunkBytesCleaned = 0;
    int TraceEntriesCleaned = 0;
    int DelayedFiles = 0;
    int64_t DelayedBytes = 0;

    void LoadRules();
    // A scan shares what its categories read (folder listings, missing keys) between them; a caller
    // that runs several scans as one (the checkup's areas) hands each the same share. The share is
    // the next run's only: a scan started without one makes its own.
    void StartScan(std::shared_ptr<ScanShare::TScanShare> share = nullptr);
    void StartClean();
    void Stop();
    void SetRescan(bool value);
    void SetFilter(const TFileFilter& filter);
    void SetKeepCookies(const classlib::TStringList* list);
    void SetExclusions(const classlib::TStringList* list);
    void SetWindow(HWND window);
    void SetSecureDelete(bool value);
    int GetCount() const { return static_cast<int>(items_.size()); }
    TBaseItem* GetItem(int index) const;
    void GetDelayedPaths(classlib::TStringList& list) const;
    // Every finder's LeftOutPlaces of the last scan ("path|reason").
    void GetLeftOutPlaces(classlib::TStringList& list) const;
    bool BrowserHasData(int browser) const;
    void ClearIEIndexes();
    // Waits until the last run's worker has ended (message handling meanwhile).
    void WaitForWorker();

    // The runs themselves (the worker's body, or called directly when not threaded).
    void Scan();
    void Clean();

    const classlib::TStringList& Exclusions() const { return exclusions_; }
    const TFileFilter& Filter() const { return filter_; }
    bool SecureDelete() const { return secureDelete_; }

private:
    void Send(WPARAM code, LPARAM index) const;
    void StartRun(int mode);
    void BuildItem(const std::wstring& section, const TTrashRootInfo& root, TrashRules::TRuleItem& rule);
    void ApplyToFinder(TCategoryBase& f) const;

    classlib::TMemIniFile* rules_;
    HWND window_;
    TFileFilter filter_;
    std::vector<std::unique_ptr<TBaseItem>> items_;
    std::vector<std::unique_ptr<TWorkThread>> workers_;
    bool secureDelete_ = false;
    classlib::TStringList exclusions_;
    classlib::TStringList cookies_;
    std::shared_ptr<ScanShare::TScanShare> runShare_;   // handed to the next scan
};

// "1,234 Bytes", "12.3 KB", "4.5 MB", "1.2 GB" with the locale's separators.
std::wstring FormatByteSize(int64_t bytes);
