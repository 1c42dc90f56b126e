// The system work of the main window (verbs, tasks, services), left undone by the page tests that
// open the main window in their own process.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/SystemWork.h"
#include "classlib/SysUtils.h"

namespace apptest {

// Each action is an empty body and each query a fixed answer, so page code runs its normal path
// while tasks, services and verbs on the machine stay as they are. Creating a task reports success
// and looking one up reports nothing found, even straight after a create.
struct NoSystemWork : SystemWork::ISystemApi {
    // The one call that reaches the real system: it only reads the disk, so tests can steer it
    // with files of their own.
    bool FileExists(const std::wstring& p) override { return classlib::FileExists(p); }
    void RegisterVerb(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {}
    void RemoveVerb(const std::wstring&) override {}
    // The output string is left untouched, so a caller has to go by the false result.
    bool LegacyTaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteLegacyTask(const std::wstring&) override {}
    bool CreateLegacyTask(const SystemWork::TLegacyTaskSpec&) override { return true; }
    bool TaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteTask(const std::wstring&) override {}
    bool CreateTask(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&, int) override {
        return true;
    }
    // An empty program path and a start type of 0 come back for every service name.
    std::wstring ServiceProgram(const std::wstring&) override { return {}; }
    int ServiceStartType(const std::wstring&) override { return 0; }
    void DeleteService(const std::wstring&) override {}
    void InstallService(const std::wstring&, const std::wstring&, const std::wstring&, DWORD) override {}
    void ChangeStartType(const std::wstring&, int, const std::wstring&) override {}
    void SetServiceRunning(const std::wstring&, bool) override {}
    void WriteBoosterRun(bool) override {}
    void WriteSetupGuidCopy(const std::wstring&) override {}
    void RegisterSkinFileType(const std::wstring&, const std::wstring&) override {}
};

// Records the system work instead of doing it, one line per action ("verb", "task1", "task2",
// "service", "skin").
struct RecordingSystemWork : SystemWork::ISystemApi {
    // Lines stand in call order and are never cleared here, so a test that reuses the object
    // clears the log itself between steps.
    std::vector<std::wstring> log;
    bool FileExists(const std::wstring& p) override { return classlib::FileExists(p); }
    // Only the first and last arguments are kept, the two between them are dropped.
    void RegisterVerb(const std::wstring& c, const std::wstring&, const std::wstring&, const std::wstring& cmd) override {
        log.push_back(L"verb " + c + L" " + cmd);
    }
    // The word differs from the one for registering, so a search for "verb " does not match a
    // removal.
    void RemoveVerb(const std::wstring& c) override { log.push_back(L"noverb " + c); }
    bool LegacyTaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteLegacyTask(const std::wstring&) override {}
    // Success is returned after logging, so the caller carries on as if the task existed. Lookups
    // still answer false.
    bool CreateLegacyTask(const SystemWork::TLegacyTaskSpec& s) override {
        log.push_back(L"task1 " + s.Name);
        return true;
    }
    bool TaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteTask(const std::wstring&) override {}
    bool CreateTask(const std::wstring& n, const std::wstring&, const std::wstring&, const std::wstring&, int) override {
        log.push_back(L"task2 " + n);
        return true;
    }
    std::wstring ServiceProgram(const std::wstring&) override { return {}; }
    int ServiceStartType(const std::wstring&) override { return 0; }
    void DeleteService(const std::wstring&) override {}
    void InstallService(const std::wstring& p, const std::wstring&, const std::wstring&, DWORD) override {
        log.push_back(L"service " + p);
    }
    // Start type changes, like the other empty bodies here, leave no line, so their absence from
    // the log proves nothing.
    void ChangeStartType(const std::wstring&, int, const std::wstring&) override {}
    void SetServiceRunning(const std::wstring&, bool) override {}
    void WriteBoosterRun(bool) override {}
    void WriteSetupGuidCopy(const std::wstring&) override {}
    void RegisterSkinFileType(const std::wstring& exe, const std::wstring&) override { log.push_back(L"skin " + exe); }
    bool Has(const std::wstring& prefix) const {
        // With position 0, rfind tests only the start of the line. "task2 A" is found by the
        // prefix "task2" but not by "A", and "task2 A" also matches a line for "task2 AB". An
        // empty prefix matches as soon as the log has a line.
        for (const auto& l : log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

}  // namespace apptest
