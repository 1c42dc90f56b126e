#include "public/WebBrowserWithUI.h"

#include <exdispid.h>
#include <ocidl.h>

#include <atomic>

#include "classlib/SysUtils.h"

namespace WebBrowserWithUI {

DWORD HostInfoFlags(const TEnhancedWebBrowserUI& ui) {
    DWORD flags = 0;
    if (!ui.EnableScrollBars) flags = DOCHOSTUIFLAG_SCROLL_NO;
    if (ui.EnableFlatScrollBars) flags |= DOCHOSTUIFLAG_FLAT_SCROLLBAR;
    if (!ui.Enable3DBorder) flags |= DOCHOSTUIFLAG_NO3DBORDER;
    return flags;
}

bool IsAllowedAddress(const std::wstring& url) {
    const std::wstring lower = classlib::LowerCase(classlib::Trim(url));
    return (lower.rfind(L"http://", 0) == 0 && lower.size() > 7) ||
           (lower.rfind(L"https://", 0) == 0 && lower.size() > 8) || lower == L"about:blank";
}

namespace {

std::wstring VariantText(const VARIANT* v) {
    if (!v) return {};
    if (v->vt == (VT_BYREF | VT_VARIANT)) return VariantText(v->pvarVal);
    if (v->vt == VT_BSTR && v->bstrVal) return std::wstring(v->bstrVal, SysStringLen(v->bstrVal));
    if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal && *v->pbstrVal)
        return std::wstring(*v->pbstrVal, SysStringLen(*v->pbstrVal));
    return {};
}

}  // namespace

// --- The container object -----------------------------------------------------------------------

// One COM object with one reference count: client site, in-place site, document-host UI handler and
// event sink; the in-place frame is a part of it with its own interface table (its EnableModeless
// answers differently from the UI handler's), sharing the count.
class TBrowserSite : public IOleClientSite, public IOleInPlaceSite, public IDocHostUIHandler, public IDispatch {
public:
    explicit TBrowserSite(TWebBrowserWithUI* owner) : owner_(owner), frame_(this) {}

    void Detach() { owner_ = nullptr; }
    ULONG References() const { return refs_.load(); }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite) *out = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IDocHostUIHandler) *out = static_cast<IDocHostUIHandler*>(this);
        else if (riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2) *out = static_cast<IDispatch*>(this);
        else if (riid == IID_IOleInPlaceFrame || riid == IID_IOleInPlaceUIWindow) *out = &frame_;
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** m) override {
        if (m) *m = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** c) override {
        if (c) *c = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the in-place site and, through the frame, of the frame)
    STDMETHODIMP GetWindow(HWND* wnd) override {
        if (!wnd) return E_POINTER;
        *wnd = owner_ ? owner_->parent_ : nullptr;
        return *wnd ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return owner_ ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
        *frame = &frame_;
        AddRef();
        *doc = nullptr;
        const RECT r = owner_ ? owner_->bounds_ : RECT{};
        *pos = r;
        *clip = r;
        info->fMDIApp = FALSE;
        info->hwndFrame = owner_ ? owner_->parent_ : nullptr;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override {
        if (owner_ && rect) owner_->SetBounds(*rect);
        return S_OK;
    }

    // IDocHostUIHandler: the settings are read on every call.
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        return Settings().EnableContextMenu ? S_FALSE : S_OK;
    }
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
        if (!info) return E_POINTER;
        info->cbSize = sizeof(DOCHOSTUIINFO);
        info->dwFlags = HostInfoFlags(Settings());
        return S_OK;
    }
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override {
        return S_FALSE;
    }
    STDMETHODIMP HideUI() override { return S_FALSE; }
    STDMETHODIMP UpdateUI() override { return S_FALSE; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_FALSE; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_FALSE; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_FALSE; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_FALSE; }
    STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key) *key = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** target) override {
        if (target) *target = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetExternal(IDispatch** external) override {
        if (external) *external = nullptr;
        return S_OK;
    }
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** ret) override {
        if (ret) *ret = nullptr;
        return S_FALSE;
    }

    // IDispatch: the browser's navigation events.
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** t) override {
        if (t) *t = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (!params) return S_OK;
        // Arguments arrive last first.
        auto arg = [&](UINT fromFirst) -> VARIANT* {
            return fromFirst < params->cArgs ? &params->rgvarg[params->cArgs - 1 - fromFirst] : nullptr;
        };
        switch (id) {
        case DISPID_BEFORENAVIGATE2: {
            const std::wstring url = VariantText(arg(1));
            bool cancel = !IsAllowedAddress(url);
            const bool refused = cancel;
            if (!cancel && owner_ && owner_->OnBeforeNavigate) owner_->OnBeforeNavigate(url, cancel);
            VARIANT* c = arg(6);
            if (c && c->vt == (VT_BYREF | VT_BOOL) && c->pboolVal) *c->pboolVal = cancel ? VARIANT_TRUE : VARIANT_FALSE;
            if (refused && owner_ && owner_->OnRefusedNavigate) owner_->OnRefusedNavigate(url);
            break;
        }
        case DISPID_NAVIGATECOMPLETE2:
            if (owner_ && owner_->OnNavigateComplete) owner_->OnNavigateComplete(VariantText(arg(1)));
            break;
        case DISPID_DOCUMENTCOMPLETE:
            if (owner_ && owner_->OnDocumentComplete) owner_->OnDocumentComplete(VariantText(arg(1)));
            break;
        default: break;
        }
        return S_OK;
    }

