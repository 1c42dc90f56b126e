/*
 * Runs the dialog in which the user picks, adds and removes the file masks to look for. The caller
 * points Types at its list before ShowTypes, which makes one item per record with Data pointing to
 * that record. Edits then change only the items, and AddType keeps its new records in added_,
 * until OkClick has StoreTypes bring the list into line with the items. Confirmed tells an
 * accepted dialog from a cancelled one, and CanClose may take it back.
 */
#include "app/cleaner/uAdvSettings.h"

#include <algorithm>
#include <cwctype>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmScrollStyle.h"
#include "app/dialogs/uInput.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "app/shell/PageKit.h"

using namespace kelm;
using classlib::TObject;

namespace {

std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// The message with the mask in place of its one "%s"; empty when the text holds no "%s".
std::wstring WithMask(const std::wstring& text, const std::wstring& mask) {
    const size_t at = text.find(L"%s");
    if (at == std::wstring::npos) return L"";
    return text.substr(0, at) + mask + text.substr(at + 2);
}

// Empty text shows nothing. A translation that lacks "%s" therefore gives no message, since
// WithMask returns empty for it. The answer is dropped, so this suits notices, not questions.
void Say(IPageHost& host, int type, const std::wstring& text, int buttons = 4) {
    if (!text.empty()) host.ShowMessageBox(type, text, buttons);
}

// Measures in a memory device context, so the button needs no window yet. The old font is selected
// back before the context is deleted, because the font belongs to the button. The result has no
// margin; callers add 30.
int CaptionWidth(TKelmButton* b) {
    SIZE sz{};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b->Font().Handle());
    GetTextExtentPoint32W(dc, b->Caption().c_str(), static_cast<int>(b->Caption().size()), &sz);
    SelectObject(dc, old);
    DeleteDC(dc);
    return sz.cx;
}

}  // namespace

