/*
 * Runs a checkup as a chain over six areas, scanning or fixing one area at a time. BuildAreas
 * gives each area its engine, and the engines report to a hidden window whose WindowProc updates
 * the progress and raises the owner's events. An area's end report clears its Busy flag and calls
 * ScanNext or ContinueFix, which starts the next area, so CurrentArea and CurrentIndex must name
 * the area that is reporting. StartScan and StartFix do nothing while Running is set, and Stop
 * takes effect between areas. What is ticked follows from the defaults, the ignore list and the
 * chosen list.
 */
#include "engines/ExamHelper.h"

#include <algorithm>
#include <string>

#include "classlib/SysUtils.h"
#include "engines/HealthIndex.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegCleaner.h"
#include "engines/RegScanDefine.h"
#include "engines/TrashRules.h"
#include "public/Messages.h"

namespace uExamBase {

namespace {

using RegScanDefine::GetTranslation;

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address through
// the cast argument, so it has to be released with LocalFree after the copy. A code without a text
// gives, for example, "System error 5000"; the line break that system texts end with is cut off.
std::wstring SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring s = n && text ? std::wstring(text, n) : L"System error " + std::to_wstring(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == L'\r' || s.back() == L'\n' || s.back() == L' ')) s.pop_back();
    return s;
}

// std::runtime_error takes a narrow string, so a character outside ASCII becomes a question mark
// instead of being cut to an unrelated byte.
std::string Narrow(const std::wstring& s) {
    std::string r;
    for (wchar_t c : s) r.push_back(c < 128 ? static_cast<char>(c) : '?');
    return r;
}

// The registry categories of a checkup: 0 to 18, all on by default except these four.
bool RegCategoryDefaultOn(int scanType) {
    return scanType != _ACTIVEX && scanType != _SoftWare && scanType != _IEUrl && scanType != _EMPTY;
}

// May rest on Name alone, because IsDefaultOn passes a probe item with no other field set. The
// name is lowered first, so the exceptions here must be spelled in lower case.
bool TuneupItemDefaultOn(const OptUtility::TOptItem& item) {
    const std::wstring name = classlib::LowerCase(item.Name);
    return name != L"closeanimate" && name != L"optveff";
}

void ClearTrashFindings(TTrashHelper& engine) {
    for (int i = 0; i < engine.GetCount(); ++i) engine.GetItem(i)->ClearResults();
}

// BuildAreas walks these rows in order, so a row's position becomes the area's index and its turn
// in the chain. Privacy and traces share one engine kind; code that must tell them apart has to
// look at AreaId.
struct AreaRow {
    int32_t AreaId;
    int32_t EngineKind;
    const wchar_t* TitleKey;
    const wchar_t* Title;
    const wchar_t* HintKey;
    const wchar_t* Hint;
};

// The six areas in checkup order.
const AreaRow kAreaRows[] = {
    {kAreaPrivacy, kEngineTraces, L"PrivacyItmes", L"Privacy Risks", L"PrivacyHint",
     L"Clear all your explorer's history tracks and past computer activities."},
    {kAreaSecurity, kEngineSecurity, L"ShortSecurityProjectEx", L"Security related items", L"SecurityProjectEx",
     L"Checkup and fix some security related settings in your computer."},
    {kAreaJunk, kEngineJunk, L"ShortJunkFilesEx", L"Useless files in your computer", L"JunkFilesEx",
     L"Clear useless files from your disk to get more disk space and speed up your computer."},
    {kAreaRegistry, kEngineRegistry, L"ShortRegistryJunkEx", L"invalid registry entries", L"RegistryJunkEx",
     L"Find and clear registry errors make your system more stabilize and faster."},
    {kAreaTuneup, kEngineTuneup, L"ShortSystemTuneupEx", L"Optimize your system", L"SystemTuneupEx",
     L"Tune system settings to optimize your system's performance."},
    {kAreaTraces, kEngineTraces, L"UserTrace", L"The computer use history and web sites access history.",
     L"TraceHint", L"Clear your browsing history and document access history etc."},
};

}  // namespace

// ---- TExamBase ---------------------------------------------------------------------------------

TExamBase::~TExamBase() {
    // The engines stop and wait for their workers before the findings go.
    Trash.reset();
    Scanner.reset();
    Tuneup.reset();
    Security.reset();
    Results.clear();
}

int TExamBase::GetCheckedResultCount() const {
    int n = 0;
    for (const auto& r : Results)
        if (r->Checked) ++n;
    return n;
}

// The unit depends on the engine: entries found by ticked items, ticked registry findings, pending
// tune-up items or failed security checks. Two ticked trash items with 3 and 5 entries and an
// unticked one with 10 give 8. An area whose engine is missing counts 0.
int64_t TExamBase::GetFoundAmount() const {
    switch (EngineKind) {
    case kEngineJunk:
    case kEngineTraces: {
        if (!Trash) return 0;
        int64_t n = 0;
        for (int i = 0; i < Trash->GetCount(); ++i) {
            const TBaseItem* item = Trash->GetItem(i);
            if (item->Checked) n += item->FoundCount;
        }
        return n;
    }
    case kEngineRegistry:
        return Scanner ? GetCheckedResultCount() : 0;
    case kEngineTuneup:
        return Tuneup ? Tuneup->GetPendingCount() : 0;
    case kEngineSecurity:
        return Security ? Security->GetProblemCount() : 0;
    default:
        return 0;
    }
}

// Adds up what the scan found for the ticked items and doesn't ask what a clean removed;
// CollectFixCounts reads the engine's own total for that. Areas other than junk answer 0.
int64_t TExamBase::GetCleanedSize() const {
    if (EngineKind != kEngineJunk || !Trash) return 0;
    int64_t n = 0;
    for (int i = 0; i < Trash->GetCount(); ++i) {
        const TBaseItem* item = Trash->GetItem(i);
        if (item->Checked) n += item->FoundSize;
    }
    return n;
}

// The findings stay in Results and lose just their tick. FixArea still hands them to the registry
// cleaner, with Checked false.
void TExamBase::UncheckRegCategory(TScanType scanType) {
    if (EngineKind != kEngineRegistry) return;
    for (auto& r : Results)
        if (r->ScanType == scanType) r->Checked = false;
}

