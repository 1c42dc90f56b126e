/*
 * Shows the built-in tools as a grid of icons, three to a row, and opens the page of the one
 * clicked. The tools are created once, put into the order saved in the settings, and as many as
 * the page has room for are placed in the list view. Each list item carries a pointer to its tool,
 * through which drawing and clicks find their data. Tools holds the order that both the list and
 * the saved settings follow, while Owned keeps the objects alive.
 */
#include "app/home/uTools.h"

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"

using namespace classlib;

// The page created last, or null. The destructor clears it only when it still points to the page
// being destroyed, so a newer page stays registered.
TFrmTools* FrmTools = nullptr;

namespace {
// Key serves as the translation key and as the name saved in the settings; Command is the page
// number given to the host.
struct TBuiltIn {
    const wchar_t *Key, *Caption, *Desc;
    int Command;
};
// An entry's position is also its icon index, so moving an entry here gives it another picture.
// Changing a Key makes a saved order lose that tool's place. The loops below count to 16 and must
// follow the size of this table.
const TBuiltIn kBuiltIn[16] = {
    {L"PrivacyErase", L"Privacy Eraser", L"Remove traces, history to keep your privacy secure.", 6025},
    {L"BigFile", L"Big Files Manager", L"Easy way to manage bigger files.", 4029},
    {L"ContextMenu", L"Context Menu", L"Easy to manage Windows context menu items.", 5029},
    {L"SystemInfo", L"Computer information", L"An easy way lets you know your system and hardware information.", 7026},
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
     L"Prevent the shredded files from being restored by overwriting their original space.", 6027},
    {L"PasswordGenerator", L"Password Generator", L"Easy to create a strong password.", 6028},
};
}  // namespace

// The sixteen pictures are made at the first call and kept for the rest of the run, so repainting
// does not make them again. An index outside 0 to 15 gives an empty bitmap, which DrawToolCell
// does not draw.
const TBitmap32& ToolIconCell(int index) {
    static std::vector<TBitmap32> cells = [] {
        std::vector<TBitmap32> v;
        for (int i = 0; i < 16; ++i) v.push_back(AppArt::ToolIcon(i));
        return v;
    }();
    static TBitmap32 none;
    return (index >= 0 && index < 16) ? cells[static_cast<size_t>(index)] : none;
}

void OpenToolPage(IPageHost& host, int command) {
    host.ShowPage(static_cast<unsigned>(command));
}

// Paints from back to front: the highlight, the icon centred near the top, then the caption. When
// a cell is both pressed and hot, the pressed colour wins.
void DrawToolCell(TBitmap32& dst, const RECT& r, const TToolsData& tool, const TFont& font, bool hot, bool pressed) {
    if (pressed || hot) {
        kelm::defaultskin::FillRoundRect(dst, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 6,
                                         pressed ? 0xFFCFE0F7 : 0xFFE6EFFB, 0xFFB9CFEE);
    }
    const TBitmap32& icon = ToolIconCell(tool.ImageIndex);
    if (!icon.Empty()) {
        // The cached icon is shared and constant, so the blend mode is set on a copy.
        TBitmap32 copy(icon);
        copy.DrawMode = TDrawMode::dmBlend;
        dst.Draw(r.left + (r.right - r.left - icon.Width()) / 2, r.top + 5, copy);
    }
    // A copy again, so that setting the caption colour leaves the list's own font as it is.
    TFont f = font;
    f.SetColor(0x282828);
    // The caption starts below the icon: with an icon 32 pixels high, at 5 + 32 + 2 = 39 pixels
    // from the cell's top.
    const int top = 5 + icon.Height() + 2;
    // The caption may use the whole cell's width: a long word is not cut while the cell has room.
    kelm::DrawTextOnBmp32(dst, &f, RECT{r.left + 1, r.top + top, r.right - 1, r.bottom - 3}, tool.Caption,
                          kelm::tfCenter | kelm::tfWordBreak | kelm::tfEndEllipsis);
}

// --- TFrmTools ---------------------------------------------------------------------------------

TFrmTools::TFrmTools(TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmTools", &host) {
    FrmTools = this;
    SetBounds(0, 0, 210, 293);
    Font().SetName(L"Tahoma");
    Font().SetSize(8);
    lvtools = new kelm::TKelmListView(this);
    lvtools->Name = L"lvtools";
    auto* verStyle = new kelm::TKelmScrollStyle(this);
    auto* horStyle = new kelm::TKelmScrollStyle(this);
    kelm::ApplyDefaultSkin(*verStyle, kelm::skVer);
    kelm::ApplyDefaultSkin(*horStyle, kelm::skHor);
    kelm::ApplyDefaultSkin(*lvtools, *verStyle, *horStyle);
    // The page grows to show its tools, so the list scrolls never; three 68-pixel cells fill its
    // 210 pixels only without a bar's room kept free, and it sits on the panel without a frame.
    lvtools->SetVerScrollStyle(nullptr);
    lvtools->SetHorScrollStyle(nullptr);
    lvtools->SetBorderColor(classlib::clNone);
    lvtools->SetViewStyle(kelm::WvsIcon);
    lvtools->SetItemWidth(kItemWidth);
    lvtools->SetItemheight(kItemHeight);
    lvtools->MarginItem = 0;
    lvtools->HotTrack = true;
    lvtools->MultiSelect = false;
    lvtools->SetTransparent(true);
    lvtools->Font() = Font();
    lvtools->SetAlign(TAlign::alClient);
    lvtools->SetParent(this);
    // The list's own drawing is switched off for all items, including one without a tool, which
    // then stays blank.
    lvtools->OnItemOwnerDraw = [this](TObject*, TBitmap32& dst, int, kelm::TKelmLvItem* item, bool& defaultDraw) {
        defaultDraw = false;
        if (const TToolsData* t = ToolOf(item))
            DrawToolCell(dst, item->ItemRect, *t, lvtools->Font(), item == lvtools->MouseItemOver(),
                         item == lvtools->PressedItem());
    };
    lvtools->OnItemMouseMove = [this](TObject*, kelm::TKelmLvItem* item, kelm::TShiftState, int x, int y) {
        if (!item->UserText.empty()) lvtools->ShowHintAt(item->UserText, POINT{x + 12, y + 16});
    };
    lvtools->OnItemClick = [this](TObject*, kelm::TKelmLvItem* item) {
        if (const TToolsData* t = ToolOf(item)) OpenTool(*t);
    };
    // Three rows of three. This must be set before LoadTools, which fills the list up to this
    // count.
    VisibleCount = 9;
    LoadTools();
}

