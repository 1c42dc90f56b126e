// The system work of the main window (verbs, tasks, services), left undone by the page tests that
// open the main window in their own process.
#pragma once
#include <memory>
#include <string>

#include "app/SystemWork.h"
#include "classlib/SysUtils.h"

namespace apptest {

struct NoSystemWork : SystemWork::ISystemApi {
    bool FileExists(const std::wstring& p) override { return classlib::FileExists(p); }
    void RegisterVerb(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {}
    void RemoveVerb(const std::wstring&) override {}
    bool LegacyTaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteLegacyTask(const std::wstring&) override {}
    bool CreateLegacyTask(const SystemWork::TLegacyTaskSpec&) override { return true; }
    bool TaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteTask(const std::wstring&) override {}
    bool CreateTask(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&, int) override {
        return true;
    }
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

}  // namespace apptest