// ---- TExamHelper -------------------------------------------------------------------------------

TExamHelper::TExamHelper(const classlib::TStringList& trashRules, const classlib::TStringList& traceRules,
                         const classlib::TStringList& tuneupRules, const classlib::TStringList& privacyRules,
                         const classlib::TStringList* excludedFiles, const classlib::TStringList* excludedKeys,
                         HWND /*ownerWindow*/, const std::wstring& dataFolder)
    : dataFolder_(dataFolder) {
    // Both lists are copied into members, because BuildAreas hands the trash engines the address
    // of ExcludedFiles. A null list leaves its member empty.
    if (excludedFiles)
        for (const auto& s : *excludedFiles) ExcludedFiles.Add(s);
    if (excludedKeys)
        for (const auto& s : *excludedKeys) ExcludedKeys.Add(s);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW existing{};
    // A window class is registered once per process and module. A second helper finds it here and
    // goes on, where another RegisterClassW with the same name would fail.
    if (!GetClassInfoW(instance, kExamWindowClass, &existing)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = kExamWindowClass;
        if (!RegisterClassW(&wc)) throw EOutOfResources("Error creating window class");
    }
    window_ = CreateWindowExW(0, kExamWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window_) throw std::runtime_error(Narrow(SystemErrorText(GetLastError())));
    // The object's address goes in before the window procedure is switched, so StaticWindowProc
    // finds it from its first message on. The messages sent during creation were answered by the
    // class's default procedure.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TExamHelper::StaticWindowProc));

    // The rules have to be in their ini objects, and the window has to exist, before BuildAreas:
    // it loads the rules at once and gives the engines the window to report to.
    trashIni_.SetStrings(trashRules);
    traceIni_.SetStrings(traceRules);
    tuneupIni_.SetStrings(tuneupRules);
    privacyIni_.SetStrings(privacyRules);
    BuildAreas();
}

TExamHelper::~TExamHelper() {
    // From here on the engines' reports reach no handler: waiting for a worker below handles the
    // messages it sends, and those must neither run the next step of the chain nor raise an event
    // on an owner that is going away. The window itself stays until every worker has ended, so a
    // worker's report is answered (by the default procedure) instead of failing half-way.
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    StopRequested = true;
    for (const auto& a : areas_) StopArea(*a);
    // The shared registry cleaner reads this checkup's findings while it cleans for it: it has no
    // stop, so it is waited for before the findings go, and then forgets them.
    RegCleaner::TRegCleaner* cleaner = RegCleanFacade::RegCleanerObj();
    // The cleaner is shared by the process, so it is touched just when it reports to this helper's
    // window. One that works for another owner keeps its window and entries.
    if (cleaner && window_ && cleaner->Window == window_) {
        cleaner->WaitFor();
        cleaner->Window = nullptr;
        cleaner->SetEntries({});
    }
    // Each engine stops and waits for its worker before the findings are freed.
    areas_.clear();
    Running = false;
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        DestroyWindow(window_);
    }
}

// The stored pointer is null before the constructor sets it and again once the destructor has
// cleared it. Messages in those two spans get the default answer and never reach a half-built or
// dying object.
LRESULT CALLBACK TExamHelper::StaticWindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TExamHelper*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(wnd, message, wParam, lParam);
    return self->WindowProc(message, wParam, lParam);
}

void TExamHelper::BuildAreas() {
    // Here CheckTotal takes the trash items and security checks in full, ticked or not.
    // ApplyIgnoreList later starts again from 0 and counts the ticked ones.
    CheckTotal = 0;
    for (const AreaRow& row : kAreaRows) {
        auto area = std::make_unique<TExamBase>();
        area->Window = window_;
        area->AreaId = row.AreaId;
        area->EngineKind = row.EngineKind;
        area->TitleKey = row.TitleKey;
        area->HintKey = row.HintKey;
        area->Title = GetTranslation(L"PCExam", row.TitleKey, row.Title);
        area->Hint = GetTranslation(L"PCExam", row.HintKey, row.Hint);
        area->DataFolder = dataFolder_;
        switch (row.AreaId) {
        case kAreaPrivacy:
        case kAreaJunk:
        case kAreaTraces: {
            classlib::TMemIniFile* ini =
                row.AreaId == kAreaPrivacy ? &privacyIni_ : row.AreaId == kAreaJunk ? &trashIni_ : &traceIni_;
            // The engine receives the addresses of an ini object and of ExcludedFiles, both
            // members of this helper. The destructor therefore empties areas_ in its body, while
            // those members still exist.
            area->Trash = std::make_unique<TTrashHelper>(ini, filter_, &ExcludedFiles, window_);
            area->Trash->CheckedOnlyScan = true;
            area->Trash->LoadRules();
            CheckTotal += area->Trash->GetCount();
            break;
        }
        case kAreaSecurity:
            area->Security = std::make_unique<TVuskSafeCheck>(window_);
            // A check's default is held nowhere but in Selected, which a later choice overwrites.
            // The names that start unticked are noted now so that IsDefaultOn can still tell the
            // default afterwards.
            for (const auto& check : area->Security->Checks)
                if (!check->Selected) securityOffByDefault_.push_back(check->Name);
            CheckTotal += area->Security->GetCount();
            break;
        case kAreaRegistry: {
            area->Scanner = std::make_unique<RegScanner::TRegScanner>();
            area->Scanner->ScanLevel = slSafe;
            area->Scanner->SetExcluded(ExcludedKeys);
            area->Scanner->Threaded = true;
            area->Scanner->ThreadPriority = THREAD_PRIORITY_IDLE;
            area->Scanner->ParWin = window_;
            // The checkup shows no key being read, and takes the findings in batches: one sent
            // message per key or finding would cost a round trip between threads each.
            area->Scanner->ReportKeys = false;
            area->Scanner->CountKeys = false;
            area->Scanner->CollectFindings = true;
            // _ContextMenu is the exclusive bound, so that type itself is no category of the
            // checkup.
            for (int t = 0; t < _ContextMenu; ++t) {
                TExamRegCategory c;
                c.ScanType = static_cast<TScanType>(t);
                c.DefaultOn = RegCategoryDefaultOn(t);
                area->RegCategories.push_back(c);
            }
            SelectRegCategories(*area);
            // Categories 0 to 18 less the four that start unticked make 15. The figure doesn't
            // look at the lists; ApplyIgnoreList replaces it with the real number of ticked
            // categories.
            CheckTotal += 15;
            break;
        }
        case kAreaTuneup:
            area->Tuneup = std::make_unique<OptUtility::TOptSettingsHelper>(&tuneupIni_);
            for (auto& item : area->Tuneup->Items) item->Selected = TuneupItemDefaultOn(*item);
            // Tune-up is one step however many items it has, because its scan sends a single step
            // message.
            CheckTotal += 1;
            break;
        }
        areas_.push_back(std::move(area));
    }
}

