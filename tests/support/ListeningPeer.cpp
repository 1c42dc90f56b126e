#include "tests/support/ListeningPeer.h"

#include <gtest/gtest.h>

#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

namespace {

constexpr UINT kMark = 0x7FFF;   // a private message the stand-in logs as "32767 0 0"

HWND WindowOfProcess(DWORD pid, const std::wstring& cls) {
    for (HWND w = FindWindowExW(nullptr, nullptr, cls.c_str(), nullptr); w; w = FindWindowExW(nullptr, w, cls.c_str(), nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid) return w;
    }
    return nullptr;
}

}  // namespace

ListeningPeer::ListeningPeer(const std::wstring& windowClass, const std::wstring& log, const std::wstring& copyAs)
    : class_(windowClass), log_(log) {
    std::wstring exe = classlib::GetModuleFolder() + L"ProtocolPeer.exe";
    if (!copyAs.empty()) {
        EXPECT_TRUE(CopyFileW(exe.c_str(), copyAs.c_str(), FALSE)) << "the stand-in copied";
        exe = copyAs;
    }
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\" listen " + windowClass + L" \"" + log + L"\" 120";
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "the stand-in did not start: " << GetLastError();
        return;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    const DWORD pid = pi.dwProcessId;
    EXPECT_TRUE(kelmtest::PumpUntil([&] {
        window_ = WindowOfProcess(pid, windowClass);
        return window_ != nullptr && ReadBytes(log).find("ready") != std::string::npos;
    }, 30000)) << "the stand-in's window";
}

ListeningPeer::~ListeningPeer() {
    if (!process_) return;
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    CloseHandle(process_);
}

bool ListeningPeer::Got(const std::string& line) const {
    return kelmtest::PumpUntil([&] { return ReadBytes(log_).find(line) != std::string::npos; }, 30000);
}

std::string ListeningPeer::Settled() const {
    // A window's posted messages come in the order they were posted: once the mark is logged, so is
    // everything posted before it (and what was sent had been taken when its sender went on).
    // The stand-in writes its log in text mode: its lines end in CR LF.
    const std::string mark = std::to_string(kMark) + " 0 0";
    auto marks = [&] {
        const std::string text = ReadBytes(log_);
        size_t n = 0;
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++n;
        return n;
    };
    const size_t before = marks();
    if (!window_ || !PostMessageW(window_, kMark, 0, 0)) return "(no window)";
    if (!kelmtest::PumpUntil([&] { return marks() > before; }, 30000)) return "(no mark)";
    std::string text = ReadBytes(log_), out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line != "ready" && line != mark) out += line + "\n";
    }
    return out;
}

}  // namespace testsupport
