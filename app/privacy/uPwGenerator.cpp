/*
 * Builds random passwords from chosen character sets, rates how strong a text is, and runs the
 * page that shows both. The namespace functions do the work without touching the page: a pool of
 * characters is built, random bytes pick from it, and a rating is made from length and the kinds
 * of characters. On the page, GenerateClick reads the check boxes and the length, fills the edit
 * box and rates its text, while typing and the edit menu go through EditChanged. Both ways end in
 * ShowStrength, which stores level_ and redraws the meter; the meter's draw handler reads nothing
 * but that field.
 */
#include "app/privacy/uPwGenerator.h"

#include <windows.h>
#include <bcrypt.h>

#include <functional>
#include <vector>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmStyles.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "public/LanguageTexts.h"

using namespace kelm;
using classlib::TObject;

namespace uPwGenerator {

// Built on the first call and shared afterwards. Each of the 26 codes occurs once; a repeated one
// would be picked twice as often by GeneratePassword.
const std::string& SpecialCharacters() {
    static const std::string chars = [] {
        const int codes[26] = {126, 33, 64, 35, 36, 37, 94, 38, 42, 40, 41, 47, 46,
                               44,  59, 34, 58, 63, 62, 60, 91, 93, 92, 124, 123, 125};
        std::string s;
        for (int c : codes) s += static_cast<char>(c);
        return s;
    }();
    return chars;
}

// The sets do not overlap, so no character is in the pool twice. With all four ticked it holds 10
// + 26 + 26 + 26 = 88 characters; with none it is empty, which callers treat as nothing to
// generate.
std::string BuildPool(bool digits, bool lower, bool upper, bool special) {
    std::string pool;
    if (digits)
        for (char c = '0'; c <= '9'; ++c) pool += c;
    if (lower)
        for (char c = 'a'; c <= 'z'; ++c) pool += c;
    if (upper)
        for (char c = 'A'; c <= 'Z'; ++c) pool += c;
    if (special) pool += SpecialCharacters();
    return pool;
}

// Upper and lower case count as one kind, letters; any byte that is not an ASCII letter or digit
// counts as other. The length tests run in rising order, so each line may rely on the shorter
// lengths being gone. Examples: "abc12" is OK, "12345" weak, "abc12345" OK, "abc123456" strong. An
// empty text rates as weak, never as psInitial.
TStrength RateStrength(const std::string& text) {
    bool lower = false, upper = false, digit = false, other = false;
    for (unsigned char c : text) {
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= '0' && c <= '9') digit = true;
        else other = true;
    }
    const bool letters = lower || upper;
    const size_t n = text.size();
    if (n <= 4) return psWeak;
    if (n <= 6) return letters && (digit || other) ? psOK : psWeak;
    if (letters && digit && other) return psStrong;
    if (letters && (digit || other)) return n <= 8 ? psOK : psStrong;
    // Reached with letters alone, or with no letters at all: 7 to 11 characters are OK, 12 or more
    // strong.
    return n <= 11 ? psOK : psStrong;
}

TRandomSource SystemRandom() {
    // A null algorithm handle is accepted by BCryptGenRandom only together with the
    // system-preferred flag. The result tells whether the buffer was filled.
    return [](void* buffer, std::size_t size) {
        return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG));
    };
}

std::string GeneratePassword(const std::string& pool, int length, const TRandomSource& random) {
    // One random byte picks one character, so a pool above 256 could not be reached in full; an
    // empty pool would also divide by zero below.
    if (pool.empty() || length <= 0 || pool.size() > 256) return {};
    // With n = 88, 256 % 88 is 80 and the limit 176: bytes 0 to 175 hit each position exactly
    // twice, and 176 to 255 are skipped. Without the limit the first 80 positions would come up
    // three times to the others' two.
    const unsigned n = static_cast<unsigned>(pool.size());
    // Bytes at or above the largest multiple of n below 256 are thrown away, so every pool
    // position is equally likely.
    const unsigned limit = 256 - (256 % n);
    std::string out;
    std::vector<unsigned char> bytes(64);
    // Bytes are fetched 64 at a time, and another batch follows if too many were skipped.
    while (static_cast<int>(out.size()) < length) {
        // A failing source gives an empty result, not a shortened password.
        if (!random(bytes.data(), bytes.size())) return {};
        for (unsigned char b : bytes) {
            if (b >= limit) continue;
            out += pool[b % n];
            if (static_cast<int>(out.size()) == length) break;
        }
    }
    // These bytes together with the pool give away the password. SecureZeroMemory is used because
    // a compiler may drop a plain memset on memory about to be freed.
    SecureZeroMemory(bytes.data(), bytes.size());
    return out;
}

}  // namespace uPwGenerator

