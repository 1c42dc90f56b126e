/*
 * Moves the program's general options between the host's settings and a panel of check boxes,
 * edits and combo boxes. FormShow first works out whether the program folder counts as installed,
 * then loads the values, and then sets the captions, which ends in Layout. SaveSettings takes the
 * way back and switches the language last. The Installed flag runs through both directions:
 * without it four switches are shown off and greyed, and their stored values are left alone. The
 * update check and the portable copy act at once and do not wait for a save.
 */
#include "app/settings/UGeneral.h"

#include <windows.h>

#include <algorithm>

#include "Controls/Kelm/KelmInputLook.h"
#include "app/DialogSeam.h"
#include "app/shell/PageKit.h"
#include "app/settings/PortableCopy.h"
#include "classlib/SysUtils.h"
#include "public/InstalledProgram.h"
#include "public/LanguageTexts.h"
#include "public/ChangeDoor.h"
#include "public/EnvironmentStrings.h"
#include "public/PathAtUse.h"

using namespace kelm;
using classlib::TObject;

namespace {
std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// Beside the switches a copy that is not installed cannot use: the reason that holds for its folder,
// and what makes them usable (below Program Files the place is right already: only administrators
// must be able to change the folder, or the folders above it; elsewhere, install it there).
std::wstring NotInstalledSwitchesText(const std::wstring& programFolder) {
    // Stands for a folder outside Program Files. Below Program Files one of two other texts
    // replaces it, depending on whether the fault lies in the folders above or in the folder
    // itself.
    std::wstring advice = Tr(L"Message", L"InstallAdviceSwitches", L"To use these, install it under Program Files.");
    if (InstalledProgram::BelowProgramFiles(programFolder))
        advice = InstalledProgram::JudgeFolder(programFolder).Fault == InstalledProgram::TFolderFault::AboveMovable
                     ? Tr(L"Message", L"KeepFoldersAboveAdviceSwitches",
                          L"To use these, let only administrators change the folders above it.")
                     : Tr(L"Message", L"KeepFolderAdviceSwitches",
                          L"To use these, let only administrators change its folder.");
    return InstalledProgram::NotInstalledText(programFolder, false) + L" " + advice;
}

// Accepts digits only, so "-5", "12a" and blank text give the default. The limit of nine
// characters keeps the value at 999999999 or less, which fits an int, so stoi cannot overflow.
int NumberOr(const std::wstring& text, int def) {
    const std::wstring t = classlib::Trim(text);
    if (t.empty() || t.size() > 9) return def;
    for (wchar_t c : t)
        if (c < L'0' || c > L'9') return def;
    return std::stoi(t);
}
}  // namespace