private:
    virtual ~TBrowserSite() = default;

    TEnhancedWebBrowserUI Settings() const { return owner_ ? owner_->UISettings : TEnhancedWebBrowserUI{}; }

    class Frame : public IOleInPlaceFrame {
    public:
        explicit Frame(TBrowserSite* outer) : outer_(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override { return outer_->QueryInterface(riid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }
        STDMETHODIMP GetWindow(HWND* wnd) override { return outer_->GetWindow(wnd); }
        STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
        STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
        STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
        STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
        STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
        STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
        STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
        STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
        STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
        STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    private:
        TBrowserSite* outer_;
    };

    TWebBrowserWithUI* owner_;
    std::atomic<ULONG> refs_{1};
    Frame frame_;
};

// --- The host -----------------------------------------------------------------------------------

TWebBrowserWithUI::TWebBrowserWithUI() : site_(new TBrowserSite(this)) {}

TWebBrowserWithUI::~TWebBrowserWithUI() {
    Destroy();
    site_->Detach();
    site_->Release();
}

IDocHostUIHandler* TWebBrowserWithUI::UIHandler() const { return static_cast<IDocHostUIHandler*>(site_); }
IDispatch* TWebBrowserWithUI::EventSink() const { return static_cast<IDispatch*>(site_); }
ULONG TWebBrowserWithUI::SiteReferences() const { return site_->References(); }

bool TWebBrowserWithUI::Create(HWND parent, const RECT& bounds) {
    if (browser_ || !parent) return false;
    parent_ = parent;
    bounds_ = bounds;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&oleObject_))) ||
        !oleObject_) {
        oleObject_ = nullptr;
        return false;
    }
    bool ok = SUCCEEDED(oleObject_->SetClientSite(static_cast<IOleClientSite*>(site_)));
    if (ok) {
        RECT r = bounds_;
        ok = SUCCEEDED(oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0,
                                          parent_, &r));
    }
    if (ok) ok = SUCCEEDED(oleObject_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)));
    if (ok) {
        IConnectionPointContainer* cpc = nullptr;
        if (SUCCEEDED(oleObject_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)))) {
            IConnectionPoint* cp = nullptr;
            if (SUCCEEDED(cpc->FindConnectionPoint(DIID_DWebBrowserEvents2, &cp))) {
                if (FAILED(cp->Advise(static_cast<IDispatch*>(site_), &adviseCookie_))) adviseCookie_ = 0;
                cp->Release();
            }
            cpc->Release();
        }
    }
    if (!ok) Destroy();
    return ok;
}

void TWebBrowserWithUI::Destroy() {
    if (!oleObject_) return;
    if (adviseCookie_) {
        IConnectionPointContainer* cpc = nullptr;
        if (SUCCEEDED(oleObject_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)))) {
            IConnectionPoint* cp = nullptr;
            if (SUCCEEDED(cpc->FindConnectionPoint(DIID_DWebBrowserEvents2, &cp))) {
                cp->Unadvise(adviseCookie_);
                cp->Release();
            }
            cpc->Release();
        }
        adviseCookie_ = 0;
    }
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(oleObject_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->InPlaceDeactivate();
        inPlace->Release();
    }
    oleObject_->Close(OLECLOSE_NOSAVE);
    oleObject_->SetClientSite(nullptr);
    if (browser_) {
        browser_->Release();
        browser_ = nullptr;
    }
    oleObject_->Release();
    oleObject_ = nullptr;
}

void TWebBrowserWithUI::SetBounds(const RECT& bounds) {
    bounds_ = bounds;
    if (!oleObject_) return;
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(oleObject_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->SetObjectRects(&bounds_, &bounds_);
        inPlace->Release();
    }
}

bool TWebBrowserWithUI::Navigate(const std::wstring& url) {
    if (!browser_ || !IsAllowedAddress(url)) return false;
    BSTR b = SysAllocString(url.c_str());
    VARIANT empty;
    VariantInit(&empty);
    const HRESULT hr = browser_->Navigate(b, &empty, &empty, &empty, &empty);
    SysFreeString(b);
    return SUCCEEDED(hr);
}

}  // namespace WebBrowserWithUI