using namespace uPwGenerator;

namespace {

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// Gives one byte per wide character, so the length RateStrength sees stays the same. Characters
// from 256 up become '?', which rates as other, just as the values 128 to 255 do.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 256 ? static_cast<char>(c) : '?';
    return s;
}
}  // namespace

TFrmPwGenerator::TFrmPwGenerator(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"FrmPwGenerator", &host) {
    SetBounds(0, 0, 710, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    auto label = [this](classlib::TWinControl* parent, const wchar_t* name, const wchar_t* caption, int l, int t,
                        int w, classlib::TColor colour) {
        auto* lb = new TKelmLabel(this);
        lb->Name = name;
        lb->SetBounds(l, t, w, 18);
        lb->Font().SetName(L"Tahoma");
        lb->Font().SetSize(9);
        lb->Font().SetColor(colour);
        lb->SetCaption(caption);
        lb->SetParent(parent);
        return lb;
    };
    pnltop = PageKit::NewToolTopStrip(this, this, 15);
    lblinfo = label(pnltop, L"lblinfo", L"The Password Generator will help you create a strong password.", 83, 14, 600,
                    0x282828);
    lblinfo->Font().SetStyle(classlib::fsBold);
    lblnotice = label(pnltop, L"lblnotice", L"Notice: Please keep your password safe in case you forget it.", 83, 42,
                      600, 0x8B8B8B);

    pnlcenter = new TKelmPanel(this);
    pnlcenter->SetBounds(110, 120, 489, 273);
    pnlcenter->SetSurfaceColor(0x00FFFFFF);
    pnlcenter->SetParent(this);

    imglevel = new TKelmPanel(this);
    imglevel->SetBounds(32, 24, 205, 19);
    imglevel->SetSurfaceColor(0x00FFFFFF);
    imglevel->SetParent(pnlcenter);
    // The indexing relies on psInitial being 0 and weak, OK and strong being 1, 2 and 3.
    imglevel->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        // Three segments: weak, OK, strong; the ones reached are coloured, the word in the last.
        const int bounds[4] = {0, 68, 137, 205};
        const classlib::TColor32 on[3] = {0xFFD9412B, 0xFFE4A100, 0xFF3C9A2E};
        for (int i = 0; i < 3; ++i) {
            const RECT seg{r.left + bounds[i] + (i ? 1 : 0), r.top, r.left + bounds[i + 1], r.bottom};
            // All reached segments take the colour of the current level, not their own: at OK the
            // first two are both drawn in the second colour.
            dst.FillRectS(seg, level_ > i ? on[level_ - 1] : 0xFFE3E3E3);
        }
        if (level_ == psInitial) return;
        static const wchar_t* const keys[3] = {L"weak", L"OK", L"Strong"};
        static const wchar_t* const words[3] = {L"Weak", L"OK", L"Strong"};
        const int i = level_ - 1;
        TFont f;
        f.SetName(level_ == psStrong ? L"Tahoma" : Font().Name());
        f.SetSize(8);
        f.SetStyle(classlib::fsBold);
        f.SetColor(0xFFFFFF);
        DrawTextOnBmp32(dst, &f, RECT{r.left + bounds[i], r.top, r.left + bounds[i + 1], r.bottom},
                        Tr(L"Password", keys[i], words[i]), tfCenter | tfVCenter | tfSingleLine | tfEndEllipsis);
    };

    auto* editStyle = new TKelmEditStyle(this);
    ApplyDefaultSkin(*editStyle);
    edtpw = new TKelmEdit(this);
    edtpw->SetEditStyle(editStyle);
    edtpw->SetBounds(32, 48, 300, 24);
    edtpw->SetParent(pnlcenter);
    edtpw->OnChange = [this](TObject*) { EditChanged(); };
    // The menu's style and fonts are made first: they are freed after the menu that uses them.
    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    pmedit = new TKelmPopupMenu(this);
    pmedit->Name = L"pmedit";
    ApplyDefaultSkin(*pmedit, *menuStyle, *menuFonts);
    pmedit->ItemHeight = 24;
    pmedit->MinWidth = 120;
    // The items are enabled or greyed just before the menu appears, since they depend on the
    // selection and text at that moment.
    pmedit->OnBeforPopup = [this](TObject*, bool& canShow) {
        pmeditBeforPopup();
        canShow = true;
    };
    edtpw->PopupMenu = pmedit;
    BuildEditMenu();
    btncopy = PageKit::NewButton(this, pnlcenter, L"btncopy", L"Copy to Clipboard", 338, 49, 120, 24);
    // The box starts empty; EditChanged enables the button once there is text.
    btncopy->SetEnabled(false);
    btncopy->OnClick = [this](TObject*) { CopyClick(); };

    ud1 = new TKelmUpDown(this);
    ApplyDefaultSkin(*ud1);
    ud1->SetBounds(33, 90, 100, 24);
    ud1->SetMin(4);
    ud1->SetMax(30);
    ud1->SetPosition(4);
    ud1->SetParent(pnlcenter);
    lbllen = label(pnlcenter, L"lbllen", L"Password Length", 143, 93, 200, 0x282828);

    auto* checkStyle = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*checkStyle);
    auto check = [&](const wchar_t* name, const wchar_t* caption, int top) {
        auto* c = new TKelmCheckBox(this);
        c->Name = name;
        c->SetCheckBoxStyle(checkStyle);
        c->SetBounds(33, top, 150, 20);
        c->SetCaption(caption);
        // Ticked before OnAfterChange is assigned, because ChecksChanged uses all four boxes and
        // Btngenerator, which do not exist yet at this point.
        c->SetChecked(true);
        c->SetParent(pnlcenter);
        c->OnAfterChange = [this](TObject*) { ChecksChanged(); };
        return c;
    };
    ckdigital = check(L"ckdigital", L"Digital", 126);
    cklowercase = check(L"cklowercase", L"Lower Case", 146);
    ckupercase = check(L"ckupercase", L"Upper Case", 166);
    ckspecial = check(L"ckspecial", L"Special Characters", 186);
    lblnum = label(pnlcenter, L"lblnum", L"(0..9)", 190, 128, 200, 0x8B8B8B);
    lbllow = label(pnlcenter, L"lbllow", L"(a..z)", 190, 148, 200, 0x8B8B8B);
    lblup = label(pnlcenter, L"lblup", L"(A..Z)", 190, 168, 200, 0x8B8B8B);
    lblsign = label(pnlcenter, L"lblsign", L"(~!@#$%^&*...)", 190, 188, 200, 0x8B8B8B);

    Btngenerator = PageKit::NewButton(this, pnlcenter, L"Btngenerator", L"Password Generator", 33, 222, 150, 34);
    Btngenerator->Font().SetStyle(classlib::fsBold);
    Btngenerator->OnClick = [this](TObject*) { GenerateClick(); };
    OnResize = [this](TObject*) { CenterPanel(); };
}