// The coordinates given here are starting positions: Layout later moves the edits, combo boxes and
// buttons to suit the translated captions, while the tops stay as set here.
TFrmGeneral::TFrmGeneral(classlib::TComponent* owner, IPageHost& host) : TSettingsPage(owner, L"FrmGeneral", host) {
    comboStyle_ = new TKelmComboBoxStyle(this);
    ApplyDefaultSkin(*comboStyle_);
    comboFonts_ = new TKelmFontStyle(this);
    ApplyDefaultMenuFonts(*comboFonts_);
    chkstartup = NewCheck(pnlwork, L"chkstartup", L"Execute at Windows Startup", 39, 14);
    chkbooster = NewCheck(pnlwork, L"chkbooster", L"Run Vusk Booster at Windows Startup", 39, 40);
    // The notice program's task runs every day.
    chkbrisa = NewCheck(pnlwork, L"chkbrisa", L"Show a cleanup notice daily", 39, 66);
    lbltrash = NewLabel(pnlwork, L"lbltrash", L"Notify me when the junk files exceed", 58, 95, 250);
    edtsize = NewEdit(pnlwork, L"edtsize", 310, 91, 70);
    // The same 500, and 1000 for the traces below, serve SaveSettings as defaults when an edit
    // holds no usable number.
    edtsize->SetText(L"500");
    lblsize = NewLabel(pnlwork, L"lblsize", L"MB", 382, 95, 30);
    lbltrace = NewLabel(pnlwork, L"lbltrace", L"Notify me when the traces exceed", 58, 123, 250);
    edttraces = NewEdit(pnlwork, L"edttraces", 310, 119, 70);
    edttraces->SetText(L"1000");
    ckfileshred = NewCheck(pnlwork, L"ckfileshred", L"Add file shredder to Context Menu.", 39, 150);
    chknews = NewCheck(pnlwork, L"chknews", L"Check for Newest newsletter while loading Application", 39, 176);
    // Stays hidden until FormShow has loaded its value.
    chknews->Hide();
    lblupdate = NewLabel(pnlwork, L"lblupdate", L"Check for updates:", 39, 208, 120);
    cbbupdate = NewCombo(L"cbbupdate", 165, 204, 130);
    btnupdate = PageKit::NewButton(this, pnlwork, L"btnupdate", L"Check Now", 300, 204, 90, 24);
    lblunit = NewLabel(pnlwork, L"lblunit", L"temperature unit:", 39, 242, 120);
    cbbunit = NewCombo(L"cbbunit", 165, 238, 80);
    lbllang = NewLabel(pnlwork, L"lbllang", L"Language:", 39, 276, 120);
    cbblang = NewCombo(L"cbblang", 165, 272, 180);
    lblPortable = NewLabel(pnlwork, L"lblPortable", L"Portable Version", 39, 312, 120);
    btnmakeportable = PageKit::NewButton(this, pnlwork, L"btnmakeportable", L"Make Portable Version", 165, 308, 160, 24);
    // Why the machine-wide switches are off when this copy is not installed, beside them (placed by Layout).
    lblNotInstalled = NewLabel(pnlwork, L"lblNotInstalled", L"", 300, 14, 250, 70);
    lblNotInstalledShred = NewLabel(pnlwork, L"lblNotInstalledShred", L"", 300, 146, 250, 28);
    for (TKelmLabel* l : {lblNotInstalled, lblNotInstalledShred}) {
        l->SetWordBreak(true);
        l->Font().SetColor(0x0060B0);   // a dark orange: a remark, not an error
        l->Hide();
    }

    for (TKelmCheckBox* c : {chkstartup, chkbooster, chkbrisa, ckfileshred, chknews})
        c->OnClick = [this](TObject*) { MarkChanged(); };
    // OnClick already carries MarkChanged from the loop above, so the two edits follow the check
    // box through this second event.
    chkbrisa->OnAfterChange = [this](TObject*) { UpdateBrisaFields(); };
    for (TKelmEdit* e : {edtsize, edttraces})
        e->OnKeyPress = [](TObject*, wchar_t& key) {
            // Codes below 32 pass, which keeps Backspace and the Ctrl shortcuts working. Pasted
            // text does not come through here key by key, so NumberOr checks the whole text again
            // at Save.
            if (key >= 32 && (key < L'0' || key > L'9')) key = 0;
        };
    btnupdate->OnClick = [this](TObject*) { Host().CheckForUpdates(); };
    btnmakeportable->OnClick = [this](TObject*) { MakePortableClick(); };
}

// Relies on comboStyle_ and comboFonts_, which the constructor therefore creates before the first
// combo box.
TKelmCombobox* TFrmGeneral::NewCombo(const wchar_t* name, int l, int t, int w) {
    auto* b = new TKelmCombobox(this);
    b->Name = name;
    b->SetBounds(l, t, w, 24);
    b->SetComboBoxStyle(comboStyle_);
    b->SetFontStyle(comboFonts_);
    b->SetVerScrollStyle(scrollStyle_);
    b->SetParent(pnlwork);
    return b;
}

void TFrmGeneral::FormShow() {
    // Coming back to the page must not load again, as that would overwrite choices not yet saved.
    if (Shown) return;
    Shown = true;
    LanguageChanged = false;
    ProgramFolder = Host().ProgramFolder();
    // Set before LoadSettings and ApplyLanguage, since both read it and ProgramFolder to decide on
    // the switches and the remarks.
    Installed = InstalledProgram::IsInstalledFolder(ProgramFolder);
    LoadSettings();
    chknews->Show();
    ApplyLanguage();
}

