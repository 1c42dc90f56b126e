/*
 * Keeps one registry scanner for the process and puts plain functions in front of it, each looking
 * at the scanner's status before passing a request on. SetupRegScan has to come first: until it
 * has made the scanner, the control calls do nothing and the queries give idle answers (SStop, 0,
 * empty text, false). One static holder owns the scanner, so its end also ends the scan and
 * unloads the hives.
 */
#include "engines/RegScannerExport.h"

#include <memory>

#include "classlib/SysUtils.h"
#include "engines/RegScanner.h"

namespace RegScannerExport {

namespace {

struct TFacade {
    std::unique_ptr<RegScanner::TRegScanner> Scanner;
    ~TFacade() { Release(); }
    void Release() {
        // The worker must have ended before the hives are unloaded, since it may still be reading
        // them. A second call finds no scanner, so the destructor may follow FinalizeRegScan.
        Scanner.reset();                 // stops the scan and waits for its worker
        RegScanner::UnloadUserHives();
    }
};

TFacade& Facade() {
    static TFacade facade;
    return facade;
}

}  // namespace

RegScanner::TRegScanner* RegScannerObj() { return Facade().Scanner.get(); }

bool SetupRegScan(const TRegScanConfig& config) {
    for (auto& u : RegScanner::UserProfiles()) {
        if (u.IsCurrentUser) continue;
        bool listed = false;
        for (const auto& name : config.Users)
            if (classlib::SameText(name, u.UserName)) listed = true;
        // Set before LoadUserHives, which loads only the hives of selected profiles.
        u.Selected = listed || config.AllUsers;
    }
    RegScanner::LoadUserHives();
    auto& f = Facade();
    if (!f.Scanner) f.Scanner = std::make_unique<RegScanner::TRegScanner>();
    RegScanner::TRegScanner& s = *f.Scanner;
    s.Threaded = config.Threaded;
    s.ThreadPriority = config.Priority;
    s.ClearScanTypes();
    for (const TEntry* e : config.Categories) {
        if (!e) return false;
        s.AddScanType(e->ScanType);
    }
    s.ScanLevel = config.ScanLevel;
    s.ParWin = config.Window;
    s.SetExcluded(config.Exclusions);
    return true;
}

void StartRegScan() {
    auto* s = RegScannerObj();
    if (!s) return;
    TJobStatus st = s->Status();
    if (st == SStop || st == SAborted) s->Resume();
}

void StopRegScan() {
    auto* s = RegScannerObj();
    if (!s) return;
    TJobStatus st = s->Status();
    if (st == SBusy || st == SPause) s->Stop(false);
}

void PauseRegScan() {
    auto* s = RegScannerObj();
    if (s && s->Status() == SBusy) s->Stop(true);
}

void ResumeRegScan() {
    auto* s = RegScannerObj();
    // Unpause rather than Resume, so a scan that ended meanwhile is not started anew.
    if (s) s->Unpause();
}

TJobStatus GetRegScanStatus() {
    auto* s = RegScannerObj();
    return s ? s->Status() : SStop;
}

int32_t GetRegScanProgress() {
    auto* s = RegScannerObj();
    if (!s) return 0;
    int64_t n = s->KeyCount();
    if (n < 0) return 0;
    // Keeps the low 32 bits: a count of 4294967301 gives 5.
    return static_cast<int32_t>(static_cast<uint32_t>(n & 0xFFFFFFFFu));
}

void GetRegScanCurrentKey(std::wstring& text) {
    auto* s = RegScannerObj();
    text = s ? s->CurKey() : std::wstring();
}

void GetRegScanResult(TResultData* data) {
    auto* s = RegScannerObj();
    if (!data || !s) return;
    *data = s->CurData();
    data->Checked = data->Safe;
}

bool IsRegBusy() {
    auto* s = RegScannerObj();
    if (!s) return false;
    TJobStatus st = s->Status();
    return st == SBusy || st == SPause;
}

void FinalizeRegScan() { Facade().Release(); }

}  // namespace RegScannerExport
