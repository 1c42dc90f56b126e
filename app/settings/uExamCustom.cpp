/*
 * Builds a two-level tree of checkup areas and their items, and turns the ticks into two saved
 * lists. The constructor reads the stored lists, hands them to the engine and makes the six group
 * rows; the first FormShow fills in the child rows from the states the engine then reports.
 * Clicks, Space and the "Default" menu entry change only the rows, and SaveSettings walks the rows
 * to rebuild and write both lists. Rows carry raw pointers: a group's Data points into RootInfos,
 * a child's into children_, so those containers have to outlive the rows that use them.
 */
#include "app/settings/uExamCustom.h"

#include <windows.h>

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "app/home/uPCExam.h"
#include "app/shell/PageKit.h"
#include "engines/OptUtility.h"
#include "engines/RegScanTypes.h"
#include "public/LanguageTexts.h"
#include "system/uChangeRecords.h"

using namespace kelm;
using namespace uExamBase;
using classlib::TObject;

namespace {

// An empty translation counts as missing, so a caption falls back to its default text instead of
// showing blank.
std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    std::wstring t = PublicFuns::GetTranslation(section, key, def);
    return t.empty() ? def : t;
}

// The engine's area of each of the page's kinds.
int AreaOfKind(int kind) {
    // The page's kinds and the engine's areas are numbered separately, so each crossing between
    // them goes through here. akRegistry has no case of its own and lands on the default.
    switch (kind) {
    case TFrmExamCustom::akPrivacy: return kAreaPrivacy;
    case TFrmExamCustom::akJunk: return kAreaJunk;
    case TFrmExamCustom::akTraces: return kAreaTraces;
    case TFrmExamCustom::akSecurity: return kAreaSecurity;
    case TFrmExamCustom::akTuneup: return kAreaTuneup;
    default: return kAreaRegistry;
    }
}

}  // namespace

