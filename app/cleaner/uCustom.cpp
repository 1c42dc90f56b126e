/*
 * Shows the registry scan areas in a modal checklist that works on private copies, so a tick
 * reaches the caller's entries only through OK. The caller fills Entries before the form is shown;
 * FormShow then clones them into working_ and hangs a pointer to its clone on each list row. Ticks
 * set by the user or by SelectAreas go to row and clone together. OkClick refuses an empty choice,
 * then compares and copies ticks by position, while CancelClick closes without copying.
 */
#include "app/cleaner/uCustom.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "app/shell/PageKit.h"

using namespace kelm;
using classlib::TObject;

TFrmCustom::TFrmCustom(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmCustom"), host_(host) {
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, Host(), dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style);
    // The inner area is 550 by 364 with the caption inside that height. The list ends at m.Top +
    // 320 and the button panel runs from m.Top + 322 to m.Top + 364, so the caption height cancels
    // out of both.
    SetBounds(0, 0, 550 + m.Left + m.Right, 364 + m.Top + m.Bottom);
    dfrm1->SetCaption(L"Custom Areas");
    const int top = m.Top + dfrm1->CaptionHeight();

    lvtype = new TKelmListView(this);
    ApplyDefaultSkin(*lvtype, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    lvtype->SetBounds(m.Left, top + 4, 550, 364 - dfrm1->CaptionHeight() - 48);
    lvtype->SetViewStyle(WvsReport);
    lvtype->SetItemheight(22);
    lvtype->SetHeaderHeight(20);
    lvtype->SetShowCheckBox(true);
    if (auto* icons = PageKit::NewRegistryCategoryIcons(this)) lvtype->SetImagelist(icons);
    for (auto [key, def, width] : {std::tuple{L"Area", L"Area", 165}, std::tuple{L"Summary", L"Summary", 367}}) {
        TKelmLvHeadItem* col = lvtype->AddColumn();
        col->Caption = PublicFuns::GetTranslation(L"Message", key, def);
        col->Width = width;
    }
    // Data points at the clone in working_, not at the page's entry, so a click can still be
    // cancelled.
    lvtype->OnItemCheck = [](TObject*, TKelmLvItem* row) {
        if (row && row->Data) static_cast<TEntry*>(row->Data)->Checked = row->Checked;
    };
    lvtype->SetParent(dfrm1);

    pnlbutton = new TKelmPanel(this);
    pnlbutton->SetBounds(m.Left, top + 364 - dfrm1->CaptionHeight() - 42, 550, 42);
    pnlbutton->SetSurfaceColor(0x00FBF8F6);
    pnlbutton->SetParent(dfrm1);
    // The name doubles as the language key: btnok looks up FrmCustom.btnok.caption and falls back
    // to the caption given here.
    auto button = [&](const wchar_t* name, const wchar_t* caption, int l, int w) {
        auto* b = new TKelmButton(this);
        b->Name = name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(l, 9, w, 24);
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmCustom." + std::wstring(name) + L".caption", caption));
        b->SetParent(pnlbutton);
        return b;
    };
    btnre = button(L"btnre", L"Recommended", 8, 100);
    btnall = button(L"btnall", L"Select All", 118, 90);
    btnnone = button(L"btnnone", L"Select None", 218, 90);
    btnok = button(L"btnok", L"OK", 352, 90);
    btnCancel = button(L"btnCancel", L"Cancel", 452, 90);
    btnre->OnClick = [this](TObject*) { SelectAreas(2); };
    btnall->OnClick = [this](TObject*) { SelectAreas(0); };
    btnnone->OnClick = [this](TObject*) { SelectAreas(1); };
    btnok->OnClick = [this](TObject*) { OkClick(); };
    btnCancel->OnClick = [this](TObject*) { CancelClick(); };
    dfrm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmCustom.Caption", dfrm1->Caption()));
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    OnShow = [this](TObject*) { FormShow(); };
    // Enter and Esc answer the dialog also while the list has the focus (after a click on a row).
    const classlib::TKeyEvent closeKeys = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_RETURN) OkClick();
        if (key == VK_ESCAPE) CancelClick();
    };
    OnKeyDown = closeKeys;
    lvtype->OnKeyDown = closeKeys;
    FinishLoading();
}

