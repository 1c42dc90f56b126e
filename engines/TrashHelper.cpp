#include "engines/TrashHelper.h"

#include <map>
#include <mutex>
#include <utility>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/BuiltinFinders.h"
#include "engines/FileFinder.h"
#include "engines/Utilits.h"
#include "public/Messages.h"

using classlib::TStringList;
using namespace TrashRules;

namespace {

constexpr LPARAM kRunMark = msg::TRASH_RUN_MARK;

void AddUnique(TStringList& list, const std::wstring& s) {
    if (list.IndexOf(s) < 0) list.Add(s);
}

std::mutex& FactoryLock() {
    static std::mutex m;
    return m;
}
std::map<int, TFinderFactory>& Factories() {
    static std::map<int, TFinderFactory> f;
    return f;
}

}  // namespace

void RegisterFinderFactory(int kind, TFinderFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryLock());
    Factories()[kind] = std::move(factory);
}

// --- TCategoryBase ------------------------------------------------------------------------------

TCategoryBase::TCategoryBase(int kind) : Kind(kind) {}
TCategoryBase::~TCategoryBase() = default;

int TCategoryBase::GetEntryCount() const { return static_cast<int>(Entries.size()); }

TTrashItem* TCategoryBase::GetEntry(int index) const {
    if (index < 0 || index >= static_cast<int>(Entries.size())) return nullptr;
    return Entries[static_cast<size_t>(index)].get();
}

std::vector<TTrashItem*> TCategoryBase::AllEntries() const {
    std::vector<TTrashItem*> all;
    const int n = GetEntryCount();
    all.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all.push_back(GetEntry(i));
    return all;
}

int64_t TCategoryBase::GetFoundSize() const {
    int64_t total = 0;
    for (const auto& e : Entries)
        if (e->Kind == 0 || e->Kind == 6 || e->Kind == 7) total += e->Size;
    return total;
}

void TCategoryBase::ClearEntries() { Entries.clear(); }

void TCategoryBase::SetEntriesChecked(bool checked) {
    for (const auto& e : Entries) e->Checked = checked;
}

bool TCategoryBase::RemoveEntry(TTrashItem* entry) {
    for (auto it = Entries.begin(); it != Entries.end(); ++it) {
        if (it->get() == entry) {
            Entries.erase(it);
            return true;
        }
    }
    return false;
}

void TCategoryBase::AddExclusion(const std::wstring& mask) { AddUnique(Exclusions, mask); }

void TCategoryBase::SetExclusions(const TStringList& list) {
    Exclusions.Clear();
    for (const auto& s : list) AddUnique(Exclusions, s);
}

void TCategoryBase::SetCookiesToKeep(const TStringList& list) {
    CookiesToKeep.Clear();
    for (const auto& s : list) AddUnique(CookiesToKeep, s);
}

TTrashItem* TCategoryBase::AddEntry(std::unique_ptr<TTrashItem> entry) {
    entry->Checked = Owner ? Owner->Checked : true;
    Entries.push_back(std::move(entry));
    Fire(OnProgress);
    return Entries.back().get();
}

// --- TBaseItem ----------------------------------------------------------------------------------

TBaseItem::~TBaseItem() = default;

TCategoryBase* TBaseItem::GetFinder(int index) {
    if (index < 0 || index >= GetFinderCount()) return nullptr;
    TCategoryBase* f = Finders[static_cast<size_t>(index)].get();
    f->Stop = Stop.load();
    return f;
}

TCategoryBase* TBaseItem::FindFinder(int kind) const {
    for (const auto& f : Finders)
        if (f->Kind == kind) return f.get();
    return nullptr;
}

void TBaseItem::SetChecked(bool checked) {
    if (Checked == checked) return;
    Checked = checked;
    for (const auto& f : Finders) {
        if (f->Kind == kFinderRecycleBin) continue;
        f->SetEntriesChecked(checked);
    }
}

void TBaseItem::RemoveEntry(TTrashItem* entry) {
    for (const auto& f : Finders) {
        if (f->RemoveEntry(entry)) {
            Recount();
            return;
        }
    }
}

int64_t TBaseItem::GetFailedCount() const {
    int64_t n = 0;
    for (const auto& f : Finders) n += f->Failed;
    return n;
}