void TExamHelper::SelectRegCategories(TExamBase& area) {
    // Works out the ticks anew from the defaults and the two lists, then rebuilds the scanner's
    // types from nothing. Without the clearing, a category unticked since the last call would
    // still be scanned. It must run before the scanner starts, as ScanArea doesn't call it.
    for (auto& c : area.RegCategories)
        c.Selected = Ticks(c.DefaultOn, kAreaRegistry, static_cast<int32_t>(c.ScanType), L"");
    area.Scanner->ClearScanTypes();
    for (const auto& c : area.RegCategories)
        if (c.Selected) area.Scanner->AddScanType(c.ScanType);
}

TExamBase* TExamHelper::GetArea(int index) const {
    // An index outside the table gives null. The returned area stays owned by this helper and dies
    // with it.
    if (index < 0 || index >= GetAreaCount()) return nullptr;
    return areas_[static_cast<size_t>(index)].get();
}

TExamBase* TExamHelper::FindArea(int areaId) const {
    for (const auto& a : areas_)
        if (a->AreaId == areaId) return a.get();
    return nullptr;
}

// ---- Ignore list -------------------------------------------------------------------------------

bool ListNames(const std::vector<TIgnoreItem>* list, int32_t kind, int32_t id, const std::wstring& name) {
    // A null list names nothing. Registry entries are compared by category number and their name
    // is ignored; in the other areas the name decides and the number is ignored.
    if (!list) return false;
    for (const TIgnoreItem& e : *list)
        if (e.Kind == kind && (kind == kAreaRegistry ? e.Id == id : classlib::SameText(e.Name, name))) return true;
    return false;
}

bool CheckupTicks(bool defaultOn, const std::vector<TIgnoreItem>* ignore, const std::vector<TIgnoreItem>* chosen,
                  int32_t kind, int32_t id, const std::wstring& name) {
    // The ignore list is asked first and wins over both the default and the chosen list. An item
    // that is off by default turns on when chosen, but one named in both lists stays off.
    if (ListNames(ignore, kind, id, name)) return false;
    return defaultOn || ListNames(chosen, kind, id, name);
}

std::vector<std::wstring> ChoiceTexts(const std::vector<TIgnoreItem>& list) {
    std::vector<std::wstring> texts;
    for (const TIgnoreItem& e : list) {
        // Kind is used as an index into the six section names below, so a value outside 0 to 5 has
        // to be dropped first.
        if (e.Kind < 0 || e.Kind > 5) continue;
        // Registry category 7 is written as its section name followed by "=7", the other kinds
        // with the item's name after the sign. ChoiceItems reads the same form back.
        const std::wstring key = e.Kind == kAreaRegistry ? std::to_wstring(e.Id) : e.Name;
        if (key.empty()) continue;
        texts.push_back(std::wstring(kIgnoreSections[e.Kind]) + L"=" + key);
    }
    return texts;
}

std::vector<TIgnoreItem> ChoiceItems(const std::vector<std::wstring>& texts) {
    std::vector<TIgnoreItem> list;
    for (const std::wstring& text : texts) {
        // The first equals sign separates the two parts, so a name may contain more of them: a
        // text ending in "=a=b" gives the key "a=b". Texts with no sign or nothing after it are
        // dropped, as are those with an unknown section.
        const size_t eq = text.find(L'=');
        if (eq == std::wstring::npos || eq + 1 >= text.size()) continue;
        const std::wstring section = text.substr(0, eq), key = text.substr(eq + 1);
        for (int32_t kind = 0; kind < 6; ++kind) {
            if (section != kIgnoreSections[kind]) continue;
            TIgnoreItem e;
            e.Kind = kind;
            if (kind == kAreaRegistry) {
                // Only a plain category number counts; anything else names no category.
                if (key.size() > 4 || key.find_first_not_of(L"0123456789") != std::wstring::npos) break;
                // The key is one to four digits at this point, so stoi can neither throw nor
                // overflow; "0012" gives 12.
                e.Id = std::stoi(key);
            } else {
                e.Name = key;
            }
            list.push_back(std::move(e));
            break;
        }
    }
    return list;
}

bool TExamHelper::IsIgnored(int areaId, const std::wstring& name) const {
    // Registry categories are asked for by scan type in the overload below, so this one answers
    // false for that area whatever the name. It tells whether the ignore list names the item, not
    // whether the item is ticked.
    return areaId != kAreaRegistry && ListNames(IgnoreList, areaId, 0, name);
}

bool TExamHelper::IsIgnored(int areaId, TScanType scanType) const {
    return areaId == kAreaRegistry && ListNames(IgnoreList, kAreaRegistry, static_cast<int32_t>(scanType), L"");
}

bool TExamHelper::HasChoice() const {
    // StartScan applies the lists only when this is true. With both empty, ticks set directly on
    // the engines survive the start of a scan.
    return (IgnoreList && !IgnoreList->empty()) || (ChosenList && !ChosenList->empty());
}

bool TExamHelper::Ticks(bool defaultOn, int32_t kind, int32_t id, const std::wstring& name) const {
    return CheckupTicks(defaultOn, IgnoreList, ChosenList, kind, id, name);
}

