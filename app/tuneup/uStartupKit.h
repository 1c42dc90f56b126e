// What the tune-up page, the startup manager and its four tabs share: texts and coloured runs, the
// info strip over each tab, the skinned list with its columns fitted to the page, the boot-time text,
// the on/off switch and the rating stars drawn into a row, and the program icon of an item.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmStyles.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageFrame.h"
#include "classlib/IniFiles.h"
#include "public/UServicesFun.h"
#include "system/uChangeRecords.h"

namespace uStartupKit {

using classlib::TColor;

inline constexpr TColor kDark = 0x282828;
inline constexpr TColor kGrey = 0x8B8B8B;
inline constexpr TColor kOrange = 0x0071E4;   // RGB E4 71 00
inline constexpr TColor kGreen = 0x1E6D31;    // RGB 31 6D 1E
inline constexpr TColor kRed = 0x0615B1;      // RGB B1 15 06
inline constexpr TColor kBlue = 0xE7A20D;
inline constexpr classlib::TColor32 kLine = 0xFFD9D9D9;

// A language text: section, key, English default.
std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def);
// The language font face (Tahoma when none) and size (at least 8).
std::wstring FontFace();
int FontSize();

// One run of a coloured line.
struct TRun {
    std::wstring Text;
    TColor Color = kDark;
    bool Bold = false;
};
// Clears the label and adds the runs in the language font at Size (0: the language size).
void SetRuns(kelm::TKelmColorLabel* label, const std::vector<TRun>& runs, int size = 0);
// Splits Text around its first Placeholder; false when the text has none.
bool SplitAt(const std::wstring& text, const std::wstring& placeholder, std::wstring& before, std::wstring& after);
// Splits Text at each "%d" (any digits after % as the pattern "(.*)%d+(.*)..." takes them) into
// Count + 1 parts; false when it has fewer placeholders.
bool SplitNumbers(const std::wstring& text, int count, std::vector<std::wstring>& parts);

// Milliseconds as seconds with two decimals; "0.00" shows as "0.01".
std::wstring SecondsText(std::int64_t ms);

// The info strip along the top of a tab: a panel with a line along its bottom edge and a coloured
// label; the panel's opacity from the GUI Alpha setting.
struct TInfoStrip {
    kelm::TKelmPanel* Panel = nullptr;
    kelm::TKelmColorLabel* Label = nullptr;
};
TInfoStrip MakeInfoStrip(classlib::TComponent* owner, classlib::TWinControl* parent, int height, int alpha);

// The fonts of a tree's captions: the language face and size, dark text.
kelm::TKelmFontStyle* MakeTreeFonts(classlib::TComponent* owner);

// A column of a list: language key in section "Bootup", default caption, width.
struct TColumnSpec {
    const wchar_t* Key;
    const wchar_t* Caption;
    int Width;
};
// The skinned report list of the tabs: 40-pixel rows, the columns given, no check boxes.
kelm::TKelmListView* MakeList(classlib::TComponent* owner, classlib::TWinControl* parent,
                              const std::vector<TColumnSpec>& columns, kelm::TKelmBMP32List* images);
// Captions from the language file; column 0 takes what the others leave of the list's width (less
// the scroll bar), and no column is narrower than its caption.
void TranslateColumns(kelm::TKelmListView* list, const std::vector<TColumnSpec>& columns);
void FitColumns(kelm::TKelmListView* list);

// Name (bold, NameColor) and description (grey) as a block centred in R; true when the description
// did not fit.
bool DrawTwoLines(classlib::TBitmap32& dst, const classlib::TFont& font, const RECT& r, const std::wstring& name,
                  const std::wstring& description, TColor nameColor);
