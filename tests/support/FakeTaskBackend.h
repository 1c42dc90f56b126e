// An in-memory Task Scheduler 2.0 backend for tests: folders of tasks; registration can be switched
// off (to force a fallback) and every registration is kept.
#pragma once
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "public/TaskSchedulerSeam.h"

namespace testsupport {

using TaskSchedulerSeam::ETaskSchedulerError;
using TaskSchedulerSeam::TTaskInfo;
using TaskSchedulerSeam::TTaskSpec;

// An in-memory scheduler: folders of tasks; registration can be switched off to force the fallback.
class FakeTaskBackend : public TaskSchedulerSeam::ITaskBackend {
public:
    bool Available = true;
    bool RegisterWorks = true;
    std::map<std::wstring, std::map<std::wstring, TTaskInfo>> Folders{{L"\\", {}}};
    std::vector<std::pair<std::wstring, TTaskSpec>> Registered;
    // The next run time a registered task of a time trigger (daily, weekly, monthly ...) reports;
    // none when unset, as tasks of event triggers never report one.
    std::optional<SYSTEMTIME> NextRunOfTimedTasks;

    bool Connect() override { return Available; }
    void Disconnect() override {}
    bool FolderExists(const std::wstring& f) override { return Folders.count(f) != 0; }
    bool GetTask(const std::wstring& f, const std::wstring& name, TTaskInfo& t) override {
        auto it = Folders.find(f);
        if (it == Folders.end()) return false;
        for (auto& [n, task] : it->second)
            if (_wcsicmp(n.c_str(), name.c_str()) == 0) { t = task; return true; }
        return false;
    }
    bool GetTasks(const std::wstring& f, bool, std::vector<TTaskInfo>& out) override {
        out.clear();
        auto it = Folders.find(f);
        if (it == Folders.end()) return false;
        for (auto& [n, task] : it->second) out.push_back(task);
        return true;
    }
    bool GetSubFolders(const std::wstring& f, std::vector<std::wstring>& paths) override {
        paths.clear();
        std::wstring prefix = f == L"\\" ? L"\\" : f + L"\\";
        for (auto& [p, _] : Folders)
            if (p != f && p.compare(0, prefix.size(), prefix) == 0 &&
                p.find(L'\\', prefix.size()) == std::wstring::npos)
                paths.push_back(p);
        return true;
    }
    void DeleteTask(const std::wstring& f, const std::wstring& name) override {
        auto it = Folders.find(f);
        if (it == Folders.end() || !it->second.erase(name))
            throw ETaskSchedulerError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"not found");
    }
    bool RegisterTask(const std::wstring& f, const std::wstring& name, const TTaskSpec& spec) override {
        Registered.emplace_back(f, spec);
        if (!RegisterWorks) return false;
        TTaskInfo& t = Add(f, name, spec.ExePath);
        if (!t.Actions.empty()) t.Actions.back().Arguments = spec.Arguments;
        t.Description = spec.Description;
        t.FirstTriggerType = spec.TriggerType;
        t.HasNextRun = NextRunOfTimedTasks && spec.TriggerType >= 1 && spec.TriggerType <= 5;
        if (t.HasNextRun) t.NextRun = *NextRunOfTimedTasks;
        return true;
    }
    // Definitions: when XmlReadable, a task's definition is given as a text that names a kept copy
    // of the whole task, and a task made from such a text is that copy again.
    bool XmlReadable = false;
    bool EnableWorks = true;
    std::map<std::wstring, TTaskInfo> Definitions;
    bool GetTaskXml(const std::wstring& f, const std::wstring& name, std::wstring& xml) override {
        TTaskInfo t;
        if (!XmlReadable || !GetTask(f, name, t)) return false;
        const std::wstring id = L"def" + std::to_wstring(Definitions.size() + 1);
        Definitions[id] = t;
        xml = L"<?xml version=\"1.0\"?>\r\n<Task>\r\n<Triggers/>\r\n<Actions>" + id + L"</Actions>\r\n</Task>";
        return true;
    }
    bool CreateTaskFromXml(const std::wstring& f, const std::wstring& name, const std::wstring& xml) override {
        TTaskInfo existing;
        if (!RegisterWorks || GetTask(f, name, existing)) return false;
        const size_t a = xml.find(L"<Actions>"), b = xml.find(L"</Actions>");
        if (a == std::wstring::npos || b == std::wstring::npos) return false;
        auto it = Definitions.find(xml.substr(a + 9, b - a - 9));
        if (it == Definitions.end()) return false;
        Folders[f][name] = it->second;
        return true;
    }
    bool SetTaskEnabled(const std::wstring& f, const std::wstring& name, bool enabled) override {
        auto it = Folders.find(f);
        if (it == Folders.end()) return false;
        for (auto& [n, task] : it->second)
            if (_wcsicmp(n.c_str(), name.c_str()) == 0) {
                // A scheduler that answers success without changing anything (as a stub does).
                if (EnableWorks) task.Enabled = enabled;
                return true;
            }
        return false;
    }

    TTaskInfo& Add(const std::wstring& f, const std::wstring& name, const std::wstring& exe) {
        TTaskInfo t;
        t.Name = name;
        t.Path = (f == L"\\" ? L"" : f) + L"\\" + name;
        t.DefinitionRead = true;
        if (!exe.empty()) t.Actions.push_back({0, exe});
        return Folders[f][name] = t;
    }
};

}  // namespace testsupport
