/*
 * Reads skin descriptions, colour texts, download addresses and package entries, and fetches skin
 * files on worker threads. OpenPackageEntry checks the entry name, lets KeyForPackage choose the
 * password by the package's extension and unpacks into memory; ReadSkinIni then works on text
 * alone and opens no file. IsPlainEntryName is the shared gate for names from packages and from
 * addresses. A TSkinDownload shares only atomics with its owner, and Ok counts once Done is true.
 * StringToColor and ColorToString use one table of names, so their results convert back and forth.
 */
#include "app/USkinItem.h"

#include <cwchar>
#include <cwctype>

#include <algorithm>

#include "classlib/PngImage.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/HttpClient.h"
#include "public/PublicFuns.h"
#include "public/ChangeDoor.h"

using classlib::TColor;

namespace USkinItem {

// The built-in keys are passed as the ini defaults, so a missing setting keeps them. Conversion
// goes through v, and a key changes only when TryWideToAnsi succeeds.
TPackageKeys ReadPackageKeys(const classlib::TMemIniFile& ini) {
    TPackageKeys k;
    std::string v;
    if (classlib::TryWideToAnsi(ini.ReadString(L"GUI", L"SkinPackageKey", classlib::AnsiToWide(k.PackageKey)), v))
        k.PackageKey = v;
    if (classlib::TryWideToAnsi(ini.ReadString(L"GUI", L"SkinOtherKey", classlib::AnsiToWide(k.OtherKey)), v))
        k.OtherKey = v;
    return k;
}

// Returns a reference into keys, so keys must outlive the result; do not pass a temporary and keep
// the reference. A file without an extension takes OtherKey.
const std::string& KeyForPackage(const TPackageKeys& keys, const std::wstring& packageFile) {
    return classlib::LowerCase(classlib::ExtractFileExt(packageFile)) == L".vskn" ? keys.PackageKey : keys.OtherKey;
}

bool TSkinItem::IsDefault() const { return classlib::LowerCase(Name) == L"default theme"; }

// Each key has a default, so a text without these sections still gives a complete item with empty
// texts and zero numbers. FileName is only stored here.
TSkinItem ReadSkinIni(const std::wstring& iniText, const std::wstring& packageFile) {
    classlib::TMemIniFile ini;
    ini.SetText(iniText);
    TSkinItem s;
    s.FileName = packageFile;
    const std::wstring S = L"skin", M = L"MainFrame";
    s.Privew = ini.ReadString(S, L"Privew", L"");
    s.Frame = ini.ReadString(S, L"Frame", L"");
    s.Author = ini.ReadString(S, L"Author", L"");
    s.Name = ini.ReadString(S, L"Name", L"");
    s.Comment = ini.ReadString(S, L"Comment", L"");
    s.Version = ini.ReadString(S, L"Version", L"1.0");
    s.Rate = ini.ReadInteger(S, L"Rate", 0);
    s.Verlimit = ini.ReadInteger(S, L"Verlimit", 0);
    s.drawmode = ini.ReadInteger(S, L"drawmode", 0);
    s.Candel = ini.ReadBool(S, L"Candel", false);
    // Pairs each key with the member it fills, for texts whose default is empty. A new key of this
    // kind needs a field in TSkinItem and a row here.
    struct {
        const wchar_t* key;
        std::wstring TSkinItem::*field;
    } const texts[] = {
        {L"MainCaptionColor", &TSkinItem::MainCaptionColor}, {L"MainColor", &TSkinItem::MainColor},
        {L"BtnNormalColor", &TSkinItem::BtnNormalColor},     {L"BtnOverColor", &TSkinItem::BtnOverColor},
        {L"BtnDownColor", &TSkinItem::BtnDownColor},         {L"BtnFocusColor", &TSkinItem::BtnFocusColor},
        {L"BtnSelectColor", &TSkinItem::BtnSelectColor},     {L"BtnDisableColor", &TSkinItem::BtnDisableColor},
        {L"Btncheckup", &TSkinItem::Btncheckup},             {L"Btnsysclean", &TSkinItem::Btnsysclean},
        {L"Btnsystune", &TSkinItem::Btnsystune},             {L"Btnprivacy", &TSkinItem::Btnprivacy},
        {L"BtnSysMon", &TSkinItem::BtnSysMon},               {L"BtnRescue", &TSkinItem::BtnRescue},
        {L"MainBtnTabBg", &TSkinItem::MainBtnTabBg},         {L"BtnExam", &TSkinItem::BtnExam},
    };
    for (const auto& t : texts) s.*t.field = ini.ReadString(M, t.key, L"");
    s.BtnExamX = ini.ReadInteger(M, L"BtnExamX", 0);
    s.BtnExamY = ini.ReadInteger(M, L"BtnExamY", 0);
    // These stay out of the table because an absent key must give white, not an empty text, which
    // ParseColorText would turn into blue.
    s.BtnExamNormalColor = ini.ReadString(M, L"BtnExamNormalColor", L"$00FFFFFF");
    s.BtnExamOverColor = ini.ReadString(M, L"BtnExamOverColor", L"$00FFFFFF");
    s.BtnExamDownColor = ini.ReadString(M, L"BtnExamDownColor", L"$00FFFFFF");
    s.BtnExamLeftx = ini.ReadInteger(M, L"BtnExamLeftx", 0);
    s.BtnExamTopy = ini.ReadInteger(M, L"BtnExamTopy", 0);
    return s;
}

namespace {

struct TNamedColor {
    const wchar_t* name;
    TColor color;
};
// Values have blue in the high byte and red in the low one, so clRed is 0x0000FF. No name or value
// occurs twice; a repeated value would make ColorToString return the first name only.
const TNamedColor kNamed[] = {
    {L"clBlack", 0x000000},  {L"clMaroon", 0x000080}, {L"clGreen", 0x008000},   {L"clOlive", 0x008080},
    {L"clNavy", 0x800000},   {L"clPurple", 0x800080}, {L"clTeal", 0x808000},    {L"clGray", 0x808080},
    {L"clSilver", 0xC0C0C0}, {L"clRed", 0x0000FF},    {L"clLime", 0x00FF00},    {L"clYellow", 0x00FFFF},
    {L"clBlue", 0xFF0000},   {L"clFuchsia", 0xFF00FF}, {L"clAqua", 0xFFFF00},   {L"clWhite", 0xFFFFFF},
    {L"clMoneyGreen", 0xC0DCC0}, {L"clSkyBlue", 0xF0CAA6}, {L"clCream", 0xF0FBFF}, {L"clMedGray", 0xA4A0A0},
};

// Needed before wcstoul, which would stop quietly at the first wrong character. Empty text is
// refused, so "$" alone is not read as 0.
bool AllHex(const std::wstring& s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (!std::iswxdigit(c)) return false;
    return true;
}

}  // namespace

// Tries the names first, then hexadecimal, then decimal. Hex digits are taken as they stand,
// without swapping red and blue: "$0000FF" is red.
std::optional<TColor> StringToColor(const std::wstring& text) {
    for (const TNamedColor& n : kNamed)
        if (_wcsicmp(n.name, text.c_str()) == 0) return n.color;
    if (text.empty()) return std::nullopt;
    if (text[0] == L'$' || (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))) {
        const std::wstring digits = text.substr(text[0] == L'$' ? 1 : 2);
        // Eight digits fill 32 bits, so the conversion below cannot overflow.
        if (!AllHex(digits) || digits.size() > 8) return std::nullopt;
        return static_cast<TColor>(std::wcstoul(digits.c_str(), nullptr, 16));
    }
    size_t i = 0;
    const bool negative = text[0] == L'-';
    if (negative || text[0] == L'+') i = 1;
    // Refuses a lone sign. Ten digits reach at most 9999999999, which fits 64 bits, so the loop
    // cannot overflow and the 32-bit range can be checked after it.
    if (i >= text.size() || text.size() - i > 10) return std::nullopt;
    unsigned long long v = 0;
    for (; i < text.size(); ++i) {
        if (!std::iswdigit(text[i])) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(text[i] - L'0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    // A negative number wraps to its 32-bit pattern: "-1" gives 0xFFFFFFFF.
    return static_cast<TColor>(negative ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v));
}

// A name is used only when the whole value matches, high byte included. 0x0000FF gives "clRed" and
// 0x123456 gives "$00123456", which StringToColor reads back unchanged.
std::wstring ColorToString(TColor c) {
    for (const TNamedColor& n : kNamed)
        if (n.color == c) return n.name;
    wchar_t buf[16];
    std::swprintf(buf, 16, L"$%08X", static_cast<unsigned>(c));
    return buf;
}

// The length test comes before the "&" test, so "&clRed" with its six characters is looked up,
// while "&255" is too short and gives blue.
std::optional<TColor> ParseColorText(const std::wstring& text) {
    if (text.size() < 6) return TColor{0xFF0000};
    if (text[0] == L'&') return StringToColor(text.substr(1));
    std::wstring s = text;
    if (!s.empty() && s[0] == L'$') s.erase(0, 1);
    // Only a length of exactly eight has a leading pair to drop: "$00FF8000" becomes "FF8000". At
    // any other length from six up, the first six characters are read and the rest ignored.
    if (s.size() == 8) s.erase(0, 2);
    if (s.size() < 6) return std::nullopt;
    const std::wstring rgb = s.substr(0, 6);
    if (!AllHex(rgb)) return std::nullopt;
    const unsigned v = static_cast<unsigned>(std::wcstoul(rgb.c_str(), nullptr, 16));
    const unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    // Swaps the pairs into TColor order: "102030" gives red 0x10, green 0x20 and blue 0x30, so
    // 0x302010.
    return static_cast<TColor>((b << 16) | (g << 8) | r);
}

namespace {
// Host (lower case) and port of an http(s) address; false for anything else.
bool SiteOf(const std::wstring& url, std::wstring& host, unsigned& port) {
    const std::wstring low = classlib::LowerCase(url);
    size_t start = 0;
    if (low.rfind(L"http://", 0) == 0) {
        start = 7;
        port = 80;
    } else if (low.rfind(L"https://", 0) == 0) {
        start = 8;
        port = 443;
    } else {
        return false;
    }
    const size_t end = low.find_first_of(L"/?#", start);
    const std::wstring authority = low.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (authority.empty() || authority.find_first_of(L"@\\ ") != std::wstring::npos) return false;
    const size_t colon = authority.rfind(L':');
    // Without a colon this takes the whole authority, because colon is then npos.
    host = authority.substr(0, colon);
    if (colon != std::wstring::npos) {
        const std::wstring digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
        port = static_cast<unsigned>(std::wcstoul(digits.c_str(), nullptr, 10));
    }
    return !host.empty();
}
}  // namespace

// Both addresses must parse before anything is compared, so two unusable texts never count as the
// same site.
bool OnSameSite(const std::wstring& url, const std::wstring& site) {
    std::wstring a, b;
    unsigned pa = 0, pb = 0;
    return SiteOf(url, a, pa) && SiteOf(site, b, pb) && a == b && pa == pb;
}

std::wstring FileNameFromUrl(const std::wstring& url, std::initializer_list<const wchar_t*> extensions) {
    std::wstring s = url;
    const size_t cut = s.find_first_of(L"?#");
    if (cut != std::wstring::npos) s.resize(cut);
    const size_t slash = s.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? s : s.substr(slash + 1);
    // Also refuses an empty name, which the calls of back() below rely on.
    if (!IsPlainEntryName(name)) return {};
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"<>\"|?*", c)) return {};
    // No trailing points or blanks: the system would drop them and name another file.
    if (name.back() == L'.' || name.back() == L' ') return {};
    // Only the extension is lowered; the name returned keeps its letter case. The size test
    // refuses a name that is nothing but an extension, such as ".vskn".
    const std::wstring ext = classlib::LowerCase(classlib::ExtractFileExt(name));
    for (const wchar_t* e : extensions)
        if (ext == e && name.size() > ext.size()) return name;
    return {};
}

