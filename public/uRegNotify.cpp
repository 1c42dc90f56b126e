#include "public/uRegNotify.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"

namespace uRegNotify {

namespace {

DWORD U32(const uint8_t* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutU32(std::vector<uint8_t>& b, DWORD v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
}

using DeviceControlFn = BOOL(WINAPI*)(DWORD, DWORD, const void*, DWORD, void*, DWORD, DWORD*);
using CloseFn = void(WINAPI*)(DWORD);
using GetHandleFn = DWORD(WINAPI*)(DWORD);

class TLibraryTransport : public ITransport {
public:
    explicit TLibraryTransport(std::wstring folder) : folder_(std::move(folder)) {}
    ~TLibraryTransport() override {
        if (lib_) FreeLibrary(lib_);
    }
    HANDLE Open() override {
        std::lock_guard<std::mutex> g(lock_);
        std::wstring path = folder_;
        if (!path.empty() && path.back() != L'\\') path += L'\\';
        path += L"Kestrune.dll";
        HMODULE lib = PublicFuns::LoadLibraryAt(path);
        if (!lib) return INVALID_HANDLE_VALUE;
        auto get = reinterpret_cast<GetHandleFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetDrvHandle")));
        if (!get) {
            FreeLibrary(lib);
            return INVALID_HANDLE_VALUE;
        }
        const DWORD h = get(static_cast<DWORD>(kRegNotifyDriver));
        if (h == 0 || h == 0xFFFFFFFFu) {
            FreeLibrary(lib);
            return INVALID_HANDLE_VALUE;
        }
        auto ctl = reinterpret_cast<DeviceControlFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DrvDeviceIoControl")));
        auto cls = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DrvCloseHandle")));
        if (ctl && cls) {
            // The library serves the device in this process: it stays loaded while the handle lives.
            if (lib_) FreeLibrary(lib_);
            lib_ = lib;
            ctl_ = ctl;
            close_ = cls;
            served_ = h;
        } else {
            FreeLibrary(lib);
        }
        return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(h));
    }
    bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD& bytesReturned) override {
        bytesReturned = 0;
        if (ctl_ && device == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(served_)))
            return ctl_(served_, code, in, inSize, out, outSize, &bytesReturned) != FALSE;
        return DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &bytesReturned, nullptr) !=
               FALSE;
    }
    void Close(HANDLE device) override {
        std::lock_guard<std::mutex> g(lock_);
        if (ctl_ && device == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(served_))) {
            close_(served_);
            ctl_ = nullptr;
            close_ = nullptr;
            served_ = 0;
            FreeLibrary(lib_);
            lib_ = nullptr;
            return;
        }
        CloseHandle(device);
    }

private:
    std::wstring folder_;
    std::mutex lock_;
    HMODULE lib_ = nullptr;
    DeviceControlFn ctl_ = nullptr;
    CloseFn close_ = nullptr;
    DWORD served_ = 0;
};

std::mutex g_lock;
std::shared_ptr<ITransport> g_transport;
// The program-wide client: made once, possibly on the start's worker while the window builds.
std::mutex g_clientLock;
std::atomic<TRegNotify*> g_client{nullptr};

}  // namespace

std::shared_ptr<ITransport> LibraryTransport(const std::wstring& programFolder) {
    return std::make_shared<TLibraryTransport>(programFolder);
}

std::shared_ptr<ITransport> DefaultTransport() {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_transport) return g_transport;
    return LibraryTransport(classlib::GetModuleFolder());
}

void SetDefaultTransport(std::shared_ptr<ITransport> t) {
    std::lock_guard<std::mutex> g(g_lock);
    g_transport = std::move(t);
}

ScopedTransport::ScopedTransport(std::shared_ptr<ITransport> t) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        previous_ = g_transport;
    }
    SetDefaultTransport(std::move(t));
}
ScopedTransport::~ScopedTransport() { SetDefaultTransport(previous_); }

