// Small pieces every page builds with: its buttons in the default look, the bars of the scanning
// pages, and dates in the user's own format.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmProgress.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

namespace PageKit {

// A button in the default look, placed and captioned, child of Parent.
kelm::TKelmButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                             const wchar_t* caption, int l, int t, int w, int h);

// Makes Form a borderless dialog, centred on the main window that owns it, inside the default
// skinned frame without caption buttons (Frame and Style are made here); answers the frame's padding.
kelm::TKelmPadding MakeDialogFrame(classlib::TForm& form, IPageHost& host, kelm::TKelmForm*& frame,
                                   kelm::TKelmFormStyle*& style);

// Gives a dialog's frame the skin of the main window's frame (through the host): its picture when it
// has one, else, with WithColour, its colour; the designed look otherwise. The frame is rebuilt.
void TakeHostSkin(IPageHost& host, kelm::TKelmForm& frame, kelm::TKelmFormStyle& style, bool withColour = true);

// The skin's rule for what the designed look draws in its blue (selections and titles): the blue of
// Pictures and of the Fonts' colours turns to the hue of the main window's skin (the frame's colour,
// or the mean colour of its picture's caption band) now and after each change of the skin, and is
// the designed blue again while the window shows its designed look; Changed then redraws what shows
// them. The designed pictures and colours are kept; Owner keeps the follower.
void FollowSkinTint(IPageHost& host, classlib::TComponent& owner, const std::vector<classlib::TBitmap32*>& pictures,
                    const std::vector<classlib::TFont*>& fonts, std::function<void()> changed);

// The selection of tab Buttons (their button picture, and the selected, hot and pressed captions
// of Fonts) follows the main window's skin: turned to its frame's colour now and after each change of
// the skin; the designed blue while the window shows its designed look. Owner keeps the follower.
void FollowSkinSelection(IPageHost& host, classlib::TComponent& owner, const std::vector<kelm::TKelmButton*>& buttons,
                         kelm::TKelmFontStyle* fonts);

// Puts what a dialog shows below its caption on a white work panel that fills the frame below the
// caption but for a 3-pixel edge, so that the texts stay readable on any skin: every control the
// frame holds (not its caption buttons) moves onto the panel where it stands. Call it once the
// dialog has its size and its controls.
kelm::TKelmPanel* PutOnWorkPanel(classlib::TForm& form, kelm::TKelmForm& frame);

// What a message box says when a web or mail address was not opened, the address at its end so the
// user can open it himself: a program that runs elevated opens addresses only with the desktop
// shell's rights (UserShell), and there was no desktop shell to take it; else no program took it.
std::wstring AddressNotOpenedText(const std::wstring& address);

// The moment in the user's short date and time format; empty for no moment (0 or less).
std::wstring LocalDateTimeText(double when);

// The literal pieces of Text around its "%d"/"%s" placeholders when those are exactly Kinds (for
// example L"dd"), one more piece than placeholders; empty when they differ.
std::vector<std::wstring> SplitAround(const std::wstring& text, const std::wstring& kinds);
// Text with its placeholders replaced by Values in order when they are exactly Kinds; else Fallback
// formatted so (a translation whose placeholders do not fit is never used as a format).
std::wstring FormatChecked(const std::wstring& text, const std::wstring& fallback, const std::wstring& kinds,
                           const std::vector<std::wstring>& values);

// The white strip at the top of a tool page: the tool's icon at 48 x 48 on its left and a grey line
// along its bottom; the page's texts go on it from x = 83.
kelm::TKelmPanel* NewToolTopStrip(classlib::TComponent* owner, classlib::TWinControl* parent, int toolIcon);

// The pictures of the registry categories (16 x 16): cell 0 blank, then one cell per category in
// the scanner's order, so that a category's image index is its scan type + 1. Null when the build
// has no icon set (the lists then show no pictures).
kelm::TKelmBMP32List* NewRegistryCategoryIcons(classlib::TComponent* owner);

// ---- the skeleton of a scanning page ----------------------------------------------------------
// A scanning page has a white bar along its top (75 high: the page's texts, the progress, Start
// Scan / Cancel / Scan Again) and a light bar along its bottom (31 high: a row of buttons); between
// them the page's own list.

// The grey of the line under the top bar and over the bottom bar.
inline constexpr classlib::TColor32 kBarLineColour = 0xFFD9D9D9;

// The bar along the top of a page: white, 710 x 75 unless the page says otherwise (the monitor
// pages' slimmer light strips), aligned to the top, a grey line along its bottom.
kelm::TKelmPanel* NewTopBar(classlib::TComponent* owner, classlib::TWinControl* parent, int height = 75,
                            classlib::TColor32 surface = 0x00FFFFFF, int width = 710);

// The bar along the bottom of a page: 710 x 31 at Top (where it lies before the page aligns it),
// aligned to the bottom, light grey with a grey line along its top. Its buttons sit at y = 4, 24 high.
kelm::TKelmPanel* NewBottomBar(classlib::TComponent* owner, classlib::TWinControl* parent, int top, int height = 31,
                               int width = 710);

// The progress of a scan in the default look, placed on the top bar and hidden until a scan runs.
kelm::TKelmProgress* NewScanProgress(classlib::TComponent* owner, classlib::TWinControl* bar, int l, int t, int w,
                                     int h);