void TBaseItem::Recount() {
    int64_t count = 0, size = 0;
    for (const auto& f : Finders) {
        count += f->GetEntryCount();
        size += f->GetFoundSize();
    }
    FoundCount = count;
    FoundSize = size;
}

void TBaseItem::ClearResults() {
    for (const auto& f : Finders) f->ClearEntries();
    FoundCount = 0;
    FoundSize = 0;
}

void TBaseItem::Send(WPARAM code) {
    if (Window) SendMessageW(Window, msg::WM_TRASH_NOTIFY, code, static_cast<LPARAM>(Index));
}

void TBaseItem::Progress() {
    // Progress carries nothing to copy; it lets the page that shows the run stay alive. It is sent
    // for the first entry of an item's run and then at most every kProgressInterval ms instead of
    // once per entry: a message sent across threads for each of 100,000 files took a minute, far
    // longer than finding them.
    if (!Window) return;
    const ULONGLONG now = GetTickCount64();
    if (progressSent_ && now - lastProgress_ < kProgressInterval) return;
    progressSent_ = true;
    lastProgress_ = now;
    Send(msg::TRASH_PROGRESS);
}

void TBaseItem::AddFinder(std::unique_ptr<TCategoryBase> finder) {
    finder->Owner = this;
    finder->Position = GetFinderCount();
    finder->OnCleanBegin = [this](TCategoryBase*, int pos) {
        if (pos == 0) {
            progressSent_ = false;
            Send(msg::TRASH_CLEAN_BEGIN);
        }
    };
    finder->OnCleanEnd = [this](TCategoryBase*, int pos) {
        Recount();
        if (pos == GetFinderCount() - 1) Send(msg::TRASH_CLEAN_END);
    };
    finder->OnScanBegin = [this](TCategoryBase*, int pos) {
        if (pos == 0) {
            FoundCount = 0;
            FoundSize = 0;
            progressSent_ = false;
            Send(msg::TRASH_SCAN_BEGIN);
        }
    };
    finder->OnScanEnd = [this](TCategoryBase*, int pos) {
        if (pos == GetFinderCount() - 1) {
            Recount();
            Send(msg::TRASH_SCAN_END);
        }
    };
    finder->OnProgress = [this](TCategoryBase*, int) { Progress(); };
    Finders.push_back(std::move(finder));
}

// --- TWorkThread --------------------------------------------------------------------------------

TWorkThread::~TWorkThread() {
    Join();
}

DWORD WINAPI TWorkThread::Proc(LPVOID self) {
    auto* t = static_cast<TWorkThread*>(self);
    if (!t->Owner) return 0;
    HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (t->Mode == 1) t->Owner->Scan();
    else t->Owner->Clean();
    if (SUCCEEDED(co)) CoUninitialize();
    return 0;
}

bool TWorkThread::Start() {
    handle_ = CreateThread(nullptr, 0, &TWorkThread::Proc, this, 0, nullptr);
    return handle_ != nullptr;
}

