/*
 * Keeps exclusion entries as child rows under five fixed root rows of a tree, and lets mouse,
 * keyboard, popup menu and text files change them. LoadList fills the tree from the data module's
 * "name=text" lines, and SaveSettings writes the rows back over those lines. Between the two, the
 * tree itself holds the pending edits, so saving, exporting and the duplicate test all read its
 * rows. Mouse and keys end in the same two handlers, RootButtonClicked and DeleteClicked. The
 * pointers hot_ and keyRow_ refer to live rows, so code that removes rows must clear them first.
 */
#include "app/settings/UExclusion.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "app/DialogSeam.h"
#include "app/dialogs/uInput.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"

using namespace kelm;
using classlib::TObject;

namespace {

// Line is the text before "=" in stored and exported lines, so changing one makes existing lines
// of that kind unreadable. The two Key fields look up translations; Caption and Button are the
// defaults passed with them.
struct TRootText {
    const wchar_t* Line;
    const wchar_t* CaptionKey;
    const wchar_t* Caption;
    const wchar_t* ButtonKey;
    const wchar_t* Button;
};
// Indexed by TRoot, so the rows must stand in the enum's order, as Roots does. A kind added to the
// enum without a row here would get null pointers, from which no std::wstring can be built.
const TRootText kRoots[TFrmExclusion::kRootCount] = {
    {L"Folder", L"Folder", L"Exclusion Folder", L"AddFolder", L"Add Folder"},
    {L"File", L"File", L"Exclusion File", L"AddFile", L"Add File"},
    {L"Type", L"File Type", L"Exclusion File Type", L"AddType", L"Add Type"},
    {L"Key", L"Registry", L"Exclusion Registry Key", L"Add Key", L"Add Key"},
    {L"Cookie", L"Cookies", L"Exclusion Domain", L"Add Cookie", L"Add Domain"},
};

std::wstring Ex(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Exclusion", key, def);
}
std::wstring Msg(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}
// The search resumes at the replaced spot, so a replacement can join the text after it: "***" with
// "**" to "*" ends as "*" in one call. The loop ends only if "from" is not empty and "to" does not
// contain it.
std::wstring ReplaceAll(std::wstring s, const std::wstring& from, const std::wstring& to) {
    for (size_t at = s.find(from); at != std::wstring::npos; at = s.find(from, at)) s.replace(at, from.size(), to);
    return s;
}
using SettingsKit::Inside;

}  // namespace

namespace {
// The remove mark of an entry: its width, and the room from its left edge to the tree's right edge
// (40 to the mark's right, the widest row's room, and a gap before it).
constexpr int kDeleteWidth = 20, kDeleteRoom = 40 + kDeleteWidth + 6;
}  // namespace

// An index outside the enum gives an empty string instead of reading past kRoots.
const wchar_t* TFrmExclusion::LineName(int root) { return root >= 0 && root < kRootCount ? kRoots[root].Line : L""; }

