// Process variables set for one test and put back as they were (a missing one removed again) when
// the test ends: the starter of a program sets these, so the tests show they move nothing.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedVariables {
public:
    void Set(const wchar_t* name, const std::wstring& value) {
        wchar_t buf[4096];
        const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
        saved_.emplace_back(name, n > 0 && n < 4096 ? std::optional<std::wstring>(std::wstring(buf, n)) : std::nullopt);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariables() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace testsupport