TFrmAdvSettings::TFrmAdvSettings(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmAdvSettings"), host_(host) {
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, Host(), dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style);
    dfrm1->SetCaption(L"Advanced Settings");
    // The work area is fixed at 552 by 346; the frame's margins and caption height are added
    // around it, and pnlwork is offset by the same amounts.
    SetBounds(0, 0, 552 + m.Left + m.Right, 346 + m.Top + m.Bottom + dfrm1->CaptionHeight());
    const int top = m.Top + dfrm1->CaptionHeight();

    pnlwork = new TKelmPanel(this);
    pnlwork->SetBounds(m.Left, top, 552, 346);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetParent(dfrm1);
    lblinfo = new TKelmLabel(this);
    lblinfo->Name = L"lblinfo";
    lblinfo->SetBounds(22, 5, 500, 18);
    lblinfo->Font().SetName(L"Tahoma");
    lblinfo->Font().SetSize(9);
    lblinfo->Font().SetColor(0x282828);
    lblinfo->SetCaption(L"This operation is only executed once");
    lblinfo->SetParent(pnlwork);
    // Both check boxes share this one style and the font style below.
    auto* checks = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*checks);
    auto* fonts = new TKelmFontStyle(this);
    ApplyDefaultMenuFonts(*fonts);
    auto check = [&](const wchar_t* name, const wchar_t* caption, int l) {
        auto* c = new TKelmCheckBox(this);
        c->Name = name;
        c->SetCheckBoxStyle(checks);
        c->SetFontStyle(fonts);
        // Two side by side within the work panel (552 wide).
        c->SetBounds(l, 27, 240, 20);
        c->SetCaption(caption);
        c->SetParent(pnlwork);
        return c;
    };
    wckshortcut = check(L"wckshortcut", L"Find invalid shortcuts (slower)", 26);
    wcknull = check(L"wcknull", L"Find empty files(0 bytes,slower)", 306);

    groupfile = new TKelmCheckRadioGroup(this);
    // Types past the group's right edge are reached with its horizontal bar.
    ApplyDefaultSkin(*groupfile, new TKelmScrollStyle(this));
    groupfile->SetBounds(1, 50, 550, 215);
    // Wide enough for the longest built-in masks ("mscreate.dir") to be read whole.
    groupfile->SetItemWidth(100);
    groupfile->SetItemHeight(22);
    groupfile->MultiSelect = true;
    groupfile->ShowItemHint = true;
    groupfile->Font().SetColor(0x282828);
    groupfile->SetColor(classlib::clWhite);
    // Selected is the highlight that Remove acts on, separate from the Checked mark. With
    // MultiSelect several items can be highlighted, so all are scanned: clearing one must not
    // disable Remove while another stays selected.
    groupfile->OnItemSelect = [this](TObject*, TKelmCRItem*) {
        bool any = false;
        for (int i = 0; i < groupfile->GetCount(); ++i) any = any || groupfile->GetItem(i)->Selected;
        btnremove->SetEnabled(any);
    };
    groupfile->SetParent(pnlwork);

    // The bounds given here are starting values; ApplyLanguage resizes every button except OK and
    // Cancel to its translated caption.
    auto button = [&](TKelmPanel* parent, const wchar_t* name, const wchar_t* caption, int l, int t, int w, int h) {
        auto* b = new TKelmButton(this);
        b->Name = name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(l, t, w, h);
        b->SetCaption(caption);
        b->SetParent(parent);
        return b;
    };
    btnre = button(pnlwork, L"btnre", L"Recommended", 7, 271, 100, 23);
    btnall = button(pnlwork, L"btnall", L"Select All", 113, 271, 100, 23);
    btnnone = button(pnlwork, L"btnnone", L"Select None", 219, 271, 100, 23);
    pnlbutton = new TKelmPanel(this);
    pnlbutton->SetBounds(0, 301, 552, 45);
    pnlbutton->SetSurfaceColor(0x00FBF8F6);
    pnlbutton->SetParent(pnlwork);
    btnadd = button(pnlbutton, L"btnadd", L"Add", 22, 12, 90, 24);
    btnremove = button(pnlbutton, L"btnremove", L"Remove", 123, 12, 90, 24);
    btnok = button(pnlbutton, L"btnok", L"OK", 335, 11, 90, 24);
    btnCancel = button(pnlbutton, L"btnCancel", L"Cancel", 435, 11, 90, 24);
    // Also makes OK the button that Enter presses, as OnKeyDown looks for this status.
    btnok->SetBtnStatus(bsSelect);
    btnre->OnClick = [this](TObject*) { SelectTypes(2); };
    btnall->OnClick = [this](TObject*) { SelectTypes(0); };
    btnnone->OnClick = [this](TObject*) { SelectTypes(1); };
    btnadd->OnClick = [this](TObject*) { AddType(); };
    btnremove->OnClick = [this](TObject*) { RemoveSelected(); };
    btnok->OnClick = [this](TObject*) { OkClick(); };
    btnCancel->OnClick = [this](TObject*) { CancelClick(); };
    // The frame agrees to close every time, which leaves the decision to the form's own query and
    // so to CanClose.
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    OnCloseQuery = [this](TObject*, bool& c) { c = CanClose(); };
    OnShow = [this](TObject*) {
        ApplyLanguage();
        btnremove->SetEnabled(false);
    };
    // Enter presses the first button in this list that has the select status, and break keeps it
    // to one click. Other keys pass untouched.
    OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key != VK_RETURN) return;
        for (TKelmButton* b : {btnok, btnCancel, btnremove, btnadd})
            if (b->BtnStatus() == bsSelect) {
                if (b->OnClick) b->OnClick(b);
                break;
            }
    };
    ApplyLanguage();
    FinishLoading();
}

// Each present caption is the fallback, so a missing translation leaves the text as it is and the
// method can run repeatedly, as it does on construction and on show. Keys are built from Name, for
// example "FrmAdvSettings.btnadd.caption", so renaming a control loses its translation. Fonts and
// captions must be set before the widths are measured.
void TFrmAdvSettings::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    dfrm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmAdvSettings.Caption", dfrm1->Caption()));
    auto key = [](const std::wstring& name) { return L"FrmAdvSettings." + name + L".caption"; };
    for (TKelmButton* b : {btnre, btnall, btnnone, btnadd, btnremove, btnok, btnCancel}) {
        if (!face.empty()) b->Font().SetName(face);
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", key(b->Name), b->Caption()));
    }
    for (TKelmCheckBox* c : {wckshortcut, wcknull})
        c->SetCaption(PublicFuns::GetTranslation(L"Translation", key(c->Name), c->Caption()));
    lblinfo->SetCaption(PublicFuns::GetTranslation(L"Translation", key(lblinfo->Name), lblinfo->Caption()));
    // Lays the three buttons out from left to right: a first caption 50 wide gives a button of 80,
    // and the next starts at 7 + 80 + 10 = 97.
    int left = 7;
    for (TKelmButton* b : {btnre, btnall, btnnone}) {
        const int w = CaptionWidth(b) + 30;
        b->SetBounds(left, 271, w, 23);
        left += w + 10;
    }
    // Add and Remove share the larger width, at least 90. Captions of 40 and 75 give 105, which
    // puts Remove at 22 + 105 + 15 = 142.
    const int w = std::max({90, CaptionWidth(btnadd) + 30, CaptionWidth(btnremove) + 30});
    btnadd->SetBounds(22, 12, w, 24);
    btnremove->SetBounds(22 + w + 15, 12, w, 24);
    pnlwork->Redraw();
    pnlbutton->Redraw();
}