TFrmExclusion::TFrmExclusion(classlib::TComponent* owner, IPageHost& host)
    : TSettingsPage(owner, L"FrmExclusion", host) {
    tvexlist = NewGroupTree(L"tvexlist");
    tvexlist->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* item, bool& reset) {
        classlib::TFont f = SettingsKit::MarkFont(tvexlist);
        // True only while the pointer is on the button or remove mark itself; being elsewhere on
        // the row does not light it.
        const bool hot = item == hot_ && hotOnMark_;
        if (item->Level == 0) {
            const int root = RootOf(item);
            if (root < 0) return;
            const RECT b = ButtonRect(item);
            dst.FillRectS(b, hot ? 0xFFE8F0FA : 0xFFF4F4F4);
            dst.FrameRectS(b, 0xFFB4B4B4);
            f.SetColor(0x8A4A12);
            DrawTextOnBmp32(dst, &f, b, Ex(kRoots[root].ButtonKey, kRoots[root].Button),
                            tfCenter | tfVCenter | tfSingleLine);
            // The separator under each root.
            dst.FillRectS(RECT{item->ItemRect.left, item->ItemRect.bottom - 1, item->ItemRect.right, item->ItemRect.bottom},
                          0xFFD9D9D9);
        } else {
            const RECT d = DeleteRect(item);
            // Font colours run blue, green, red, so 0x0000C0 is a red, while the fills above take
            // alpha first and then red, green, blue.
            f.SetColor(hot ? 0x0000C0 : 0x8B8B8B);
            f.SetStyle(classlib::fsBold);
            DrawTextOnBmp32(dst, &f, d, L"\u00D7", tfCenter | tfVCenter | tfSingleLine);
        }
        reset = true;
    };
    SettingsKit::ToggleGroupsOnClick(tvexlist, [this](TKelmTVItem* item, int x, int y) {
        return Inside(ButtonRect(item), x, y);   // the button acts on release
    });
    tvexlist->OnItemMouseMove = [this](TObject*, TKelmTVItem* item, classlib::TShiftState, int x, int y) {
        // The item can be null, so it is tested before its level picks which of the two rectangles
        // counts.
        const bool on = item && Inside(item->Level == 0 ? ButtonRect(item) : DeleteRect(item), x, y);
        std::function<std::wstring()> hint;
        if (on && item->Level > 0) hint = [] { return Ex(L"Delete", L"Delete"); };
        SettingsKit::TrackHot(tvexlist, item, on, x, y, hint, hot_, hotOnMark_);
    };
    tvexlist->OnItemMouseUp = [this](TObject*, TKelmTVItem* item, classlib::TMouseButton button, classlib::TShiftState,
                                     int x, int y) {
        // Handled before the null test on item, so the menu also opens where there is no row. The
        // point is turned into screen coordinates for Popup.
        if (button == classlib::TMouseButton::mbRight) {
            POINT p{x, y};
            ::ClientToScreen(tvexlist->Handle(), &p);
            // The constructor leaves the menu empty and ApplyLanguage normally fills it; this
            // covers a right click that comes first.
            if (pm1->GetCount() == 0) BuildMenu();
            pm1->Popup(p.x, p.y, true);
            return;
        }
        if (!item) return;
        if (item->Level == 0) {
            if (Inside(ButtonRect(item), x, y)) RootButtonClicked(RootOf(item));
        } else if (Inside(DeleteRect(item), x, y)) {
            // The row has left the tree when this returns, so item must not be used after it.
            DeleteClicked(item);
        }
    };
    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    pm1 = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pm1, *menuStyle, *menuFonts);
    pm1->ItemHeight = 24;
    pm1->MinWidth = 120;
    // The callback reads Roots[i] to build the caption, so it depends on that slot being filled
    // when it runs.
    SettingsKit::AddGroups(tvexlist, Roots, kRootCount, [this](int i) { UpdateRootCaption(i); });
    // Combinations with Alt or Ctrl are left alone; Shift does not stop a key from reaching
    // TreeKey.
    tvexlist->OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState shift) {
        if (!(shift & (classlib::ssAlt | classlib::ssCtrl))) TreeKey(key);
    };
}

// Setting key to 0 marks it as used up. Space and Delete are used up even when the marked row
// offers nothing to press or remove, while keys not handled here keep their value.
void TFrmExclusion::TreeKey(WORD& key) {
    if (SettingsKit::WalkRows(tvexlist, Roots, kRootCount, key, keyRow_)) {
        ShowKeyRow();
        key = 0;
        return;
    }
    if (key == VK_SPACE) {
        if (keyRow_ && keyRow_->Level == 0) RootButtonClicked(RootOf(keyRow_));
    } else if (key == VK_DELETE) {
        if (keyRow_ && keyRow_->Level > 0) {
            // The position has to be taken before the deletion: afterwards the row is no longer in
            // the tree and DeleteClicked has set keyRow_ to null.
            const int at = SettingsKit::ShownIndex(Roots, kRootCount, keyRow_);
            DeleteClicked(keyRow_);
            // The row that took its place is marked (the one above at the end of the list).
            keyRow_ = SettingsKit::MarkRowAt(tvexlist, Roots, kRootCount, at);
            ShowKeyRow();
        }
    } else {
        return;
    }
    key = 0;
}