std::wstring AreaSummary(int scanType) {
    // The position in this table is the scan type, and the same number indexes ScanTypeKeys, so a
    // new category needs its line at the matching place in both. A missing line would leave a null
    // pointer at the end.
    static const wchar_t* const kSummaries[kScanTypeCount] = {
        L"Class and interface entries whose program files are gone",
        L"Keys left behind by software that was removed",
        L"Program paths that lead to missing files",
        L"File types and associations without a program",
        L"Help file entries whose files are gone",
        L"Firewall exceptions for programs that no longer exist",
        L"Font entries whose font files are missing",
        L"Shared library entries for files that are gone",
        L"Lists of recently used files and commands",
        L"Uninstall entries of programs that are gone",
        L"Start menu entries that lead nowhere",
        L"Startup entries whose programs are missing",
        L"Sound events whose sound files are missing",
        L"Addresses typed into the web browser",
        L"Start options of programs that name a missing debugger",
        L"Keys that hold no value and no subkey",
        L"Application entries whose programs are missing",
        L"Invalid Windows Services",
        L"Missing MUI Cache Reference",
        L"Invalid context menu",
    };
    if (scanType < 0 || scanType >= kScanTypeCount) return {};
    return PublicFuns::GetTranslation(L"Summary", ScanTypeKeys[scanType], kSummaries[scanType]);
}

// Runs at each show and rebuilds clones and rows from Entries, so ticks left over from a cancelled
// round are gone.
void TFrmCustom::FormShow() {
    Changed = false;
    OkPressed = false;
    working_.clear();
    for (TEntry* e : Entries) {
        if (!e) continue;
        // Caption and summary are written into the page's own entries, so these texts stay even
        // after Cancel; only the ticks wait for OK.
        e->Caption = PublicFuns::GetTranslation(L"Type", e->Key, e->Caption);
        e->Summary = AreaSummary(e->ScanType);
        auto w = std::make_unique<TEntry>();
        w->Caption = e->Caption;
        w->Summary = e->Summary;
        w->ScanType = e->ScanType;
        w->Key = e->Key;
        w->ImageIndex = e->ImageIndex;
        w->Checked = e->Checked;
        // Each clone has its own heap block, so its address stays valid for row->Data when the
        // vector grows.
        working_.push_back(std::move(w));
    }
    lvtype->BeginUpdate();
    lvtype->Clear();
    for (auto& w : working_) {
        TKelmLvItem* row = lvtype->AddItem();
        std::wstring caption = w->Caption;
        // The list shows the caption up to the first " (": "Fonts (x)" becomes "Fonts". The clone
        // keeps the full text.
        const size_t cut = caption.find(L" (");
        if (cut != std::wstring::npos) caption = classlib::Trim(caption.substr(0, cut));
        row->Caption = caption;
        row->ImageIndex = w->ImageIndex;
        auto* s = new TKelmLvSubitem();
        s->Caption = w->Summary;
        row->AddSubItem(s);
        row->Data = w.get();
        row->Checked = w->Checked;
    }
    lvtype->EndUpdate();
}

void TFrmCustom::SelectAreas(int kind) {
    lvtype->BeginUpdate();
    for (int i = 0; i < lvtype->GetItemCount(); ++i) {
        TKelmLvItem* row = lvtype->GetItem(i);
        auto* w = static_cast<TEntry*>(row->Data);
        // Kind 2 ticks all but the _IEUrl and _EMPTY areas. Kind 1, like any other number, fails
        // both tests and unticks the row.
        w->Checked = kind == 0 || (kind == 2 && w->ScanType != _IEUrl && w->ScanType != _EMPTY);
        row->Checked = w->Checked;
    }
    lvtype->EndUpdate();
}

void TFrmCustom::OkClick() {
    bool any = false;
    for (auto& w : working_) any = any || w->Checked;
    if (!any) {
        const std::wstring text =
            PublicFuns::GetTranslation(L"Message", L"LeastOne", L"You should to choose at least a area to scan.");
        // Returning without a modal result keeps the dialog open with the ticks as they are.
        Host().ShowMessageBox(2, text, 4);
        return;
    }
    // Differences are looked for before the copy, since afterwards both sides would be equal. With
    // entries on, off, on and clones on, on, on, the second pair sets Changed and the copy then
    // turns the second entry on.
    for (size_t i = 0; i < working_.size() && i < Entries.size(); ++i)
        if (Entries[i] && Entries[i]->Checked != working_[i]->Checked) Changed = true;
    if (Changed)
        for (size_t i = 0; i < working_.size() && i < Entries.size(); ++i)
            if (Entries[i]) Entries[i]->Checked = working_[i]->Checked;
    OkPressed = true;
    SetModalResult(classlib::mrOk);
}

// Nothing has to be undone: the changed ticks live only in working_, which the next FormShow
// rebuilds.
void TFrmCustom::CancelClick() {
    OkPressed = false;
    SetModalResult(classlib::mrCancel);
}
