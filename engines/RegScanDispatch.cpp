#include "engines/RegScanDispatch.h"

#include <atomic>

#include "classlib/SafeFormat.h"
#include "classlib/SysUtils.h"
#include "engines/RegCheckActivex.h"
#include "engines/RegCheckFileTypes.h"
#include "engines/RegCheckMisc.h"
#include "engines/RegCheckSoftware.h"
#include "engines/RegCheckStartup.h"
#include "engines/RegCheckUninstall.h"
#include "engines/RegFindingState.h"
#include "engines/RegKeyCache.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanListing.h"
#include "engines/RegScanner.h"
#include "public/ProductInfo.h"
#include "public/ProductNames.h"
#include "public/WowRegistry.h"

namespace RegScanDispatch {

const wchar_t* const BuiltInSkipPatterns[] = {
    L"HKEY_USERS\\*\\ActivatableClasses\\Package\\Microsoft.MicrosoftEdge*",
    L"HKEY_USERS\\*\\ActivatableClasses\\Package\\Microsoft.Windows*",
    L"*Microsoft\\Office*",
    L"HKEY_CLASSES_ROOT\\Drive\\",
    L"\\Keyboard Layout\\Toggle",
    L"CLSID\\CLSID",
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\Your "
    L"Image File Name Here without a path",
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
    L"HKEY_LOCAL_MACHINE\\*\\Software\\Policies",
    L"\\hewlett-packard*",
    L"HKEY_CLASSES_ROOT\\Local Settings",
    L"*\\VirtualStore*",
    L"*\\SOFTWARE\\WOW6432NODE\\Classes*",
    L"Software\\Policies",
    L"ACD Systems",
    L"Software\\WOW6432NODE\\Policies",
    L"*\\http",
    L"TrendMicro",
    L"*{00021401-0000-0000-C000-000000000046}*",
    L"*HKEY_CLASSES_ROOT\\lnkfile*",
    L"*HKEY_CLASSES_ROOT\\Drive\\shell\\cmd*",
    L"*HKEY_CLASSES_ROOT\\Unknown\\shell\\opendlg*",
    L"*{B69F34DD-F0F9-42DC-9EDD-957187DA688D}*",
    L"*\\Uninstall\\SanGuoShaAIR*",
    L"*1317AFC2EE64EF33DC2CD59F2EB521ED*",
    L"*{2CFA7131-46EE-33FE-CDC2-5DF9E25B12DE}*",
    L"*\\Microsoft\\Windows\\CurrentVersion\\App Paths\\wedm.exe*",
    L"*\\Windows\\system32\\drivers\\Rockvdd.dll",
    L"*\\Windows\\system32\\drivers\\RockUsb.sys",
    L"*\\Windows\\system32\\drivers\\Rockeynt.sys",
    L"*{BA126AD7-2166-11D1-B1D0-00805FC1270E}*",
    L"*Brother*",
    L"*Notepad2*",
    L"*SRS Labs*",
    L"HKEY_CLASSES_ROOT\\AppX*",
    L"*Symantec Endpoint Protection*",
    L"*\\settingContent\\*",
    L"*\\applicationcontent\\*",
    L"*Microsoft.PhotoManager*",
    L"*.eml",
    L"*.pano",
    L"*\\WTLibrary12_E\\*",
    L"*\\RICOH\\FunctionMix*",
    L"*Norton*",
    L"*norton*",
};
const int BuiltInSkipPatternCount = static_cast<int>(sizeof(BuiltInSkipPatterns) / sizeof(BuiltInSkipPatterns[0]));

namespace {

// The key as a lower-case path without the leading, trailing or doubled backslashes, judged as the
// current user's when it lies in another profile (HKEY_USERS\<sid>\..., its classes hive
// HKEY_USERS\<sid>_Classes\... as that user's Software\Classes).
std::wstring ProtectionPath(HKEY& rootKey, const std::wstring& key) {
    std::wstring path;
    for (wchar_t c : classlib::LowerCase(classlib::Trim(key)))
        if (c != L'\\' || (!path.empty() && path.back() != L'\\')) path += c;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    if (rootKey == HKEY_USERS) {
        const size_t sid = path.find(L'\\');
        const std::wstring profile = path.substr(0, sid);
        path = sid == std::wstring::npos ? std::wstring() : path.substr(sid + 1);
        const std::wstring classes = L"_classes";
        if (profile.size() > classes.size() && profile.compare(profile.size() - classes.size(), classes.size(), classes) == 0)
            path = path.empty() ? std::wstring(L"software\\classes") : L"software\\classes\\" + path;
        rootKey = HKEY_CURRENT_USER;
    }
    return path;
}

struct TProtectedKey {
    HKEY Root;
    std::wstring Path;   // as ProtectionPath makes it
};

// The keys Windows and the platform keep for others to write into, and the roots the scanner walks:
// each machine's and user's software key of both views with its application registrations, clients,
// classes, policies, Microsoft's and the platform's keys; each class root of both views with its
// class, interface and type-library keys.
const std::vector<TProtectedKey>& KeptKeys() {
    static const std::vector<TProtectedKey> kept = [] {
        std::vector<TProtectedKey> v;
        const std::wstring platform = classlib::LowerCase(PlatformKeyName);
        auto classRoot = [&v](HKEY root, const std::wstring& path) {
            v.push_back({root, path});
            for (const wchar_t* walked : {L"clsid", L"interface", L"typelib"})
                v.push_back({root, (path.empty() ? std::wstring() : path + L"\\") + walked});
        };
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            for (const std::wstring software : {L"software", L"software\\wow6432node"}) {
                v.push_back({root, software});
                for (const std::wstring& name : {std::wstring(L"registered applications"), std::wstring(L"clients"),
                                                 std::wstring(L"policies"), std::wstring(L"microsoft"), platform})
                    v.push_back({root, software + L"\\" + name});
                classRoot(root, software + L"\\classes");
            }
            classRoot(root, L"software\\classes\\wow6432node");
        }
        classRoot(HKEY_CLASSES_ROOT, L"");
        classRoot(HKEY_CLASSES_ROOT, L"wow6432node");
        return v;
    }();
    return kept;
}

bool IsAtOrAbove(const std::wstring& path, const std::wstring& protectedPath) {
    return path.empty() || path == protectedPath || protectedPath.rfind(path + L"\\", 0) == 0;
}

}  // namespace

