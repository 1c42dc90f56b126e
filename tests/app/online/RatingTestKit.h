// What the rating tests share: a local rating service on 127.0.0.1 that the product key's
// statistics host points at, answering each action ("p=...") from a table the test fills, and
// helpers to wait for answers and read the posted fields.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "classlib/Controls.h"
#include "classlib/PngImage.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/ProductInfo.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

namespace ratingtest {

inline constexpr const char* kServicePath = "/software_statistics/index.php";

// The action of a request to the service: the value of "p" in its query.
inline std::string ActionOf(const httptest::TRequest& r) {
    const size_t at = r.Target.find("p=");
    if (at == std::string::npos) return {};
    const size_t end = r.Target.find('&', at);
    return r.Target.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

using TFields = std::vector<std::pair<std::string, std::string>>;

class RatingService {
public:
    RatingService() {
        EXPECT_TRUE(server.Running());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = KEY_WOW64_32KEY;
        ProductInfo::SetProductKeyLocation(loc);
        key.SetString(L"", L"StatsHost", L"http://127.0.0.1:" + std::to_wstring(server.Port()));
        server.SetHandler(kServicePath, [this](const httptest::TRequest& r) {
            std::string action = ActionOf(r);
            bool held = false;
            {
                std::lock_guard<std::mutex> lock(lock_);
                held = held_.count(action) != 0;
                if (held) ++waiting_;
            }
            // A held action answers once the test lets it go (what it answers is read then).
            if (held) WaitForSingleObject(gate_, 60000);
            std::lock_guard<std::mutex> lock(lock_);
            if (held) --waiting_;
            const auto it = answers_.find(action);
            if (it == answers_.end()) return httptest::TAnswer{404, "", "text/plain", 0};
            return it->second;
        });
    }
    ~RatingService() {
        // Held requests are answered before the service goes.
        Release();
        for (int i = 0; i < 1000 && Waiting() > 0; ++i) Sleep(10);
        CloseHandle(gate_);
        ProductInfo::ResetProductKeyLocation();
    }

    // Requests of the action wait, unanswered, until Release.
    void Hold(const std::string& action) {
        std::lock_guard<std::mutex> lock(lock_);
        held_.insert(action);
        ResetEvent(gate_);
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            held_.clear();
        }
        SetEvent(gate_);
    }
    // Requests that arrived and wait for Release.
    int Waiting() {
        std::lock_guard<std::mutex> lock(lock_);
        return waiting_;
    }

    // What the service answers to an action.
    void Answer(const std::string& action, std::string body, int status = 200, DWORD delayMs = 0) {
        std::lock_guard<std::mutex> lock(lock_);
        answers_[action] = httptest::TAnswer{status, std::move(body), "text/html", delayMs};
    }
    std::vector<httptest::TRequest> Requests(const std::string& action) const {
        std::vector<httptest::TRequest> out;
        for (const auto& r : server.RequestsTo(kServicePath))
            if (ActionOf(r) == action) out.push_back(r);
        return out;
    }
    // The decoded fields of the last request of an action.
    TFields LastFields(const std::string& action) const {
        const auto rs = Requests(action);
        return rs.empty() ? TFields{} : httptest::DecodeForm(rs.back().Body);
    }

    testsupport::TestRegKey key{HKEY_CURRENT_USER, KEY_WOW64_32KEY};
    httptest::TestHttpServer server;

private:
    std::mutex lock_;
    std::map<std::string, httptest::TAnswer> answers_;
    std::set<std::string> held_;
    int waiting_ = 0;
    HANDLE gate_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
};

// Points the statistics host at a port where nothing listens (no service at all).
class NoService {
public:
    NoService() {
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = KEY_WOW64_32KEY;
        ProductInfo::SetProductKeyLocation(loc);
        key.SetString(L"", L"StatsHost", L"http://127.0.0.1:9");
    }
    ~NoService() { ProductInfo::ResetProductKeyLocation(); }
    testsupport::TestRegKey key{HKEY_CURRENT_USER, KEY_WOW64_32KEY};
};

// Pumps until Done holds (the answers reach the window through its message loop).
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 8000) { return kelmtest::PumpUntil(done, timeoutMs); }

// A small PNG picture's bytes (a logo).
inline std::string LogoPng(std::uint32_t argb) {
    classlib::TPngImage png;
    png.CreateBlank(classlib::COLOR_RGBALPHA, 8, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) png.SetPixel(x, y, (x - 16) * (x - 16) + (y - 16) * (y - 16) < 196 ? argb : 0);
    return png.SaveToBytes();
}

inline std::string Narrow(const std::wstring& w) { return classlib::WideToUtf8(w); }

// Puts the mouse over the middle of Control: the cursor, and the move message of its window.
inline void HoverOver(classlib::TControl* control) {
    classlib::TWinControl* parent = control->Parent();
    ASSERT_NE(parent, nullptr);
    POINT at{control->Left() + control->Width() / 2, control->Top() + control->Height() / 2};
    POINT screen = at;
    ClientToScreen(parent->Handle(), &screen);
    SetCursorPos(screen.x, screen.y);
    kelmtest::PostMove(parent->Handle(), at.x, at.y);
    kelmtest::Pump(60);
}

}  // namespace ratingtest