// The highlight is shared with the mouse, so a later mouse move can light another mark while
// keyRow_ still names the row the next key acts on. With no marked row the highlight goes out.
void TFrmExclusion::ShowKeyRow() {
    // The marked group's button or entry's remove mark shows as under the mouse: it is what a key acts on.
    hot_ = keyRow_;
    hotOnMark_ = keyRow_ != nullptr;
    tvexlist->Redraw();
}

// Builds the items anew so that they take the current language. An open menu is closed first,
// because Clear removes the items it is showing.
void TFrmExclusion::BuildMenu() {
    if (pm1->Shown()) pm1->CloseMenu(false);
    pm1->Clear();
    auto add = [&](const wchar_t* name, const std::wstring& caption, std::function<void()> action) {
        auto* item = new TKelmMenuItem();
        item->Name = name;
        item->SetCaption(caption);
        // The handler holds its own copy of action, since the parameter ends with this call and
        // the menu item lives on.
        item->OnClick = [action](TObject*) { action(); };
        pm1->Add(item);
    };
    add(L"pmImport", PublicFuns::GetTranslation(L"Translation", L"FrmExclusion.btnimport.caption", L"Import"),
        [this] { btnimportClick(); });
    add(L"pmExport", PublicFuns::GetTranslation(L"Translation", L"FrmExclusion.btnexport.caption", L"Export"),
        [this] { btnexportClick(); });
}

// Callers take a negative result as "belongs to no root" and test for it before using it as an
// index.
int TFrmExclusion::RootOf(const TKelmTVItem* item) const { return SettingsKit::GroupOf(Roots, kRootCount, item); }

// The button is 110 by 24, centred in the row's height. In a tree 500 wide, a row from 100 to 130
// gives left 360, top 103, right 470, bottom 127.
RECT TFrmExclusion::ButtonRect(const TKelmTVItem* root) const {
    const RECT& r = root->ItemRect;
    const int right = tvexlist->Width() - 30;
    const int top = r.top + (r.bottom - r.top - 24) / 2;
    return RECT{right - 110, top, right, top + 24};
}

// In a tree 500 wide the mark spans 440 to 460. AddChild reserves kDeleteRoom, 66, so the caption
// ends at 434, 6 before the mark; the 40 here and the one in kDeleteRoom must change together.
RECT TFrmExclusion::DeleteRect(const TKelmTVItem* child) const {
    const RECT& r = child->ItemRect;
    const int right = tvexlist->Width() - 40;
    return RECT{right - kDeleteWidth, r.top, right, r.bottom};
}

// The count is part of the caption text, for example "Exclusion Folder (3)", so it goes stale
// unless this runs after rows are added or removed. AddChild leaves that to its callers, which
// lets a bulk load update each root once.
void TFrmExclusion::UpdateRootCaption(int root) {
    TKelmTVItem* r = Roots[root];
    r->SetCaption(Ex(kRoots[root].CaptionKey, kRoots[root].Caption) + L" (" + std::to_wstring(r->GetCount()) + L")");
}

void TFrmExclusion::FormShow() {
    ApplyLanguage();
    // Entries added or removed here stay until Save or the dialog's close, whichever tab was visited
    // meanwhile; the list is read again only while it holds no such change.
    if (InputChanged()) return;
    LoadList();
    // Taken after the list is read, so that the state compared with later is the freshly loaded
    // one.
    TakeLoadedState();
}

// Menu items and root captions store translated text and are rebuilt. Button texts are looked up
// while drawing, so the redraw is enough for them.
void TFrmExclusion::ApplyLanguage() {
    BuildMenu();
    for (int i = 0; i < kRootCount; ++i) UpdateRootCaption(i);
    tvexlist->Redraw();
}