// Gives the tick an item would have without the lists. Kind doubles as the area id, which is how
// the last branch finds the trash engine of privacy, junk or traces; there the first item with a
// matching TranName decides, and an unknown name is off.
bool TExamHelper::IsDefaultOn(const TIgnoreItem& item) const {
    switch (item.Kind) {
    case kAreaRegistry:
        return RegCategoryDefaultOn(item.Id);
    case kAreaTuneup: {
        OptUtility::TOptItem probe;
        probe.Name = item.Name;
        return TuneupItemDefaultOn(probe);
    }
    case kAreaSecurity:
        // Just the checks that start unticked are listed, so a name that isn't found counts as on.
        return std::none_of(securityOffByDefault_.begin(), securityOffByDefault_.end(),
                            [&](const std::wstring& n) { return classlib::SameText(n, item.Name); });
    default:
        if (const TExamBase* area = FindArea(item.Kind); area && area->Trash)
            for (int i = 0; i < area->Trash->GetCount(); ++i)
                if (classlib::SameText(area->Trash->GetItem(i)->TranName, item.Name))
                    return area->Trash->GetItem(i)->Recommended;
        return false;
    }
}

// Sets the ticks from the defaults and lists, not from the present ticks, so calling it again with
// the same lists gives the same result. CheckTotal is counted anew along the way and is the total
// that a fix of the whole chain uses.
void TExamHelper::ApplyIgnoreList() {
    CheckTotal = 0;
    const bool listed = HasChoice();
    for (const auto& owned : areas_) {
        TExamBase& area = *owned;
        try {
            switch (area.AreaId) {
            case kAreaRegistry:
                if (!area.Scanner) break;
                SelectRegCategories(area);
                // Each ticked category is one step: ignoring two of the 15 default ones makes this
                // area count 13.
                for (const auto& c : area.RegCategories)
                    if (c.Selected) ++CheckTotal;
                break;
            case kAreaTuneup:
                if (!area.Tuneup) break;
                for (auto& item : area.Tuneup->Items)
                    item->Selected = Ticks(TuneupItemDefaultOn(*item), kAreaTuneup, 0, item->Name);
                ++CheckTotal;
                break;
            case kAreaSecurity:
                if (!area.Security) break;
                for (auto& check : area.Security->Checks) {
                    // Without a choice the security checks keep the ticks they have, while the
                    // other areas go back to their defaults.
                    if (listed)
                        check->Selected =
                            Ticks(IsDefaultOn({kAreaSecurity, 0, check->Name}), kAreaSecurity, 0, check->Name);
                    if (check->Selected) ++CheckTotal;
                }
                break;
            default:   // junk, traces, privacy
                if (!area.Trash) break;
                for (int i = 0; i < area.Trash->GetCount(); ++i) {
                    TBaseItem* item = area.Trash->GetItem(i);
                    item->Checked = Ticks(item->Recommended, area.AreaId, 0, item->TranName);
                    if (item->Checked) ++CheckTotal;
                }
                break;
            }
        } catch (...) {
            // One area's failure leaves the other areas as they are.
        }
    }
}

void TExamHelper::SetRegExclusions(const classlib::TStringList* list) {
    // Null leaves the exclusions as they are, whereas an empty list removes them. The scanner is
    // given the list again so that it doesn't go on with the one set in BuildAreas.
    if (!list) return;
    ExcludedKeys.Clear();
    for (const auto& s : *list) ExcludedKeys.Add(s);
    if (TExamBase* area = FindArea(kAreaRegistry); area && area->Scanner) area->Scanner->SetExcluded(ExcludedKeys);
}

void TExamHelper::SetTrashExclusions(const classlib::TStringList* list) {
    if (!list) return;
    ExcludedFiles.Clear();
    for (const auto& s : *list) ExcludedFiles.Add(s);
    if (TExamBase* area = FindArea(kAreaJunk); area && area->Trash) area->Trash->SetExclusions(&ExcludedFiles);
}

bool TExamHelper::IsScanning() const {
    // Asks the junk engine alone. A checkup that is at work in another area is not seen here;
    // Running tells that.
    TExamBase* area = FindArea(kAreaJunk);
    return area && area->Trash && area->Trash->Busy.load();
}

bool TExamHelper::HasBrowserData(int browserGroup) const {
    TExamBase* area = FindArea(kAreaJunk);
    return area && area->Trash && area->Trash->BrowserHasData(browserGroup);
}

// ---- Score -------------------------------------------------------------------------------------

void TExamHelper::ComputeScore() {
    // Each area is measured in its own unit: size for junk, entries for traces and privacy,
    // findings for the registry, items for tune-up and checks for security. The measures can't be
    // compared or added up here; HealthIndex gets them together with the area id.
    std::vector<HealthIndex::TAreaMeasure> measures;
    for (const auto& owned : areas_) {
        const TExamBase& area = *owned;
        HealthIndex::TAreaMeasure m;
        m.AreaId = area.AreaId;
        try {
            switch (area.AreaId) {
            case kAreaJunk:
                if (area.Trash)
                    for (int i = 0; i < area.Trash->GetCount(); ++i) {
                        const TBaseItem* item = area.Trash->GetItem(i);
                        // Just items of the plain trash rule type add to the junk measure, and
                        // they do so whether ticked or not.
                        if (item->RuleType == TrashRules::kRuleTrash) m.Measure += item->FoundSize;
                    }
                break;
            case kAreaTraces:
            case kAreaPrivacy:
                m.Measure = static_cast<int32_t>(area.GetFoundAmount());
                break;
            case kAreaRegistry:
                m.Measure = area.GetResultCount();
                break;
            case kAreaTuneup:
                if (area.Tuneup)
                    for (const auto& item : area.Tuneup->Items)
                        if (!item->Optimized) ++m.Measure;
                break;
            case kAreaSecurity:
                if (area.Security)
                    for (const auto& check : area.Security->Checks)
                        if (check->Selected && !check->IsSafe) ++m.Measure;
                break;
            }
        } catch (...) {
            // A failing area counts as 0 but still gets its entry, dropping any part already
            // summed, so the score is always worked out from one measure per area.
            m.Measure = 0;
        }
        measures.push_back(m);
    }
    Score = HealthIndex::ComputeScore(measures);
}