TFrmExamCustom::TFrmExamCustom(classlib::TComponent* owner, IPageHost& host)
    : TSettingsPage(owner, L"FrmExamCustom", host) {
    RootInfos = {
        {akPrivacy, L"PrivacyItmes", L"Privacy risks", L"Translation", L"FrmPrivacyErase.lblinfo.caption",
         L"Protect your privacy by erasing personal tracking data", 0},
        {akJunk, L"ShortJunkFilesEx", L"Useless files", L"PCExam", L"JunkFilesEx", L"Checkup useless files in your computer", 1},
        {akRegistry, L"ShortRegistryJunkEx", L"invalid registry entries", L"PCExam", L"RegistryJunkEx",
         L"Checkup for invalid registry entries", 2},
        {akTuneup, L"ShortSystemTuneupEx", L"Tuneup system", L"PCExam", L"SystemTuneupEx",
         L"The following items can be optimized to improve computer performance.", 3},
        {akTraces, L"ShortUserTraceEx", L"User's traces", L"PCExam", L"UserTraceEx",
         L"The computer use history and web sites access history.", 4},
        {akSecurity, L"ShortSecurityProjectEx", L"Security projects", L"PCExam", L"SecurityProjectEx",
         L"Checkup the following security projects.", 5},
    };
    tvitem = new TKelmTreeView(this);
    tvitem->Name = L"tvitem";
    ApplyDefaultSkin(*tvitem, scrollStyle_);
    tvitem->SetAlign(classlib::TAlign::alClient);
    tvitem->ShowButton = false;
    tvitem->ShowCheckBox = true;
    tvitem->SetBorderColor(classlib::clNone);
    tvitem->SetParent(pnlwork);
    // A group's row holds its name and, below it, its description, wrapped onto as many lines as
    // the row's width needs (the row grows with them).
    tvitem->OnMeasureItem = [this](TKelmTVItem* item, int, int& h) {
        // Child rows stay 20 high. A group gets 21 for the name line, the wrapped description and
        // 4 spare, but at least 42: a description 39 high gives 21 + 39 + 4 = 64, while one 13
        // high gives 38 and is raised to 42.
        h = 20;
        if (item->Level != 0) return;
        h = 42;
        const auto* info = static_cast<const TRootInfo*>(item->Data);
        if (!info) return;
        const classlib::TFont f = DescriptionFont();
        // The wrapping width must match the one DrawRoot paints with (48 from the left, 45 kept
        // free at the right), or the row's height would not fit its text. The floor of 40 keeps
        // the width positive while the tree is still very narrow.
        h = std::max(42, 21 + WrappedTextHeight(&f, Tr(info->LongSection, info->LongKey, info->Description),
                                                std::max(40, tvitem->Width() - 45 - 48)) + 4);
    };
    tvitem->OnItemLeftDraw = [](TKelmTVItem* item, int, int& left) {
        if (item->Level > 0) left = 25;
    };
    tvitem->OnShowCheckBox = [](TObject*, TKelmTVItem* item, bool& show) { show = item->Level > 0; };
    tvitem->OnShowPlusButton = [](TObject*, TKelmTVItem*, bool& show) { show = false; };
    tvitem->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* item, bool& reset) {
        if (item->Level == 0) {
            DrawRoot(dst, item);
            reset = true;
        }
    };
    tvitem->OnItemClick = [this](TObject*, TKelmTVItem* item) {
        // A right click on a group opens the menu; it leaves the group as it is.
        if (item->Level != 0 || tvitem->ReleasedButton() != classlib::TMouseButton::mbLeft) return;
        item->SetExpanded(!item->Expanded);
        tvitem->Redraw();
    };
    // Group rows have no check box, so only a child's tick counts as a change to save.
    tvitem->OnItemCheck = [this](TObject*, TKelmTVItem* item) {
        if (item->Level > 0) MarkChanged();
    };
    tvitem->OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState shift) {
        if (!(shift & (classlib::ssAlt | classlib::ssCtrl))) TreeKey(key);
    };
    // A right release anywhere over the tree, on a row or below the last one, opens the menu.
    tvitem->OnMouseUp = [this](TObject*, classlib::TMouseButton button, classlib::TShiftState, int x, int y) {
        if (button != classlib::TMouseButton::mbRight) return;
        // The mouse position is relative to the tree, while the menu is placed in screen
        // coordinates.
        POINT p{x, y};
        ::ClientToScreen(tvitem->Handle(), &p);
        pm1->Popup(p.x, p.y, true);
    };
    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    // The menu stays empty until ApplyLanguage adds its one entry.
    pm1 = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pm1, *menuStyle, *menuFonts);
    pm1->ItemHeight = 24;
    pm1->MinWidth = 120;

    CreateEngine();
    tvitem->BeginUpdate();
    // By reference, because each row keeps the address of its element. RootInfos must not grow or
    // be reassigned after this point, or the rows' Data would dangle.
    for (auto& info : RootInfos) {
        TKelmTVItem* r = tvitem->AddItem();
        r->Data = &info;
    }
    tvitem->EndUpdate();
}

TFrmExamCustom::~TFrmExamCustom() {
    // The draw handler goes first, so that clearing the tree cannot call back into DrawRoot. The
    // rows are removed here because RootInfos and children_, which they point into, are destroyed
    // before the base class is.
    tvitem->OnAfterItemDraw = nullptr;
    tvitem->Clear();
    // The engine holds the addresses of IgnoreList and ChosenList, so it goes while both still
    // exist.
    engine_.reset();
}

std::wstring TFrmExamCustom::ExcludeFileName() const { return Host().DataFolder() + uPCExam::kExcludeFileName; }

void TFrmExamCustom::LoadIgnoreList() {
    IgnoreList.clear();
    uPCExam::ReadExcludeFile(ExcludeFileName(), IgnoreList);
    ChosenList = uPCExam::ReadChosenList();
}