void TFrmExclusion::LoadList() {
    // Both pointers may refer to rows that Clear is about to remove, and drawing or the next key
    // would use them.
    hot_ = nullptr;
    keyRow_ = nullptr;
    tvexlist->BeginUpdate();
    for (TKelmTVItem* r : Roots) r->Clear();
    if (Tdm1* dm = Host().DataModule())
        for (int i = 0; i < dm->ExclusionLines.Count(); ++i) {
            const std::wstring& line = dm->ExclusionLines[i];
            // The line is split at its first "=", so the text may contain more of them:
            // "File=C:\a=b.txt" yields the name "File" and the text "C:\a=b.txt". Lines without
            // "=" and lines with a name not in kRoots do not appear in the tree.
            const size_t eq = line.find(L'=');
            if (eq == std::wstring::npos) continue;
            const std::wstring name = line.substr(0, eq);
            for (int k = 0; k < kRootCount; ++k)
                if (name == kRoots[k].Line) AddChild(k, line.substr(eq + 1));
        }
    for (int k = 0; k < kRootCount; ++k) {
        UpdateRootCaption(k);
        // Roots with entries open and empty ones close, whatever their state was before the load.
        Roots[k]->SetExpanded(Roots[k]->GetCount() > 0);
    }
    tvexlist->EndUpdate();
}

// Adds the row and nothing else: no check, no new count, no redraw and no change mark. Those
// belong to the callers, because loading must not count as an edit.
void TFrmExclusion::AddChild(int root, const std::wstring& text) {
    auto* c = new TKelmTVItem();
    c->Caption = text;
    // A long path ends in an ellipsis before its remove mark (it ran under the mark).
    c->RightSpace = kDeleteRoom;
    Roots[root]->AddChild(c);
}

std::vector<std::wstring> TFrmExclusion::Entries(int root) const {
    return SettingsKit::GroupEntries(Roots, kRootCount, root);
}

// Works by prefix, which makes a listed folder cover what lies below it: with "C:\Temp\" listed,
// "c:\temp\sub\" counts as listed. The reverse does not hold, as a longer listed text cannot begin
// a shorter one.
bool TFrmExclusion::IsListed(int root, const std::wstring& text) const {
    const std::wstring t = SettingsKit::LowerTrim(text);
    for (const auto& e : Entries(root)) {
        const std::wstring listed = SettingsKit::LowerTrim(e);
        // An empty entry is passed over because it would count as the beginning of every text.
        if (!listed.empty() && t.compare(0, listed.size(), listed) == 0) return true;
    }
    return false;
}

std::wstring TFrmExclusion::CollapseMask(const std::wstring& text) {
    std::wstring s = text;
    // Each replacement repeated until none is left ("***" becomes "*").
    for (const wchar_t* from : {L"**", L"*?", L"?*"})
        while (s.find(from) != std::wstring::npos) s = ReplaceAll(s, from, L"*");
    return s;
}

bool TFrmExclusion::AskText(const std::wstring& caption, const std::wstring& prompt, std::wstring& text) {
    auto input = std::make_unique<TFrminput>(this, Host());
    classlib::TWinControl* over = DialogForm ? static_cast<classlib::TWinControl*>(DialogForm) : Host().DialogOwner();
    if (over) {
        RECT r{};
        if (over->HandleAllocated()) GetWindowRect(over->Handle(), &r);
        // Centres the dialog by half the difference in size: over a window from 100 to 900, a
        // dialog 400 wide starts at 100 + (800 - 400) / 2 = 300.
        input->SetBounds(r.left + ((r.right - r.left) - input->Width()) / 2,
                         r.top + ((r.bottom - r.top) - input->Height()) / 2, input->Width(), input->Height());
    }
    input->SetCaption(caption);
    input->SetPrompt(prompt);
    input->edtinput->SetText(L"");
    input->ApplyLanguage();
    // On cancel the caller's text stays untouched. On OK it is read before the dialog object is
    // destroyed at the end of this method.
    if (!input->Execute()) return false;
    text = input->Text();
    return true;
}

