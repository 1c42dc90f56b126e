// What the pages of the settings dialog share: the page base (its host, the dialog's change mark
// and its save), and the few controls every page builds in the same look (labels, check boxes,
// radio items, edits, list boxes) with the language file's font.
#pragma once
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmEditStyle.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListBox.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmStyles.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageFrame.h"

class TSettingsPage : public TPageFrame {
public:
    TSettingsPage(classlib::TComponent* owner, const std::wstring& formName, IPageHost& host);
    // Set by the dialog: marks the dialog changed (the close question is then asked).
    std::function<void()> OnChanged;
    // True once the page marked a change (also without a dialog).
    bool ChangedSeen = false;
    void MarkChanged();

    // The one rule by which the dialog knows an unsaved change on any page: what every input of the
    // page holds (ticks, texts, choices, positions, list entries and their ticks) is taken when the
    // page has loaded its settings, and compared when the dialog closes.
    std::wstring InputState() const;
    // Takes the page's inputs as loaded (the dialog does after making the page; a page that loads
    // later does at the end of its load).
    void TakeLoadedState();
    // One input filled later than the others (a list read by a worker) taken as loaded alone, so
    // that a change the user made meanwhile elsewhere on the page still counts.
    void TakeLoadedState(const classlib::TComponent* input);
    // Whether an input differs from what was loaded.
    bool InputChanged() const;

    // The page area: white, filling the page.
    kelm::TKelmPanel* pnlwork;

protected:
    kelm::TKelmLabel* NewLabel(classlib::TWinControl* parent, const wchar_t* name, const std::wstring& caption, int l,
                               int t, int w, int h = 18);
    kelm::TKelmCheckBox* NewCheck(classlib::TWinControl* parent, const wchar_t* name, const std::wstring& caption,
                                  int l, int t, int w = 300);
    kelm::TKelmEdit* NewEdit(classlib::TWinControl* parent, const wchar_t* name, int l, int t, int w, int h = 24);
    kelm::TKelmListBox* NewListBox(classlib::TWinControl* parent, const wchar_t* name, int l, int t, int w, int h);
    // The grouped list of the exclusion and protection pages, filling the page area: groups 40 high
    // at 12, their entries 20 high at 36, no buttons, check boxes or border. The page draws the rows.
    kelm::TKelmTreeView* NewGroupTree(const wchar_t* name);
    // The caption of a control under "<FormName>.<name>.caption" of section Translation.
    std::wstring Caption(const std::wstring& name, const std::wstring& def) const;

    // The inputs' states as loaded, by input.
    std::vector<std::pair<const classlib::TComponent*, std::wstring>> loaded_;
    std::vector<std::pair<const classlib::TComponent*, std::wstring>> InputStates() const;

    kelm::TKelmCommonCtrlStyle* checkStyle_ = nullptr;
    kelm::TKelmFontStyle* checkFonts_ = nullptr;
    kelm::TKelmEditStyle* editStyle_ = nullptr;
    kelm::TKelmScrollStyle* scrollStyle_ = nullptr;
};

namespace SettingsKit {
// The width of Text in the font's face and size (GDI).
int TextWidth(const classlib::TFont& font, const std::wstring& text);
// A message text with its one "%s" replaced; the English default when the translation has none.
std::wstring FormatOne(const std::wstring& translated, const std::wstring& englishDefault, const std::wstring& arg);
// Trims and lower-cases for the list comparisons.
std::wstring LowerTrim(const std::wstring& s);
// ---- the grouped list of the exclusion and protection pages (NewGroupTree) --------------------
// Its groups are the Count top rows kept in Roots.

// Adds the groups to Tree, Caption(i) captioning each, in one update.
void AddGroups(kelm::TKelmTreeView* tree, kelm::TKelmTVItem** roots, int count, const std::function<void(int)>& caption);
// The group (0 .. Count - 1) Item belongs to; -1 for none.
int GroupOf(kelm::TKelmTVItem* const* roots, int count, const kelm::TKelmTVItem* item);
// The captions of a group's entries; none for a group out of range.
std::vector<std::wstring> GroupEntries(kelm::TKelmTVItem* const* roots, int count, int root);
// The font of the marks drawn on the rows: the tree's own in Tahoma 9.
classlib::TFont MarkFont(kelm::TKelmTreeView* tree);
// Whether (X, Y) lies in R.
inline bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// A click on a group opens or closes it, unless the mouse is on what OnButton names there (a button
// that acts on release).
void ToggleGroupsOnClick(kelm::TKelmTreeView* tree, std::function<bool(kelm::TKelmTVItem* group, int x, int y)> onButton);
// The mouse is over Item (none: null) at (X, Y), on its mark when OnMark. When that differs from Hot
// and HotOnMark, they follow and the rows that change are redrawn; then Hint's text shows below the
// mouse when Hint is given, else the hint goes.
// ---- the keyboard on a group list: a marked row walked by the arrow keys --------------------------
// The rows shown, in order: each group and the entries of an open group.
std::vector<kelm::TKelmTVItem*> ShownRows(kelm::TKelmTVItem* const* roots, int count);
// Marks Row for the keyboard (null: none): it is drawn selected and scrolled into view.
void MarkRow(kelm::TKelmTreeView* tree, kelm::TKelmTVItem* const* roots, int count, kelm::TKelmTVItem* row);
// Up, Down, Home and End move Marked over the shown rows and mark it; false for any other key.
bool WalkRows(kelm::TKelmTreeView* tree, kelm::TKelmTVItem* const* roots, int count, WORD key,
              kelm::TKelmTVItem*& marked);
// The position of Row among the shown rows; -1 when it is not shown.
int ShownIndex(kelm::TKelmTVItem* const* roots, int count, const kelm::TKelmTVItem* row);
// After a row went: the row now at Index (the last one when fewer are left) is marked and returned.
kelm::TKelmTVItem* MarkRowAt(kelm::TKelmTreeView* tree, kelm::TKelmTVItem* const* roots, int count, int index);
void TrackHot(kelm::TKelmTreeView* tree, kelm::TKelmTVItem* item, bool onMark, int x, int y,
              const std::function<std::wstring()>& hint, kelm::TKelmTVItem*& hot, bool& hotOnMark);

}  // namespace SettingsKit
