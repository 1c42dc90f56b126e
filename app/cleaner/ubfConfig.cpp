/*
 * Shows the paths of a caller's string list as rows with check boxes and deletes the ticked ones
 * from that same list, with no OK step in between. The constructor builds the fixed controls;
 * FormShow then makes the columns, fills the rows, sets the texts and updates the buttons. Each
 * row keeps its full path in UserText, which is what RemoveChecked uses to find the entry again.
 * IgnoreList has to be set before the form is shown, otherwise no rows are filled in.
 */
#include "app/cleaner/ubfConfig.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListLook.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "app/shell/PageKit.h"

using namespace kelm;
using classlib::TObject;

namespace {
// With the panel at left 9 and top 39, these sizes leave 9 pixels at the right and bottom of the
// 550 x 364 form (9 + 532 + 9, 39 + 316 + 9).
constexpr int kWorkW = 532, kWorkH = 316;
}

TFrmBFConfig::TFrmBFConfig(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmBFConfig"), host_(host) {
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, Host(), dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style);
    SetBounds(0, 0, 550, 364);
    dfrm1->SetCaption(L"Exclude List");
    // A taller frame caption pushes the panel down; 39 is the least top it gets.
    const int top = std::max<int>(m.Top + dfrm1->CaptionHeight(), 39);

    pnlwork = new TKelmPanel(this);
    pnlwork->SetBounds(9, top, kWorkW, kWorkH);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetParent(dfrm1);

    lstfile = new TKelmListView(this);
    ApplyDefaultSkin(*lstfile, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    // The list and the button strip share the panel's height: 316 - 45 = 271 is both the list's
    // height and the strip's top.
    lstfile->SetBounds(0, 0, kWorkW, kWorkH - 45);
    lstfile->SetViewStyle(WvsReport);
    lstfile->SetItemheight(22);
    lstfile->SetHeaderHeight(20);
    lstfile->SetShowCheckBox(true);
    lstfile->HotTrack = true;
    lstfile->Font().SetColor(0x383838);
    lstfile->OnItemCheck = [this](TObject*, TKelmLvItem*) { UpdateButtons(); };
    lstfile->SetParent(pnlwork);

    pnlbutton = new TKelmPanel(this);
    pnlbutton->SetBounds(0, kWorkH - 45, kWorkW, 45);
    pnlbutton->SetSurfaceColor(0x00FBF8F6);
    pnlbutton->SetParent(pnlwork);
    auto button = [&](const wchar_t* name, const wchar_t* caption, int l, int t, int w) {
        auto* b = new TKelmButton(this);
        // ApplyLanguage builds the translation key from this name, for example
        // FrmBFConfig.btnall.caption, so renaming a button loses its translation.
        b->Name = name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(l, t, w, 24);
        b->SetCaption(caption);
        b->SetParent(pnlbutton);
        return b;
    };
    btnall = button(L"btnall", L"Select All", 23, 12, 96);
    btnnone = button(L"btnnone", L"Select None", 129, 12, 96);
    BtnRemove = button(L"BtnRemove", L"Remove", 411, 11, 100);
    btnall->OnClick = [this](TObject*) { CheckAll(true); };
    btnnone->OnClick = [this](TObject*) { CheckAll(false); };
    BtnRemove->OnClick = [this](TObject*) { RemoveChecked(); };
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    OnShow = [this](TObject*) { FormShow(); };
    // Escape only closes the dialog; entries already removed stay removed.
    OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_ESCAPE) SetModalResult(classlib::mrCancel);
    };
    FinishLoading();
}

void TFrmBFConfig::FormShow() {
    BuildColumns();
    ShowList();
    ApplyLanguage();
    UpdateButtons();
}

void TFrmBFConfig::BuildColumns() {
    lstfile->BeginUpdate();
    lstfile->ClearColumns();
    struct TCol {
        const wchar_t* key;
        const wchar_t* caption;
        int width;
    };
    // The column order must match the row caption and the three subitems added in ShowList. The
    // path column takes what is left: 532 - 370 - 24 = 138 pixels, and never less than 60.
    const TCol cols[] = {{L"BFName", L"FileName", 150},
                         {L"BFSize", L"File Size", 120},
                         {L"BFType", L"Type", 100},
                         {L"BFPath", L"Path", std::max(60, lstfile->Width() - 370 - 24)}};
    for (const TCol& c : cols) {
        TKelmLvHeadItem* col = lstfile->AddColumn();
        col->Caption = PublicFuns::GetTranslation(L"Message", c.key, c.caption);
        col->Width = c.width;
    }
    lstfile->EndUpdate();
}