// Blank input is dropped without a message, while a refused entry shows one; both give false.
// Marking the page as changed is left to the caller, which RootButtonClicked does before it asks
// for the entry.
bool TFrmExclusion::AddChecked(int root, const std::wstring& typed) {
    auto refuse = [this](const std::wstring& text) {
        Host().ShowMessageBox(1, text, 4);
        return false;
    };
    switch (root) {
    case rootFolder: {
        std::wstring folder = classlib::Trim(typed);
        if (folder.empty()) return false;
        // The closing backslash keeps the prefix test in IsListed to whole folder names. Without
        // it, a listed "C:\Temp" would also cover "C:\Temporary".
        if (folder.back() != L'\\') folder += L'\\';
        if (IsListed(rootFolder, folder)) return refuse(Msg(L"DupFolder", L"The folder has in the list."));
        AddChild(rootFolder, folder);
        break;
    }
    case rootFile:
        if (classlib::Trim(typed).empty()) return false;
        if (IsListed(rootFile, typed)) return refuse(Msg(L"DupFile", L"The File has in the list."));
        AddChild(rootFile, typed);
        break;
    case rootType: {
        if (typed.empty()) return false;
        const std::wstring mask = CollapseMask(typed);
        if (mask.find(L'.') == std::wstring::npos) return refuse(Msg(L"InvalidType", L"Invalid file extension"));
        if (IsListed(rootType, mask))
            return refuse(Msg(L"DupItem", L"The item has listed in the exclusion list."));
        AddChild(rootType, mask);
        break;
    }
    case rootKey:
    case rootCookie: {
        if (classlib::Trim(typed).empty()) return false;
        const std::wstring text = CollapseMask(typed);
        if (IsListed(root, text)) return refuse(Msg(L"DupItem", L"The item has listed in the lst."));
        if (classlib::Trim(text).empty()) return false;
        AddChild(root, text);
        break;
    }
    default:
        return false;
    }
    Roots[root]->SetExpanded(true);
    UpdateRootCaption(root);
    tvexlist->Redraw();
    return true;
}

void TFrmExclusion::RootButtonClicked(int root) {
    // Also catches the negative index RootOf gives for a row that belongs to no root.
    if (root < 0 || root >= kRootCount) return;
    MarkChanged();
    const HWND owner = Host().OwnerWindow();
    switch (root) {
    case rootFolder: {
        std::wstring folder;
        if (DialogSeam::FolderDialog(owner, Ex(kRoots[root].ButtonKey, kRoots[root].Button), folder)) AddChecked(root, folder);
        break;
    }
    case rootFile: {
        std::vector<std::wstring> files;
        // Every chosen file is checked by itself: one that is refused shows its message and the
        // others are still added.
        if (DialogSeam::OpenFilesDialog(owner, L"All files|*.*", files))
            for (const std::wstring& file : files) AddChecked(root, file);
        break;
    }
    case rootType: {
        std::wstring text;
        if (AskText(Msg(L"AddFileType", L"Add File Type"),
                    Msg(L"InputType", L"Input filename or filetype (For Example: *.tmp etc..)"), text))
            AddChecked(root, text);
        break;
    }
    case rootKey:
    case rootCookie: {
        std::wstring text;
        const std::wstring prompt = root == rootKey
                                        ? Msg(L"KeyWord", L"Please enter your keyword:")
                                        : Msg(L"inputCookie", L"Please input Domain:(Such as google,live etc)");
        if (AskText(PublicFuns::GetTranslation(L"Translation", L"Information", L"Information"), prompt, text))
            AddChecked(root, text);
        break;
    }
    }
}

void TFrmExclusion::DeleteClicked(TKelmTVItem* child) {
    if (!child || !child->Parent) return;
    // The root must be looked up while the child is still in the tree; its index is needed after
    // the deletion to renew the count.
    const int root = RootOf(child);
    if (hot_ == child) hot_ = nullptr;
    if (keyRow_ == child) keyRow_ = nullptr;
    tvexlist->HideItemHint();
    child->Parent->DeleteChild(child);
    if (root >= 0) UpdateRootCaption(root);
    tvexlist->Redraw();
    MarkChanged();
}

