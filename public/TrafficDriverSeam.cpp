#include "public/TrafficDriverSeam.h"

#include <mutex>

#include "classlib/SysUtils.h"

namespace TrafficDriverSeam {

namespace {

std::mutex g_lock;
TrafficDriverFactory g_factory;

class RealTrafficDriver : public ITrafficDriver {
public:
    RealTrafficDriver() : handle_(GetDriverHandle(kTrafficDriverNumber)) {}
    ~RealTrafficDriver() override {
        if (handle_ != INVALID_HANDLE_VALUE) {
            DWORD stop = 0, got = 0;
            DeviceIoControl(handle_, kSetNotifyEventCode, &stop, sizeof(stop), nullptr, 0, &got, nullptr);
            CloseHandle(handle_);
        }
    }
    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    int QueryTraffic(DWORD processId, void* buffer, DWORD size) override {
        DWORD got = 0;
        if (!Request(kQueryTrafficCode, &processId, sizeof(processId), buffer, size, got)) return 0;
        return static_cast<int>(got);
    }
    bool GetProcessRule(DWORD processId, void* buffer, DWORD size) override {
        DWORD got = 0;
        return Request(kGetProcessRuleCode, &processId, sizeof(processId), buffer, size, got);
    }
    bool SetProcessRule(DWORD processId, BYTE ruleA, BYTE ruleB, BYTE flag) override {
        BYTE rec[kRuleRecordSize] = {};
        rec[0] = kRuleRecordSize;
        rec[2] = ruleA;
        rec[3] = ruleB;
        const DWORD f = flag;
        memcpy(rec + 4, &f, 4);
        memcpy(rec + 8, &processId, 4);
        DWORD got = 0;
        return Request(kSetProcessRuleCode, rec, sizeof(rec), nullptr, 0, got);
    }

private:
    bool Request(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& got) {
        if (handle_ == INVALID_HANDLE_VALUE) return false;
        return DeviceIoControl(handle_, code, in, inSize, out, outSize, &got, nullptr) != FALSE;
    }
    HANDLE handle_;
};

}  // namespace

HANDLE GetDriverHandle(int driverNumber) {
    const std::wstring path = classlib::GetModuleFolder() + kDriverLibrary;
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib) return INVALID_HANDLE_VALUE;
    using Fn = DWORD(WINAPI*)(DWORD);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetDrvHandle")));
    HANDLE result = INVALID_HANDLE_VALUE;
    if (fn) {
        const DWORD h = fn(static_cast<DWORD>(driverNumber));
        // The export answers a 32-bit handle value; -1 (and 0) mean no driver.
        if (h != 0 && h != 0xFFFFFFFFu) result = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(h));
    }
    FreeLibrary(lib);
    return result;
}

std::unique_ptr<ITrafficDriver> CreateTrafficDriver() {
    TrafficDriverFactory factory;
    {
        std::lock_guard<std::mutex> g(g_lock);
        factory = g_factory;
    }
    if (factory) return factory();
    return std::make_unique<RealTrafficDriver>();
}

void SetTrafficDriverFactory(TrafficDriverFactory factory) {
    std::lock_guard<std::mutex> g(g_lock);
    g_factory = std::move(factory);
}

uint64_t ReadU64(const BYTE* p) {
    uint64_t v = 0;
    memcpy(&v, p, 8);
    return v;
}

void WriteU64(BYTE* p, uint64_t v) { memcpy(p, &v, 8); }

}  // namespace TrafficDriverSeam