bool TWorkThread::Finished() const {
    return !handle_ || WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

void TWorkThread::Join() {
    if (!handle_) return;
    // The worker may be waiting for this thread to handle a sent report: keep handling messages.
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    CloseHandle(handle_);
    handle_ = nullptr;
}

// --- TTrashHelper -------------------------------------------------------------------------------

TTrashHelper::TTrashHelper(classlib::TMemIniFile* rules, const TFileFilter& filter, const TStringList* exclusions,
                           HWND window)
    : rules_(rules), window_(window), filter_(filter) {
    RegisterBuiltinFinders();
    if (exclusions)
        for (const auto& s : *exclusions) exclusions_.Add(s);
    exclusions_.Add(L"IDDrop*");
}

TTrashHelper::~TTrashHelper() {
    Stop();
    WaitForWorker();
    while (!items_.empty()) items_.pop_back();
}

void TTrashHelper::WaitForWorker() {
    for (auto& w : workers_) w->Join();
    workers_.clear();
}

void TTrashHelper::Send(WPARAM code, LPARAM index) const {
    if (window_) SendMessageW(window_, msg::WM_TRASH_NOTIFY, code, index);
}

TBaseItem* TTrashHelper::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

void TTrashHelper::ApplyToFinder(TCategoryBase& f) const {
    f.SetExclusions(exclusions_);
    if (auto* ff = dynamic_cast<TFileFinder*>(&f); ff && f.Kind == kFinderFile) {
        ff->SetFilter(filter_);
        ff->SecureDelete = secureDelete_ || filter_.SecureDelete;
    }
}

void TTrashHelper::BuildItem(const std::wstring& section, const TTrashRootInfo& root, TRuleItem& rule) {
    auto item = std::make_unique<TBaseItem>();
    item->Recommended = rules_->ReadBool(section, L"Recommended", true);
    item->Checked = item->Recommended;
    item->Icon = rules_->ReadString(section, L"ICON", L"");
    item->SubType = rules_->ReadString(section, L"SubType", L"");
    item->DefTypeName = rules_->ReadString(section, L"DefTypeName", L"");
    item->Caption = rules_->ReadString(section, L"DefaultName", L"");
    item->TranName = rules_->ReadString(section, L"TranName", L"");
    item->RuleType = root.Type;
    item->RootName = root.Name;
    item->Window = window_;
    item->Index = GetCount();
    const bool cookieNames =
        root.Type == kRuleTrace && rules_->ValueExists(section, L"Exists") &&
        classlib::LowerCase(rules_->ReadString(section, L"Exists", L"")).find(L"internet explorer\\iexplore.exe") !=
            std::wstring::npos;
    const bool cookieMode = classlib::LowerCase(item->TranName).find(L"cookies") != std::wstring::npos;
    for (TFinderSpec& spec : rule.Finders) {
        std::unique_ptr<TCategoryBase> finder;
        if (spec.Kind == kFinderFile || spec.Kind == kFinderLnk) {
            auto ff = std::make_unique<TFileFinder>(spec.Kind);
            ff->Targets = spec.FileTargets;
            for (const auto& m : spec.ExcludeMasks) AddUnique(ff->ExcludeMasks, m);
            if (spec.Kind == kFinderFile) ff->CookieNames = cookieNames;
            finder = std::move(ff);
        } else {
            TFinderFactory factory;
            {
                std::lock_guard<std::mutex> lock(FactoryLock());
                auto it = Factories().find(spec.Kind);
                if (it != Factories().end()) factory = it->second;
            }
            if (!factory) continue;
            finder = factory(spec);
            if (!finder) continue;
        }
        ApplyToFinder(*finder);
        if (spec.Kind == kFinderDatabase && cookieMode) {
            finder->CookieMode = true;
            finder->SetCookiesToKeep(cookies_);
        }
        if (spec.Kind == kFinderFile && cookieNames) finder->SetCookiesToKeep(cookies_);
        item->AddFinder(std::move(finder));
    }
    if (item->Finders.empty()) return;
    items_.push_back(std::move(item));
}

void TTrashHelper::LoadRules() {
    if (!rules_) return;
    for (int i = 0;; ++i) {
        const std::wstring rootSection = L"Root" + std::to_wstring(i);
        if (!rules_->SectionExists(rootSection)) break;
        TTrashRootInfo root;
        root.Name = rules_->ReadString(rootSection, L"Name", L"");
        if (root.Name.empty()) break;
        root.TranName = rules_->ReadString(rootSection, L"TranName", L"");
        root.DefaultName = rules_->ReadString(rootSection, L"DefaultName", L"");
        root.Type = RuleTypeOf(rules_->ReadString(rootSection, L"Type", L"Trash"));
        root.Image = rules_->ReadInteger(rootSection, L"Image", 0);
        if (OnRoot) OnRoot(root);
        for (int j = 0;; ++j) {
            const std::wstring section = root.Name + std::to_wstring(j);
            if (!rules_->SectionExists(section)) break;
            try {
                if (!IsCategoryPresent(*rules_, section)) continue;
                const std::wstring pathValue = ResolvePathValue(*rules_, rules_->ReadString(section, L"Path", L""));
                TStringList lines = ReadItemLines(*rules_, section);
                std::optional<TRuleItem> rule;
                if (lines.Count() > 0) {
                    rule = ParseItemLines(lines, pathValue);
                } else {
                    const std::wstring type = rules_->ReadString(section, L"Type", L"");
                    if (type == L"IEPass" || type == L"IEForm") {
                        rule.emplace();
                        rule->Finders.emplace_back();
                        rule->Finders.back().Kind = kFinderIE;
                        rule->Finders.back().IEMode = type == L"IEPass" ? 1 : 2;
                    }
                }
                if (rule) BuildItem(section, root, *rule);
            } catch (const std::exception&) {
                // a category that cannot be read is left out
            }
        }
    }
}

void TTrashHelper::StartRun(int mode) {
    Busy = true;
    Abort = false;
    // Forget workers that have ended; a running one is still finishing its last report.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->Finished()) it = workers_.erase(it);
        else ++it;
    }
    if (Threaded) {
        auto w = std::make_unique<TWorkThread>(this, mode);
        if (w->Start()) {
            workers_.push_back(std::move(w));
            return;
        }
    }
    if (mode == 1) Scan();
    else Clean();
}