void TFrmExamCustom::CreateEngine() {
    LoadIgnoreList();
    auto rules = [](const wchar_t* name) {
        // A rule source that has been set takes the place of the built-in resources for all four
        // rule texts.
        std::wstring text = TFrmExam::RuleSource() ? TFrmExam::RuleSource()(name) : OptUtility::LoadRulesResource(name);
        classlib::TStringList l;
        l.SetText(text);
        return l;
    };
    // The constructor below takes tuneup before privacy, unlike the order here. All four have the
    // same type, so the compiler would not notice a swap.
    const classlib::TStringList trash = rules(L"trashcfg"), trace = rules(L"tracecfg"), privacy = rules(L"privacycfg"),
                                tuneup = rules(L"tuneupcfg");
    try {
        engine_ = std::make_unique<TExamHelper>(trash, trace, tuneup, privacy, nullptr, nullptr, nullptr,
                                                Host().DataFolder());
    } catch (const std::exception&) {
        // Without an engine the page still opens: FillItems returns early and the groups stay
        // without children.
        engine_.reset();
        return;
    }
    // The engine gets the addresses of the page's own lists, not copies. Both are set before
    // ApplyIgnoreList, and FillItems later takes the ticks from the engine's item states.
    engine_->IgnoreList = &IgnoreList;
    engine_->ChosenList = &ChosenList;
    engine_->ApplyIgnoreList();
}

TKelmTVItem* TFrmExamCustom::RootOfKind(int kind) const {
    // Searched by kind because a row's position is not its kind: akRegistry is 5 but stands third,
    // at index 2.
    for (int i = 0; i < tvitem->GetCount(); ++i)
        if (auto* info = static_cast<TRootInfo*>(tvitem->GetItem(i)->Data); info && info->Kind == kind)
            return tvitem->GetItem(i);
    return nullptr;
}

const TFrmExamCustom::TChild* TFrmExamCustom::ChildOf(const TKelmTVItem* item) const {
    // The level decides what Data points to: a TRootInfo at level 0, a TChild below it. Without
    // this check a group's pointer would be cast to the wrong type.
    return item && item->Level > 0 ? static_cast<const TChild*>(item->Data) : nullptr;
}

void TFrmExamCustom::FormShow() {
    // Only the first showing fills the rows; refilling on a later one would throw away ticks not
    // yet saved. SaveSettings relies on the same flag.
    if (shown_) return;
    shown_ = true;
    FillItems();
    ApplyLanguage();
}

void TFrmExamCustom::TreeKey(WORD& key) {
    std::vector<TKelmTVItem*> roots;
    for (int i = 0; i < tvitem->GetCount(); ++i) roots.push_back(tvitem->GetItem(i));
    const int count = static_cast<int>(roots.size());
    if (count == 0) return;
    // WalkRows gets the first try at the key. A key that is used, here or below, is set to 0 to
    // mark it as handled; others pass on unchanged.
    if (SettingsKit::WalkRows(tvitem, roots.data(), count, key, keyRow_)) {
        key = 0;
        return;
    }
    // Space does nothing until a row has been marked, and the key is then left as it was.
    if (key != VK_SPACE || !keyRow_) return;
    key = 0;
    if (keyRow_->Level == 0) {
        keyRow_->SetExpanded(!keyRow_->Expanded);
    } else {
        keyRow_->SetCheckState(keyRow_->CheckState == csChecked ? csUnchecked : csChecked);
        MarkChanged();
    }
    SettingsKit::MarkRow(tvitem, roots.data(), count, keyRow_);
}