void TFrmBFConfig::ShowList() {
    // Done before the null test, so Remove is off even when there is no list to show.
    BtnRemove->SetEnabled(false);
    if (!IgnoreList) return;
    lstfile->BeginUpdate();
    lstfile->Clear();
    // Running from the end puts the last entry in the first row, and Delete(i) then shifts only
    // entries that were already visited.
    for (int i = IgnoreList->Count() - 1; i >= 0; --i) {
        const std::wstring path = (*IgnoreList)[i];
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // A path that can't be queried or that is now a folder is deleted from the caller's list
        // itself, not just left out of the view.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            IgnoreList->Delete(i);
            continue;
        }
        TKelmLvItem* row = lstfile->AddItem();
        row->ImageIndex = 0;
        row->Caption = classlib::ExtractFileName(path);
        row->UserText = path;
        const int64_t size = PublicFuns::GetFileSize64(path);
        // A negative size is shown as zero.
        for (const std::wstring& t : {PublicFuns::FormatSizeText(size < 0 ? 0 : size), classlib::ExtractFileExt(path),
                                      classlib::ExtractFilePath(path)}) {
            auto* s = new TKelmLvSubitem();
            s->Caption = t;
            row->AddSubItem(s);
        }
    }
    lstfile->EndUpdate();
}

void TFrmBFConfig::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    const int size = PublicFuns::GetTranslationFontSize();
    // An empty face or a size of zero or less leaves the current font as it is.
    if (!face.empty()) Font().SetName(face);
    dfrm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmBFConfig.Caption", dfrm1->Caption()));
    for (TKelmButton* b : {btnall, btnnone, BtnRemove}) {
        if (!face.empty()) b->Font().SetName(face);
        if (size > 0) b->Font().SetSize(size);
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmBFConfig." + b->Name + L".caption", b->Caption()));
    }
    // Measures with the button's current font and caption, so it must run after the loop above has
    // set both.
    auto width = [](TKelmButton* b) {
        TFont f;
        f.Assign(b->Font());
        return static_cast<int>(TextExtentOf(&f, b->Caption()).cx);
    };
    // A caption 66 pixels wide gives a 96 pixel button and puts the next one at 23 + 96 + 10 =
    // 129. Longer translations push Select None to the right.
    const int wAll = width(btnall) + 30, wNone = width(btnnone) + 30;
    btnall->SetBounds(23, 12, wAll, 24);
    btnnone->SetBounds(23 + wAll + 10, 12, wNone, 24);
    // Remove is anchored on the right and grows to the left: at the minimum width of 100 on a 532
    // pixel strip it starts at 402.
    const int wRemove = std::max<int>(100, width(BtnRemove) + 10);
    BtnRemove->SetBounds(pnlbutton->Width() - 30 - wRemove, 11, wRemove, 24);
}

// Leaves out ShowList, so a language change neither checks the files again nor drops entries.
void TFrmBFConfig::Retranslate() {
    BuildColumns();
    ApplyLanguage();
}

bool TFrmBFConfig::HasChecked() const {
    for (int i = 0; i < lstfile->GetItemCount(); ++i)
        if (lstfile->GetItem(i)->Checked) return true;
    return false;
}

// Depends on the row count and the ticks, so it has to run after every change to either; Select
// None follows Select All and doesn't look at the ticks.
void TFrmBFConfig::UpdateButtons() {
    btnall->SetEnabled(lstfile->GetItemCount() > 0);
    btnnone->SetEnabled(btnall->Enabled());
    BtnRemove->SetEnabled(HasChecked());
    pnlbutton->Redraw();
}

void TFrmBFConfig::CheckAll(bool checked) {
    lstfile->BeginUpdate();
    for (int i = 0; i < lstfile->GetItemCount(); ++i) lstfile->GetItem(i)->Checked = checked;
    lstfile->EndUpdate();
    UpdateButtons();
}

void TFrmBFConfig::RemoveChecked() {
    lstfile->BeginUpdate();
    // Deleting from the last row up keeps the indexes of the rows still to be visited valid.
    for (int i = lstfile->GetItemCount() - 1; i >= 0; --i) {
        TKelmLvItem* row = lstfile->GetItem(i);
        if (!row->Checked) continue;
        if (IgnoreList) {
            // The entry the row shows, spelled as it is.
            for (int k = 0; k < IgnoreList->Count(); ++k)
                if ((*IgnoreList)[k] == row->UserText) {
                    // Only the first exact match goes, one entry per ticked row. If a path is
                    // listed twice and one of its rows is ticked, one entry remains.
                    IgnoreList->Delete(k);
                    break;
                }
        }
        // The row goes even when IgnoreList is null or holds no matching entry.
        lstfile->DeleteItem(row);
    }
    lstfile->EndUpdate();
    UpdateButtons();
}