bool IsProtectedKey(HKEY rootKey, const std::wstring& key, TKeyUse use) {
    const std::wstring path = ProtectionPath(rootKey, key);
    // Each own key, also as its other view sees it (below WOW6432Node).
    std::vector<std::pair<HKEY, std::wstring>> own;
    const std::wstring software = L"software\\";
    auto add = [&](HKEY root, const std::wstring& p) {
        std::wstring lower = classlib::LowerCase(p);
        own.emplace_back(root, lower);
        if (lower.rfind(software, 0) == 0 && lower.rfind(software + L"wow6432node\\", 0) != 0)
            own.emplace_back(root, software + L"wow6432node\\" + lower.substr(software.size()));
    };
    const std::wstring store = software + ProductNames::Names().FullTitle;
    add(HKEY_LOCAL_MACHINE, store);
    add(HKEY_CURRENT_USER, store);
    const ProductInfo::TProductKeyLocation product = ProductInfo::ProductKeyLocation();
    add(product.Root, product.Path);
    for (const auto& [root, p] : own) {
        if (root != rootKey || p.empty()) continue;
        if (path == p || path.rfind(p + L"\\", 0) == 0) return true;
        if (use == TKeyUse::Removal && IsAtOrAbove(path, p)) return true;
    }
    if (use != TKeyUse::Removal) return false;
    for (const auto& k : KeptKeys())
        if (k.Root == rootKey && IsAtOrAbove(path, k.Path)) return true;
    return false;
}

std::wstring PrepareSkipPattern(const std::wstring& entry) {
    std::wstring p = classlib::LowerCase(entry);
    if (p.empty() || p.front() != L'*') p.insert(p.begin(), L'*');
    if (p.back() != L'*') p.push_back(L'*');
    return RegScanDefine::NormalizeWildcard(p);
}