void TFrmGeneral::LoadSettings() {
    const auto& s = Host().Settings();
    // Languages, in the language menu's order.
    cbblang->Clear();
    LanguageNames.clear();
    // LanguageNames grows in step with the combo box, so the same index finds the internal name of
    // the shown item. SaveSettings depends on that.
    for (const auto& [name, native] : Host().LanguageList()) {
        TKelmCboxItem* it = cbblang->AddItem();
        // The language's own name is shown when there is one; the internal name stands in for an
        // empty one.
        it->Caption = native.empty() ? name : native;
        it->Value = name;
        LanguageNames.push_back(name);
    }
    cbbupdate->Clear();
    cbbupdate->AddItem()->Caption = Tr(L"Schedule", L"Daily", L"Daily");
    cbbupdate->AddItem()->Caption = Tr(L"Schedule", L"Weekly", L"Weekly");
    cbbupdate->AddItem()->Caption = Tr(L"Schedule", L"Monthly", L"Monthly");
    cbbupdate->AddItem()->Caption = Tr(L"Message", L"Never", L"Never");
    // The item order is the stored number: 0 daily, 1 weekly, 2 monthly, 3 never. Any other number
    // selects nothing, and SaveSettings then leaves it as it was.
    cbbupdate->Setindex(s.UpdateMode >= 0 && s.UpdateMode <= 3 ? s.UpdateMode : -1);
    cbbunit->Clear();
    cbbunit->AddItem()->Caption = L"\u2103";
    cbbunit->AddItem()->Caption = L"\u2109";
    // Index 0 is Celsius and 1 is Fahrenheit, in the order the items were just added; an unknown
    // number selects nothing, as above.
    cbbunit->Setindex(s.TmperatureTag == 0 || s.TmperatureTag == 1 ? s.TmperatureTag : -1);
    chkstartup->SetChecked(s.BootStartup);
    chkbooster->SetChecked(s.StartBooster);
    chknews->SetChecked(s.CheckNews);
    chkbrisa->SetChecked(s.BrisaCheck);
    ckfileshred->SetChecked(s.ContextMenuFileShred);
    // The startup entries, the notice's task and the shred verb are made only for an installed copy:
    // elsewhere their switches show what this copy does (off), greyed, with the reason beside them.
    for (TKelmCheckBox* c : {chkstartup, chkbooster, chkbrisa, ckfileshred}) {
        c->SetEnabled(Installed);
        if (!Installed) c->SetChecked(false);
    }
    // Only the upper remark carries the advice on how to make the switches usable; the one beside
    // the shredder gives the bare reason, as it has room for two lines.
    lblNotInstalled->SetCaption(Installed ? std::wstring() : NotInstalledSwitchesText(ProgramFolder));
    lblNotInstalledShred->SetCaption(Installed ? std::wstring()
                                               : InstalledProgram::NotInstalledText(ProgramFolder, false));
    for (TKelmLabel* l : {lblNotInstalled, lblNotInstalledShred}) l->SetVisible(!Installed);
    edtsize->SetText(std::to_wstring(s.TrashSize));
    edttraces->SetText(std::to_wstring(s.TraceSize));
    // Stays -1 when the stored language is not in the list. The combo box then shows no choice,
    // and saving does not touch the language.
    int sel = -1;
    for (size_t i = 0; i < LanguageNames.size() && sel < 0; ++i)
        if (LanguageNames[i] == s.Language) sel = static_cast<int>(i);
    cbblang->Setindex(sel);
    // Called after the loop above, which may have switched chkbrisa off, so that the edits match
    // its final state.
    UpdateBrisaFields();
}