// The on/off switch (46 x 22) centred in R.
inline constexpr int kSwitchWidth = 46, kSwitchHeight = 22;
void DrawSwitch(classlib::TBitmap32& dst, const RECT& r, bool on, bool hot);
RECT SwitchRect(const RECT& cell);
// Half stars 1..10 as five stars (80 x 16) at X, vertically centred in R; nothing for 0.
inline constexpr int kRateWidth = 80, kRateHeight = 16;
void DrawRating(classlib::TBitmap32& dst, int x, const RECT& r, int halfStars);
// Where a row's rating stars are in the cell: a click there opens the program's rating.
inline RECT RatingRect(const RECT& cell) { return RECT{cell.left + 4, cell.top, cell.left + 4 + kRateWidth, cell.bottom}; }
// The small delete cross (14 x 14) at its top-left corner.
void DrawDeleteButton(classlib::TBitmap32& dst, int x, int y, int state);

// A row's own button (80 x 22, centred in Cell): a rounded box with Caption centred in it, in Font's
// face and the dark colour; State 0 normal, 1 under the mouse, 2 pressed; Attention draws its border red.
inline constexpr int kRowButtonWidth = 80, kRowButtonHeight = 22;
RECT RowButtonRect(const RECT& cell);
void DrawRowButton(classlib::TBitmap32& dst, const classlib::TFont& font, const RECT& button, const std::wstring& caption,
                   int state, bool attention);

// A change whose record an earlier build's key sealed waits for the user's word before it is followed
// (the startup history, the startup items, the context-menu entries): what its row says in place of
// the description, its button's caption, and what is said when confirming it failed (Name appended).
std::wstring NeedsConfirmationText();
std::wstring ConfirmCaption();
std::wstring ConfirmFailedText(const std::wstring& name);
// The question asked before such a record is confirmed: the item's name and what each record
// confirmed with it puts back (the key and value, the file, the task with its account and rights,
// the service's start type, the keys a menu entry's export writes, and the command); Yes confirms.
std::wstring ConfirmQuestionText(const std::wstring& name, const std::vector<uChangeRecords::TPutBack>& putBacks);

// A change refused because the key that guards the history failed its check (not for want of
// administrator rights): asks, after Failed and the key's problem, whether to make the key again;
// Yes makes it again (uChangeRecords::RemakeSealKey) and, when that fails, says why. Remade: the key
// is usable again (the records it sealed then await the user's confirmation); Declined: the user
// said no or it failed (a box was shown); NotOffered: the key's problem is another (no box).
enum class TKeyOffer { NotOffered, Declined, Remade };
TKeyOffer OfferNewSealKey(IPageHost& host, const std::wstring& failed);

// The rating of a program kept in its record: half stars 0..10.
int RatingOf(const UServicesFun::TSoftRateInfo& info);
void SetRating(UServicesFun::TSoftRateInfo& info, int halfStars);
// The rating of the shipped rating file for the program's mark: Round(2 x value), halves to even;
// 0 when the file or the mark has none.
int RatingFromFile(const classlib::TMemIniFile* rateFile, const std::wstring& mark);

// The rating of a cached answer of the rating service: Trunc(2 x sum(n x count n) / sum of counts)
// from the counts per star of its "fraction" object; -1 when it has no counts (or none above 0).
int RatingFromAnswer(const std::wstring& answer);

// Reads an answer of the rating service into Info: product id, save date (the answer's "savedate"
// for a Cached one, Today for a fresh one), counts per star, web site, introduction (when given),
// type and sub id; with counts above 0 also the rating and up to three reviews (a review whose
// "gu_id" is ReviewGuid is the user's own). A cached answer of an unknown program ("msg" 6) sets
// Status 6 and its hint (UnknownText when the answer has none). False when the text is not an
// answer; *RatingChanged tells whether the rating changed.
bool ReadRateAnswer(const std::wstring& answer, UServicesFun::TSoftRateInfo& info, bool cached,
                    const std::wstring& reviewGuid, double today, const std::wstring& unknownText,
                    bool* ratingChanged = nullptr);
// The answer as the cache keeps it: "savedate" (Day as a quoted whole number) inserted as its
// first member.
std::wstring AnswerWithSaveDate(const std::wstring& answer, double day);
// Whether Mark is a plain file-name-safe mark (hexadecimal digits only).
bool IsPlainMark(const std::wstring& mark);

