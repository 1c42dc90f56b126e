#include "system/UServicesHelper.h"

#include <algorithm>
#include <cwchar>
#include <stdexcept>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"
#include "system/uChangeRecords.h"
#include "system/uStartupHelper.h"

namespace UServicesHelper {

using namespace UServicesFun;

std::int64_t GetBootTime(const TServiceInfo& item) {
    const auto low = static_cast<std::uint32_t>(item.Reserved1);
    const auto high = static_cast<std::uint32_t>(item.Reserved2);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

void SetBootTime(TServiceInfo& item, std::int64_t milliseconds) {
    const auto bits = static_cast<std::uint64_t>(milliseconds);
    item.Reserved1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
    item.Reserved2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
}

bool GetIsMicrosoft(const TServiceInfo& item) { return item.Reserved3 != 0; }
void SetIsMicrosoft(TServiceInfo& item, bool value) { item.Reserved3 = value ? 1 : 0; }

namespace {
// The section of the service's record: under the service's own key, or a record of an earlier
// version under its bare name.
std::wstring RecordSection(const classlib::TMemIniFile& historyIni, const std::wstring& serviceName) {
    const std::wstring section = uStartupHelper::ServiceRecordKey(serviceName);
    if (!historyIni.SectionExists(section) &&
        classlib::SameText(historyIni.ReadString(serviceName, L"Type", L"Service"), L"Service"))
        return serviceName;
    return section;
}
}  // namespace

int RecordedStartType(const classlib::TMemIniFile* historyIni, const std::wstring& serviceName) {
    if (!historyIni) return SERVICE_AUTO_START;
    const std::wstring section = RecordSection(*historyIni, serviceName);
    // Only a record this program wrote says which start type comes back.
    if (!uChangeRecords::SectionSealed(*historyIni, section)) return SERVICE_AUTO_START;
    const int recorded = historyIni->ReadInteger(section, kHistoryStartTypeKey, SERVICE_AUTO_START);
    return recorded == SERVICE_AUTO_START || recorded == SERVICE_DEMAND_START ? recorded : SERVICE_AUTO_START;
}

bool ChangedSinceDisabled(const classlib::TMemIniFile* historyIni, const std::wstring& serviceName) {
    if (!historyIni) return false;
    const std::wstring section = RecordSection(*historyIni, serviceName);
    if (!uChangeRecords::SectionSealed(*historyIni, section)) return false;
    const int setTo = historyIni->ReadInteger(section, kHistorySetToKey, -1);
    return setTo >= 0 && GetServiceStartType(serviceName) != setTo;
}

bool RestoreServiceStartType(const classlib::TMemIniFile* historyIni, const std::wstring& serviceName,
                             const std::wstring& description) {
    return ChangeServiceStartType(serviceName, RecordedStartType(historyIni, serviceName), description, -1);
}

bool TryReadBootTimeValue(const classlib::TMemIniFile& bootTimeIni, const std::wstring& key, std::int64_t& ms) {
    const std::wstring text = classlib::Trim(bootTimeIni.ReadString(L"BootTime", key, L""));
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != L'\0') return false;
    // The measurement writes a 32-bit integer; the record keeps it sign-extended.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    ms = value;
    return true;
}

std::int64_t ReadBootTimeValue(const classlib::TMemIniFile& bootTimeIni, const std::wstring& key) {
    std::int64_t ms = kBootTimeUnknown;
    return TryReadBootTimeValue(bootTimeIni, key, ms) ? ms : kBootTimeUnknown;
}

std::unique_ptr<classlib::TMemIniFile> LoadSuggestionTable(HMODULE module) {
    auto ini = std::make_unique<classlib::TMemIniFile>();
    ini->SetText(OptUtility::LoadRulesResource(L"servicesug", module));
    return ini;
}

// ---- Worker ---------------------------------------------------------------------------------

void TWorkThread::Execute() { owner_->RefreshWork(this); }

// ---- Engine ---------------------------------------------------------------------------------

TServicesHelper::TServicesHelper(std::unique_ptr<classlib::TMemIniFile> suggestIni,
                                 classlib::TMemIniFile* historyIni, classlib::TMemIniFile* bootTimeIni)
    : HistoryIni(historyIni), SuggestIni(std::move(suggestIni)), BootTimeIni(bootTimeIni) {
    if (SuggestIni) LoadSuggestions();
}

TServicesHelper::~TServicesHelper() {
    if (worker_) worker_->Stop();
    worker_.reset();
}

void TServicesHelper::LoadSuggestions() {
    classlib::TStringList sections;
    SuggestIni->ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        auto rec = std::make_unique<TServiceInfo>();
        rec->ServiceName = sections[i];
        rec->DisplayName = SuggestIni->ReadString(sections[i], L"DisplayName", L"");
        rec->ImagePath = SuggestIni->ReadString(sections[i], L"FileName", L"");
        rec->Suggestion = SuggestIni->ReadInteger(sections[i], L"Suggestion", ssDisable);
        rec->DisableMode = SuggestIni->ReadInteger(sections[i], L"DisableMode", 1) == 1 ? SERVICE_DEMAND_START
                                                                                         : SERVICE_DISABLED;
        if (!rec->ServiceName.empty() && !rec->ImagePath.empty()) suggestions_.push_back(std::move(rec));
    }
}