TSkipMatcher::TSkipMatcher(std::wstring prepared) : Pattern(std::move(prepared)) {
    if (Pattern.size() > 2 && Pattern.front() == L'*' && Pattern.back() == L'*' &&
        Pattern.find_first_of(L"*?", 1) == Pattern.size() - 1) {
        Literal = Pattern.substr(1, Pattern.size() - 2);
        return;
    }
    for (size_t start = 0; start < Pattern.size();) {
        size_t end = Pattern.find_first_of(L"*?", start);
        if (end == std::wstring::npos) end = Pattern.size();
        if (end - start > Required.size()) Required = Pattern.substr(start, end - start);
        start = end + 1;
    }
}

bool TSkipMatcher::Matches(const std::wstring& lowerPath, size_t from) const {
    if (!Literal.empty())
        return lowerPath.find(Literal, from >= Literal.size() ? from - Literal.size() + 1 : 0) != std::wstring::npos;
    if (!Required.empty() && lowerPath.find(Required) == std::wstring::npos) return false;
    return RegScanDefine::WildcardMatchNormalized(lowerPath, Pattern);
}

namespace {

const std::vector<TSkipMatcher>& PreparedBuiltIns() {
    static const std::vector<TSkipMatcher> prepared = [] {
        std::vector<TSkipMatcher> v;
        for (int i = 0; i < BuiltInSkipPatternCount; ++i) v.emplace_back(PrepareSkipPattern(BuiltInSkipPatterns[i]));
        return v;
    }();
    return prepared;
}

// ---- The plans -----------------------------------------------------------------------------

TCategoryPlan MakePlan(int64_t (*keyCount)(RegScanner::TRegScanner&),
                       std::vector<std::wstring> (*temporary)(RegScanner::TRegScanner&),
                       void (*run)(RegScanner::TRegScanner&), bool guarded = false) {
    TCategoryPlan p;
    p.KeyCount = keyCount;
    p.TemporaryExclusions = temporary;
    p.Run = run;
    p.Guarded = guarded;
    return p;
}

std::atomic<const TCategoryPlan*> gOverrides[kScanTypeCount] = {};

const TCategoryPlan* Plans() {
    static const TCategoryPlan plans[kScanTypeCount] = {
        /* _ACTIVEX     */ MakePlan(&RegCheckActivex::KeyCount, nullptr, &RegCheckActivex::Run),
        /* _SoftWare    */ MakePlan(&RegCheckSoftware::SoftwareKeyCount, &RegCheckSoftware::SoftwareTemporaryExclusions,
                                    &RegCheckSoftware::RunSoftware, true),
        /* _AppPath     */ MakePlan(&RegCheckSoftware::AppPathKeyCount, nullptr, &RegCheckSoftware::RunAppPaths),
        /* _FileType    */ MakePlan(&RegCheckFileTypes::FileTypeKeyCount, nullptr, &RegCheckFileTypes::RunFileTypes),
        /* _HelpFiles   */ MakePlan(&RegCheckMisc::HelpKeyCount, nullptr, &RegCheckMisc::RunHelpFiles),
        /* _FWALL       */ MakePlan(&RegCheckMisc::FirewallKeyCount, nullptr, &RegCheckMisc::RunFirewall),
        /* _Fonts       */ MakePlan(&RegCheckMisc::FontKeyCount, nullptr, &RegCheckMisc::RunFonts),
        /* _DLL         */ MakePlan(&RegCheckSoftware::SharedDllKeyCount, nullptr, &RegCheckSoftware::ScanSharedDlls),
        /* _MRU         */ MakePlan(&RegCheckMisc::MruKeyCountEstimate, nullptr, &RegCheckMisc::RunMruLists),
        /* _Uninstall   */ MakePlan(&RegCheckUninstall::UninstallKeyCount, nullptr, &RegCheckUninstall::ScanUninstall),
        /* _StartMenu   */ MakePlan(&RegCheckUninstall::StartMenuKeyCount, nullptr, &RegCheckUninstall::ScanStartMenu),
        /* _Startup     */ MakePlan(&RegCheckStartup::KeyCount, nullptr, &RegCheckStartup::ScanStartup),
        /* _Sound       */ MakePlan(&RegCheckMisc::SoundKeyCount, nullptr, &RegCheckMisc::ScanSounds),
        /* _IEUrl       */ MakePlan(&RegCheckMisc::TypedUrlKeyCount, nullptr, &RegCheckMisc::ScanTypedUrls),
        /* _IFEO        */ MakePlan(&RegCheckMisc::IfeoKeyCount, nullptr, &RegCheckMisc::RunIfeo),
        /* _EMPTY       */ MakePlan(&RegCheckMisc::EmptyKeyCount, &RegCheckMisc::EmptyKeyTemporaryExclusions,
                                    &RegCheckMisc::RunEmptyKeys),
        /* _APP         */ MakePlan(&RegCheckFileTypes::ApplicationKeyCount, nullptr, &RegCheckFileTypes::RunApplications),
        /* _Services    */ MakePlan(&RegCheckUninstall::ServicesKeyCount, nullptr, &RegCheckUninstall::ScanServices),
        /* _MUICache    */ MakePlan(&RegCheckMisc::MuiCacheKeyCount, nullptr, &RegCheckMisc::RunMuiCache),
        /* _ContextMenu */ MakePlan(&RegCheckFileTypes::ContextMenuKeyCount, nullptr,
                                    &RegCheckFileTypes::RunContextMenus),
    };
    return plans;
}

}  // namespace