bool ReadText(const uint8_t* data, DWORD limit, DWORD offset, std::wstring& out) {
    out.clear();
    if (offset >= limit || (limit - offset) < 2) return false;
    std::wstring s;
    for (DWORD p = offset; p + 1 < limit; p += 2) {
        const wchar_t c = static_cast<wchar_t>(data[p] | (data[p + 1] << 8));
        if (c == 0) {
            out = std::move(s);
            return true;
        }
        s.push_back(c);
    }
    return false;  // no terminator inside the answer
}

bool ParseGroups(const uint8_t* data, DWORD size, std::vector<TGroupEntry>& out) {
    out.clear();
    if (!data || size < 4) return false;
    const DWORD count = U32(data + size - 4);
    const DWORD body = size - 4;
    if (count > body / kGroupEntrySize) return false;
    std::vector<TGroupEntry> list;
    for (DWORD i = 0; i < count; ++i) {
        const uint8_t* e = data + i * kGroupEntrySize;
        TGroupEntry g;
        int16_t id;
        std::memcpy(&id, e, 2);
        g.GroupId = id;
        g.NameOffset = U32(e + 2);
        g.Mode = U32(e + 6);
        if (!ReadText(data, body, g.NameOffset, g.Name)) return false;
        list.push_back(std::move(g));
    }
    out = std::move(list);
    return true;
}

bool ParsePrograms(const uint8_t* data, DWORD size, std::vector<TProgramRule>& out) {
    out.clear();
    if (!data || size < 4) return false;
    const DWORD count = U32(data + size - 4);
    const DWORD body = size - 4;
    if (count > body / kProgramEntrySize) return false;
    std::vector<TProgramRule> list;
    for (DWORD i = 0; i < count; ++i) {
        const uint8_t* e = data + i * kProgramEntrySize;
        TProgramRule r;
        r.Mode = U32(e);
        if (!ReadText(data, body, U32(e + 4), r.DevicePath)) return false;
        list.push_back(std::move(r));
    }
    out = std::move(list);
    return true;
}

bool ParseNotification(const uint8_t* data, DWORD size, TNotification& out) {
    out = TNotification{};
    if (!data || size < kFetchHeaderSize) return false;
    TNotification n;
    n.IdA = U32(data + 4);
    n.IdB = U32(data + 8);
    n.GroupId = U32(data + 12);
    std::wstring* texts[] = {&n.ProgramPath, &n.KeyPath, &n.SubKey, &n.ValueName, &n.Text5};
    for (int i = 0; i < 5; ++i) {
        const DWORD off = U32(data + 20 + 4 * i);
        if (off == 0) continue;
        if (off < kFetchHeaderSize) return false;  // a text inside the header is no text
        if (!ReadText(data, size, off, *texts[i])) return false;
        if (i == 3) n.HasValueName = true;
    }
    out = std::move(n);
    return true;
}

bool ParseLog(const uint8_t* data, DWORD size, std::vector<TLogEntry>& out) {
    out.clear();
    if (!data || size < 4) return false;
    const DWORD count = U32(data + size - 4);
    const DWORD body = size - 4;
    if (count > body / kLogEntrySize) return false;
    std::vector<TLogEntry> list;
    for (DWORD i = 0; i < count; ++i) {
        const uint8_t* e = data + i * kLogEntrySize;
        TLogEntry l;
        l.Id = U32(e);
        l.State = U32(e + 4);
        l.IsKey = U32(e + 8) != 0;
        l.HasBackup = U32(e + 12) != 0;
        std::wstring* texts[] = {&l.Time, &l.Action, &l.Program, &l.Key, &l.Name};
        for (int t = 0; t < 5; ++t) {
            const DWORD off = U32(e + 16 + 4 * t);
            if (off < count * kLogEntrySize || !ReadText(data, body, off, *texts[t])) return false;
        }
        list.push_back(std::move(l));
    }
    out = std::move(list);
    return true;
}

