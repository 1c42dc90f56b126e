/*
 * Runs WQL queries through COM automation and turns the late-bound results into plain C++ values.
 * WmiQuery yields an enumerator, NextObject takes one object at a time from it, and GetProperty
 * reads a named property into a VARIANT, which the text and integer readers convert and then
 * clear. The functions share no state; what passes between them is COM references, and the caller
 * must release each one it is given. COM failures come back as nullptr, false, empty text or 0,
 * without an error code.
 */
#include "hardware/WMI.h"

#include <oleauto.h>
#include <wbemdisp.h>

namespace WMI {

namespace {

// A BSTR owned for the length of a call.
class Bstr {
public:
    // The length is passed along, so a NUL inside the text does not cut it short. A failed
    // allocation leaves b_ null, which Ok reports.
    explicit Bstr(const std::wstring& s) : b_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return b_; }
    bool Ok() const { return b_ != nullptr; }
private:
    BSTR b_;
};

// Takes the pointer by reference and nulls it, so releasing one that was never filled, or twice,
// does nothing.
template <class T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

constexpr LONG kForwardOnly = 16;  // wbemFlagForwardOnly

}  // namespace

IEnumVARIANT* WmiQuery(const std::wstring& wql) {
    // The answer is ignored on purpose: a thread that already set up COM goes on in its apartment.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    // Declared outside the try block so that the releases at the end see whatever was obtained,
    // however far the chain got.
    ISWbemLocator* locator = nullptr;
    ISWbemServices* services = nullptr;
    ISWbemObjectSet* objects = nullptr;
    IUnknown* unknown = nullptr;
    IEnumVARIANT* result = nullptr;
    try {
        Bstr empty(L""), ns(L"ROOT\\CIMV2"), query(wql), language(L"WQL");
        // Each && step runs only when the one before it succeeded, so locator is set before
        // ConnectServer is called on it.
        if (empty.Ok() && ns.Ok() && query.Ok() && language.Ok() &&
            SUCCEEDED(CoCreateInstance(CLSID_SWbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_ISWbemLocator,
                                       reinterpret_cast<void**>(&locator))) &&
            SUCCEEDED(locator->ConnectServer(empty, ns, empty, empty, empty, empty, 0, nullptr, &services)) &&
            services &&
            SUCCEEDED(services->ExecQuery(query, language, kForwardOnly, nullptr, &objects)) && objects &&
            SUCCEEDED(objects->get__NewEnum(&unknown)) && unknown) {
            // QueryInterface adds a reference of its own to result. That is the one the caller
            // receives, and it outlasts the release of unknown below.
            if (FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&result))))
                result = nullptr;
        }
    } catch (...) {
        Release(result);
    }
    // The enumerator keeps its result set alive by itself.
    Release(unknown);
    Release(objects);
    Release(services);
    Release(locator);
    return result;
}

bool WmiQuery(const std::wstring& wql, IEnumVARIANT*& enumerator) {
    // The old pointer is overwritten, not released, so a caller reusing the variable must release
    // it first.
    enumerator = WmiQuery(wql);
    return enumerator != nullptr;
}

IDispatch* NextObject(IEnumVARIANT* enumerator) {
    if (!enumerator) return nullptr;
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    // The end of the set and an error both leave here as nullptr.
    if (enumerator->Next(1, &item, &fetched) != S_OK || fetched != 1) {
        VariantClear(&item);
        return nullptr;
    }
    IDispatch* object = nullptr;
    if (item.vt == VT_DISPATCH && item.pdispVal) {
        object = item.pdispVal;
        // VariantClear below drops the variant's own reference. Without this extra one the
        // returned pointer could already be dead. QueryInterface in the other branch adds its
        // reference itself.
        object->AddRef();
    } else if (item.vt == VT_UNKNOWN && item.punkVal) {
        if (FAILED(item.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object)))) object = nullptr;
    }
    VariantClear(&item);
    return object;
}

bool GetProperty(IDispatch* object, const std::wstring& name, VARIANT& value) {
    // Done before any return, so the caller may clear value even after false. Old contents are not
    // freed, so value must not own anything on entry.
    VariantInit(&value);
    if (!object || name.empty()) return false;
    // GetIDsOfNames takes a non-const string pointer, hence the writable copy.
    std::wstring copy = name;
    LPOLESTR names[1] = {copy.data()};
    DISPID id = 0;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // Late-bound reads ask for a method or property get at once, as script hosts do; some WMI
    // object implementations answer only that form.
    if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                              &value, nullptr, nullptr))) {
        VariantClear(&value);
        VariantInit(&value);
        return false;
    }
    return true;
}

std::wstring GetStringProperty(IDispatch* object, const std::wstring& name) {
    VARIANT v;
    if (!GetProperty(object, name, v)) return L"";
    std::wstring text;
    // Text is copied by its stored length, and a null BSTR counts as empty text. Other types go
    // through a conversion: a VT_I4 of 42 gives "42", and a value that does not convert gives "".
    if (v.vt == VT_BSTR) {
        if (v.bstrVal) text.assign(v.bstrVal, SysStringLen(v.bstrVal));
    } else if (v.vt != VT_NULL && v.vt != VT_EMPTY) {
        VARIANT s;
        VariantInit(&s);
        if (SUCCEEDED(VariantChangeType(&s, &v, 0, VT_BSTR)) && s.bstrVal)
            text.assign(s.bstrVal, SysStringLen(s.bstrVal));
        VariantClear(&s);
    }
    VariantClear(&v);
    return text;
}

int64_t GetIntProperty(IDispatch* object, const std::wstring& name) {
    VARIANT v;
    if (!GetProperty(object, name, v)) return 0;
    const int64_t n = VariantToInt64(v);
    VariantClear(&v);
    return n;
}

// Converts into a second variant, so the caller's value stays as it was and still has to be
// cleared by its owner. The text "8589934592", too large for 32 bits, comes out whole; a number
// beyond the signed 64-bit range fails to convert and gives 0.
int64_t VariantToInt64(const VARIANT& value) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return 0;
    VARIANT out;
    VariantInit(&out);
    int64_t n = 0;
    // Invariant locale: WMI hands large integers over as decimal texts.
    if (SUCCEEDED(VariantChangeTypeEx(&out, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_I8)))
        n = out.llVal;
    VariantClear(&out);
    return n;
}

std::wstring WqlEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (const wchar_t c : text) {
        if (c == L'\0') continue;
        // The backslash goes in ahead of the character it protects: O'Neil\1 becomes O\'Neil\\1.
        if (c == L'\\' || c == L'\'' || c == L'"') out += L'\\';
        out += c;
    }
    return out;
}

std::wstring WqlString(const std::wstring& text) { return L"'" + WqlEscape(text) + L"'"; }

void DebugOutput(const std::wstring& text) { OutputDebugStringW(text.c_str()); }

}  // namespace WMI