TFrmTools::~TFrmTools() {
    if (FrmTools == this) FrmTools = nullptr;
}

// Data is the pointer set by FillListView. It stays owned by the page, so callers must not delete
// it; a null item gives null.
TToolsData* TFrmTools::ToolOf(const kelm::TKelmLvItem* item) {
    return item ? static_cast<TToolsData*>(item->Data) : nullptr;
}

// Meant to run once, from the constructor: AddBuiltInTools appends without looking for tools
// already there, and the saved order can be applied only to tools that exist.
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
        // The plain pointer is taken before the object moves into Owned. It stays valid when Owned
        // grows, because only the unique_ptr moves, not the tool.
        Tools.push_back(t.get());
        Owned.push_back(std::move(t));
    }
}

// Puts the tools named in the ShowButtons section first, in the order of its keys, and the others
// after them in their present order. With the keys Startup and BigFile, those two lead and the
// other fourteen follow. Unknown keys are passed over; without settings or a known key the order
// stays as it is.
void TFrmTools::ApplyUserOrder() {
    std::vector<TToolsData*> ordered;
    if (Host().Ini()) {
        TStringList keys;
        Host().Ini()->ReadSection(L"ShowButtons", keys);
        for (const auto& key : keys)
            for (auto* t : Tools)
                if (SameText(t->Key, key)) {
                    // A key that occurs twice counts at its first place, so no tool is listed
                    // twice.
                    if (std::find(ordered.begin(), ordered.end(), t) == ordered.end()) ordered.push_back(t);
                    break;
                }
    }
    if (!ordered.empty()) {
        for (auto* t : Tools)
            if (std::find(ordered.begin(), ordered.end(), t) == ordered.end()) ordered.push_back(t);
        Tools = ordered;
    }
    // Fills the list only while it is empty; with items already shown, the new order appears at
    // the next FillListView.
    if (lvtools->GetItemCount() == 0) FillListView();
}

void TFrmTools::FillListView() {
    lvtools->BeginUpdate();
    lvtools->Clear();
    // Clear has removed the old items, so every tool first forgets its item. Those beyond
    // VisibleCount then keep null, which tells that they are not shown.
    for (auto* t : Tools) t->Item = nullptr;
    for (auto* t : Tools) {
        if (lvtools->GetItemCount() >= VisibleCount) break;
        kelm::TKelmLvItem* item = lvtools->AddItem();
        item->SetData(t);
        item->UserText = t->Desc;
        item->SetImageIndex(t->ImageIndex);
        t->Item = item;
    }
    lvtools->EndUpdate();
}

void TFrmTools::OpenTool(const TToolsData& tool) { OpenToolPage(Host(), tool.Command); }

void TFrmTools::Resize() {
    TPageFrame::Resize();
    if (!lvtools) return;  // the first size comes before the list
    // The division drops a row that does not fit completely: room for three and a half rows gives
    // 3 * 3 = 9 tools.
    const int count = ((Height() - 4) / (kItemHeight + lvtools->MarginItem)) * 3;
    // Most size changes leave the number of rows alone, and the list is then not rebuilt.
    if (count == VisibleCount) return;
    VisibleCount = count;
    FillListView();
}

void TFrmTools::SaveOrder() {
    if (!Host().Ini()) return;
    auto* ini = Host().Ini();
    // The order of the keys is the stored information and their values stay empty. The section is
    // erased first, so that the keys are written anew in the present order instead of keeping
    // their old places. Tools that are not visible are written too.
    ini->EraseSection(L"ShowButtons");
    for (auto* t : Tools) ini->WriteString(L"ShowButtons", t->Key, L"");
    ini->UpdateFile();
}

// For use after the order of Tools has changed: both steps take that order as it stands.
void TFrmTools::ShowToolsAndSaveOrder() {
    FillListView();
    SaveOrder();
}

// The present text is passed as the default for each lookup. DrawToolCell reads the caption from
// the tool at every painting, so a redraw is enough to show the new captions.
void TFrmTools::ApplyLanguage() {
    for (auto* t : Tools) {
        t->Caption = PublicFuns::GetTranslation(L"btnlist", t->Key, t->Caption);
        t->Desc = PublicFuns::GetTranslation(L"btnlist", t->DescKey, t->Desc);
    }
    lvtools->Redraw();
}