// Clears before testing Types, so no items of an earlier list remain when there is none. Call it
// again after the list is changed from outside, because the items hold plain pointers to its
// records.
void TFrmAdvSettings::ShowTypes() {
    groupfile->Clear();
    if (!Types) return;
    groupfile->BeginUpdate();
    for (const auto& t : *Types) {
        TKelmCRItem* it = groupfile->AddItem();
        it->Caption = t->Mask;
        it->HintText = t->LSummary;
        it->Checked = t->Checked;
        it->Data = t.get();
    }
    groupfile->EndUpdate();
}

// Asks the items, not the records, because a changed check mark reaches its record only in
// StoreTypes.
bool TFrmAdvSettings::HasCheckedType() const {
    for (int i = 0; i < groupfile->GetCount(); ++i)
        if (groupfile->GetItem(i)->Checked) return true;
    return false;
}

// Item order decides the new list order. It can run twice in one session, when the question in
// CanClose is declined and OK is pressed again: moving a unique_ptr keeps the record's address, so
// the items' Data stays valid.
void TFrmAdvSettings::StoreTypes() {
    if (!Types) return;
    std::vector<TJunkType*> order;
    for (int i = 0; i < groupfile->GetCount(); ++i) {
        auto* t = static_cast<TJunkType*>(groupfile->GetItem(i)->Data);
        // An item without a record has nothing to store.
        if (!t) continue;
        t->Checked = groupfile->GetItem(i)->Checked;
        order.push_back(t);
    }
    // The list becomes the items' records in item order: removed records are disposed, added ones join.
    TJunkTypeList next;
    for (TJunkType* t : order) {
        // A record already moved leaves a null pointer in the old list, which cannot match because
        // t is never null here.
        auto own = std::find_if(Types->begin(), Types->end(), [&](const auto& p) { return p.get() == t; });
        if (own != Types->end()) {
            next.push_back(std::move(*own));
            continue;
        }
        auto added = std::find_if(added_.begin(), added_.end(), [&](const auto& p) { return p.get() == t; });
        if (added != added_.end()) next.push_back(std::move(*added));
    }
    *Types = std::move(next);
    // What is left are types added and removed again before OK; their items are gone, so nothing
    // in the group points to them.
    added_.clear();
}

// Mode 0 checks all items, 1 none, and 2 only those whose record has Level 0. Types added by the
// user have Level 2, so mode 2 unchecks them.
void TFrmAdvSettings::SelectTypes(int mode) {
    groupfile->BeginUpdate();
    for (int i = 0; i < groupfile->GetCount(); ++i) {
        TKelmCRItem* it = groupfile->GetItem(i);
        const auto* t = static_cast<const TJunkType*>(it->Data);
        it->Checked = mode == 0 || (mode == 2 && t && t->Level == 0);
    }
    groupfile->EndUpdate();
}

// Only the items go. Their records live on until StoreTypes finds no item for them, and the
// selection is gone with the items, so Remove is disabled.
void TFrmAdvSettings::RemoveSelected() {
    groupfile->BeginUpdate();
    groupfile->DeleteSelected();
    groupfile->EndUpdate();
    btnremove->SetEnabled(false);
}