// Keeps the panel's size and centres it in the space under the top strip. For a frame 710 wide and
// a panel of 489, the left edge is 221 / 2 = 110.
void TFrmPwGenerator::CenterPanel() {
    pnlcenter->SetBounds((Width() - pnlcenter->Width()) / 2,
                         pnltop->Height() + (Height() - pnltop->Height() - pnlcenter->Height()) / 2, pnlcenter->Width(),
                         pnlcenter->Height());
}

void TFrmPwGenerator::FormShow() {
    ApplyLanguage();
    CenterPanel();
}

// Control names form part of the translation keys, so renaming a control loses its text. The
// current caption is passed as the default, and an empty font name leaves the fonts alone.
void TFrmPwGenerator::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    for (TKelmButton* b : {btncopy, Btngenerator}) {
        if (!face.empty()) b->Font().SetName(face);
        b->SetCaption(Tr(L"Translation", L"FrmPwGenerator." + b->Name + L".caption", b->Caption()));
    }
    for (TKelmCheckBox* c : {ckdigital, cklowercase, ckupercase, ckspecial})
        c->SetCaption(Tr(L"Translation", L"FrmPwGenerator." + c->Name + L".caption", c->Caption()));
    for (TKelmLabel* l : {lblinfo, lblnotice, lbllen, lblnum, lbllow, lblup, lblsign}) {
        if (!face.empty()) l->Font().SetName(face);
        l->SetCaption(Tr(L"Translation", L"FrmPwGenerator." + l->Name + L".caption", l->Caption()));
    }
    if (TKelmFontStyle* f = pmedit->FontStyle())
        if (!face.empty())
            for (TFont* font : {&f->FontNormal, &f->FontOver, &f->FontDown, &f->FontDisable, &f->FontSelect, &f->FontFocus})
                font->SetName(face);
    // Menu captions are fixed when the items are made, so the menu is rebuilt; the meter looks its
    // word up while drawing and needs just a redraw.
    BuildEditMenu();
    imglevel->Redraw();
}