// The two limits belong to the daily notice and can be edited only while it is on. Disabled edits
// keep their numbers, and SaveSettings stores them all the same.
void TFrmGeneral::UpdateBrisaFields() {
    edtsize->SetEnabled(chkbrisa->Checked());
    edttraces->SetEnabled(chkbrisa->Checked());
}

void TFrmGeneral::ApplyLanguage() {
    for (TKelmCheckBox* c : {chkstartup, chkbooster, chkbrisa, ckfileshred, chknews}) {
        // The present caption is passed along as the default text. The width is then the text plus
        // 28 for the box, at most 380: a text 200 wide gives 228.
        c->SetCaption(Caption(c->Name, c->Caption()));
        c->SetBounds(c->Left(), c->Top(),
                     std::min(380, SettingsKit::TextWidth(checkFonts_->FontNormal, c->Caption()) + 28), c->Height());
    }
    for (TKelmLabel* l : {lbltrash, lbltrace, lblupdate, lblunit, lbllang, lblPortable, lblsize})
        l->SetCaption(Caption(l->Name, l->Caption()));
    // The remarks are put together from several texts and the folder, so they are built again here
    // instead of going through Caption like the other labels.
    if (!Installed) {
        lblNotInstalled->SetCaption(NotInstalledSwitchesText(ProgramFolder));
        lblNotInstalledShred->SetCaption(InstalledProgram::NotInstalledText(ProgramFolder, false));
    }
    for (TKelmButton* b : {btnupdate, btnmakeportable}) b->SetCaption(Caption(b->Name, b->Caption()));
    // Has to follow the captions, because it measures the label and button texts and reads the
    // check box widths set above.
    Layout();
    pnlwork->Redraw();
}

void TFrmGeneral::Layout() {
    // Shrinks or widens a label to its text, up to the given limit, and returns its right edge, so
    // one call both places the label and tells where the next control may start.
    auto fit = [](TKelmLabel* l, int most) {
        const int w = std::min(most, SettingsKit::TextWidth(l->Font(), l->Caption()) + 5);
        l->SetBounds(l->Left(), l->Top(), w, l->Height());
        return l->Left() + w;
    };
    // The edits and combo boxes of one column start after the widest label of their rows.
    const int col = std::max({fit(lblupdate, 250), fit(lblunit, 250), fit(lbllang, 250), fit(lblPortable, 250)}) + 5;
    // Both edits line up after the wider label. With labels at 58 and a widest text of 180, the
    // edge is 58 + 185 = 243, the edits start at 248, and "MB" stands at 320, 2 after the edit's
    // end at 318.
    const int edits = std::max(fit(lbltrash, 250), fit(lbltrace, 250)) + 5;
    edtsize->SetBounds(edits, edtsize->Top(), 70, 24);
    edttraces->SetBounds(edits, edttraces->Top(), 70, 24);
    lblsize->SetBounds(edits + 72, lblsize->Top(), 30, lblsize->Height());
    cbbupdate->SetBounds(col, cbbupdate->Top(), cbbupdate->Width(), 24);
    // The button grows with a longer translation but does not fall below 90, and it starts 5 after
    // the combo box.
    const int bw = std::max(90, SettingsKit::TextWidth(btnupdate->Font(), btnupdate->Caption()) + 20);
    btnupdate->SetBounds(col + cbbupdate->Width() + 5, btnupdate->Top(), bw, 24);
    cbbunit->SetBounds(col, cbbunit->Top(), cbbunit->Width(), 24);
    cbblang->SetBounds(col, cbblang->Top(), cbblang->Width(), 24);
    const int pw = std::max(120, SettingsKit::TextWidth(btnmakeportable->Font(), btnmakeportable->Caption()) + 24);
    btnmakeportable->SetBounds(col, btnmakeportable->Top(), pw, 24);
    // The reason stands right of the switches it speaks for: beside the first three, and beside the
    // shredder's (down to the row below it, which is shorter).
    const int right = pnlwork->Width() - 10;
    // Uses the widths ApplyLanguage gave the check boxes. The longest of the three decides, so the
    // remark beside them covers none of their captions.
    const int besideThree = std::max({chkstartup->Left() + chkstartup->Width(), chkbooster->Left() + chkbooster->Width(),
                                      chkbrisa->Left() + chkbrisa->Width()}) + 12;
    lblNotInstalled->SetBounds(besideThree, chkstartup->Top() + 2, std::max(120, right - besideThree), 66);
    // Its two lines are centred on the shredder's row, clear of the edit above and the row below.
    const int besideShred = ckfileshred->Left() + ckfileshred->Width() + 12;
    // With the shredder's row at 150 the remark runs from 146 to 175: the edit above ends at 143
    // and the row below begins at 176.
    lblNotInstalledShred->SetBounds(besideShred, ckfileshred->Top() - 4, std::max(120, right - besideShred), 29);
}