double TExamHelper::GetScore() {
    ComputeScore();
    return Score;
}

// ---- Event helpers -----------------------------------------------------------------------------

void TExamHelper::AreaScanStart() {
    // These helpers pass on CurrentArea and CurrentIndex, so both must be set before an engine is
    // started. During the fix of a single area the index passed is -1.
    if (OnAreaScanStart) OnAreaScanStart(this, CurrentArea, CurrentIndex);
}
void TExamHelper::AreaScanEnd() {
    if (OnAreaScanEnd) OnAreaScanEnd(this, CurrentArea, CurrentIndex);
}
void TExamHelper::AreaFixStart() {
    if (OnAreaFixStart) OnAreaFixStart(this, CurrentArea, CurrentIndex);
}
void TExamHelper::AreaFixEnd() {
    if (OnAreaFixEnd) OnAreaFixEnd(this, CurrentArea, CurrentIndex);
}
void TExamHelper::Progressed() {
    if (OnProgress) OnProgress(this);
}

void TExamHelper::EndScan() {
    // Running is cleared before the event, so that a handler may start a scan or a fix from inside
    // it; StartScan and StartFix would otherwise return at once. EndFix keeps the same order.
    Running = false;
    scanShare_.reset();
    if (OnScanEnd) OnScanEnd(this);
}

void TExamHelper::EndFix() {
    Running = false;
    if (OnFixEnd) OnFixEnd(this);
}

// ---- Scan chain --------------------------------------------------------------------------------

void TExamHelper::StartScan() {
    if (Running) return;
    Running = true;
    Fixing = false;
    StopRequested = false;
    Progress = 0;
    // The ticks are settled before any engine starts, as the trash engines scan checked items
    // only.
    if (HasChoice()) ApplyIgnoreList();
    // The areas are all emptied up front and not one by one as their turn comes, so a scan that is
    // stopped early shows no findings of the scan before in the areas it didn't reach.
    for (const auto& a : areas_) ResetArea(*a);
    // The cleaning areas of this scan read each folder and missing key once between them.
    scanShare_ = std::make_shared<ScanShare::TScanShare>();
    if (OnScanStart) OnScanStart(this);
    // ScanNext starts looking behind the index it is given, so -1 begins with area 0.
    ScanNext(-1);
}

void TExamHelper::ResetArea(TExamBase& area) {
    // Ticks are left alone. Tune-up falls to the default branch, since its items get their state
    // from CheckItems when the area is scanned.
    switch (area.EngineKind) {
    case kEngineJunk:
    case kEngineTraces:
        if (area.Trash) ClearTrashFindings(*area.Trash);
        break;
    case kEngineRegistry:
        area.Results.clear();
        break;
    case kEngineSecurity:
        if (area.Security) area.Security->ResetResults();
        break;
    default:
        break;
    }
}

void TExamHelper::ScanNext(int from) {
    if (from < -1 || from >= GetAreaCount()) return;
    // With six areas, 5 means the last one has finished and the scan ends; 2 goes on with area 3.
    // A requested stop is honoured here, after the running area has reported its end.
    if (from == GetAreaCount() - 1 || StopRequested) {
        EndScan();
        return;
    }
    // Starts one area and returns; the areas behind it follow from its end report in WindowProc.
    // Areas without an engine are passed over, and the scan ends if none is left.
    for (int i = from + 1; i < GetAreaCount(); ++i) {
        TExamBase& area = *areas_[static_cast<size_t>(i)];
        if (!area.HasEngine()) continue;
        CurrentIndex = i;
        CurrentArea = &area;
        // For the registry area this field carries RegistryOption, which ScanArea hands to the
        // scanner as CanFindResult. For the other kinds it is the junk option.
        area.JunkOption = area.EngineKind == kEngineRegistry ? RegistryOption : JunkOption;
        area.TraceOption = TraceOption;
        ScanArea(area);
        return;
    }
    EndScan();
}

void TExamHelper::ScanArea(TExamBase& area) {
    if (area.Busy || !area.HasEngine()) return;
    area.AppliedCount = 0;
    // Set before the engine starts, because the end report that clears it can arrive while the
    // start call is still running. Set afterwards, it would stay true and the next scan would skip
    // the area at the test above.
    area.Busy = true;
    switch (area.EngineKind) {
    case kEngineJunk:
        area.Trash->Threaded = true;
        area.Trash->SetRescan(area.JunkOption);
        area.Trash->StartScan(scanShare_);
        break;
    case kEngineRegistry: {
        area.Results.clear();
        RegScanner::TRegScanner& scanner = *area.Scanner;
        scanner.CanFindResult = area.JunkOption;
        const TJobStatus before = scanner.Status();
        if (before != SStop && before != SAborted) {
            // The scanner would not start, and no end report would ever come.
            area.Busy = false;
            // The start and end events are raised even for an area that couldn't run, so the owner
            // gets a matching pair before the chain goes on.
            AreaScanStart();
            AreaScanEnd();
            ScanNext(CurrentIndex);
            return;
        }
        scanner.Start();
        break;
    }
    case kEngineTuneup:
        // Tune-up runs in this call and sends itself the messages an engine would send. A window
        // of the calling thread handles them before SendMessageW returns, so the done message
        // already runs ScanNext from inside this call, and no code that relies on the current area
        // may follow it.
        tuneupStarted_ = false;
        SendMessageW(window_, msg::WM_EXAM_TUNEUP_NOTIFY, msg::EXAM_TUNEUP_STEP, 0);
        area.Tuneup->CheckItems();
        SendMessageW(window_, msg::WM_EXAM_TUNEUP_NOTIFY, msg::EXAM_TUNEUP_DONE, 0);
        break;
    case kEngineTraces:
        area.Trash->Threaded = false;
        area.Trash->SetRescan(area.TraceOption);
        area.Trash->StartScan(scanShare_);
        break;
    case kEngineSecurity:
        area.Security->CheckAll();
        break;
    }
}

// ---- Fix chain ---------------------------------------------------------------------------------