void TFrmExamCustom::FillItems() {
    // The marked row may be one of the children about to be removed, so the mark is dropped first.
    keyRow_ = nullptr;
    if (!engine_) return;
    tvitem->BeginUpdate();
    children_.clear();
    for (int i = 0; i < tvitem->GetCount(); ++i) tvitem->GetItem(i)->Clear();
    auto add = [&](int kind, int category, const std::wstring& name, const std::wstring& caption, bool ticked) {
        TKelmTVItem* root = RootOfKind(kind);
        if (!root) return;
        // children_ owns the TChild and the row only borrows it. Moving the unique_ptr into the
        // vector, or the vector growing, does not move the object itself, so the row's pointer
        // stays valid.
        auto c = std::make_unique<TChild>();
        c->Kind = kind;
        c->Category = category;
        c->Name = name;
        auto* row = new TKelmTVItem();
        row->Caption = caption;
        row->Data = c.get();
        row->CheckState = ticked ? csChecked : csUnchecked;
        root->AddChild(row);
        children_.push_back(std::move(c));
    };
    for (int kind : {akPrivacy, akJunk, akRegistry, akTuneup, akTraces, akSecurity}) {
        const TExamBase* area = engine_->FindArea(AreaOfKind(kind));
        // An area the engine does not have leaves its group childless, and DrawRoot then paints no
        // arrow for it.
        if (!area) continue;
        switch (kind) {
        case akPrivacy:
        case akJunk:
        case akTraces:
            if (area->Trash)
                for (int k = 0; k < area->Trash->GetCount(); ++k) {
                    const TBaseItem* it = area->Trash->GetItem(k);
                    // TranName is stored as the child's name and only the caption is translated,
                    // so the saved lists do not depend on the language.
                    add(kind, 0, it->TranName, Tr(L"Area", it->TranName, it->Caption), it->Checked);
                }
            break;
        case akRegistry:
            for (const auto& cat : area->RegCategories) {
                std::wstring caption;
                GetScanTypeCaption(static_cast<int>(cat.ScanType), caption);
                // Registry items are known by their scan type number. The name stays empty, and
                // SaveSettings writes the number as Id.
                add(kind, static_cast<int>(cat.ScanType), L"", caption, cat.Selected);
            }
            break;
        case akTuneup:
            if (area->Tuneup)
                for (const auto& it : area->Tuneup->Items)
                    add(kind, 0, it->Name, Tr(L"Tuneup", it->Name, it->Caption.empty() ? it->Name : it->Caption),
                        it->Selected);
            break;
        case akSecurity:
            if (area->Security)
                for (const auto& check : area->Security->Checks)
                    add(kind, 0, check->Name,
                        Tr(L"PCExam", check->Name, check->Caption.empty() ? check->Name : check->Caption),
                        check->Selected);
            break;
        }
    }
    tvitem->EndUpdate();
}

void TFrmExamCustom::ApplyLanguage() {
    // An open menu is closed before its entries are cleared and built anew, so it is not left
    // showing entries that are gone.
    if (pm1->Shown()) pm1->CloseMenu(false);
    pm1->Clear();
    auto* item = new TKelmMenuItem();
    item->Name = L"pmDefault";
    item->SetCaption(PublicFuns::GetTranslation(L"Translation", L"pmDefault", L"Default"));
    item->OnClick = [this](TObject*) { ApplyDefaults(); };
    pm1->Add(item);
    // The groups' texts are looked up at each paint, so a redraw is enough to change their
    // language.
    tvitem->Redraw();
}

classlib::TFont TFrmExamCustom::DescriptionFont() const {
    // Works on a copy, so the tree's own font keeps its style. Measuring and DrawRoot both use
    // this font; a change made for only one of them would cut off text or leave gaps.
    classlib::TFont f = tvitem->Font();
    f.SetName(L"Tahoma");
    f.SetSize(8);
    f.SetStyle(classlib::fsItalic);
    f.SetColor(0x8B8B8B);
    return f;
}

void TFrmExamCustom::DrawRoot(TBitmap32& dst, TKelmTVItem* item) {
    const auto* info = static_cast<const TRootInfo*>(item->Data);
    if (!info) return;
    const RECT& r = item->ItemRect;
    // The last 45 pixels stay free of text for the arrow, which starts 40 from the right edge.
    const int right = r.left + tvitem->Width() - 45;
    classlib::TFont f = tvitem->Font();
    f.SetName(L"Tahoma");
    f.SetSize(9);
    f.SetStyle(classlib::fsBold);
    f.SetColor(0x282828);
    DrawTextOnBmp32(dst, &f, RECT{r.left + 48, r.top + 6, right, r.top + 22}, Tr(L"PCExam", info->ShortKey, info->Caption),
                    tfLeft | tfSingleLine | tfEndEllipsis);
    f = DescriptionFont();
    DrawTextOnBmp32(dst, &f, RECT{r.left + 48, r.top + 21, right, r.bottom - 2},
                    Tr(info->LongSection, info->LongKey, info->Description), tfLeft | tfWordBreak | tfEndEllipsis);
    uPCExam::DrawAreaIcon(dst, r.left + 10, r.top + 5, AreaOfKind(info->Kind));
    if (item->GetCount() > 0) {
        // The arrow: down when expanded, right when collapsed.
        const int ax = r.left + tvitem->Width() - 40, ay = r.top + 19;
        // Four strips of shrinking length form the triangle: 8, 6, 4 and 2 pixels. Expanded, they
        // are rows going down from ay; collapsed, they are columns going right, centred on ay.
        for (int i = 0; i < 4; ++i) {
            if (item->Expanded) dst.FillRectS(RECT{ax + i, ay + i, ax + 8 - i, ay + i + 1}, 0xFF8B8B8B);
            else dst.FillRectS(RECT{ax + i, ay - 4 + i, ax + i + 1, ay + 4 - i}, 0xFF8B8B8B);
        }
    }
}