bool TServicesHelper::Refreshing() const { return worker_ && !worker_->Finished() && !handedOver_; }

void TServicesHelper::Refresh() {
    if (Threaded && worker_ && !worker_->Finished()) return;   // still running or still ending
    // Told first, on the caller's thread: whoever shows the records lets go of them before they are
    // freed, and the worker starts reading at once instead of waiting for that thread to be free.
    try {
        Fire(OnBegin, nullptr);
    } catch (...) {
    }
    if (!Threaded) {
        ClearServices();
        RefreshWork(nullptr);
        return;
    }
    if (worker_) worker_->WaitFor();   // ended already: join before the next one
    worker_.reset();
    ClearServices();
    handedOver_ = false;
    worker_ = std::make_unique<TWorkThread>(this);
    worker_->Start();
}

TServiceInfo* TServicesHelper::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Services[static_cast<size_t>(index)].get();
}

void TServicesHelper::Fire(const TNotifyEvent& event, classlib::TThread* worker) {
    if (!event) return;
    if (worker)
        worker->Synchronize([this, &event] { event(this); });
    else
        event(this);
}

void TServicesHelper::RefreshWork(classlib::TThread* worker) {
    try {
        // Each program's version information is read once for the listing and the suggestions.
        TFileInfoCache files;
        EnumServices(&Services, &files);
        ApplySuggestions(files);
        ReadBootTimes();
        SortServices();
    } catch (...) {
        // A listing that fails part-way shows what it got.
    }
    try {
        if (worker)
            worker->Synchronize([this] {
                handedOver_ = true;
                if (OnEnd) OnEnd(this);
            });
        else
            Fire(OnEnd, worker);
    } catch (...) {
    }
}

void TServicesHelper::ApplySuggestions(TFileInfoCache& files) {
    for (auto& service : Services) {
        try {
            service->Suggestion = ssKeep;
            const TFileInfo* file = files.Get(service->ImagePath);
            SetIsMicrosoft(*service, file && IsMicrosoftInfo(*file));
            for (const auto& sug : suggestions_) {
                if (sug->ServiceName != service->ServiceName) continue;
                service->Suggestion = sug->Suggestion;
                service->DisableMode = sug->DisableMode;
            }
        } catch (...) {
        }
    }
}

void ReadBootTimes(const std::vector<std::unique_ptr<TServiceInfo>>& services,
                   const classlib::TMemIniFile& bootTimeIni) {
    int svchostCount = 0;
    for (const auto& service : services) {
        const std::wstring name = classlib::ExtractFileName(service->ImagePath);
        std::wstring key = name;
        if (classlib::LowerCase(name) == L"svchost.exe") key += std::to_wstring(svchostCount++);
        // A service without a measurement is shown as unknown, never with a made-up figure.
        SetBootTime(*service, ReadBootTimeValue(bootTimeIni, key));
    }
}

void TServicesHelper::ReadBootTimes() {
    if (BootTimeIni) UServicesHelper::ReadBootTimes(Services, *BootTimeIni);
}

void TServicesHelper::SortServices() {
    auto rank = [](const TServiceInfo& s) {
        const bool active = s.CurrentState == SERVICE_START_PENDING || s.CurrentState == SERVICE_RUNNING;
        return (active ? 0 : 2) + (s.StartType == SERVICE_AUTO_START ? 0 : 1);
    };
    std::stable_sort(Services.begin(), Services.end(),
                     [&](const auto& a, const auto& b) { return rank(*a) < rank(*b); });
}

