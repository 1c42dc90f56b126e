// Startup manager benchmark, each part against its floor measured in the same run, by turns:
// 1. The startup manager's first list: a fresh page is made and shown as the Tune-up section shows it,
//    until its first tab's list is filled (the startup entries and the services both read), against a
//    bare read of the same entries and services with their configuration: every run key and single
//    value the page lists (both registry views), the startup folders' files, and the services of the
//    service control manager each with its configuration and description. Goal: within 1.5 times.
// 2. The Services tab: a fresh page shown with the Services tab chosen at once, until that tab's list
//    is filled, against a bare read of the same services with their configuration. Goal: within 1.5
//    times.
// Both are measured on a desktop's share of services and startup programs, which the run gives the
// prefix and removes at its end (a fresh prefix has sixteen services and one startup entry, where the
// page's own drawing outweighs the reading; those figures are printed first, for reference). The
// time from the page's making to its loading box on the screen is printed for reference.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageHost.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmTuneBoot.h"
#include "app/tuneup/uStartupMgr.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"

#include "BenchDesktop.h"
#include "BenchPageHost.h"
#include "BenchRounds.h"

namespace {

using bench::TBenchHost;

// A showing takes some tens of milliseconds, and single ones move by a third with the machine's
// load: more rounds than the other benchmarks take, so their median stands.
constexpr int kPageRounds = 15;
constexpr int kReferenceRounds = 7;

// Handles the messages waiting, until Done or the time runs out; false when it ran out.
template <typename Done>
bool PumpUntil(Done&& done, double seconds) {
    const double end = bench::Now() + seconds;
    while (!done()) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) break;
        if (bench::Now() > end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// ---- the floors: bare reads ---------------------------------------------------------------------

size_t ReadValuesOf(HKEY root, const std::wstring& key, REGSAM view, const wchar_t* only = nullptr) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS) return 0;
    size_t n = 0;
    if (only) {
        wchar_t data[2048];
        DWORD size = sizeof data, type = 0;
        n += RegQueryValueExW(k, only, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    } else {
        for (DWORD i = 0;; ++i) {
            wchar_t name[512], data[2048];
            DWORD nameLen = 512, size = sizeof data, type = 0;
            if (RegEnumValueW(k, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
                break;
            ++n;
        }
    }
    RegCloseKey(k);
    return n;
}

// The startup entries: the run keys and single values in both views, and the startup folders' files.
size_t BareStartupRead() {
    size_t n = 0;
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        for (const wchar_t* name : {L"RunServicesOnce", L"RunServices", L"Run", L"RunOnce"})
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
                n += ReadValuesOf(root, std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\") + name, view);
        n += ReadValuesOf(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", view, L"load");
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            n += ReadValuesOf(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", view, L"run");
    }
    for (int csidl : {CSIDL_STARTUP, CSIDL_COMMON_STARTUP}) {
        wchar_t folder[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder))) continue;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((std::wstring(folder) + L"\\*.*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return n;
}

// The services of the service control manager, each with its configuration and description.
size_t BareServicesRead() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager) return 0;
    DWORD needed = 0, count = 0, resume = 0;
    EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume);
    std::vector<BYTE> list(needed + 1);
    resume = 0;
    if (!EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, reinterpret_cast<ENUM_SERVICE_STATUSW*>(list.data()),
                             static_cast<DWORD>(list.size()), &needed, &count, &resume))
        count = 0;
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(list.data());
    std::vector<BYTE> buffer(8192);
    for (DWORD i = 0; i < count; ++i) {
        SC_HANDLE s = OpenServiceW(manager, entries[i].lpServiceName, SERVICE_QUERY_CONFIG);
        if (!s) continue;
        DWORD need = 0;
        if (!QueryServiceConfigW(s, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), static_cast<DWORD>(buffer.size()),
                                 &need) &&
            need > buffer.size()) {
            buffer.resize(need);
            QueryServiceConfigW(s, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), need, &need);
        }
        if (!QueryServiceConfig2W(s, SERVICE_CONFIG_DESCRIPTION, buffer.data(), static_cast<DWORD>(buffer.size()), &need) &&
            need > buffer.size()) {
            buffer.resize(need);
            QueryServiceConfig2W(s, SERVICE_CONFIG_DESCRIPTION, buffer.data(), need, &need);
        }
        CloseServiceHandle(s);
    }
    CloseServiceHandle(manager);
    return count;
}

}  // namespace

