/*
 * Builds the top bar of a drive-scanning page and keeps its two changing parts, the drive combo
 * and the info line, in step with their data. A tick is held twice, in the combo entry and in the
 * TDriveItem behind its Data: filling the combo sets both, and the check handler copies entry to
 * item after a click, before it tells the page. The info line adds up the widths of its texts and
 * switches between one and two lines as that sum or the label's width changes.
 */
#include "app/shell/PageKitDrives.h"

#include <cwctype>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "public/LanguageTexts.h"

using namespace kelm;

namespace PageKit {

TDriveScanBar NewDriveScanBar(classlib::TWinControl* page, const TDriveScanLayout& at, std::function<void()> driveTicks) {
    TDriveScanBar t;
    t.Bar = NewTopBar(page, page);
    t.Animator = new TKelmAnimator(page);
    ApplyDefaultSkin(*t.Animator);
    t.Animator->SetBounds(at.AniLeft, 13, 48, 48);
    t.Animator->SetParent(t.Bar);
    t.Info = new TKelmColorLabel(page);
    t.Info->Tag = 1;
    t.Info->SetBounds(at.TextLeft, 12, at.InfoWidth, at.InfoHeight);
    t.Info->SetParent(t.Bar);
    t.Path = new TKelmLabel(page);
    t.Path->Name = L"lblpath";
    t.Path->SetBounds(at.TextLeft, 44, at.PathWidth, 20);
    t.Path->Font().SetName(L"Tahoma");
    t.Path->Font().SetSize(9);
    t.Path->Font().SetColor(0x282828);
    t.Path->SetCaption(L"Scan Location:");
    t.Path->SetParent(t.Bar);
    t.Drives = NewCombobox(page, t.Bar, at.ComboLeft, 40, 250, 25, at.SkinnedComboScroll);
    WatchDriveTicks(t.Drives, std::move(driveTicks));
    // In the default layout this strip covers x 72 to 532 at y 48 to 56, across the combo (x 186
    // to 436, y 40 to 65). The two share the room because the progress starts hidden.
    t.Progress = NewScanProgress(page, t.Bar, at.TextLeft, at.ProgressTop, at.ProgressWidth, 8);
    // The info line and the progress take the room the window gives; the buttons follow its right edge.
    t.Info->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    t.Progress->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    t.Buttons = NewScanButtons(page, t.Bar, at.ScanCaption, at.ScanLeft, 20, at.RescanLeft, at.RescanTop, 100,
                               at.RescanHeight);
    return t;
}

// Both handlers capture this, so the object must stay at its address while the label can resize or
// the timer can fire. Clear and Add use the label unchecked, so this comes before them.
void TInfoLine::Attach(TKelmColorLabel* label) {
    label_ = label;
    oneLineTop_ = label->Top();
    oneLineHeight_ = label->Height();
    // A new width is fitted once the window has laid itself out: a redraw in the middle of that
    // would hand the window its picture at the old size.
    refit_ = new classlib::TTimer(label);
    refit_->SetEnabled(false);
    refit_->SetInterval(1);
    // Switched off first, so that a burst of resizes ends in one fit instead of a repeating one.
    refit_->OnTimer = [this](classlib::TObject*) {
        refit_->SetEnabled(false);
        Fit();
    };
    // Fit changes the bounds itself; fitting_ keeps a resize caused by that from starting the
    // timer again.
    label->OnResize = [this](classlib::TObject*) {
        if (!fitting_) refit_->SetEnabled(true);
    };
}

void TInfoLine::Clear() {
    width_ = 0;
    label_->ClearText();
    Fit();
}

void TInfoLine::Add(const std::wstring& text, const TFontInfo& font) {
    classlib::TFont f;
    f.SetName(font.Name);
    f.SetSize(font.Size);
    f.SetStyle(font.Style);
    // Measured in the font the run is drawn with; the sum is the width of all runs side by side on
    // one line.
    width_ += TextExtentOf(&f, text).cx;
    label_->AddText(text, font);
    Fit();
}

void TInfoLine::Fit() {
    // The label draws from 2 pixels in, the last run with 4 pixels to spare, up to 2 pixels short of
    // its right edge.
    const bool fits = width_ + 8 <= label_->Width();
    // In a label 480 wide, texts of up to 472 stay on one line; 473 gives the two-line box from y
    // 5 to 40, 35 high.
    const int top = fits ? oneLineTop_ : kTwoLinesTop;
    const int height = fits ? oneLineHeight_ : kTwoLinesBottom - kTwoLinesTop;
    fitting_ = true;
    label_->SetWordBreak(!fits);
    if (label_->Top() != top || label_->Height() != height) label_->SetBounds(label_->Left(), top, label_->Width(), height);
    fitting_ = false;
}

TKelmCombobox* NewCombobox(classlib::TComponent* owner, classlib::TWinControl* parent, int l, int t, int w, int h,
                           bool skinnedScroll, TComboStyles* styles) {
    TComboStyles s;
    s.Box = new TKelmComboBoxStyle(owner);
    ApplyDefaultSkin(*s.Box);
    s.Fonts = new TKelmFontStyle(owner);
    ApplyDefaultMenuFonts(*s.Fonts);
    s.Scroll = new TKelmScrollStyle(owner);
    // Without the skin the combo still gets a scroll style of its own, just an undressed one.
    if (skinnedScroll) ApplyDefaultSkin(*s.Scroll, skVer);
    auto* combo = new TKelmCombobox(owner);
    combo->SetBounds(l, t, w, h);
    combo->SetComboBoxStyle(s.Box);
    combo->SetFontStyle(s.Fonts);
    combo->SetVerScrollStyle(s.Scroll);
    combo->SetParent(parent);
    if (styles) *styles = s;
    return combo;
}

void WatchDriveTicks(TKelmCombobox* combo, std::function<void()> changed) {
    combo->ShowCheckBox = true;
    combo->OnItemCheck = [combo, changed](classlib::TObject*, TKelmCboxItem* clicked) {
        bool any = false;
        // Runs over the entries as they stand after the click. The clicked one is ticked again
        // before the copy below, so neither the items nor the page's callback see an empty choice.
        for (int i = 0; i < combo->GetCount(); ++i) any = any || combo->GetItem(i)->Checked;
        // The last ticked drive stays ticked.
        if (!any && clicked) clicked->Checked = true;
        for (int i = 0; i < combo->GetCount(); ++i)
            if (auto* d = static_cast<TDriveItem*>(combo->GetItem(i)->Data)) d->Checked = combo->GetItem(i)->Checked;
        if (changed) changed();
    };
}

// Items owns the TDriveItems and the entries hold bare pointers to them, so it must outlive the
// entries. It may grow freely, since the objects themselves do not move. Take may be empty, but
// Chosen is called unchecked.
void FillDriveCombo(TKelmCombobox* combo, uFastFindHelper::TScanHelper* scanner,
                    std::vector<std::unique_ptr<TDriveItem>>& items,
                    const std::function<bool(const uFastFindHelper::TDiskObject&)>& take,
                    const std::function<bool(wchar_t letter)>& chosen) {
    for (int i = 0; i < scanner->GetDriveCount(); ++i) {
        uFastFindHelper::TDiskObject* disk = scanner->GetDrive(i);
        if (!disk || (take && !take(*disk))) continue;
        auto d = std::make_unique<TDriveItem>();
        // Upper case, so Chosen is always asked with a capital letter; a drive "d" without a
        // display name is captioned "D:\".
        d->Letter = static_cast<wchar_t>(std::towupper(disk->Drive));
        d->Disk = disk;
        d->DisplayName = disk->DisplayName.empty() ? std::wstring(1, d->Letter) + L":\\" : disk->DisplayName;
        TKelmCboxItem* entry = combo->AddItem();
        entry->Caption = d->DisplayName;
        entry->Data = d.get();
        entry->ImageIndex = disk->DriveType == DRIVE_REMOVABLE ? 1 : 0;
        items.push_back(std::move(d));
    }
    bool any = false;
    for (int i = 0; i < combo->GetCount(); ++i) {
        auto* d = static_cast<TDriveItem*>(combo->GetItem(i)->Data);
        d->Checked = chosen(d->Letter);
        combo->GetItem(i)->Checked = d->Checked;
        any = any || d->Checked;
    }
    // For example, when only E was chosen and E is no longer among the drives, everything is
    // ticked, so a filled combo never starts without a choice.
    if (!any)
        for (int i = 0; i < combo->GetCount(); ++i)
            combo->GetItem(i)->Checked = static_cast<TDriveItem*>(combo->GetItem(i)->Data)->Checked = true;
    combo->SetImgIndex(0);
}

void ShowDriveChoice(TKelmCombobox* combo) {
    auto tr = [](const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); };
    std::wstring letters;
    // Each ticked drive adds five characters, as in "C:\; ", so a text that is not empty is long
    // enough for the erase below. Ticked entries must carry a TDriveItem.
    for (int i = 0; i < combo->GetCount(); ++i)
        if (combo->GetItem(i)->Checked)
            letters += std::wstring(1, static_cast<TDriveItem*>(combo->GetItem(i)->Data)->Letter) + L":\\; ";
    if (letters.empty()) {
        combo->SetText(tr(L"SelectHardDrive", L"Please Select a Hard Drives"));
        return;
    }
    // "C:\; D:\; " loses its final ";" (the character before the last one).
    letters.erase(letters.size() - 2, 1);
    combo->SetText(tr(L"AllHardDrive", L"Local Hard Drives") + L"(" + letters + L")");
}

}  // namespace PageKit