void TFrmPwGenerator::BuildEditMenu() {
    struct TEntryDef {
        const wchar_t* Name;
        const wchar_t* Caption;
        std::function<void()> Action;
    };
    const TEntryDef defs[] = {
        {L"pmcut", L"Cut", [this] { edtpw->CutToClipboard(); }},
        {L"pmcopy", L"Copy", [this] { edtpw->CopyToClipboard(); }},
        {L"pmpaste", L"Paste", [this] { edtpw->PasteFromClipboard(); }},
        {L"pmdelete", L"Delete", [this] { edtpw->ClearSelection(); }},
        {L"-", L"-", nullptr},
        {L"pmselectall", L"Select All", [this] { edtpw->SelectAll(); }},
    };
    // An open menu is closed before its items are cleared and replaced.
    if (pmedit->Shown()) pmedit->CloseMenu(false);
    pmedit->Clear();
    for (const TEntryDef& d : defs) {
        auto* item = new TKelmMenuItem();
        item->Name = d.Name;
        item->SetCaption(d.Action ? Tr(L"Edit", d.Name, d.Caption) : std::wstring(L"-"));
        // The action is copied into the handler because defs is gone once this function returns.
        // An entry without an action is the separator and gets no handler.
        if (d.Action)
            item->OnClick = [this, action = d.Action](TObject*) {
                action();
                edtpw->Redraw();
                EditChanged();
            };
        pmedit->Add(item);
    }
}

// Items are found by name, so these names must match those in BuildEditMenu. The separator matches
// none and is left as it is.
void TFrmPwGenerator::pmeditBeforPopup() {
    const bool selected = !edtpw->SelText().empty();
    const bool text = !edtpw->Text().empty();
    for (int i = 0; i < pmedit->GetCount(); ++i) {
        TKelmMenuItem* item = pmedit->GetItem(i);
        if (item->Name == L"pmcut" || item->Name == L"pmcopy" || item->Name == L"pmdelete") item->Enabled = selected;
        else if (item->Name == L"pmselectall") item->Enabled = text;
        else if (item->Name == L"pmpaste") item->Enabled = true;
    }
}

void TFrmPwGenerator::ChecksChanged() {
    Btngenerator->SetEnabled(ckdigital->Checked() || cklowercase->Checked() || ckupercase->Checked() ||
                             ckspecial->Checked());
}

void TFrmPwGenerator::BuildPool() {
    // The qualification is needed: inside the class the plain name means this member function.
    pool_ = uPwGenerator::BuildPool(ckdigital->Checked(), cklowercase->Checked(), ckupercase->Checked(),
                                    ckspecial->Checked());
    edtpw->SetEnabled(!pool_.empty());
    Btngenerator->SetEnabled(!pool_.empty());
}

void TFrmPwGenerator::GenerateClick() {
    BuildPool();
    // Leaves before the box is cleared, so an existing password stays when no set is ticked.
    if (pool_.empty()) return;
    edtpw->SetText(L"");
    std::string pw = GeneratePassword(pool_, ud1->Position(), Random);
    // Widening byte by byte is correct because the pool holds ASCII characters only.
    edtpw->SetText(std::wstring(pw.begin(), pw.end()));
    SecureZeroMemory(pw.data(), pw.size());
    ShowStrength(Narrow(edtpw->Text()));
    edtpw->Redraw();
}

void TFrmPwGenerator::EditChanged() {
    ShowStrength(Narrow(edtpw->Text()));
    btncopy->SetEnabled(!edtpw->Text().empty());
    btncopy->Redraw();
}

void TFrmPwGenerator::ShowStrength(const std::string& text) {
    level_ = RateStrength(text);
    imglevel->Redraw();
}

bool TFrmPwGenerator::CopyClick() {
    const std::wstring& text = edtpw->Text();
    // The clipboard needs a real owner window: opened with null, EmptyClipboard would leave it
    // without an owner and SetClipboardData would fail. The page's own handle serves when the host
    // offers none.
    if (!OpenClipboard(HasHost() && Host().OwnerWindow() ? Host().OwnerWindow() : Handle())) return false;
    bool ok = false;
    EmptyClipboard();
    // Includes the terminating null that CF_UNICODETEXT requires: 12 characters take 13 * 2 = 26
    // bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(mem)) {
            memcpy(p, text.c_str(), bytes);
            GlobalUnlock(mem);
            ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        }
        // After a successful SetClipboardData the system owns the block and it must not be freed
        // here; on failure it is still ours.
        if (!ok) GlobalFree(mem);
    }
    CloseClipboard();
    return ok;
}