void TExamHelper::StartFix(TExamBase* area) {
    if (Running) return;
    Running = true;
    Fixing = true;
    StopRequested = false;
    Progress = 0;
    if (OnFixStart) OnFixStart(this);
    // Minus one marks the fix of a single area, and ContinueFix ends the run when it sees it. With
    // no area given, FixNext replaces it with the index of each area in turn.
    CurrentIndex = -1;
    if (!area) {
        FixTotal = CheckTotal;
        FixNext(-1);
        return;
    }
    CurrentArea = area;
    switch (area->AreaId) {
    case kAreaRegistry:
        // The two steps are the backup stage and the cleaning stage, each of which raises Progress
        // by one in WindowProc.
        FixTotal = 2;
        break;
    case kAreaTuneup:
        FixTotal = area->Tuneup ? area->Tuneup->GetCount() : 0;
        break;
    case kAreaSecurity:
        FixTotal = area->Security ? area->Security->GetCount() : 0;
        break;
    case kAreaPrivacy:
        if (FixPrivacy && area->Trash) FixTotal = area->Trash->GetCount();
        break;
    default:
        FixTotal = area->Trash ? area->Trash->GetCount() : 0;
        break;
    }
    // Has to be set before FixArea, which passes it to the cleaner; RecordBackup reads it again
    // when the clean has ended.
    area->MakeBackup = MakeBackup;
    // Privacy is fixed only with FixPrivacy set. Without it the run ends here, so the owner still
    // gets OnFixEnd after OnFixStart.
    if (area->AreaId == kAreaPrivacy && !FixPrivacy) {
        EndFix();
        return;
    }
    FixArea(*area);
}

void TExamHelper::FixNext(int from) {
    if (from < -1 || from >= GetAreaCount()) return;
    // Same walk as ScanNext: the last index or a requested stop ends the run, and otherwise one
    // area is started and its end report brings the chain back here.
    if (from == GetAreaCount() - 1 || StopRequested) {
        EndFix();
        return;
    }
    for (int i = from + 1; i < GetAreaCount(); ++i) {
        if (StopRequested) break;
        TExamBase& area = *areas_[static_cast<size_t>(i)];
        if (!area.HasEngine()) continue;
        // The privacy area is scanned with the others but left out of the fix unless FixPrivacy is
        // set.
        if (area.AreaId == kAreaPrivacy && !FixPrivacy) continue;
        CurrentIndex = i;
        CurrentArea = &area;
        area.MakeBackup = MakeBackup;
        FixArea(area);
        return;
    }
    EndFix();
}

void TExamHelper::ContinueFix() {
    // A single-area fix has index -1 and is finished now. Handing -1 to FixNext would start a fix
    // of the whole chain instead. In a chain, index 2 goes on with area 3.
    if (CurrentIndex < 0)
        EndFix();
    else
        FixNext(CurrentIndex);
}

void TExamHelper::FixArea(TExamBase& area) {
    if (area.Busy || !area.HasEngine()) return;
    area.Busy = true;
    switch (area.EngineKind) {
    case kEngineJunk:
        area.Trash->Threaded = true;
        area.Trash->StartClean();
        break;
    case kEngineTraces:
        area.Trash->Threaded = false;
        area.Trash->StartClean();
        break;
    case kEngineRegistry: {
        // The cleaner is given plain pointers to findings that Results owns. Results must
        // therefore keep them until the cleaner reports its end, which is where WindowProc clears
        // it.
        std::vector<TResultData*> entries;
        entries.reserve(area.Results.size());
        for (const auto& r : area.Results) entries.push_back(r.get());
        RegCleanFacade::InitRegClean(window_, area.DataFolder, entries, true, false, area.MakeBackup);
        RegCleaner::TRegCleaner* cleaner = RegCleanFacade::RegCleanerObj();
        // WindowProc sets this flag on the cleaner's started report. It is cleared right before
        // Start and tested right after, so the report has to arrive before Start returns.
        regCleanStarted_ = false;
        if (cleaner) cleaner->Start();
        if (!regCleanStarted_) {
            // The cleaner refused to start (no data folder, or a clean of its own is running): the
            // findings stay, and the chain goes on instead of waiting for a report that never comes.
            area.Busy = false;
            AreaFixEnd();
            ContinueFix();
        }
        break;
    }
    case kEngineTuneup: {
        area.AppliedCount = 0;
        tuneupStarted_ = false;
        OptUtility::TOptSettingsHelper& tuneup = *area.Tuneup;
        std::vector<const OptUtility::TOptItem*> applied;
        for (int i = 0; i < tuneup.GetCount(); ++i) {
            OptUtility::TOptItem* item = tuneup.GetItem(i);
            if (!item->Selected) continue;
            SendMessageW(window_, msg::WM_EXAM_TUNEUP_NOTIFY, msg::EXAM_TUNEUP_STEP, 0);
            // An item that was optimised already takes its step but isn't noted as applied. With
            // four ticked items, one of them optimised before and two of the other three confirmed
            // by the check below, AppliedCount becomes 2.
            if (!item->Optimized) {
                tuneup.ApplyItem(*item, false);
                applied.push_back(item);
            }
        }
        tuneup.CheckItems();
        // Only what the check finds optimised now counts as applied.
        area.AppliedCount = static_cast<int32_t>(
            std::count_if(applied.begin(), applied.end(), [](const OptUtility::TOptItem* item) { return item->Optimized; }));
        // Must stay behind the count: handling this message raises AreaFixEnd, where the owner may
        // read AppliedCount, and then moves the chain on before the send returns.
        SendMessageW(window_, msg::WM_EXAM_TUNEUP_NOTIFY, msg::EXAM_TUNEUP_DONE, 0);
        break;
    }
    case kEngineSecurity:
        area.Security->FixAll();
        break;
    }
}

void TExamHelper::Stop() {
    if (!Running) return;
    // Sets the flag before asking the engines, since an end report that arrives during the loop
    // must already find it and end the chain. Running stays true until that report comes, so a new
    // scan can't start right after Stop.
    StopRequested = true;
    for (const auto& a : areas_) StopArea(*a);
}

