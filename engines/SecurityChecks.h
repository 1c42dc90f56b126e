// Security area of the PC checkup: a fixed list of Windows settings that malware or policies
// commonly switch off, or that open the machine to others; each can be tested and put back.
// Runs on the calling thread; progress goes to a window by sent messages.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UServicesFun {
class TServiceQuery;
}

namespace uExamBase {

struct TRegDataEx {
    std::uint8_t DataKind = 3;        // 1 or 2 string, 3 DWORD
    std::wstring ExpectedText;
    std::int32_t ExpectedNumber = 0;
    bool DeleteOnly = false;          // the fix removes the value and writes nothing
    HKEY RootKey = nullptr;
    std::wstring Key;
    std::wstring ValueName;
};

struct TCheckLocate {
    TRegDataEx Reg;
    std::wstring ServiceName;
    std::int32_t WantedState = 0;     // 1 stopped, 4 running
    std::int32_t WantedStartType = 0; // 2 automatic, 4 disabled
};

struct TCheckItem {
    std::wstring Caption;
    std::wstring Name;
    std::wstring OkText, ProblemText;
    std::wstring OkKey, ProblemKey;
    std::int32_t Kind = 1;            // 0 service check, 1 registry check
    TCheckLocate Locate;
    bool IsSafe = true;
    bool Selected = true;
};

class TVuskSafeCheck {
public:
    explicit TVuskSafeCheck(HWND window);
    ~TVuskSafeCheck();
    TVuskSafeCheck(const TVuskSafeCheck&) = delete;
    TVuskSafeCheck& operator=(const TVuskSafeCheck&) = delete;

    int GetCount() const { return static_cast<int>(Checks.size()); }
    TCheckItem* GetItem(int index);
    void CheckAll();
    void FixAll();
    void Stop() { StopRequested = true; }
    void ResetResults();
    int GetProblemCount() const;

    std::vector<std::unique_ptr<TCheckItem>> Checks;
    bool Busy = false;
    bool StopRequested = false;
    bool HasRun = false;
    HWND Window = nullptr;
    std::int32_t FixedCount = 0;

private:
    void Notify(WPARAM code, LPARAM value) const;
    void TestRegistry(TCheckItem& item, bool repair) const;
    // QUERY is the connection to the service manager that a run shares, made on the first service.
    void TestService(TCheckItem& item, bool repair, std::unique_ptr<UServicesFun::TServiceQuery>& query) const;
};

// Sets a service's start type with the system's service configuration program, started by full
// path and waited for. Used when the service control manager refuses the change. The exit code,
// or -1 when the program did not start or the name cannot be quoted safely.
int ConfigServiceStartWithSc(const std::wstring& serviceName, const std::wstring& startWord);

}  // namespace uExamBase