// The three scan buttons of the top bar.
struct TScanButtons {
    kelm::TKelmButton* Scan = nullptr;     // "btnScan", bold, 130 x 34
    kelm::TKelmButton* Cancel = nullptr;   // "btncancel", in the same place, hidden
    kelm::TKelmButton* Rescan = nullptr;   // "btnrescan", hidden
};
// Makes Scan (captioned ScanCaption) and Cancel at (ScanLeft, ScanTop) and Scan Again at the
// rectangle given, in that order, on the top bar Bar; the three follow the bar's right edge.
TScanButtons NewScanButtons(classlib::TComponent* owner, classlib::TWinControl* bar, const wchar_t* scanCaption,
                            int scanLeft, int scanTop, int rescanLeft, int rescanTop, int rescanWidth,
                            int rescanHeight);

// The width of a button's caption in its font.
int CaptionWidth(kelm::TKelmButton* button);
// Lays Buttons out along a bottom bar from x = Left, at y = 4 and 24 high, each as wide as its
// caption plus Padding and 10 apart (after a language change the captions differ in width).
void PlaceBarButtons(std::initializer_list<kelm::TKelmButton*> buttons, int padding, int left = 10);
// Puts Button at the right end of a bar BarWidth wide, 30 from its edge, as wide as its caption plus
// Padding; it follows the bar's right edge from then on.
void PlaceBarButtonAtRight(kelm::TKelmButton* button, int barWidth, int padding);

// The text of an error box: what failed (the first line, as the page has always said it), then the
// system's reason and what the user can do, each on a line of its own (an empty part is left out).
std::wstring ErrorText(const std::wstring& failed, const std::wstring& reason, const std::wstring& advice);

// Shows the wait popup modally, centred over the window Over, until a worker closes it; answers
// the worker's error code.
int WaitWithHint(kelm::TKelmWindowHint& hint, HWND over);

// Creates a system restore point while the wait popup shows: asks first when System Restore is off
// (and stops on anything but Yes), says why when the point could not be made. True when it was.
bool CreateRestorePointWithWait(IPageHost& host, kelm::TKelmWindowHint& hint, HWND over);

// ---- lists ------------------------------------------------------------------------------------

// The one line an empty list or tree shows in its place: why it is empty (nothing found, still being
// read, not readable here), grey, centred near the top of Area, word-wrapped when it is long.
// Behind, when given, fills the note's band first (a transparent list keeps what was drawn under it).
void DrawEmptyNote(classlib::TBitmap32& dst, const classlib::TFont& font, const RECT& area, const std::wstring& text,
                   classlib::TColor32 behind = 0);

// A report list in the default look (its own scroll styles), no border, 22-high header, rows
// ItemHeight high, with check boxes when CheckBoxes; aligned to the client area, placed at the
// rectangle given but not yet on a parent (the page hooks its events first).
kelm::TKelmListView* NewReportList(classlib::TComponent* owner, int l, int t, int w, int h, int itemHeight,
                                   bool checkBoxes);

// Sizes a report list's columns to what they show: every column but Rest takes what its header and
// its rows' texts need (Lead more in the first column, for the check box and icon before its
// text), at most MaxShare of the list's width; Rest takes what is left (at least 100). No column
// then cuts its texts while another has room; a text longer than all of that is ended with an
// ellipsis and shown whole as the row's hint.
void FitColumnsToTexts(kelm::TKelmListView* list, int rest, int lead = 0, double maxShare = 0.25);

// Ticks the rows that carry an item (Row->Data an Item with a Checked field): Mode 0 all, 1 none,
// 2 the other way round; each item follows its row.
template <class Item>
void TickRows(kelm::TKelmListView* list, int mode) {
    list->BeginUpdate();
    for (int i = 0; i < list->GetItemCount(); ++i) {
        kelm::TKelmLvItem* row = list->GetItem(i);
        auto* item = static_cast<Item*>(row->Data);
        if (!item) continue;
        row->Checked = mode == 0 ? true : mode == 1 ? false : !row->Checked;
        item->Checked = row->Checked;
    }
    list->EndUpdate();
}

// Whether (X, Y) lies in R (right and bottom edges outside).
inline bool InRect(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// The cell of Row under the header of Column.
RECT RowCell(kelm::TKelmListView* list, const kelm::TKelmLvItem* row, int column);
// The row's picture of Images as a bitmap of its own; empty (0 x 0) when the row has none.
classlib::TBitmap32 RowPicture(kelm::TKelmBMP32List* images, const kelm::TKelmLvItem* row);
// The face of the list's normal, hot and selected row fonts (a list without a font style keeps its own).
void SetListFontFace(kelm::TKelmListView* list, const std::wstring& face);

// The places a scan left out, from entries "path|reason": "Left out of the scan: <path> (<reason>); ..."
// (translated), each path once (two rules or drives may name the same folder); empty for none.
std::wstring LeftOutPlacesText(const std::vector<std::wstring>& entries);
// Shows Text on the hint strip, as tall as its lines take at the strip's width (LineHeight at least,
// four times that at most: the page keeps the rest).
void ShowHintLines(kelm::TKelmPanelHint* strip, const std::wstring& text, int lineHeight);

}  // namespace PageKit