bool TServicesHelper::ApplyAction(TServiceInfo* item, int action) {
    RecordFailed = false;
    LastError = 0;
    if (!item) return false;
    bool result = false;
    // The system's reason for a change that failed, read right after it.
    auto failure = [this](bool ok) {
        if (!ok) LastError = GetLastError();
        return ok;
    };
    switch (action) {
    case kActionStop:
        result = failure(SetServiceRunning(item->ServiceName, false, 5000));
        break;
    case kActionStart:
        result = failure(SetServiceRunning(item->ServiceName, true, 5000));
        break;
    case kActionEnable:
        // Back to the start type the service had before it was disabled, automatic when none is known.
        result = failure(RestoreServiceStartType(HistoryIni, item->ServiceName, item->Description));
        break;
    case kActionDisable: {
        const int before = GetServiceStartType(item->ServiceName);
        // Record first: the history as it was comes back when the change fails.
        classlib::TMemIniFile previous;
        const std::wstring section = uStartupHelper::ServiceRecordKey(item->ServiceName);
        if (HistoryIni) {
            previous.SetText(L"");
            if (HistoryIni->SectionExists(section)) uChangeRecords::CopySection(*HistoryIni, section, previous);
            if (HistoryIni->SectionExists(item->ServiceName))
                uChangeRecords::CopySection(*HistoryIni, item->ServiceName, previous);
        }
        // Which of the records as they were are this program's and current: only those are current
        // again once taken back (the record written meanwhile is the latest one otherwise).
        std::vector<std::wstring> current;
        for (const std::wstring& s : {section, item->ServiceName})
            if (previous.SectionExists(s) && uChangeRecords::SectionSealed(previous, s)) current.push_back(s);
        auto takeBack = [&] {
            for (const std::wstring& s : {section, item->ServiceName}) {
                HistoryIni->EraseSection(s);
                if (previous.SectionExists(s)) uChangeRecords::CopySection(previous, s, *HistoryIni);
                if (std::find(current.begin(), current.end(), s) != current.end()) uChangeRecords::SealSection(*HistoryIni, s);
            }
        };
        if (!WriteHistory(*item, before)) {
            if (HistoryIni) takeBack();
            RecordFailed = true;
            break;
        }
        result = failure(ChangeServiceStartType(item->ServiceName, item->DisableMode, item->Description, -1));
        if (!result && HistoryIni) {
            takeBack();
            uChangeRecords::SaveNow(HistoryIni);
        }
        break;
    }
    default:
        break;
    }
    item->CurrentState = GetServiceState(item->ServiceName);
    item->StartType = GetServiceStartType(item->ServiceName);
    return result;
}

void TServicesHelper::InitSoftInfo(TServiceInfo& item, const std::wstring& filePath) {
    uStartupHelper::FillSoftRateInfo(item.Rating, filePath, item.DisplayName, item.Description, item.FileVersion, 1);
}

std::wstring TServicesHelper::HistoryFileName() const { return HistoryIni ? HistoryIni->FileName() : std::wstring(); }

bool TServicesHelper::WriteHistory(const TServiceInfo& item, int startTypeBefore) {
    // No history, no record: nothing to put back later, so nothing is changed.
    if (!HistoryIni) return false;
    try {
        WriteHistorySection(*HistoryIni, item, startTypeBefore);
    } catch (...) {
        return false;
    }
    // On disk before the service changes (a file held by another program makes this fail).
    return uChangeRecords::SaveNow(HistoryIni);
}

void TServicesHelper::WriteHistorySection(classlib::TMemIniFile& history, const TServiceInfo& item,
                                          int startTypeBefore) {
    classlib::TMemIniFile* HistoryIni = &history;
    const std::wstring section = uStartupHelper::ServiceRecordKey(item.ServiceName);
    // A record of an earlier version under the bare name moves to the service's own key (a startup
    // item of the same name keeps its own record).
    const std::wstring& old = item.ServiceName;
    if (HistoryIni->SectionExists(old) &&
        classlib::SameText(HistoryIni->ReadString(old, L"Type", L"Service"), L"Service")) {
        if (!HistoryIni->ValueExists(section, kHistoryStartTypeKey) && HistoryIni->ValueExists(old, kHistoryStartTypeKey))
            HistoryIni->WriteInteger(section, kHistoryStartTypeKey, HistoryIni->ReadInteger(old, kHistoryStartTypeKey, 2));
        HistoryIni->EraseSection(old);
    }
    // A start type kept by an earlier record counts only when that record was this program's.
    const bool earlier = HistoryIni->SectionExists(section) && uChangeRecords::SectionSealed(*HistoryIni, section);
    const int kept = earlier ? HistoryIni->ReadInteger(section, kHistoryStartTypeKey, 0) : 0;
    HistoryIni->EraseSection(section);
    // Texts encoded: a description may hold line breaks.
    HistoryIni->WriteString(section, L"Enc", L"1");
    HistoryIni->WriteString(section, L"DisplayName", uChangeRecords::EncodeText(item.DisplayName));
    HistoryIni->WriteString(section, L"ItemDesc", uChangeRecords::EncodeText(item.Description));
    HistoryIni->WriteDateTime(section, L"OptDate", classlib::Date());
    HistoryIni->WriteString(section, L"Type", L"Service");
    // Keep the start type to give back. A service that was disabled already keeps what an earlier
    // disable recorded, so a second disable cannot turn the record into "disabled".
    if (startTypeBefore == SERVICE_AUTO_START || startTypeBefore == SERVICE_DEMAND_START)
        HistoryIni->WriteInteger(section, kHistoryStartTypeKey, startTypeBefore);
    else if (kept == SERVICE_AUTO_START || kept == SERVICE_DEMAND_START)
        HistoryIni->WriteInteger(section, kHistoryStartTypeKey, kept);
    // And the start type the disable gives: a put-back leaves a service someone set otherwise since.
    HistoryIni->WriteInteger(section, kHistorySetToKey, item.DisableMode);
    // Sealed like every record; without a seal the record is not written and nothing changes.
    if (!uChangeRecords::SealSection(*HistoryIni, section)) {
        HistoryIni->EraseSection(section);
        throw std::runtime_error("no seal");
    }
}

}  // namespace UServicesHelper
