/*
 * Lays the built-in tools out as a grid of cells and has the main window open the matching page
 * when one is clicked. A fixed table becomes records that Owned keeps alive; Tools points at the
 * same records in the user's order, and Items holds the cells for as many as fit. The records have
 * to exist before the order is applied, since ordering only rearranges what Tools holds. A change
 * of height rebuilds the cells, and the order goes back to the main window's ini file as a list of
 * keys.
 */
#include "app/pages/uTools.h"

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/DefaultSkin.h"
#include "app/AppArt.h"
#include "app/FrmKQMain.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"

using namespace classlib;

TFrmTools* FrmTools = nullptr;

namespace {
struct TBuiltIn {
    const wchar_t *Key, *Caption, *Desc;
    int Command;
};
// The row number doubles as the icon index and the default order, so a row cannot move without its
// icon. Key is what the saved order is matched by and, alone or with "Desc" appended, the key of
// the translated texts; renaming it loses both. The count 16 is repeated in AddBuiltInTools and
// ToolIconCell.
const TBuiltIn kBuiltIn[16] = {
    {L"PrivacyErase", L"Privacy Eraser", L"Remove traces, history to keep your privacy secure.", 6025},
    {L"BigFile", L"Big Files Manager", L"Easy way to manager bigger files.", 4029},
    {L"ContextMenu", L"Context Menu", L"Easy to manage Windows context menu items.", 5029},
    {L"SystemInfo", L"Compture information", L"A easy way lets you know your system and hardware information.", 7026},
    {L"ProcessMon", L"Process monitor", L"Easy to manage running process.", 7025},
    {L"Startup", L"Startup Manager", L"Easy to manage startup programs.", 5028},
    {L"DiskDefrag", L"Disk Defrag", L"Defrag disk to speedup your system.", 5026},
    {L"SysSimming", L"System Slimming", L"Easy to clean useless Windows files.", 4028},
    {L"RegClean", L"Registry Cleaner", L"Find and fix registry errors.", 4025},
    {L"CommClean", L"Common Cleaner", L"Fast and easy to clean useless files and traces.", 4026},
    {L"AdvClean", L"Advanced Cleaner", L"Find and clean useless in all drives.", 4027},
    {L"PowerOpt", L"System Tuneup", L"Tuneup your PC's performance.", 5025},
    {L"RegDefrag", L"Registry Defrag", L"Optimize registry to speedup your system.", 5027},
    {L"DiskErase", L"Disk Eraser", L"Erase all deleted files from your disk.", 6026},
    {L"FileShredder", L"File Shredder",
     L"Prevent the shredded files from being restored by overwritting their original space.", 6027},
    {L"PasswordGenerator", L"Password Generator", L"Easy to create a strong password.", 6028},
};
}  // namespace

// The icons are built on the first call and then kept, so the returned reference stays valid for
// later draws. An index outside 0 to 15 gives an empty bitmap, which Draw tests for.
const TBitmap32& ToolIconCell(int index) {
    static std::vector<TBitmap32> cells = [] {
        std::vector<TBitmap32> v;
        for (int i = 0; i < 16; ++i) v.push_back(AppArt::ToolIcon(i));
        return v;
    }();
    static TBitmap32 none;
    return (index >= 0 && index < 16) ? cells[static_cast<size_t>(index)] : none;
}

// SendMessageW returns only after the main window has dealt with the message. Without a main
// window, or before it has a handle, the call does nothing.
void OpenToolPage(int command) {
    if (FrmKQMain && FrmKQMain->HandleAllocated())
        SendMessageW(FrmKQMain->Handle(), msg::WM_KQ_SHOW_PAGE, static_cast<WPARAM>(command), 0);
}

// --- TToolItem -----------------------------------------------------------------------------------

TToolItem::TToolItem(TComponent* owner, int captionTop) : kelm::TKelmGraphicControl(owner), CaptionTop(captionTop) {
    Cursor = crHandPoint;
}

void TToolItem::Draw(TBitmap32& buf) {
    const RECT r = GetRootRect();
    if (MousePressed || MouseInControl) {
        kelm::defaultskin::FillRoundRect(buf, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 6,
                                         MousePressed ? 0xFFCFE0F7 : 0xFFE6EFFB, 0xFFB9CFEE);
    }
    if (!Data) return;
    const TBitmap32& icon = ToolIconCell(Data->ImageIndex);
    if (!icon.Empty()) {
        // The shared icon is const and the blend mode is set on the source bitmap, hence the copy.
        TBitmap32 copy(icon);
        copy.DrawMode = TDrawMode::dmBlend;
        buf.Draw(r.left + (Width() - icon.Width()) / 2, r.top + 5, copy);
    }
    TFont f = Font();
    f.SetColor(0x282828);
    // A negative CaptionTop puts the caption 2 pixels under the icon: a 32 pixel high icon gives 5
    // + 32 + 2 = 39.
    const int top = CaptionTop >= 0 ? CaptionTop : 5 + icon.Height() + 2;
    kelm::DrawTextOnBmp32(buf, &f, RECT{r.left + 5, r.top + top, r.right - 5, r.bottom - 5}, Data->Caption,
                          kelm::tfCenter | kelm::tfWordBreak | kelm::tfEndEllipsis);
}