void TExamHelper::StopArea(TExamBase& area) {
    // An idle area is left alone, so Stop reaches just the engine that is at work.
    if (!area.Busy || !area.HasEngine()) return;
    switch (area.AreaId) {
    case kAreaJunk:
        area.Trash->Stop();
        break;
    case kAreaRegistry:
        area.Scanner->Stop(false);
        break;
    case kAreaSecurity:
        area.Security->Stop();
        break;
    default:
        break;   // traces, privacy and tune-up finish; the chain ends before the next area
    }
}

// ---- Reports of the engines --------------------------------------------------------------------

void TExamHelper::ItemStatus(TExamBase& area, LPARAM index) {
    // Privacy shows one fixed text for the whole area in place of the single items.
    if (area.AreaId == kAreaPrivacy) {
        StatusText = GetTranslation(L"PCExam", L"PrivacyItmes", L"Privacy risks");
        return;
    }
    if ((area.AreaId == kAreaJunk || area.AreaId == kAreaTraces) && area.Trash) {
        // LPARAM is wider than int on 64-bit Windows, and a larger value would be cut down to some
        // other index. Out of range, the status text stays as it was.
        if (index < 0 || index > INT32_MAX) return;
        if (TBaseItem* item = area.Trash->GetItem(static_cast<int>(index)))
            StatusText = GetTranslation(L"Area", item->TranName, item->Caption);
    }
}

void TExamHelper::RecordBackup(TExamBase& area) {
    classlib::TMemIniFile* settings = RegScanDefine::SettingsIni();
    if (!settings) return;   // the windowless run keeps no settings object
    // Without a backup of this clean there is nothing to restore from; the cleaner keeps the name
    // of an earlier clean's backup when this one made none, so it is not asked then.
    if (!area.MakeBackup) return;
    std::wstring name;
    RegCleanFacade::GetRegBackupName(name);
    if (name.empty()) return;   // the backup failed (and nothing was removed)
    // The entries this clean removed, as the running total counts them (not those found: some may
    // have failed or been gone already).
    RegCleanFacade::TRegCleanStats stats;
    RegCleanFacade::GetRegCleanStats(stats);
    // The backup's name is the key and the number of removed entries its value: 12 safe and 3
    // unsafe ones store 15. The sum is formed in 64 bits, and a negative one is stored as 0.
    settings->WriteInteger(L"RestoreData", name, std::max<int64_t>(0, int64_t{stats.RemovedSafeCount} + stats.RemovedUnsafeCount));
}

void TExamHelper::AddRegFinding(TExamBase& area, const TResultData& found) {
    // One entry is one problem, however many findings name it (two categories reading one key, two
    // findings whose fix removes the same parent key): the fix removes it once and counts it once,
    // so the area lists it once. Entries held for findings since cleared are read again.
    if (area.ResultEntries.size() != area.Results.size()) {
        // The set holds one name per finding in Results, so different sizes mean Results was
        // emptied or changed elsewhere. After a clean that cleared 5 findings, 5 names face 0
        // findings; without the rebuild, a new scan would drop those entries as already known.
        area.ResultEntries.clear();
        for (const auto& held : area.Results) area.ResultEntries.insert(RemovedEntryName(*held));
    }
    // insert reports false for a name already held, so the first finding of an entry is kept and
    // later ones are dropped.
    if (!area.ResultEntries.insert(RemovedEntryName(found)).second) return;
    // The whole finding, as the scanner made it (the profile it lies in and what it saw included).
    auto r = std::make_unique<TResultData>(found);
    // A new finding starts ticked whatever the scanner set; UncheckRegCategory can take the tick
    // away afterwards.
    r->Checked = true;
    area.Results.push_back(std::move(r));
}

void TExamHelper::TakeRegFindings(TExamBase& area) {
    if (!area.Scanner) return;
    // Batches go through the same check as findings reported singly, so both ways list an entry
    // once.
    for (const TResultData& found : area.Scanner->TakeFindings()) AddRegFinding(area, found);
}

