// The one-click PC checkup: six areas (privacy, security, junk, registry, tune-up, traces) scanned
// one after the other, fixed in one go, and rated with the health index. Each area wraps one of
// the other engines; every engine reports to the checkup's hidden window (class "TVuskPCExam"),
// whose window procedure turns their messages into the twelve events below. All events run on
// the thread that created the checkup (the main thread).
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "engines/OptUtility.h"
#include "engines/RegScanTypes.h"
#include "engines/RegScanner.h"
#include "engines/SecurityChecks.h"
#include "engines/TrashHelper.h"

namespace uExamBase {

// Window-class registration of the hidden window failed.
class EOutOfResources : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Area numbers (the ignore list, the health index and the event receivers use them).
enum : int32_t { kAreaJunk = 0, kAreaTraces = 1, kAreaRegistry = 2, kAreaTuneup = 3, kAreaSecurity = 4,
                 kAreaPrivacy = 5 };
// Engine kinds of an area.
enum : int32_t { kEngineJunk = 0, kEngineRegistry = 1, kEngineTuneup = 2, kEngineTraces = 3, kEngineSecurity = 4 };

inline constexpr const wchar_t* kExamWindowClass = L"TVuskPCExam";

struct TExamRegCategory {
    TScanType ScanType = _None;
    void* Reserved = nullptr;
    bool DefaultOn = false;
    bool Selected = false;
};

// One entry of the checkup's ignore list. Kind equals the AreaId it applies to; Id is the registry
// category (Kind 2), Name the item or check name (the other kinds).
struct TIgnoreItem {
    int32_t Kind = 0;
    int32_t Id = 0;
    std::wstring Name;
};

// The section of each kind in the ignore list file CheckupExclude.lst (kind = index).
inline constexpr const wchar_t* kIgnoreSections[6] = {L"TrashType", L"TraceType", L"RegType",
                                                      L"RegOpt",    L"SafeItem",  L"PrivacyItem"};

// Which items a checkup looks at. The ignore list lies in the data folder, which every process of the
// user can write: it only ever unticks what it names, never ticks what it leaves out. An item that is
// off by default is checked only when it is among the chosen items, which the user ticked in the
// checkup settings and which are kept where only administrators write (the guarded store's list of
// this name). One rule for the checkup, its settings page, the silent run and the notice.
inline constexpr const wchar_t* kChosenListName = L"CheckupChosen";
// True when the list names the item: the same kind and, for a registry category, the same number,
// else the same name (case-insensitive).
bool ListNames(const std::vector<TIgnoreItem>* list, int32_t kind, int32_t id, const std::wstring& name);
// The item is checked: on by default or chosen, and not ignored.
bool CheckupTicks(bool defaultOn, const std::vector<TIgnoreItem>* ignore, const std::vector<TIgnoreItem>* chosen,
                  int32_t kind, int32_t id, const std::wstring& name);
// The chosen items as the store keeps them, one text each: "<section>=<key>" with the section and key
// of the ignore list file; and back (a text of no known section, or with an empty key, is left out).
std::vector<std::wstring> ChoiceTexts(const std::vector<TIgnoreItem>& list);
std::vector<TIgnoreItem> ChoiceItems(const std::vector<std::wstring>& texts);

// One checkup area and its engine (exactly one of the engine pointers is set).
class TExamBase {
public:
    TExamBase() = default;
    ~TExamBase();
    TExamBase(const TExamBase&) = delete;
    TExamBase& operator=(const TExamBase&) = delete;

    HWND Window = nullptr;
    bool Busy = false;
    int32_t EngineKind = 0;
    int32_t AreaId = 0;
    bool MakeBackup = true;
    std::vector<std::unique_ptr<TResultData>> Results;   // registry findings, one per entry
    // The entries of Results by their RemovedEntryName, kept by the engine as it adds findings.
    std::unordered_set<std::wstring> ResultEntries;
    int32_t AppliedCount = 0;                           // tune-up items the last fix made optimised
    std::wstring DataFolder;
    std::wstring TitleKey, HintKey, Title, Hint;
    bool JunkOption = true, TraceOption = true;
    std::vector<TExamRegCategory> RegCategories;        // registry area only

    std::unique_ptr<TTrashHelper> Trash;                        // kinds 0 and 3
    std::unique_ptr<RegScanner::TRegScanner> Scanner;           // kind 1
    std::unique_ptr<OptUtility::TOptSettingsHelper> Tuneup;     // kind 2
    std::unique_ptr<TVuskSafeCheck> Security;                   // kind 4

    bool HasEngine() const { return Trash || Scanner || Tuneup || Security; }
    int GetResultCount() const { return static_cast<int>(Results.size()); }
    int GetCheckedResultCount() const;
    // Junk and traces kinds: found entries of the ticked items; registry: ticked findings;
    // tune-up: pending items; security: failing checks.
    int64_t GetFoundAmount() const;
    // Junk area only: found bytes of the ticked items.
    int64_t GetCleanedSize() const;
    void UncheckRegCategory(TScanType scanType);
};

class TExamHelper {
public:
    using TNotifyEvent = std::function<void(TExamHelper* sender)>;
    using TAreaEvent = std::function<void(TExamHelper* sender, TExamBase* area, int areaIndex)>;
    using TRegCategoryEvent = std::function<void(TExamHelper* sender, int scanType)>;
    using TItemScanEvent = std::function<void(TExamHelper* sender, TBaseItem* item)>;