void TFrmGeneral::SaveSettings() {
    auto& s = Host().Settings();
    // A copy that is not installed shows these switches off and cannot make what they ask for: the
    // stored choices stay as they are (an installed copy sharing the settings keeps them).
    if (Installed) s.BootStartup = chkstartup->Checked();
    // An index of -1 means nothing is selected, so the stored number is kept. The temperature unit
    // below is treated the same way.
    if (cbbupdate->Getindex() >= 0) s.UpdateMode = cbbupdate->Getindex();
    s.CheckNews = chknews->Checked();
    if (Installed) s.StartBooster = chkbooster->Checked();
    if (cbbunit->Getindex() >= 0) s.TmperatureTag = cbbunit->Getindex();
    if (Installed) {
        s.BrisaCheck = chkbrisa->Checked();
        s.ContextMenuFileShred = ckfileshred->Checked();
    }
    // Text that is blank, too long or not a number is stored as the default rather than refused,
    // so saving does not stop for it.
    s.TrashSize = NumberOr(edtsize->Text(), 500);
    s.TraceSize = NumberOr(edttraces->Text(), 1000);
    const int sel = cbblang->Getindex();
    std::wstring language;
    // Only a valid choice that differs from the present language counts as a change; saving with
    // the same one selected does not start a switch.
    if (sel >= 0 && sel < static_cast<int>(LanguageNames.size()) && LanguageNames[sel] != s.Language) {
        language = LanguageNames[sel];
        LanguageChanged = true;
    }
    Host().SaveMainSettings();
    // Comes after the settings are saved, so the other choices are already stored when the
    // language switch begins.
    if (!language.empty()) Host().SwitchLanguage(language, sel);
}

bool TFrmGeneral::MakePortableClick() {
    std::wstring file = L"KT508Portable.zip";
    if (!DialogSeam::SaveFileDialog(Host().OwnerWindow(), L"ZIP|*.zip", file) || file.empty()) return false;
    // The default extension.
    const size_t slash = file.find_last_of(L"\\/");
    // The dot is looked for after the last slash only: "D:\tools.d\copy" becomes
    // "D:\tools.d\copy.zip".
    if (file.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) file += L".zip";
    return MakePortable(file);
}

bool TFrmGeneral::MakePortable(const std::wstring& fileName) {
    const DWORD attr = GetFileAttributesW(fileName.c_str());
    // A path without readable attributes is taken as free. An existing file is removed before the
    // zip is made, and a folder of that name ends the call, as does a file that cannot be deleted.
    if (attr != INVALID_FILE_ATTRIBUTES) {
        if (attr & FILE_ATTRIBUTE_DIRECTORY) return false;
        if (!ChangeDoor::DeleteAsWritten(fileName)) return false;
    }
    // ProgramFolder is empty until FormShow has run, so asking the host lets this work before the
    // page was first shown.
    const std::wstring folder = ProgramFolder.empty() ? Host().ProgramFolder() : ProgramFolder;
    const PortableCopy::TResult r = PortableCopy::ZipProgramFolder(folder, fileName);
    if (!r.Ok)
        Host().ShowMessageBox(1, Tr(L"Message", L"PortableFailed", L"The portable version could not be made.") +
                                     L"\r\n" + r.Error, 4);
    return r.Ok;
}
