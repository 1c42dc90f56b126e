// The system's web browser control hosted in a window of ours: a small OLE in-place container that is
// also the browser's document-host UI handler, so a form can switch the browser's scroll bars, flat
// scroll bars, 3D border and context menu on or off, and that passes the navigation events on.
//
// The support centre uses it with scroll bars on, flat scroll bars off, context menu off and the 3D
// border off. Only "http:", "https:" and "about:blank" addresses are navigated to.
#pragma once
#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>

#include <functional>
#include <string>

namespace WebBrowserWithUI {

struct TEnhancedWebBrowserUI {
    bool EnableFlatScrollBars = false;
    bool Enable3DBorder = true;
    bool EnableContextMenu = true;
    bool EnableScrollBars = true;
};

// The host-information flags for the settings (no scroll bars 8, flat scroll bars 0x80, no 3D border 4).
DWORD HostInfoFlags(const TEnhancedWebBrowserUI& ui);
// Whether the host lets the browser go to an address.
bool IsAllowedAddress(const std::wstring& url);

class TBrowserSite;

class TWebBrowserWithUI {
public:
    TWebBrowserWithUI();
    // Destroys the browser and releases the container.
    ~TWebBrowserWithUI();
    TWebBrowserWithUI(const TWebBrowserWithUI&) = delete;
    TWebBrowserWithUI& operator=(const TWebBrowserWithUI&) = delete;

    // Creates the browser control inside parent at bounds (client coordinates) and activates it in place.
    // False when the control cannot be created or activated (nothing stays behind then).
    bool Create(HWND parent, const RECT& bounds);
    // Deactivates the control, cuts its connections to the container and releases it.
    void Destroy();
    bool Created() const { return browser_ != nullptr; }
    void SetBounds(const RECT& bounds);
    // Navigates to an allowed address; false for others or when no browser exists.
    bool Navigate(const std::wstring& url);
    IWebBrowser2* Browser() const { return browser_; }

    // Read on every call of the browser, so a change takes effect when it next asks.
    TEnhancedWebBrowserUI UISettings;

    // Navigation events, on the thread that runs the browser. Setting cancel stops the navigation.
    std::function<void(const std::wstring& url, bool& cancel)> OnBeforeNavigate;
    std::function<void(const std::wstring& url)> OnNavigateComplete;
    // Told of a navigation the host refused (its scheme is not one it goes to); the navigation stays
    // cancelled whatever this does. A page's special links ("javascript:...;") arrive here.
    std::function<void(const std::wstring& url)> OnRefusedNavigate;
    std::function<void(const std::wstring& url)> OnDocumentComplete;

    // The container's COM object: its document-host UI handler and event sink (tests).
    TBrowserSite* Site() const { return site_; }
    IDocHostUIHandler* UIHandler() const;
    IDispatch* EventSink() const;
    // The container's reference count (1 while only this object holds it).
    ULONG SiteReferences() const;

private:
    friend class TBrowserSite;
    TBrowserSite* site_ = nullptr;
    IWebBrowser2* browser_ = nullptr;
    IOleObject* oleObject_ = nullptr;
    DWORD adviseCookie_ = 0;
    HWND parent_ = nullptr;
    RECT bounds_{};
};

}  // namespace WebBrowserWithUI