const TCategoryPlan* FindCategoryPlan(TScanType scanType) {
    if (scanType < 0 || scanType >= kScanTypeCount) return nullptr;
    if (const TCategoryPlan* o = gOverrides[scanType]) return o;
    return &Plans()[scanType];
}

std::wstring ReasonText(const std::wstring& key, const std::wstring& englishDefault,
                        const std::vector<std::wstring>& args) {
    std::wstring translated = RegScanDefine::GetTranslation(L"ErrorMessage", key, englishDefault);
    if (args.empty() && translated.find(L'%') == std::wstring::npos) return translated;
    std::vector<classlib::FormatArg> formatArgs(args.begin(), args.end());
    return classlib::SafeFormat(translated, englishDefault, formatArgs);
}

ScopedCategoryPlan::ScopedCategoryPlan(TScanType scanType, const TCategoryPlan& plan) : type_(scanType) {
    if (scanType < 0 || scanType >= kScanTypeCount) return;
    previous_ = gOverrides[scanType];
    plan_ = plan;
    gOverrides[scanType] = &plan_;
}

ScopedCategoryPlan::~ScopedCategoryPlan() {
    if (type_ >= 0 && type_ < kScanTypeCount) gOverrides[type_] = previous_;
}

}  // namespace RegScanDispatch