int wmain() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring data = std::wstring(temp) + L"CorvaneStartupBench\\";
    CreateDirectoryW(data.c_str(), nullptr);
    const bench::TBenchWindow window = bench::MakeBenchWindow(L"TCorvaneStartupBench");
    auto* host = window.Host;
    auto* frame = window.Frame;
    TBenchHost pageHost(data);

    const size_t entries = BareStartupRead(), services = BareServicesRead();
    std::printf("the machine: %zu startup entries, %zu services\n", entries, services);

    // One showing of a fresh page; Tab is the tab chosen at once (0: as the section shows it).
    std::vector<double> toBox;
    auto showPage = [&](int tab) {
        const double t0 = bench::Now();
        auto* page = new TFrmStartupMgr(host, pageHost);
        page->PlaceIn(frame);
        if (tab != 0) page->ShowPage(tab);
        double box = -1;
        const bool done = PumpUntil(
            [&] {
                if (box < 0 && page->LoadingHintShown()) box = bench::Now() - t0;
                if (tab == 2)
                    return page->ServicesLoaded() && page->FrmServices && page->FrmServices->lvServices->GetItemCount() > 0;
                return !page->Loading() && page->FrmTuneBoot && page->FrmTuneBoot->tvBoot->GetCount() > 0;
            },
            120);
        const double t = bench::Now() - t0;
        if (box >= 0) toBox.push_back(box);
        if (!done) std::printf("  the page's list was not filled in 120 s\n");
        delete page;
        PumpUntil([] { return false; }, 0.05);
        return t;
    };
    showPage(0);   // the first making reads the shipped tables once; not counted

    // Where the time goes (for reference): the service listing alone, the services engine's whole
    // refresh, and the page's making and first showing without its lists.
    {
        const double t0 = bench::Now();
        std::vector<std::unique_ptr<UServicesFun::TServiceInfo>> list;
        UServicesFun::EnumServices(&list);
        const double t1 = bench::Now();
        UServicesHelper::TServicesHelper helper(UServicesHelper::LoadSuggestionTable(), nullptr, nullptr);
        helper.Threaded = false;
        helper.Refresh();
        const double t2 = bench::Now();
        auto* page = new TFrmStartupMgr(host, pageHost);
        page->PlaceIn(frame);
        const double t3 = bench::Now();
        PumpUntil([&] { return !page->Loading(); }, 120);
        const double t4 = bench::Now();
        page->ShowPage(2);
        const double t5 = bench::Now();
        delete page;
        std::printf("parts: service listing %.3f s, services engine refresh %.3f s, page made and shown %.3f s, "
                    "its lists read %.3f s, Services tab filled from them %.3f s\n",
                    t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4);
    }

    // The two goals, by turns against their floors.
    struct TFigures {
        bench::TRounds First, Tab;
    };
    auto measure = [&](int rounds) {
        toBox.clear();
        TFigures f;
        f.First = bench::Alternate(
            rounds,
            [&] {
                const double t0 = bench::Now();
                BareStartupRead();
                BareServicesRead();
                return bench::Now() - t0;
            },
            [&] { return showPage(0); }, "first list");
        f.Tab = bench::Alternate(
            rounds,
            [&] {
                const double t0 = bench::Now();
                BareServicesRead();
                return bench::Now() - t0;
            },
            [&] { return showPage(2); }, "services tab");
        return f;
    };

    // For reference: the prefix as Wine makes it, where the page's own drawing weighs most.
    const TFigures bare = measure(kReferenceRounds);
    std::printf("for reference, the prefix's own %zu entries and %zu services: first list %.2f x its floor "
                "(%.3f s against %.3f s), Services tab %.2f x (%.3f s against %.3f s)\n",
                entries, services, bare.First.MedianRatio(), bare.First.MedianPath(), bare.First.MedianFloor(),
                bare.Tab.MedianRatio(), bare.Tab.MedianPath(), bare.Tab.MedianFloor());

    // The goals: on a desktop's share of services and startup programs.
    const bench::TBenchDesktop desktop;
    showPage(0);   // the new programs' files read once; not counted
    std::printf("a desktop's share: %zu startup entries, %zu services (%d and %d of them made for the run)\n",
                BareStartupRead(), BareServicesRead(), desktop.RunEntries(), desktop.Services());
    const TFigures shared = measure(kPageRounds);
    std::printf("startup manager's first list: %.3f s; bare read of its entries and services: %.3f s\n",
                shared.First.MedianPath(), shared.First.MedianFloor());
    if (!toBox.empty()) std::printf("its loading box on the screen after %.3f s (median)\n", bench::Median(toBox));
    bench::PrintGoal("startup manager's first list", "a bare read of the same entries and services with their configuration",
                     shared.First.MedianRatio(), shared.First.Ratio.size(), 1.5);
    std::printf("Services tab shown: %.3f s; bare read of the services with their configuration: %.3f s\n",
                shared.Tab.MedianPath(), shared.Tab.MedianFloor());
    bench::PrintGoal("startup manager's Services tab shown", "a bare read of the same services with their configuration",
                     shared.Tab.MedianRatio(), shared.Tab.Ratio.size(), 1.5);
    delete host;
    return 0;
}