bool ThemeListFresh(const FILETIME& written, const FILETIME& now) {
    auto value = [](const FILETIME& f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    // FILETIME counts steps of 100 nanoseconds: 518400 seconds times 10000000.
    constexpr unsigned long long kSixDays = 6ull * 24 * 60 * 60 * 10000000;
    const unsigned long long w = value(written), n = value(now);
    // A write time later than now counts as fresh; subtracting it would wrap the unsigned
    // difference.
    return w <= n ? n - w <= kSixDays : true;
}

// The thread starts in the body, when all members are initialised, and owns its copies of the
// texts. ok_ is stored before done_, so whoever sees Done() true reads the final result.
TSkinDownload::TSkinDownload(TKind kind, std::wstring url, std::wstring file) : kind_(kind) {
    worker_ = std::thread([this, kind, url = std::move(url), file = std::move(file)] {
        ok_ = Run(kind, url, file, &percent_, &cancel_);
        done_ = true;
    });
}

// The join can block until Run returns. It is required: destroying a joinable std::thread ends the
// program, and the worker writes to this object's members.
TSkinDownload::~TSkinDownload() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

namespace {

// Writes bytes to a new file beside Target and moves it over Target.
bool ReplaceFile(const std::wstring& target, const std::string& bytes) {
    // Writing beside the target leaves the old file untouched when the write fails. CREATE_ALWAYS
    // reuses a leftover ".part".
    const std::wstring tmp = target + L".part";
    HANDLE h = classlib::CreateFileForWriting(tmp, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
    // The handle is opened without sharing, so it must be closed before the file can be moved or
    // deleted.
    CloseHandle(h);
    if (!ok || !ChangeDoor::MoveAsWritten(tmp, target, true)) {
        ChangeDoor::DeleteAsWritten(tmp);
        return false;
    }
    return true;
}

}  // namespace

// percent may be null, and only Package reports through it.
bool TSkinDownload::Run(TKind kind, const std::wstring& url, const std::wstring& file, std::atomic<int>* percent,
                        const std::atomic<bool>* cancel) {
    HttpClient::THttpOptions o;
    o.Cancel = cancel;
    o.ExtraHeaders = L"Accept-Charset: utf-8\r\n";
    o.UserAgent = L"";
    switch (kind) {
    case Package: {
        o.MaxAnswerBytes = 64ull << 20;
        // Without a known total the percentage stays as it is. Adding half the total rounds to
        // nearest: 2 of 3 gives (200 + 1) / 3 = 67.
        o.OnProgress = [percent](uint64_t done, uint64_t total) {
            if (percent && total) *percent = static_cast<int>(std::min<uint64_t>(100, (done * 100 + total / 2) / total));
            return true;
        };
        const auto r = HttpClient::GetToFile(url, file, o);
        if (r.Ok && percent) *percent = 100;
        return r.Ok;
    }
    case Preview: {
        o.MaxAnswerBytes = 8ull << 20;
        const auto r = HttpClient::Get(url, o);
        // Decoding comes before saving, so an answer that is no PNG never reaches the file.
        classlib::TPngImage png;
        if (!r.Ok || r.Body.empty() || !png.LoadFromBytes(r.Body)) return false;
        if (!PublicFuns::IsFileLocked(file)) png.SaveToFile(file);
        return true;
    }
    case List: {
        o.MaxAnswerBytes = 4ull << 20;
        const auto r = HttpClient::Get(url, o);
        // Only a whole answer that holds a theme list replaces the one kept.
        if (!r.Ok || r.StatusCode != 200 || r.Body.empty()) return false;
        classlib::TMemIniFile ini;
        // The converted text serves only the check for sections; the bytes written are those
        // received.
        ini.SetText(classlib::AnsiToWide(r.Body));
        classlib::TStringList sections;
        ini.ReadSections(sections);
        if (sections.Count() == 0) return false;
        return ReplaceFile(file, r.Body);
    }
    }
    return false;
}

// ".." is refused anywhere, so "a..b" fails too. The colon rules out drive letters as well as
// stream names such as "a.png:x".
bool IsPlainEntryName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos && name.find(L"..") == std::wstring::npos;
}

// data is emptied first, so a refused name leaves no earlier content behind. Such a name is
// reported as NoEntry.
ZipArchive::TReadResult OpenPackageEntry(const std::wstring& packageFile, const std::wstring& entryName,
                                         const TPackageKeys& keys, std::string& data) {
    data.clear();
    std::string name;
    if (!IsPlainEntryName(entryName) || !classlib::TryWideToAnsi(entryName, name))
        return ZipArchive::TReadResult::NoEntry;
    return ZipArchive::ReadEntry(packageFile, name, data, KeyForPackage(keys, packageFile), 16ull << 20);
}

}  // namespace USkinItem