void TToolItem::MouseUp(kelm::TMouseButton b, kelm::TShiftState s, int x, int y) {
    const bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
    // Read before the base handler, which may reset the pressed state. A click needs the left
    // button pressed on this cell and released inside it; OnItemRelease is also called for a
    // release outside.
    const bool wasPressed = MousePressed;
    kelm::TKelmGraphicControl::MouseUp(b, s, x, y);
    if (OnItemRelease) OnItemRelease(this, x, y);
    if (wasPressed && inside && b == kelm::TMouseButton::mbLeft && OnItemClick) OnItemClick(this);
}

void TToolItem::MouseEnter() {
    kelm::TKelmGraphicControl::MouseEnter();
    if (!HintText.empty()) {
        POINT p;
        GetCursorPos(&p);
        Application().ActivateHint(POINT{p.x + 12, p.y + 16}, HintText);
    }
}

// --- TFrmTools ---------------------------------------------------------------------------------

TFrmTools::TFrmTools(TComponent* owner) : TPageFrame(owner, L"FrmTools") {
    FrmTools = this;
    SetBounds(0, 0, 210, 293);
    Font().SetName(L"Tahoma");
    Font().SetSize(8);
    VisibleCount = 9;
    LoadTools();
}

TFrmTools::~TFrmTools() {
    if (FrmTools == this) FrmTools = nullptr;
}

void TFrmTools::LoadTools() {
    AddBuiltInTools();
    ApplyUserOrder();
}

void TFrmTools::AddBuiltInTools() {
    for (int i = 0; i < 16; ++i) {
        auto t = std::make_unique<TToolsData>();
        t->Key = kBuiltIn[i].Key;
        t->DescKey = t->Key + L"Desc";
        t->Caption = PublicFuns::GetTranslation(L"btnlist", t->Key, kBuiltIn[i].Caption);
        t->Desc = PublicFuns::GetTranslation(L"btnlist", t->DescKey, kBuiltIn[i].Desc);
        t->Command = kBuiltIn[i].Command;
        t->ImageIndex = i;
        // Moving the unique_ptr into Owned does not move the record itself, so the raw pointer
        // stored here stays valid.
        Tools.push_back(t.get());
        Owned.push_back(std::move(t));
    }
}

// Saved keys come first, in their saved order, and the remaining tools follow in the order they
// had. With DiskErase and Startup saved, those two lead and the other fourteen follow. A key that
// matches no tool or repeats an earlier one is passed over; if none matches, the present order
// stays.
void TFrmTools::ApplyUserOrder() {
    std::vector<TToolsData*> ordered;
    if (FrmKQMain && FrmKQMain->Ini()) {
        TStringList keys;
        FrmKQMain->Ini()->ReadSection(L"ShowButtons", keys);
        for (const auto& key : keys)
            for (auto* t : Tools)
                if (SameText(t->Key, key)) {
                    if (std::find(ordered.begin(), ordered.end(), t) == ordered.end()) ordered.push_back(t);
                    break;
                }
    }
    if (!ordered.empty()) {
        for (auto* t : Tools)
            if (std::find(ordered.begin(), ordered.end(), t) == ordered.end()) ordered.push_back(t);
        Tools = ordered;
    }
    if (Items.empty()) FillListView();
}

void TFrmTools::FillListView() {
    for (auto* item : Items) delete item;
    Items.clear();
    // Tools past VisibleCount get no new cell, so their pointers to the cells just deleted must be
    // cleared here.
    for (auto* t : Tools) t->Item = nullptr;
    for (auto* t : Tools) {
        if (static_cast<int>(Items.size()) >= VisibleCount) break;
        const int i = static_cast<int>(Items.size());
        auto* item = new TToolItem(this, -1);
        // Cells fill row by row: index 4 is column 1 of row 1, at x 68 and y 75.
        item->SetBounds((i % 3) * kItemWidth, (i / 3) * kItemHeight, kItemWidth, kItemHeight);
        item->Data = t;
        item->HintText = t->Desc;
        item->Font() = Font();
        item->OnItemClick = [this](TToolItem* it) {
            if (it->Data) OpenTool(*it->Data);
        };
        item->SetParent(this);
        t->Item = item;
        Items.push_back(item);
    }
    Redraw();
}

void TFrmTools::OpenTool(const TToolsData& tool) { OpenToolPage(tool.Command); }

void TFrmTools::Resize() {
    TPageFrame::Resize();
    // Whole rows only: a height of 293 gives 289 / 75 = 3 rows, so 9 cells, and 310 gives 4 rows,
    // so 12. An unchanged count keeps the existing cells.
    const int count = ((Height() - 4) / kItemHeight) * 3;
    if (count == VisibleCount) return;
    VisibleCount = count;
    FillListView();
}

void TFrmTools::SaveOrder() {
    if (!FrmKQMain || !FrmKQMain->Ini()) return;
    auto* ini = FrmKQMain->Ini();
    // The order is carried by the sequence of the keys, so the old ones go first; a key merely
    // written again could keep its old place.
    ini->EraseSection(L"ShowButtons");
    for (auto* t : Tools) ini->WriteString(L"ShowButtons", t->Key, L"");
    ini->UpdateFile();
}

void TFrmTools::ShowToolsAndSaveOrder() {
    FillListView();
    SaveOrder();
}

void TFrmTools::ApplyLanguage() {
    for (auto* t : Tools) {
        // The present text is the fallback, so a tool without a translation keeps what it shows
        // now.
        t->Caption = PublicFuns::GetTranslation(L"btnlist", t->Key, t->Caption);
        t->Desc = PublicFuns::GetTranslation(L"btnlist", t->DescKey, t->Desc);
    }
    Redraw();
}
