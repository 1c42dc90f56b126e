/*
 * Plays the part of the browser against TWebBrowserWithUI: the first tests call its UI handler and
 * event sink directly through COM pointers, with no control created, and check the answers.
 * UISettings feeds those answers, and the two callbacks receive what the sink lets through. The
 * last test creates the real control in a window and follows the container's reference count from
 * creation to Destroy. A count of 1 means that nobody but the host itself holds the container.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <exdispid.h>

#include "public/WebBrowserWithUI.h"

namespace {

using namespace WebBrowserWithUI;

TEST(BrowserHandler, AnswerTable) {
    TWebBrowserWithUI host;
    // Borrowed pointer: it is not released here, yet the count is expected to be 1 at the end of
    // the test.
    IDocHostUIHandler* h = host.UIHandler();
    // The support centre's settings.
    host.UISettings.EnableScrollBars = true;
    host.UISettings.EnableFlatScrollBars = false;
    host.UISettings.EnableContextMenu = false;
    host.UISettings.Enable3DBorder = false;
    POINT pt{};
    // S_OK tells the browser that the host has dealt with the menu, so it shows none; S_FALSE,
    // expected further down once the setting is on, lets it show its own.
    EXPECT_EQ(h->ShowContextMenu(0, &pt, nullptr, nullptr), S_OK);   // no menu at all
    DOCHOSTUIINFO info{};
    // A marker value: GetHostInfo must fill in cbSize and dwFlags without writing this field.
    info.dwDoubleClick = 77;
    ASSERT_EQ(h->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, sizeof(DOCHOSTUIINFO));
    EXPECT_EQ(info.dwFlags, 4u);
    EXPECT_EQ(info.dwDoubleClick, 77u);   // left alone

    EXPECT_EQ(h->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(h->HideUI(), S_FALSE);
    EXPECT_EQ(h->UpdateUI(), S_FALSE);
    EXPECT_EQ(h->EnableModeless(TRUE), S_FALSE);
    EXPECT_EQ(h->OnDocWindowActivate(TRUE), S_FALSE);
    EXPECT_EQ(h->OnFrameWindowActivate(TRUE), S_FALSE);
    EXPECT_EQ(h->ResizeBorder(nullptr, nullptr, TRUE), S_FALSE);
    MSG msg{};
    EXPECT_EQ(h->TranslateAccelerator(&msg, nullptr, 0), S_FALSE);
    // The out pointers start at a bogus non-null value, so the null checks pass only if the
    // handler really writes null. A caller could otherwise take leftover data for an interface or
    // string.
    LPOLESTR key = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(h->GetOptionKeyPath(&key, 0), S_FALSE);
    EXPECT_EQ(key, nullptr);
    IDropTarget* target = reinterpret_cast<IDropTarget*>(1);
    EXPECT_EQ(h->GetDropTarget(nullptr, &target), S_FALSE);
    EXPECT_EQ(target, nullptr);
    IDispatch* external = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(h->GetExternal(&external), S_OK);
    EXPECT_EQ(external, nullptr);
    LPWSTR translated = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(h->TranslateUrl(0, const_cast<LPWSTR>(L"http://x/"), &translated), S_FALSE);
    EXPECT_EQ(translated, nullptr);
    IDataObject* replaced = reinterpret_cast<IDataObject*>(1);
    EXPECT_EQ(h->FilterDataObject(nullptr, &replaced), S_FALSE);
    EXPECT_EQ(replaced, nullptr);

    // Settings are read on every call.
    host.UISettings.EnableContextMenu = true;
    EXPECT_EQ(h->ShowContextMenu(0, &pt, nullptr, nullptr), S_FALSE);
    // The frame part answers its own EnableModeless.
    IOleInPlaceFrame* frame = nullptr;
    // The frame is reached from the UI handler by QueryInterface, which adds a reference; without
    // the Release below the final count would be 2.
    ASSERT_EQ(h->QueryInterface(IID_IOleInPlaceFrame, reinterpret_cast<void**>(&frame)), S_OK);
    EXPECT_EQ(frame->EnableModeless(TRUE), S_OK);
    frame->Release();
    EXPECT_EQ(host.SiteReferences(), 1u);
}

TEST(BrowserHandler, HostInfoFlagsTable) {
    struct Case { bool scroll, flat, border; DWORD flags; };
    // Each setting adds its own bit: no scroll bars gives 8, flat bars 0x80, no border 4. The last
    // row has all three: 8 + 0x80 + 4 = 0x8C.
    const Case cases[] = {
        {true, false, true, 0},      {false, false, true, 8},   {false, true, true, 0x88},
        {true, true, true, 0x80},    {true, false, false, 4},   {false, true, false, 0x8C},
    };
    for (const Case& c : cases) {
        TEnhancedWebBrowserUI ui;
        ui.EnableScrollBars = c.scroll;
        ui.EnableFlatScrollBars = c.flat;
        ui.Enable3DBorder = c.border;
        EXPECT_EQ(HostInfoFlags(ui), c.flags) << c.scroll << c.flat << c.border;
    }
    TEnhancedWebBrowserUI defaults;
    EXPECT_FALSE(defaults.EnableFlatScrollBars);
    EXPECT_TRUE(defaults.Enable3DBorder && defaults.EnableContextMenu && defaults.EnableScrollBars);
}

// Calls the event sink as the browser does: arguments last first, the address by reference.
bool FireBeforeNavigate(IDispatch* sink, const wchar_t* url) {
    // Invoke's result is not looked at; the verdict comes back only through this variable, so a
    // sink that ignores the event counts as not cancelling.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(url);
    // Slots 1 to 4 stay VT_EMPTY, so the sink has to manage with just the address and the cancel
    // flag filled in.
    VARIANT args[7];
    for (VARIANT& a : args) VariantInit(&a);
    args[6].vt = VT_DISPATCH;                 // pDisp
    args[5].vt = VT_BYREF | VT_VARIANT;       // URL
    args[5].pvarVal = &address;
    args[0].vt = VT_BYREF | VT_BOOL;          // Cancel
    args[0].pboolVal = &cancel;
    DISPPARAMS params{args, nullptr, 7, 0};
    sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    // Frees the string; args[5] only points at address and needs no clearing of its own.
    VariantClear(&address);
    return cancel == VARIANT_TRUE;
}

TEST(BrowserEvents, NavigationEventsReachTheHostAndOtherSchemesAreCancelled) {
    TWebBrowserWithUI host;
    std::wstring seen, completed;
    host.OnBeforeNavigate = [&](const std::wstring& url, bool& cancel) {
        seen = url;
        cancel = url.find(L"blocked") != std::wstring::npos;
    };
    host.OnDocumentComplete = [&](const std::wstring& url) { completed = url; };
    IDispatch* sink = host.EventSink();
    EXPECT_FALSE(FireBeforeNavigate(sink, L"https://support.example/help"));
    EXPECT_EQ(seen, L"https://support.example/help");
    EXPECT_TRUE(FireBeforeNavigate(sink, L"http://support.example/blocked"));
    // Emptied so that a callback for one of the addresses below would show up as text in seen.
    seen.clear();
    for (const wchar_t* url : {L"file:///C:/windows/win.ini", L"javascript:alert(1)", L"res://x.dll/page"}) {
        EXPECT_TRUE(FireBeforeNavigate(sink, url));
        EXPECT_TRUE(seen.empty()) << "the host was asked about a refused address";
    }
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(L"https://support.example/done");
    // Two arguments in reverse order again: the address is in slot 0 and the browser object in
    // slot 1.
    VARIANT args[2];
    VariantInit(&args[1]);
    args[1].vt = VT_DISPATCH;
    VariantInit(&args[0]);
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &address;
    DISPPARAMS params{args, nullptr, 2, 0};
    sink->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    VariantClear(&address);
    EXPECT_EQ(completed, L"https://support.example/done");
    EXPECT_FALSE(host.Navigate(L"https://x/"));   // no browser yet
}

TEST(BrowserHost, CreatedAndDestroyedInAWindowWithNoInterfaceLeft) {
    // Embedding a control needs OLE on this thread. SUCCEEDED also accepts S_FALSE, the answer
    // when it was already initialised, and that call must be balanced too.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    HWND wnd = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(wnd, nullptr);
    {
        // The inner scope ends the host before the window is destroyed and OLE is shut down.
        TWebBrowserWithUI host;
        host.UISettings.EnableContextMenu = false;
        const RECT bounds{0, 0, 600, 400};
        // GTEST_SKIP returns from the test, so the window and the OLE initialisation are given
        // back here first.
        if (!host.Create(wnd, bounds)) {
            DestroyWindow(wnd);
            OleUninitialize();
            GTEST_SKIP() << "the platform's browser control cannot be created here";
        }
        EXPECT_TRUE(host.Created());
        ASSERT_NE(host.Browser(), nullptr);
        // The control holds the container while it is active.
        EXPECT_GT(host.SiteReferences(), 1u);
        HWND child = GetWindow(wnd, GW_CHILD);
        EXPECT_NE(child, nullptr) << "the control made no window inside the host window";
        host.SetBounds(RECT{0, 0, 300, 200});
        // A browser exists now, so this refusal is due to the address and not to a missing
        // control.
        EXPECT_FALSE(host.Navigate(L"file:///C:/windows/win.ini"));
        host.Destroy();
        EXPECT_FALSE(host.Created());
        // Every reference the control took on the container was given back.
        EXPECT_EQ(host.SiteReferences(), 1u);
        host.Destroy();   // a second destroy does nothing
    }
    DestroyWindow(wnd);
    OleUninitialize();
}

}  // namespace