// The first icon of a program file as a 32 x 32 picture appended to the list, or the system's icon
// for its kind of file when it has none; -1 when the file is not there (Exists tells).
int AddProgramIcon(kelm::TKelmBMP32List* list, const std::wstring& file, bool* exists = nullptr);
// Icon as a 32 x 32 picture (its transparency kept) appended to the list; -1 when it cannot be drawn.
// The icon stays the caller's.
int AddIconToList(kelm::TKelmBMP32List* list, HICON icon);
// Icon as a 32 x 32 picture with its transparency; empty when it cannot be drawn. The icon stays
// the caller's.
classlib::TBitmap32 IconPicture(HICON icon);
// The system's 32 x 32 icon for the kind of File (its extension; a name without one counts as a
// program), or the system's program icon, or the program's own picture of a program.
classlib::TBitmap32 FileKindPicture(const std::wstring& file);
// The pictures of program files' first icons, each file's drawn once and kept for every list that
// shows it (the startup manager's tabs show the same programs).
class TIconPictures {
public:
    struct TPicture {
        bool HasIcon = false;         // the file has an icon of its own
        classlib::TBitmap32 Picture;  // empty when it has none or it cannot be drawn
    };
    const TPicture& Get(const std::wstring& file);
private:
    std::map<std::wstring, TPicture> pictures_;
};
// The same, each file's icon added once to its list however often the tab refills.
class TIconCache {
public:
    explicit TIconCache(kelm::TKelmBMP32List* list) : list_(list) {}
    int Get(const std::wstring& file, bool* exists = nullptr);
    // Pictures are taken from (and kept in) Pictures, which outlives this cache.
    void ShareWith(TIconPictures* pictures) { shared_ = pictures; }
private:
    kelm::TKelmBMP32List* list_;
    TIconPictures* shared_ = nullptr;
    std::map<std::wstring, int> index_;
    // The system's picture of a kind of file, by extension: taken once for every file of that kind
    // without an icon of its own (asking the shell for it per file took most of a list's filling).
    std::map<std::wstring, int> kinds_;
};
// Hover hints of the tabs. The full description of a row or node whose description was cut when it
// was drawn is recorded as its hint text; the hint shows while the mouse is over the zone it belongs
// to, and goes when the mouse leaves it.
class TRowHints {
public:
    void Record(const void* row, bool cut, const std::wstring& description) {
        if (cut && !description.empty()) texts_[row] = description;
        else texts_.erase(row);
    }
    std::wstring Of(const void* row) const {
        const auto it = texts_.find(row);
        return it == texts_.end() ? std::wstring() : it->second;
    }
    void Clear() { texts_.clear(); }
private:
    std::unordered_map<const void*, std::wstring> texts_;
};
// Shows Text as the list's (tree's) hint below the point (x, y) of its client area; an empty Text
// cancels the hint shown by the page.
void ListHint(kelm::TKelmListView* list, const std::wstring& text, int x, int y);
void TreeHint(kelm::TKelmTreeView* tree, const std::wstring& text, int x, int y);

// The skeleton of a list tab of the startup manager, made on Tab in this order: Tab 710 x 454 in
// Tahoma 9; its info strip 40 high (Strip, Info); its program icons 32 x 32 (Icons: picture 0 the
// system's icon for KindOfFile, for a row whose file has no icon; Cache over them); the list with
// Columns over those icons (List), the first Sortable columns sorted by a click on their header
// through SortBy (column, ascending).
void MakeListTab(TPageFrame& tab, int alpha, const std::wstring& kindOfFile, const std::vector<TColumnSpec>& columns, int sortable,
                 std::function<void(int column, bool ascending)> sortBy, kelm::TKelmPanel*& strip,
                 kelm::TKelmColorLabel*& info, kelm::TKelmBMP32List*& icons, std::unique_ptr<TIconCache>& cache,
                 kelm::TKelmListView*& list);

}  // namespace uStartupKit