    // The rule texts are copied into in-memory INI files; the exclusion lists are copied.
    // Throws EOutOfResources when the window class cannot be registered and std::runtime_error
    // (with the system's error text) when the window cannot be made.
    TExamHelper(const classlib::TStringList& trashRules, const classlib::TStringList& traceRules,
                const classlib::TStringList& tuneupRules, const classlib::TStringList& privacyRules,
                const classlib::TStringList* excludedFiles, const classlib::TStringList* excludedKeys,
                HWND ownerWindow, const std::wstring& dataFolder);
    ~TExamHelper();
    TExamHelper(const TExamHelper&) = delete;
    TExamHelper& operator=(const TExamHelper&) = delete;

    // ---- Options ----
    bool MakeBackup = true;
    bool JunkOption = true;       // the junk area records what it finds (else it walks and records nothing)
    bool RegistryOption = true;   // the registry area records what it finds
    bool TraceOption = true;
    bool FixPrivacy = false;
    const std::vector<TIgnoreItem>* IgnoreList = nullptr;   // owned by the page
    const std::vector<TIgnoreItem>* ChosenList = nullptr;   // owned by the page: items off by default it checks
    classlib::TStringList ExcludedFiles;
    classlib::TStringList ExcludedKeys;

    // ---- State ----
    bool Running = false;
    bool Fixing = false;
    bool StopRequested = false;
    TExamBase* CurrentArea = nullptr;
    int CurrentIndex = -1;
    int32_t CheckTotal = 0;
    int32_t FixTotal = 0;
    int32_t Progress = 0;
    std::wstring StatusText;
    int32_t CurrentItem = 0;
    double Score = 10.0;

    // ---- Events ----
    TNotifyEvent OnScanStart, OnScanEnd, OnFixStart, OnFixEnd, OnProgress, OnItemTick;
    TAreaEvent OnAreaScanStart, OnAreaScanEnd, OnAreaFixStart, OnAreaFixEnd;
    TRegCategoryEvent OnRegCategory;
    TItemScanEvent OnItemScan;

    HWND Window() const { return window_; }
    const std::wstring& DataFolder() const { return dataFolder_; }
    int GetAreaCount() const { return static_cast<int>(areas_.size()); }
    TExamBase* GetArea(int index) const;
    TExamBase* FindArea(int areaId) const;

    void StartScan();
    void StartFix(TExamBase* area = nullptr);
    void Stop();
    bool IsScanning() const;
    bool HasBrowserData(int browserGroup) const;
    void ApplyIgnoreList();
    bool IsIgnored(int areaId, const std::wstring& name) const;   // items and checks
    bool IsIgnored(int areaId, TScanType scanType) const;         // registry categories
    // The item is checked by default, before any choice (kind = area; Id the registry category, Name
    // the item's or check's name).
    bool IsDefaultOn(const TIgnoreItem& item) const;
    void SetRegExclusions(const classlib::TStringList* list);
    void SetTrashExclusions(const classlib::TStringList* list);
    double GetScore();
    void ComputeScore();

private:
    static LRESULT CALLBACK StaticWindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void BuildAreas();
    void ScanNext(int from);
    void ScanArea(TExamBase& area);
    void ResetArea(TExamBase& area);
    void FixNext(int from);
    void FixArea(TExamBase& area);
    void StopArea(TExamBase& area);
    void ContinueFix();
    void EndScan();
    void EndFix();
    void ItemStatus(TExamBase& area, LPARAM index);
    // A registry finding added to the area's findings (ticked); the findings the area's scanner
    // kept since they were last taken, added in order.
    void AddRegFinding(TExamBase& area, const TResultData& found);
    void TakeRegFindings(TExamBase& area);
    void RecordBackup(TExamBase& area);
    void SelectRegCategories(TExamBase& area);
    bool HasChoice() const;
    bool Ticks(bool defaultOn, int32_t kind, int32_t id, const std::wstring& name) const;
    void AreaScanStart();
    void AreaScanEnd();
    void AreaFixStart();
    void AreaFixEnd();
    void Progressed();

    HWND window_ = nullptr;
    std::wstring dataFolder_;
    classlib::TMemIniFile trashIni_, traceIni_, tuneupIni_, privacyIni_;
    TFileFilter filter_;
    std::vector<std::unique_ptr<TExamBase>> areas_;
    std::vector<std::wstring> securityOffByDefault_;   // the checks that start switched off
    bool regCleanStarted_ = false;
    bool tuneupStarted_ = false;   // the tune-up area's start was raised in this scan or fix
    std::shared_ptr<ScanShare::TScanShare> scanShare_;   // the running scan's, shared by its cleaning areas
};

// What one fix of the checkup really changed, area by area: bytes and entries the junk area
// removed, entries the trace and privacy areas removed, registry entries removed (entries that were
// already gone or could not be removed are not counted), security checks fixed, tune-up items
// applied.
struct TExamFixCounts {
    int64_t JunkBytes = 0;
    int64_t JunkEntries = 0;
    int64_t TraceEntries = 0;
    int64_t RegEntries = 0;
    int64_t PrivacyEntries = 0;
    int64_t SecurityChecks = 0;
    int64_t TuneupItems = 0;
};

// Collected after the fix has ended (the engine's fix-end event).
TExamFixCounts CollectFixCounts(const TExamHelper& exam);

}  // namespace uExamBase