void TTrashHelper::StartScan(std::shared_ptr<ScanShare::TScanShare> share) {
    Busy = true;
    Abort = false;
    for (const auto& item : items_) item->ClearResults();
    runShare_ = std::move(share);
    StartRun(1);
}

void TTrashHelper::StartClean() { StartRun(0); }

void TTrashHelper::Stop() {
    Abort = true;
    for (const auto& item : items_) {
        item->Stop = true;
        for (const auto& f : item->Finders) f->Stop = true;
    }
}

void TTrashHelper::SetRescan(bool value) {
    Rescan = value;
    if (!value) {
        const classlib::TDateTime now = classlib::Now();
        for (const auto& item : items_) item->ScanStamp = now;
    }
}

void TTrashHelper::SetFilter(const TFileFilter& filter) {
    filter_ = filter;
    for (const auto& item : items_)
        for (const auto& f : item->Finders)
            if (f->Kind == kFinderFile)
                if (auto* ff = dynamic_cast<TFileFinder*>(f.get())) ff->SetFilter(filter_);
}

void TTrashHelper::SetKeepCookies(const TStringList* list) {
    if (!list) return;
    cookies_.Clear();
    for (const auto& s : *list) cookies_.Add(s);
    for (const auto& item : items_)
        for (const auto& f : item->Finders) f->SetCookiesToKeep(cookies_);
}

void TTrashHelper::SetExclusions(const TStringList* list) {
    if (!list) return;
    exclusions_.Clear();
    for (const auto& s : *list) exclusions_.Add(s);
    exclusions_.Add(L"IDDrop*");
    for (const auto& item : items_)
        for (const auto& f : item->Finders) f->SetExclusions(exclusions_);
}

void TTrashHelper::SetWindow(HWND window) {
    window_ = window;
    for (const auto& item : items_) item->Window = window;
}

void TTrashHelper::SetSecureDelete(bool value) {
    secureDelete_ = value;
    for (const auto& item : items_)
        for (const auto& f : item->Finders)
            if (f->Kind == kFinderFile)
                if (auto* ff = dynamic_cast<TFileFinder*>(f.get())) ff->SecureDelete = value;
}

void TTrashHelper::GetDelayedPaths(TStringList& list) const {
    for (const auto& item : items_)
        for (const auto& f : item->Finders)
            for (const auto& p : f->DelayedPaths) list.Add(p);
}

void TTrashHelper::GetLeftOutPlaces(TStringList& list) const {
    for (const auto& item : items_)
        for (const auto& f : item->Finders)
            for (const auto& p : f->LeftOutPlaces) list.Add(p);
}

bool TTrashHelper::BrowserHasData(int browser) const {
    static const wchar_t* names[] = {nullptr, L"Chrome", L"FireFox", L"Safari", L"Opera", L"Edge"};
    for (const auto& item : items_) {
        if (!item->Checked || item->Skip) continue;
        const std::wstring& t = item->TranName;
        if (browser == 0) {
            if (t == L"IEForm" || t == L"IEPass") return true;
            if ((t == L"IECahce" || t == L"IECookies" || t == L"DOMStoreCookies" || t == L"IEHistory" ||
                 t == L"IEAddressBarHistory") && item->FoundCount > 0)
                return true;
        } else if (browser >= 1 && browser <= 5) {
            if (t.find(names[browser]) != std::wstring::npos && item->FoundCount > 0) return true;
        }
    }
    return false;
}

void TTrashHelper::ClearIEIndexes() {
    const classlib::OsVersion v = classlib::OsFacts().ReportedVersion();
    if (!(v.Major == 6 && v.Minor > 1)) return;
    for (const auto& item : items_) {
        if (!item->Checked) continue;
        if (TCategoryBase* f = item->FindFinder(kFinderIE)) f->ClearIndex();
    }
}