std::vector<uint8_t> ProgramRuleInput(const std::wstring& devicePath, DWORD rule) {
    std::vector<uint8_t> b;
    PutU32(b, static_cast<DWORD>(devicePath.size() * 2));
    PutU32(b, 0);
    PutU32(b, rule);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(devicePath.c_str());
    b.insert(b.end(), p, p + (devicePath.size() + 1) * 2);
    return b;
}

std::vector<uint8_t> GroupRuleInput(uint16_t groupId, DWORD rule) {
    std::vector<uint8_t> b(2);
    std::memcpy(b.data(), &groupId, 2);
    PutU32(b, rule);
    return b;
}

TRegNotify::TRegNotify(std::shared_ptr<ITransport> transport) : transport_(std::move(transport)) {
    if (transport_) {
        const HANDLE h = transport_->Open();
        handle_ = h ? h : INVALID_HANDLE_VALUE;
    }
}

TRegNotify::~TRegNotify() {
    if (transport_ && handle_ != INVALID_HANDLE_VALUE) transport_->Close(handle_);
}

bool TRegNotify::CallRegNotifyDriver(DWORD function, const void* in, DWORD inSize, void* out, DWORD outSize,
                                     DWORD* bytesReturned) {
    DWORD ret = 0;
    if (bytesReturned) *bytesReturned = 0;
    if (!transport_ || handle_ == INVALID_HANDLE_VALUE) return false;
    const bool ok = transport_->Control(handle_, ControlCode(function), in, inSize, out, outSize, ret);
    // A device that claims more than the buffer holds is not believed.
    if (ret > outSize && out) return false;
    if (bytesReturned) *bytesReturned = ret;
    return ok;
}

int TRegNotify::RegNotifyListPrograms(std::vector<TProgramRule>& out) {
    out.clear();
    DWORD needed = 0;
    if (!transport_ || handle_ == INVALID_HANDLE_VALUE) return 0;
    if (!transport_->Control(handle_, ControlCode(fnListPrograms), nullptr, 0, nullptr, 0, needed)) return 0;
    if (needed < 4 || needed > kProgramAnswerLimit) return 0;
    std::vector<uint8_t> buf(needed);
    DWORD got = 0;
    if (!CallRegNotifyDriver(fnListPrograms, nullptr, 0, buf.data(), needed, &got)) return 0;
    if (!ParsePrograms(buf.data(), got, out)) return 0;
    return static_cast<int>(out.size());
}

int TRegNotify::RegNotifyListGroups(std::vector<TGroupEntry>& out) {
    out.clear();
    std::vector<uint8_t> buf(kGroupAnswerSize);
    DWORD got = 0;
    if (!CallRegNotifyDriver(fnListGroups, nullptr, 0, buf.data(), kGroupAnswerSize, &got)) return 0;
    if (!ParseGroups(buf.data(), got, out)) return 0;
    return static_cast<int>(out.size());
}

bool TRegNotify::RegNotifyAddProgramRule(DWORD first, const std::wstring& devicePath, DWORD mode) {
    (void)first;  // the second field of the request is always 0
    if (devicePath.empty()) return false;
    const auto in = ProgramRuleInput(devicePath, mode);
    return CallRegNotifyDriver(fnAddProgramRule, in.data(), static_cast<DWORD>(in.size()), nullptr, 0);
}

bool TRegNotify::RegNotifyRemoveProgramRule(const std::wstring& devicePath) {
    if (devicePath.empty()) return false;
    const auto in = ProgramRuleInput(devicePath, ruleNone);
    return CallRegNotifyDriver(fnRemoveProgramRule, in.data(), static_cast<DWORD>(in.size()), nullptr, 0);
}

bool TRegNotify::RegNotifySetGroupRule(uint16_t groupId, DWORD mode) {
    const auto in = GroupRuleInput(groupId, mode);
    return CallRegNotifyDriver(fnSetGroupRule, in.data(), static_cast<DWORD>(in.size()), nullptr, 0);
}