void TFrmExamCustom::ApplyDefaults() {
    for (int i = 0; i < tvitem->GetCount(); ++i) {
        TKelmTVItem* root = tvitem->GetItem(i);
        for (int k = 0; k < root->GetCount(); ++k) {
            TKelmTVItem* row = root->GetItem(k);
            const TChild* c = ChildOf(row);
            if (!c) continue;
            bool on = true;
            switch (c->Kind) {
            // This continue belongs to the loop over the rows, so it skips SetCheckState and
            // privacy ticks stay as the user left them.
            case akPrivacy: continue;
            case akSecurity: on = c->Name != L"RemoteDesktop"; break;
            case akRegistry: on = c->Category != 0 && c->Category != 1 && c->Category != 13 && c->Category != 15; break;
            default: break;
            }
            row->SetCheckState(on ? csChecked : csUnchecked);
        }
    }
    tvitem->Redraw();
    // The preset changes only the rows; nothing is written until SaveSettings runs.
    MarkChanged();
}

void TFrmExamCustom::SaveSettings() {
    // A page that was not shown has no child rows, so saving it would replace the stored choices
    // with empty lists.
    if (!shown_) return;
    IgnoreList.clear();
    ChosenList.clear();
    for (int i = 0; i < tvitem->GetCount(); ++i) {
        TKelmTVItem* root = tvitem->GetItem(i);
        for (int k = 0; k < root->GetCount(); ++k) {
            const TKelmTVItem* row = root->GetItem(k);
            const TChild* c = ChildOf(row);
            if (!c) continue;
            // Registry items are identified by Id, the others by Name. Unticking registry category
            // 13 gives Kind kAreaRegistry, Id 13 and no name, and it goes into IgnoreList. A
            // ticked item that is on by default goes into neither list.
            TIgnoreItem e;
            e.Kind = AreaOfKind(c->Kind);
            if (c->Kind == akRegistry) e.Id = c->Category;
            else e.Name = c->Name;
            // An unticked item goes into the ignore list of the data folder; a ticked one that is off
            // by default is kept in the administrators-only store, the one place such a choice counts.
            if (row->CheckState != csChecked) IgnoreList.push_back(e);
            else if (engine_ && !engine_->IsDefaultOn(e)) ChosenList.push_back(e);
        }
    }
    // The choice of items off by default is kept only where administrators write: a copy that cannot
    // write there says so instead of leaving them unchecked without a word (the unticked ones are
    // kept all the same, in the data folder).
    if (!uPCExam::WriteChosenList(ChosenList) && !ChosenList.empty())
        Host().ShowMessageBox(
            1,
            PageKit::ErrorText(Tr(L"Message", L"ChosenNotKept",
                                  L"The items you checked that are off by default could not be kept: they stay unchecked."),
                               uChangeRecords::SealKeyProblem(),
                               Tr(L"Message", L"ChosenNotKeptAdvice", L"Start the program as an administrator, then try again.")),
            4);
    // Never an empty file: one category that matches nothing.
    if (IgnoreList.empty()) IgnoreList.push_back(TIgnoreItem{kAreaRegistry, 20, L""});
    uPCExam::WriteExcludeFile(ExcludeFileName(), IgnoreList);
    // Told last, after both lists have been handed over for writing, so that a reader reacting to
    // the notice does not pick up the previous exclusions.
    Host().CheckupExclusionsChanged();
}