// Writes the same "name=text" lines that SaveSettings stores, root by root, so ImportFrom can read
// them back.
bool TFrmExclusion::ExportTo(const std::wstring& fileName) const {
    classlib::TStringList lines;
    for (int k = 0; k < kRootCount; ++k)
        for (const auto& e : Entries(k)) lines.Add(std::wstring(kRoots[k].Line) + L"=" + e);
    // The system's code page, unless a text does not fit it: then UTF-16, so nothing is lost.
    const std::wstring all = lines.Text();
    BOOL lossy = FALSE;
    // A call without an output buffer converts nothing for use but still sets lossy when a
    // character has no place in the code page. The flag stops look-alike letters from counting as
    // a fit. An empty text is skipped because the function fails on a length of 0.
    if (!all.empty())
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, all.c_str(), static_cast<int>(all.size()), nullptr, 0,
                            nullptr, &lossy);
    return lines.SaveToFile(fileName, lossy != FALSE);
}

// Adds to the rows already there instead of replacing them. If the file cannot be read, nothing
// changes and the page is not marked as changed.
void TFrmExclusion::ImportFrom(const std::wstring& fileName) {
    classlib::TStringList lines;
    if (!lines.LoadFromFile(fileName)) return;
    tvexlist->BeginUpdate();
    for (const auto& read : lines) {
        // Brought to its canonical form before the split, because the comparison with the names in
        // kRoots is exact, including case.
        const std::wstring line = Tdm1::CanonicalExclusionLine(read);
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        const std::wstring name = line.substr(0, eq);
        for (int k = 0; k < kRootCount; ++k)
            if (name == kRoots[k].Line) AddChild(k, line.substr(eq + 1));
    }
    for (int k = 0; k < kRootCount; ++k) {
        UpdateRootCaption(k);
        if (Roots[k]->GetCount() > 0) Roots[k]->SetExpanded(true);
    }
    tvexlist->EndUpdate();
    MarkChanged();
}

void TFrmExclusion::btnexportClick() {
    std::wstring file;
    if (!DialogSeam::SaveFileDialog(Host().OwnerWindow(), L"Text file|*.txt", file) || file.empty()) return;
    const size_t slash = file.find_last_of(L"\\/");
    // Only the part after the last slash is searched for a dot, so "C:\v1.2\list" still gets
    // ".txt" while "list.old" keeps its own ending.
    if (file.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) file += L".txt";
    if (!ExportTo(file)) {
        Host().ShowMessageBox(1, Msg(L"ExportFailed", L"The file could not be written:") + L" " + file, 4);
        return;
    }
    Host().ShowMessageBox(2, Msg(L"ExImport", L"The exclusion list has been exported to:") + L" " + file, 4);
}

void TFrmExclusion::btnimportClick() {
    std::wstring file;
    if (!DialogSeam::OpenFileDialog(Host().OwnerWindow(), L"Text file|*.txt", file) || file.empty()) return;
    ImportFrom(file);
}

void TFrmExclusion::SaveSettings() {
    Tdm1* dm = Host().DataModule();
    if (!dm) return;
    // Runs backwards so that a deletion does not shift the lines still to be visited.
    // "CustomFolder" lines stay because the tree does not show them, and rewriting from the tree
    // alone would lose them.
    for (int i = dm->ExclusionLines.Count() - 1; i >= 0; --i)
        if (dm->ExclusionLines.Names(i) != L"CustomFolder") dm->ExclusionLines.Delete(i);
    for (int k = 0; k < kRootCount; ++k)
        for (const auto& e : Entries(k)) dm->ExclusionLines.Add(std::wstring(kRoots[k].Line) + L"=" + e);
    // The derived lists (excluded paths and patterns, registry keys, kept cookies) follow the lines.
    dm->RefreshExclusions();
    dm->SaveExclusions();
}