void TTrashHelper::Scan() {
    // What the categories read is read once for the whole run, and let go when it ends.
    std::shared_ptr<ScanShare::TScanShare> share = std::exchange(runShare_, nullptr);
    if (!share) share = std::make_shared<ScanShare::TScanShare>();
    const ScanShare::TScanShare::TUse use(share.get());
    Send(msg::TRASH_SCAN_BEGIN, kRunMark);
    for (const auto& itemPtr : items_) {
        TBaseItem& item = *itemPtr;
        // A flag is cleared before the stop test that follows it, never after: a Stop that lands
        // between the two is then seen, instead of being undone by the clearing.
        item.Stop = false;
        if (Abort) {
            item.Stop = true;
            break;
        }
        if (item.Checked) Send(msg::TRASH_SCAN_ITEM, item.Index);
        const bool handle = CheckedOnlyScan ? (item.Checked && !item.Skip) : ((TypeMask >> item.RuleType) & 1) != 0;
        if (!handle) continue;
        try {
            // A stamp set less than 0.0006 day (51.84 s) ago means "walk, but record nothing"; a
            // scan started in the same clock tick as the stamp counts as such too.
            const double age = classlib::Now() - item.ScanStamp;
            const bool recording = !(item.ScanStamp > 0 && age >= 0 && age < 0.0006);
            item.Recording = recording;
            for (const auto& f : item.Finders) {
                f->Stop = false;
                if (Abort) {
                    f->Stop = true;
                    break;
                }
                f->Recording = recording;
                f->Busy = true;
                f->ClearEntries();
                for (const auto& m : f->ExcludeMasks) f->AddExclusion(m);
                f->FindEntries();
                f->Busy = false;
            }
        } catch (...) {
            for (const auto& f : item.Finders) f->Busy = false;
        }
    }
    Busy = false;
    Send(msg::TRASH_SCAN_END, kRunMark);
}

void TTrashHelper::Clean() {
    Send(msg::TRASH_CLEAN_BEGIN, kRunMark);
    JunkFilesCleaned = 0;
    JunkBytesCleaned = 0;
    TraceEntriesCleaned = 0;
    DelayedFiles = 0;
    DelayedBytes = 0;
    for (const auto& itemPtr : items_) {
        TBaseItem& item = *itemPtr;
        item.Stop = false;   // cleared before the stop test, as in Scan
        if (Abort) {
            item.Stop = true;
            break;
        }
        if (!item.Checked || !((TypeMask >> item.RuleType) & 1)) continue;
        try {
            for (const auto& f : item.Finders) {
                f->Stop = false;
                if (Abort) {
                    f->Stop = true;
                    break;
                }
                f->Busy = true;
                f->CleanEntries();
                f->Busy = false;
            }
        } catch (...) {
            for (const auto& f : item.Finders) f->Busy = false;
        }
        for (const auto& f : item.Finders) {
            if (item.RuleType == kRuleTrash) {
                JunkFilesCleaned += f->CleanedFiles;
                JunkBytesCleaned += f->CleanedBytes;
            } else {
                TraceEntriesCleaned += f->CleanedEntries;
            }
            DelayedFiles += f->DelayedFiles;
            DelayedBytes += f->DelayedBytes;
        }
    }
    Busy = false;
    Send(msg::TRASH_CLEAN_END, kRunMark);
}

std::wstring FormatByteSize(int64_t bytes) {
    auto fmt = [](double v, int decimals) {
        wchar_t in[64], out[96];
        swprintf(in, 64, L"%.*f", decimals, v);
        NUMBERFMTW nf{};
        wchar_t dec[8] = L".", thou[8] = L",";
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, dec, 8);
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thou, 8);
        nf.NumDigits = static_cast<UINT>(decimals);
        nf.LeadingZero = 1;
        nf.Grouping = 3;
        nf.lpDecimalSep = dec;
        nf.lpThousandSep = thou;
        nf.NegativeOrder = 1;
        if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, in, &nf, out, 96) == 0) return std::wstring(in);
        return std::wstring(out);
    };
    if (bytes < 1024) return fmt(static_cast<double>(bytes), 0) + L" Bytes";
    if (bytes < 1024 * 1024) return fmt(bytes / 1024.0, 1) + L" KB";
    if (bytes >= (1LL << 30)) return fmt(bytes / 1073741824.0, 1) + L" GB";
    return fmt(bytes / 1048576.0, 1) + L" MB";
}