// Asks twice with the same input dialog, first for the mask and then for its summary. Cancelling
// or leaving either one empty adds nothing, since the record is made only after both answers.
void TFrmAdvSettings::AddType() {
    auto input = std::make_unique<TFrminput>(this, Host());
    // Centres the input dialog on this one: at left 100 and width 600, an input 400 wide goes to
    // 100 + 200 / 2 = 200.
    input->SetBounds(Left() + (Width() - input->Width()) / 2, Top() + (Height() - input->Height()) / 2, input->Width(),
                     input->Height());
    input->SetCaption(Tr(L"AddFileType", L"Add File Type"));
    input->SetPrompt(Tr(L"InputType", L"Input filename or filetype (For Example: *.tmp etc..)"));
    input->edtinput->SetText(L"");
    input->ApplyLanguage();
    if (!input->Execute()) return;
    const std::wstring typed = input->Text();
    // Trimmed before the tests, so " *.tmp " is found as a duplicate of "*.tmp" and blanks alone
    // count as no input.
    const std::wstring mask = classlib::Trim(typed);
    if (mask.empty()) return;
    for (int i = 0; i < groupfile->GetCount(); ++i) {
        const auto* t = static_cast<const TJunkType*>(groupfile->GetItem(i)->Data);
        const std::wstring listed = t ? t->Mask : groupfile->GetItem(i)->Caption;
        // Letter case is ignored, so "*.TMP" matches "*.tmp". The search covers the items, so a
        // type removed in this session may be added again.
        if (Lower(listed) == Lower(mask)) {
            Say(Host(), 1, WithMask(Tr(L"AlreadExist", L"%s already exist in list."), mask));
            return;
        }
    }
    // A mask names files, never a path or a device: separators, colons, quotes, redirection and
    // bracket characters are refused.
    if (mask.find_first_of(L"\\/:\"<>|[]") != std::wstring::npos) {
        Say(Host(), 1, WithMask(Tr(L"illegalType", L"%s is illegal file type."), mask));
        return;
    }
    input->SetCaption(Tr(L"Summary", L"Summary"));
    input->SetPrompt(Tr(L"InputSummary", L"Please input the summary for this type:"));
    input->edtinput->SetText(L"");
    if (!input->Execute()) return;
    const std::wstring summary = input->Text();
    if (summary.empty()) return;
    auto t = std::make_unique<TJunkType>();
    t->Mask = mask;
    t->ShortTranName = L"userdefine";
    // The typed summary is the fallback for the translated one. LSummary keeps the typed text in
    // either case, and that is what the hint shows.
    t->Summary = PublicFuns::GetTranslation(L"Type", L"userdefine", summary);
    t->LSummary = summary;
    t->Level = 2;
    t->Checked = true;
    groupfile->BeginUpdate();
    TKelmCRItem* it = groupfile->AddItem();
    it->Caption = t->Mask;
    it->HintText = t->LSummary;
    it->Checked = true;
    // The item takes the plain pointer while added_ takes ownership on the next line; the move
    // does not change the record's address.
    it->Data = t.get();
    added_.push_back(std::move(t));
    groupfile->EndUpdate();
}

// Nothing is stored while no type is checked, and the dialog stays open. Confirmed is set before
// the modal result because CanClose reads it.
void TFrmAdvSettings::OkClick() {
    if (!HasCheckedType()) {
        Say(Host(), 0, Tr(L"WarnNoType", L"You should select a type at least!"));
        return;
    }
    Confirmed = true;
    StoreTypes();
    // The close query still asks about empty files.
    SetModalResult(classlib::mrOk);
}

// With Confirmed off, CanClose lets the dialog go without its question.
void TFrmAdvSettings::CancelClick() {
    Confirmed = false;
    SetModalResult(classlib::mrCancel);
}

// Only an accepted dialog with the empty-file box checked needs the question; other ways of
// closing pass at once.
bool TFrmAdvSettings::CanClose() {
    if (!Confirmed || !wcknull->Checked()) return true;
    const int answer = Host().ShowMessageBox(
                                       0,
                                       Tr(L"WarnZeroFile",
                                          L"You selected the \"Empty File\" Mode, some 0 byte files are necessary, you should to "
                                          L"review them before you remove them. Are you sure to do this anyway?"),
                                       3);
    if (answer == IDYES) return true;
    // Any answer but Yes keeps the dialog open and withdraws the confirmation, so closing it
    // afterwards by the frame does not count as OK. Pressing OK sets it again.
    Confirmed = false;
    return false;
}