LRESULT TExamHelper::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken once at the start, because the end branches below call ScanNext or ContinueFix, which
    // move CurrentArea on before they return. In those branches Busy is cleared before the chain
    // continues, and the chain call comes last.
    TExamBase* area = CurrentArea;
    switch (message) {
    case msg::WM_REGSCAN_NOTIFY:
        if (!area) return 0;
        switch (wParam) {
        case msg::REGSCAN_STARTED:
            AreaScanStart();
            break;
        case msg::REGSCAN_CATEGORY:
            TakeRegFindings(*area);   // the findings of the categories before, as the page counts them
            ++Progress;
            GetScanTypeSummary(static_cast<int>(lParam), StatusText);
            if (OnRegCategory) OnRegCategory(this, static_cast<int>(lParam));
            Progressed();
            break;
        case msg::REGSCAN_FINDING:
            if (area->Scanner) AddRegFinding(*area, area->Scanner->CurData());
            break;
        case msg::REGSCAN_ENDED:
            // No category report follows the last category, so its findings are fetched here,
            // before AreaScanEnd lets the owner read the results.
            TakeRegFindings(*area);
            area->Busy = false;
            AreaScanEnd();
            ScanNext(CurrentIndex);
            break;
        default:
            break;
        }
        return 0;

    case msg::WM_REGCLEAN_NOTIFY:
        if (!area) return 0;
        switch (wParam) {
        case msg::REGCLEAN_STARTED:
            regCleanStarted_ = true;
            StatusText = GetTranslation(L"Message", L"RegEntries", L"invalid registry entries.");
            AreaFixStart();
            break;
        case msg::REGCLEAN_STAGE:
            StatusText = lParam == msg::REGCLEAN_STAGE_BACKUP
                             ? GetTranslation(L"Message", L"CreateBackup", L"Create backup data..")
                             : GetTranslation(L"Message", L"CleanForReg", L"Cleanning registry..");
            ++Progress;
            Progressed();
            break;
        case msg::REGCLEAN_ENDED:
            area->Busy = false;
            // The restore entry is written before AreaFixEnd, so the owner finds it in the
            // settings when the event comes.
            RecordBackup(*area);
            // The findings can go now that the cleaner, which was given pointers to them, has
            // reported its end.
            area->Results.clear();
            AreaFixEnd();
            ContinueFix();
            break;
        default:
            break;
        }
        return 0;

    case msg::WM_EXAM_TUNEUP_NOTIFY:
        if (!area) return 0;
        if (wParam == msg::EXAM_TUNEUP_STEP) {
            ++Progress;
            StatusText = Fixing ? GetTranslation(L"PCExam", L"OptimizeOptItems", L"take the optimization items valid.")
                                : GetTranslation(L"PCExam", L"ScanOptItems", L"available for optimization");
            // The area starts once; a fix steps once per ticked item.
            if (!tuneupStarted_) {
                tuneupStarted_ = true;
                AreaScanStart();
            }
            Progressed();
        } else if (wParam == msg::EXAM_TUNEUP_DONE) {
            area->Busy = false;
            // Scan and fix send the same done message; Fixing, set by StartScan and StartFix,
            // tells which chain goes on.
            if (Fixing) {
                AreaFixEnd();
                ContinueFix();
            } else {
                AreaScanEnd();
                ScanNext(CurrentIndex);
            }
        }
        return 0;

    case msg::WM_SAFECHECK_NOTIFY:
        if (!area) return 0;
        // lParam holds either the run mark, for the run as a whole, or the index of a single
        // check. The mark has to be tested first, as it raises the area's event and names no
        // check.
        if (wParam == msg::SAFECHECK_STEP) {
            if (lParam == msg::SAFECHECK_RUN_MARK) {
                if (Fixing) AreaFixStart();
                else AreaScanStart();
            } else {
                if (area->Security && lParam >= 0 && lParam < area->Security->GetCount()) {
                    const TCheckItem* check = area->Security->GetItem(static_cast<int>(lParam));
                    StatusText = check->IsSafe ? check->OkText : check->ProblemText;
                }
                Progressed();
            }
        } else if (wParam == msg::SAFECHECK_END) {
            if (lParam == msg::SAFECHECK_RUN_MARK) {
                area->Busy = false;
                if (Fixing) {
                    AreaFixEnd();
                    ContinueFix();
                } else {
                    AreaScanEnd();
                    ScanNext(CurrentIndex);
                }
            } else {
                // Just the end of a single check raises Progress. The end of the run moves the
                // chain on and adds no step.
                ++Progress;
                Progressed();
            }
        }
        return 0;

    case msg::WM_TRASH_NOTIFY:
        if (!area) return 0;
        switch (wParam) {
        case msg::TRASH_SCAN_BEGIN:
            // As with the security checks, the run mark stands for the area's whole run and any
            // other value for the index of one item.
            if (lParam == msg::TRASH_RUN_MARK) {
                StatusText = GetTranslation(L"PCExam", area->TitleKey, area->Title);
                AreaScanStart();
            } else {
                ItemStatus(*area, lParam);
                CurrentItem = static_cast<int32_t>(lParam);
                Progressed();
            }
            break;
        case msg::TRASH_SCAN_END:
            ++Progress;
            if (lParam == msg::TRASH_RUN_MARK) {
                AreaScanEnd();
                area->Busy = false;
                ScanNext(CurrentIndex);
            }
            break;
        case msg::TRASH_PROGRESS:
            // A tick within one item: the owner hears of it, but Progress stays, since it counts
            // finished steps.
            if (OnItemTick) OnItemTick(this);
            break;
        case msg::TRASH_CLEAN_BEGIN:
            ItemStatus(*area, lParam);
            if (lParam == msg::TRASH_RUN_MARK) AreaFixStart();
            else Progressed();
            break;
        case msg::TRASH_CLEAN_END:
            ++Progress;
            if (lParam == msg::TRASH_RUN_MARK) {
                // Cleared before AreaFixEnd and ContinueFix, so a handler that looks at the area
                // finds it idle.
                area->Busy = false;
                AreaFixEnd();
                ContinueFix();
            }
            break;
        case msg::TRASH_SCAN_ITEM:
            if (area->Trash && lParam >= 0 && lParam < area->Trash->GetCount())
                if (OnItemScan) OnItemScan(this, area->Trash->GetItem(static_cast<int>(lParam)));
            break;
        default:
            break;
        }
        return 0;

    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// ---- Fix counts --------------------------------------------------------------------------------

TExamFixCounts CollectFixCounts(const TExamHelper& exam) {
    TExamFixCounts c;
    auto entries = [](const TExamBase* area) -> int64_t {
        // An area that is missing or has no engine counts 0. The first figure is widened to 64
        // bits so that the sum is formed in that width.
        if (!area || !area->Trash) return 0;
        return int64_t{area->Trash->JunkFilesCleaned} + area->Trash->TraceEntriesCleaned;
    };
    if (const TExamBase* junk = exam.FindArea(kAreaJunk); junk && junk->Trash) {
        c.JunkBytes = junk->Trash->JunkBytesCleaned;
        c.JunkEntries = entries(junk);
    }
    c.TraceEntries = entries(exam.FindArea(kAreaTraces));
    c.PrivacyEntries = entries(exam.FindArea(kAreaPrivacy));
    // The figures come from the shared cleaner because the area can't give them: its Results are
    // emptied as soon as the clean has ended.
    if (RegCleanFacade::RegCleanerObj()) {
        RegCleanFacade::TRegCleanStats stats;
        RegCleanFacade::GetRegCleanStats(stats);
        c.RegEntries = std::max<int64_t>(0, int64_t{stats.RemovedSafeCount} + stats.RemovedUnsafeCount);
    }
    if (const TExamBase* sec = exam.FindArea(kAreaSecurity); sec && sec->Security) c.SecurityChecks = sec->Security->FixedCount;
    // The next ScanArea of the tune-up area sets AppliedCount back to 0, so the counts have to be
    // collected after the fix and before another scan.
    if (const TExamBase* tune = exam.FindArea(kAreaTuneup)) c.TuneupItems = tune->AppliedCount;
    return c;
}

}  // namespace uExamBase
