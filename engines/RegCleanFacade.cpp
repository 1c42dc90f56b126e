/*
 * Forwards calls to one TRegCleaner held in a function-local static. InitRegClean must come first,
 * as it makes the cleaner and hands over settings and findings; StartRegClean then runs them.
 * Without a cleaner the getters give zero, empty or unchanged results.
 */
#include "engines/RegCleanFacade.h"

#include <memory>

#include "engines/RegCleaner.h"
#include "engines/RegScannerExport.h"

namespace RegCleanFacade {

namespace {

struct TFacade {
    std::unique_ptr<RegCleaner::TRegCleaner> Cleaner;
    ~TFacade() { Cleaner.reset(); }
};

TFacade& Facade() {
    static TFacade facade;
    return facade;
}

}  // namespace

RegCleaner::TRegCleaner* RegCleanerObj() { return Facade().Cleaner.get(); }

bool InitRegClean(HWND window, const std::wstring& dataFolder, const std::vector<TResultData*>& entries,
                  bool threaded, bool /*reserved*/, bool makeBackup) {
    auto& f = Facade();
    if (!f.Cleaner) f.Cleaner = std::make_unique<RegCleaner::TRegCleaner>();
    RegCleaner::TRegCleaner& c = *f.Cleaner;
    if (c.Busy()) return true;   // a running clean keeps its settings and findings
    c.Window = window;
    c.SetEntries(entries);
    c.MakeBackup = makeBackup;
    c.DataFolder = dataFolder;
    c.Threaded = threaded;
    return true;
}

void StartRegClean() {
    auto* c = RegCleanerObj();
    // With Threaded false, Start returns only after the whole clean has run.
    if (c && !IsRegBusy()) c->Start();
}

bool IsRegCleaning() {
    auto* c = RegCleanerObj();
    return c && c->Busy();
}

// Counts entries the removal loop reached, failed ones included; after a failed backup it stays 0
// while ProcessedCount still rises.
int32_t GetRegCleanedCount() {
    auto* c = RegCleanerObj();
    return c ? c->CleanedCount() : 0;
}

void GetRegCleanCurrent(TRegData& data) {
    auto* c = RegCleanerObj();
    if (c) data = c->Current();
}

void GetRegCleanStats(TRegCleanStats& stats) {
    stats = TRegCleanStats{};
    auto* c = RegCleanerObj();
    if (!c) return;
    // Each counter is loaded separately, so figures read during a clean may not add up yet.
    stats.ProcessedCount = c->ProcessedCount();
    stats.RemovedSafeCount = c->RemovedSafeCount();
    stats.RemovedUnsafeCount = c->RemovedUnsafeCount();
    stats.FailedCount = c->FailedCount();
    stats.GoneCount = c->GoneCount();
}

void GetRegBackupName(std::wstring& name) {
    auto* c = RegCleanerObj();
    name = c ? c->BackupName() : std::wstring();
}

void GetRegCleanedList(classlib::TStringList* list) {
    auto* c = RegCleanerObj();
    if (!list || !c) return;
    for (const auto& line : c->FailedEntries()) list->Add(line);
}

bool IsRegBusy() { return RegScannerExport::IsRegBusy() || IsRegCleaning(); }

// Blocks until a running clean thread ends, because the cleaner's destructor waits for it; a later
// InitRegClean makes a new cleaner.
void FinalizeRegClean() { Facade().Cleaner.reset(); }

}  // namespace RegCleanFacade
