// Services engine: lists the services with their built-in suggestion, whether their program is
// Microsoft's and a measured boot time, and starts, stops, enables and disables one service. Every
// disable is recorded in the optimisation history together with the start type the service had, so
// that enabling it (or restoring it from the history) puts back that start type.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/Thread.h"
#include "public/UServicesFun.h"

namespace UServicesHelper {

using UServicesFun::TServiceInfo;

// Suggestions of the built-in table.
enum TServiceSuggestion { ssDisable = 0, ssEnable = 1, ssKeep = 2, ssMust = 3 };

// Actions of ApplyAction.
inline constexpr int kActionStop = 0;
inline constexpr int kActionStart = 1;
inline constexpr int kActionEnable = 2;
inline constexpr int kActionDisable = 3;

// A boot time of 0 means "not measured": the services page shows it as "--".
inline constexpr std::int64_t kBootTimeUnknown = 0;

// The engine's fields of a service record: the boot time is the two integers after FileVersion (low
// half first), IsMicrosoft the integer after DisableMode.
std::int64_t GetBootTime(const TServiceInfo& item);
void SetBootTime(TServiceInfo& item, std::int64_t milliseconds);
bool GetIsMicrosoft(const TServiceInfo& item);
void SetIsMicrosoft(TServiceInfo& item, bool value);

// The history key that keeps the start type a service had before it was disabled.
inline constexpr const wchar_t* kHistoryStartTypeKey = L"StartType";
// The history key that keeps the start type the disable gave the service (records of earlier
// versions have none).
inline constexpr const wchar_t* kHistorySetToKey = L"SetTo";

// Whether the service's start type is no longer the one this program's disable gave it: someone set
// another since, and a put-back would overwrite it. False when the record keeps no such start type.
bool ChangedSinceDisabled(const classlib::TMemIniFile* historyIni, const std::wstring& serviceName);

// The start type to give back to a service recorded in the history: the recorded automatic (2) or
// on-demand (3) start type; automatic when the section holds none (an entry from before start
// types were recorded, or no history at all).
int RecordedStartType(const classlib::TMemIniFile* historyIni, const std::wstring& serviceName);

// Gives the service the start type recorded for it in the history (see RecordedStartType). True
// when the manager took the change.
bool RestoreServiceStartType(const classlib::TMemIniFile* historyIni, const std::wstring& serviceName,
                             const std::wstring& description);

// The boot time of one key of section "BootTime": the measured milliseconds, kBootTimeUnknown when
// the key is missing or not a whole number.
std::int64_t ReadBootTimeValue(const classlib::TMemIniFile& bootTimeIni, const std::wstring& key);
// The same; false (and ms untouched) when the key is missing or not a whole number.
bool TryReadBootTimeValue(const classlib::TMemIniFile& bootTimeIni, const std::wstring& key, std::int64_t& ms);

// Gives every record its boot time, in list order: the key is the program's file name; services
// hosted by "svchost.exe" read that name followed by a running number from 0.
void ReadBootTimes(const std::vector<std::unique_ptr<TServiceInfo>>& services,
                   const classlib::TMemIniFile& bootTimeIni);

// The built-in suggestion table: the RCDATA resource "SERVICESUG" of the module (nullptr: the
// program) as an in-memory INI file; empty when the module has none.
std::unique_ptr<classlib::TMemIniFile> LoadSuggestionTable(HMODULE module = nullptr);

class TServicesHelper;

// Worker that lists the services for one refresh.
class TWorkThread : public classlib::TThread {
public:
    explicit TWorkThread(TServicesHelper* owner) : owner_(owner) {}
    ~TWorkThread() override { Stop(); }

protected:
    void Execute() override;

private:
    TServicesHelper* owner_;
};

class TServicesHelper {
public:
    using TNotifyEvent = std::function<void(TServicesHelper* sender)>;

    // The suggestion table is the engine's from here on; the history and boot-time files stay the
    // caller's and must outlive the engine. Each may be null.
    TServicesHelper(std::unique_ptr<classlib::TMemIniFile> suggestIni, classlib::TMemIniFile* historyIni,
                    classlib::TMemIniFile* bootTimeIni);
    ~TServicesHelper();   // stops and joins a running worker first
    TServicesHelper(const TServicesHelper&) = delete;
    TServicesHelper& operator=(const TServicesHelper&) = delete;

    void Refresh();
    int GetCount() const { return static_cast<int>(Services.size()); }
    TServiceInfo* GetItem(int index) const;
    // Disabling writes the history record to disk first: when it cannot be written, nothing changes
    // and RecordFailed is set; when the change fails, the record is taken back.
    bool ApplyAction(TServiceInfo* item, int action);
    // The last ApplyAction was refused because its record could not be written.
    bool RecordFailed = false;
    // The system's error code of the last ApplyAction whose change failed (0 when none was given).
    DWORD LastError = 0;
    // The history file the records are written to (empty without one).
    std::wstring HistoryFileName() const;
    // Fills the item's rating record (kind mark 1): its program's texts and digests when FilePath
    // exists, named by the display name (else the file name without extension).
    void InitSoftInfo(TServiceInfo& item, const std::wstring& filePath);

    // True while a threaded refresh runs, until its list was handed over (OnEnd): a switch clicked
    // on the list it showed is not refused while the worker is still ending.
    bool Refreshing() const;

    bool Threaded = true;
    TNotifyEvent OnBegin;
    TNotifyEvent OnEnd;

    const std::vector<std::unique_ptr<TServiceInfo>>& Suggestions() const { return suggestions_; }

private:
    friend class TWorkThread;
    void LoadSuggestions();
    void ClearServices() { Services.clear(); }
    void RefreshWork(classlib::TThread* worker);
    void ApplySuggestions(UServicesFun::TFileInfoCache& files);
    void ReadBootTimes();
    void SortServices();
    bool WriteHistory(const TServiceInfo& item, int startTypeBefore);
    static void WriteHistorySection(classlib::TMemIniFile& history, const TServiceInfo& item, int startTypeBefore);
    void Fire(const TNotifyEvent& event, classlib::TThread* worker);

    classlib::TMemIniFile* HistoryIni = nullptr;
    std::unique_ptr<classlib::TMemIniFile> SuggestIni;
    classlib::TMemIniFile* BootTimeIni = nullptr;
    std::vector<std::unique_ptr<TServiceInfo>> Services;
    std::vector<std::unique_ptr<TServiceInfo>> suggestions_;
    std::unique_ptr<TWorkThread> worker_;
    std::atomic<bool> handedOver_{false};
};

}  // namespace UServicesHelper