bool TRegNotify::RegNotifyRegister(HANDLE event) {
    std::vector<uint8_t> in;
    PutU32(in, 0);
    PutU32(in, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event)));
    return CallRegNotifyDriver(fnRegister, in.data(), static_cast<DWORD>(in.size()), nullptr, 0);
}

bool TRegNotify::RegNotifyUnregister() {
    std::vector<uint8_t> in;
    PutU32(in, 0);
    PutU32(in, 0);
    return CallRegNotifyDriver(fnUnregister, in.data(), static_cast<DWORD>(in.size()), nullptr, 0);
}

bool TRegNotify::RegNotifyFetch(TNotification& out) {
    std::vector<uint8_t> buf(kFetchAnswerSize);
    DWORD got = 0;
    if (!CallRegNotifyDriver(fnFetch, nullptr, 0, buf.data(), kFetchAnswerSize, &got)) return false;
    return ParseNotification(buf.data(), got, out);
}

bool TRegNotify::RegNotifyAnswer(DWORD idA, DWORD idB, DWORD decision) {
    std::vector<uint8_t> in;
    PutU32(in, idA);
    PutU32(in, idB);
    PutU32(in, decision);
    return CallRegNotifyDriver(fnAnswer, in.data(), static_cast<DWORD>(in.size()), nullptr, 0);
}

bool TRegNotify::RegNotifyLoadRuleSet(const void* data, DWORD size) {
    if (!data || size == 0) return false;
    return CallRegNotifyDriver(fnLoadRuleSet, data, size, nullptr, 0);
}

int TRegNotify::RegNotifyListLog(std::vector<TLogEntry>& out, DWORD skip, DWORD count) {
    out.clear();
    DWORD needed = 0;
    if (!transport_ || handle_ == INVALID_HANDLE_VALUE) return 0;
    const DWORD page[2] = {skip, std::min(count, kLogPageLimit)};
    if (!transport_->Control(handle_, ControlCode(fnListLog), page, sizeof page, nullptr, 0, needed)) return 0;
    if (needed < 4 || needed > kProgramAnswerLimit) return 0;
    std::vector<uint8_t> buf(needed);
    DWORD got = 0;
    if (!CallRegNotifyDriver(fnListLog, page, sizeof page, buf.data(), needed, &got)) return 0;
    if (!ParseLog(buf.data(), got, out)) return 0;
    return static_cast<int>(out.size());
}

bool TRegNotify::RegNotifyRestoreLog(DWORD id) {
    if (id == 0) return false;
    return CallRegNotifyDriver(fnRestoreLog, &id, sizeof id, nullptr, 0);
}

bool TRegNotify::RegNotifyGetProtection(bool& on) {
    DWORD v = 0, got = 0;
    if (!CallRegNotifyDriver(fnGetProtection, nullptr, 0, &v, sizeof v, &got) || got != sizeof v) return false;
    on = v == 1;
    return true;
}

bool TRegNotify::RegNotifySetProtection(bool on) {
    const DWORD v = on ? 1 : 0;
    return CallRegNotifyDriver(fnSetProtection, &v, sizeof v, nullptr, 0);
}

bool TRegNotify::RegNotifyRemoveLogEntry(DWORD id) {
    if (id == 0) return false;
    return CallRegNotifyDriver(fnRemoveLogEntry, &id, sizeof id, nullptr, 0);
}

TRegNotify* RegNotify() { return g_client.load(); }

void CreateRegNotify() {
    // A second caller waits for the one making it (the library's load and the device's open).
    std::lock_guard<std::mutex> g(g_clientLock);
    if (!g_client.load()) g_client.store(new TRegNotify());
}

void FreeRegNotify() {
    std::lock_guard<std::mutex> g(g_clientLock);
    delete g_client.exchange(nullptr);
}

}  // namespace uRegNotify