namespace RegScanner {

using RegScanDispatch::TCategoryPlan;

// ---- Start and end -------------------------------------------------------------------------

void TRegScanner::PrepareScan() {
    // The status is SBusy already (Start); the built-in skip patterns apply without being copied
    // into the skip list, so nothing accumulates from scan to scan.
    temporaryStart_ = -1;
    temporaryCount_ = 0;
    TakeFindings();   // what an earlier scan left untaken is not this scan's
    NotifyStarted();
}

void TRegScanner::ScanDone() {
    {
        std::lock_guard<std::mutex> g(stateLock_);
        threadRunning_.store(false);
        status_.store(stopRequested_.load() ? SAborted : SStop);
        SetEvent(resumeEvent_);
    }
    NotifyFinished();
}

// ---- Skip list -----------------------------------------------------------------------------

void TRegScanner::AddTemporaryExclusions(const std::vector<std::wstring>& patterns) {
    if (patterns.empty()) return;
    if (temporaryStart_ < 0) {
        temporaryStart_ = excluded_.Count();
        temporaryCount_ = 0;
    }
    for (const auto& p : patterns) {
        excluded_.Add(p);
        ++temporaryCount_;
    }
}

void TRegScanner::RemoveTemporaryExclusions() {
    if (temporaryStart_ < 0) return;
    int end = std::min(excluded_.Count(), temporaryStart_ + temporaryCount_);
    for (int i = end - 1; i >= temporaryStart_; --i) excluded_.Delete(i);
    temporaryStart_ = -1;
    temporaryCount_ = 0;
}

bool TRegScanner::IsExcluded(const std::wstring& lowerPath, size_t cleanPrefix, uint64_t cleanGeneration) {
    if (preparedSource_ != excluded_.Items()) {
        preparedSource_ = excluded_.Items();
        prepared_.clear();
        for (const auto& e : preparedSource_) prepared_.emplace_back(RegScanDispatch::PrepareSkipPattern(e));
        ++skipGeneration_;
    }
    // A prefix passed under another list proves nothing.
    if (cleanGeneration != skipGeneration_) cleanPrefix = 0;
    for (const auto& p : RegScanDispatch::PreparedBuiltIns())
        if (p.Matches(lowerPath, cleanPrefix)) return true;
    for (const auto& p : prepared_)
        if (p.Matches(lowerPath, cleanPrefix)) return true;
    return false;
}

// ---- Report filter and finding builder -----------------------------------------------------

bool TRegScanner::CanReport(HKEY rootKey, const std::wstring& key, const std::wstring& valueName) {
    if (!CanFindResult) return false;
    // The program's own keys are never findings.
    if (RegScanDispatch::IsProtectedKey(rootKey, key, RegScanDispatch::TKeyUse::Finding)) return false;
    // Only entries that can be changed are reported. (The value test adds nothing here: it too
    // needs the key to open for full access, and a key that opens so passes either way.)
    if (!OpensForWrite(rootKey, key)) return false;
    return PassesSkipList(rootKey, key, valueName);
}

bool TRegScanner::OpensForWrite(HKEY rootKey, const std::wstring& key) {
    // Findings come in runs from one key (the values of a list): the key is opened once per run.
    if (writeTest_.Valid && writeTest_.Root == rootKey && writeTest_.Key == key) return writeTest_.Answer;
    writeTest_.Answer = RegScanDefine::WowRegOpensForWrite(rootKey, key);
    writeTest_.Root = rootKey;
    writeTest_.Key = key;
    writeTest_.Valid = true;
    return writeTest_.Answer;
}

bool TRegScanner::PassesSkipList(HKEY rootKey, const std::wstring& key, const std::wstring& valueName) {
    std::wstring path = RegScanDefine::RootKeyName(rootKey) + L"\\" + classlib::Trim(key);
    if (!valueName.empty() && valueName != RegScanDefine::DefaultValueText()) {
        if (path.empty() || path.back() != L'\\') path += L'\\';
        path += classlib::Trim(valueName);
    }
    return PassesSkipListLower(classlib::LowerCase(path));
}

bool TRegScanner::PassesSkipListLower(const std::wstring& lowerPath, size_t cleanPrefix, uint64_t cleanGeneration) {
    if (IsExcluded(lowerPath, cleanPrefix, cleanGeneration)) return false;
    return !Aborted();
}

void TRegScanner::AddResult(HKEY rootKey, const std::wstring& key, const std::wstring& valueName,
                            const std::wstring& data, bool safe, TScanType scanType, int32_t kind,
                            const std::wstring& reason, const std::wstring& detail) {
    if (!CanReport(rootKey, key, valueName)) return;
    // Nor is a key whose removal would take one of them along, or a key kept for others to write
    // into, or a root the scanner walks, however empty.
    if (kind != kRemoveValue) {
        std::wstring removed = key;
        if (kind == kRemoveParentKey) {
            while (!removed.empty() && removed.back() == L'\\') removed.pop_back();
            const size_t cut = removed.rfind(L'\\');
            removed = cut == std::wstring::npos ? std::wstring() : removed.substr(0, cut);
        }
        if (RegScanDispatch::IsProtectedKey(rootKey, removed, RegScanDispatch::TKeyUse::Removal)) return;
    }
    if (ScanLevel == slSafe && !safe) return;
    TResultData r;
    r.RootKey = rootKey;
    r.Key = key;
    r.ValueName = valueName;
    if (classlib::Trim(valueName).empty() && scanType != _EMPTY) r.ValueName = RegScanDefine::DefaultValueText();
    r.Data = data;
    r.Safe = safe;
    r.ScanType = scanType;
    r.Kind = kind;
    r.Reason = reason;
    r.Detail = detail;
    const std::wstring realName = r.ValueName == RegScanDefine::DefaultValueText() ? std::wstring() : r.ValueName;
    r.HasSeen = RecordSeen(rootKey, key, realName, kind, r.Seen);
    if (CollectFindings) {
        std::lock_guard<std::mutex> g(collectedLock_);
        collected_.push_back(std::move(r));
        return;
    }
    curData_ = std::move(r);
    NotifyFinding();
}

bool TRegScanner::RecordSeen(HKEY rootKey, const std::wstring& key, const std::wstring& valueName, int32_t kind,
                             uint64_t& hash) {
    if (kind != kRemoveValue) return RegFindingState::Record(rootKey, key, valueName, kind, hash);
    // The key as the scan opened it, in the same view. A value the scan read already is recorded as
    // it was read (the data the finding shows); any other is read as it is now.
    std::wstring path = key;
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    if (const auto c = RegKeyCache::Find(rootKey, path)) {
        bool known = false;
        if (const RegKeyCache::TCachedValue* v = c->KnownValue(valueName, known); known) {
            if (v) hash = v->Hash;
            return v != nullptr;
        }
        RegKeyCache::TCachedValue now;
        if (c->ReadValueNow(valueName, now) != ERROR_SUCCESS) return false;
        hash = now.Hash;
        return true;
    }
    // Value findings come in runs from one key (the values of a list).
    if (!seenKey_.Valid || seenKey_.Root != rootKey || seenKey_.Key != key) {
        CloseSeenKey();
        seenKey_.Valid = true;
        seenKey_.Root = rootKey;
        seenKey_.Key = key;
        if (RegFindingState::OpenFindingKey(rootKey, key, false, KEY_READ, seenKey_.Handle) != ERROR_SUCCESS)
            seenKey_.Handle = nullptr;
    }
    return seenKey_.Handle && RegFindingState::HashValue(seenKey_.Handle, valueName, hash) == ERROR_SUCCESS;
}

void TRegScanner::CloseSeenKey() {
    if (seenKey_.Handle) RegCloseKey(seenKey_.Handle);
    seenKey_ = TSeenKey();
}

// ---- Category walk -------------------------------------------------------------------------

namespace {
// Removes a category's temporary exclusions however the category ends.
struct TTemporaryScope {
    TRegScanner& Scanner;
    ~TTemporaryScope() { Scanner.RemoveTemporaryExclusions(); }
};
}  // namespace

// What the categories of one scan read for each other belongs to that scan alone: it is dropped
// when the scan starts and when it ends, however it ends.
struct TRegScanner::TSharedReadScope {
    TRegScanner& Scanner;
    explicit TSharedReadScope(TRegScanner& scanner) : Scanner(scanner) { Drop(); }
    ~TSharedReadScope() { Drop(); }
    void Drop() {
        Scanner.classRoots_.reset();
        Scanner.CloseSeenKey();
    }
};

void TRegScanner::ScanCategories() {
    // A pause can arrive before the worker's first step; it waits like any other, and only a
    // stop ends the walk.
    if (!CheckPoint()) return;
    // The checkers test the drive of every path they extract; one scan asks for each drive once,
    // and tests each path for its file once, whichever categories name it.
    RegPathCheck::TScopedDriveTypeCache driveTypes;
    RegPathCheck::TScopedFileAnswerCache fileAnswers;
    // Each key is opened and read once, whichever categories ask for it.
    RegKeyCache::TScopedKeyCache keys;
    TSharedReadScope sharedRead(*this);
    for (size_t i = 0; i < categories_.size(); ++i) {
        TScanType type = categories_[i];
        curType_.store(type);
        writeTest_.Valid = false;   // each category tests its keys afresh
        CloseSeenKey();
        // A pause pending between two categories waits here like inside a checker; only a stop
        // ends the walk.
        if (!CheckPoint()) return;
        const TCategoryPlan* plan = RegScanDispatch::FindCategoryPlan(type);
        if (!plan) continue;
        keyCount_.store(plan->KeyCount && CountKeys ? plan->KeyCount(*this) : 0);
        TTemporaryScope scope{*this};
        if (plan->TemporaryExclusions) AddTemporaryExclusions(plan->TemporaryExclusions(*this));
        SetCurType(type);
        if (!plan->Run) continue;
        if (plan->Guarded) {
            try {
                plan->Run(*this);
            } catch (...) {
                // The failure ends this category only.
            }
        } else {
            plan->Run(*this);
        }
    }
}

// ---- Value-reference walk ------------------------------------------------------------------

namespace {
// The key-path text that selects the 32-bit registry view (see RegScanDefine::ViewAccess).
const std::wstring kWowNode = L"wow6432node";
}  // namespace

// What the value-reference walk knows of a key from its parent.
struct TRegScanner::TWalkedKey {
    const std::wstring* RootName = nullptr;
    // The key's path as the report filter builds it (root name, "\\", key without leading
    // blanks), lower-cased, without the filter's trimming at its end.
    std::wstring LowerBase;
    // Characters at the start of LowerBase that passed the filter under skipGeneration_ CleanGeneration.
    size_t CleanPrefix = 0;
    uint64_t CleanGeneration = 0;
    REGSAM Access = 0;          // full access in the key's registry view
    bool NamesWowNode = false;  // the key's path holds "wow6432node", which decides the view
};

bool TRegScanner::CheckValueReferences(HKEY rootKey, const std::wstring& key, const TUserInfo* user) {
    if (!CheckPoint()) return false;
    // Subkeys are walked only below a key that opens for writing; values are read where it opens
    // for reading.
    const std::wstring rootName = RegScanDefine::RootKeyName(rootKey);
    TWalkedKey walked = WalkedTop(rootName, key);
    HKEY opened = nullptr;
    const LONG rc = WowRegistry::OpenKey(rootKey, key, walked.Access, opened);
    const bool writable = rc == ERROR_SUCCESS;
    // A key that is not there is not there for reading either.
    if (!writable && (rc == ERROR_FILE_NOT_FOUND ||
                      WowRegistry::OpenKey(rootKey, key, RegScanDefine::ViewAccess(key, KEY_READ), opened) !=
                          ERROR_SUCCESS))
        return false;
    return WalkValueReferences(rootKey, key, walked, opened, writable, user);
}

bool TRegScanner::CheckListedValueReferences(HKEY rootKey, const std::wstring& key,
                                             const RegScanListing::TKeyListing& listing, const TUserInfo* user) {
    if (!CheckPoint() || !listing.Opened) return false;
    // A key read without its subkey names is walked afresh.
    if (listing.Writable && !listing.Listed) return CheckValueReferences(rootKey, key, user);
    const std::wstring rootName = RegScanDefine::RootKeyName(rootKey);
    const TWalkedKey walked = WalkedTop(rootName, key);
    const bool readValue = WalkValues(rootKey, key, walked, listing.Values, user);
    return WalkSubKeys(rootKey, key, walked, nullptr, listing.SubKeys, user) || readValue;
}

TRegScanner::TWalkedKey TRegScanner::WalkedTop(const std::wstring& rootName, const std::wstring& key) {
    TWalkedKey walked;
    walked.Access = RegScanDefine::ViewAccess(key, KEY_ALL_ACCESS);
    walked.RootName = &rootName;
    walked.LowerBase = classlib::LowerCase(rootName + L"\\" + classlib::TrimLeft(key));
    walked.NamesWowNode = classlib::ContainsText(key, kWowNode);
    return walked;
}

bool TRegScanner::WalkValueReferences(HKEY rootKey, const std::wstring& key, const TWalkedKey& walked,
                                      HKEY opened, bool writable, const TUserInfo* user) {
    struct TCloser {
        HKEY Key;
        ~TCloser() { RegCloseKey(Key); }
    } closer{opened};
    if (!CheckPoint()) return false;
    RegScanListing::TKeyListing listing;
    RegScanListing::ReadListing(opened, writable, listing);
    const bool readValue = WalkValues(rootKey, key, walked, listing.Values, user);
    // The values are done with before the walk goes deeper.
    listing.Values.clear();
    listing.Values.shrink_to_fit();
    return WalkSubKeys(rootKey, key, walked, opened, listing.SubKeys, user) || readValue;
}

bool TRegScanner::WalkValues(HKEY rootKey, const std::wstring& key, const TWalkedKey& walked,
                             const std::vector<RegScanListing::TValueItem>& values, const TUserInfo* user) {
    const bool macros = user == nullptr || user->IsCurrentUser;
    const std::wstring detail = user ? user->UserName : std::wstring();
    const std::wstring keyText = *walked.RootName + L"\\" + key + L"\\";
    for (const auto& v : values) {
        if (!CheckPoint()) break;
        SetCurKey(keyText + v.Name, false);
        std::wstring path = RegPathCheck::ExtractDataFile(v.Text, macros);
        if (path.empty()) continue;
        std::wstring kind = RegPathCheck::GetDriveKindText(path.substr(0, 3));
        if (RegPathCheck::IsOfflineDriveKind(kind)) {
            AddResult(rootKey, key, v.Name, v.Text, false, CurType(), kRemoveValue,
                      RegScanDispatch::ReasonText(
                          L"FileNotExist1",
                          L"File(Folder) does not exist, but drive \"%s\" is %s, recommend you ignore this error.",
                          {path.substr(0, 1), kind}),
                      detail);
        } else if (!RegPathCheck::FileExistsWow(path)) {
            AddResult(rootKey, key, v.Name, v.Text, true, CurType(), kRemoveValue,
                      RegScanDispatch::ReasonText(L"FileNotExist", L"File(Folder) does not exist.") + path, detail);
        }
    }
    return !values.empty();
}

bool TRegScanner::WalkSubKeys(HKEY rootKey, const std::wstring& key, const TWalkedKey& walked, HKEY opened,
                              const std::vector<std::wstring>& subKeys, const TUserInfo* user) {
    bool readValue = false;
    std::wstring last = key;
    size_t slash = key.rfind(L'\\');
    if (slash != std::wstring::npos) last = key.substr(slash + 1);
    last = classlib::Trim(last);
    for (const auto& s : subKeys) {
        if (!CheckPoint()) return readValue;
        std::wstring name = classlib::Trim(s);
        if (name.empty() || classlib::SameText(name, last)) continue;
        // The report filter of the subkey (CanReport): it must pass the skip list and open for
        // writing. Its path is built from the parent's: the filter trims only the ends of the
        // whole key, and the subkey's name holds more than blanks. The parent's own path passed
        // already, so a "*text*" pattern can only occur where the name was added.
        if (!CanFindResult) continue;
        TWalkedKey child;
        child.RootName = walked.RootName;
        child.LowerBase = walked.LowerBase + L"\\" + classlib::LowerCase(s);
        child.CleanPrefix = child.LowerBase.size() - (s.size() - classlib::TrimRight(s).size());
        if (!PassesSkipListLower(child.LowerBase.substr(0, child.CleanPrefix), walked.CleanPrefix,
                                 walked.CleanGeneration))
            continue;
        child.CleanGeneration = skipGeneration_;
        // "wow6432node" holds no backslash: the subkey's path holds it when the key's path or the
        // name does, and the view follows from that alone.
        child.NamesWowNode = walked.NamesWowNode || classlib::ContainsText(s, kWowNode);
        child.Access = walked.NamesWowNode ? walked.Access : RegScanDefine::ViewAccess(s, KEY_ALL_ACCESS);
        const std::wstring sub = key + L"\\" + s;
        HKEY handle = nullptr;
        // Opened below the open key unless the subkey's path asks for another registry view (or
        // the key was read earlier and is no longer open).
        LONG rc = opened && child.Access == walked.Access
                      ? RegOpenKeyExW(opened, s.c_str(), 0, child.Access, &handle)
                      : WowRegistry::OpenKey(rootKey, sub, child.Access, handle);
        if (rc != ERROR_SUCCESS) continue;
        if (WalkValueReferences(rootKey, sub, child, handle, true, user)) readValue = true;
    }
    return readValue;
}

}  // namespace RegScanner
