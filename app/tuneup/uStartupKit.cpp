/*
 * Builds and paints the common parts of list pages, and turns rating answers, change records and
 * program files into what those parts show. MakeListTab puts a page together from MakeInfoStrip,
 * MakeList and a TIconCache. A known rating is a number of half stars from 0 to 10, whether it
 * came from a file or an answer, and DrawRating draws that number. Icons pass from a file through
 * IconPicture, which works out their transparency, into an image list; callers keep the index, and
 * -1 stands for no picture.
 */
#include "app/tuneup/uStartupKit.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmScrollStyle.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "app/dialogs/uBRThread.h"
#include "app/dialogs/uSoftRateJson.h"

namespace uStartupKit {

using classlib::TBitmap32;
using classlib::TColor32;
using namespace kelm;

namespace {
// Counts only while a list has no width yet: FitColumns then takes 710 - 18 = 692 pixels as the
// room for the columns.
constexpr int kScrollBarRoom = 18;

}  // namespace

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

std::wstring FontFace() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    return face.empty() ? L"Tahoma" : face;
}

// A size below 8 from the language, zero included, is raised to 8.
int FontSize() { return std::max(8, PublicFuns::GetTranslationFontSize()); }

// Replaces the label's whole text. Empty runs are left out, and a size of 0 or less takes the
// language's font size.
void SetRuns(TKelmColorLabel* label, const std::vector<TRun>& runs, int size) {
    if (!label) return;
    // The runs go in while the label is held from drawing (each would draw it and put it on the
    // screen); it is drawn once, whole.
    const bool hold = !label->IsLoading();
    // A label that is already loading is left so: its caller ends the loading, and ending it here
    // would draw the label before the caller is done.
    if (hold) label->BeginLoading();
    label->ClearText();
    for (const TRun& run : runs) {
        if (run.Text.empty()) continue;
        TFontInfo info;
        info.Name = FontFace();
        info.Size = size > 0 ? size : FontSize();
        info.Color = run.Color;
        info.Style = run.Bold ? classlib::fsBold : 0;
        label->AddText(run.Text, info);
    }
    if (hold) label->FinishLoading();
    label->Redraw();
}

// Splits at the first placeholder and drops it: "Saved %s now" at "%s" gives "Saved " and " now".
// Without a placeholder both outputs keep what they held, so the result has to be checked before
// they are used.
bool SplitAt(const std::wstring& text, const std::wstring& placeholder, std::wstring& before, std::wstring& after) {
    const size_t at = text.find(placeholder);
    if (at == std::wstring::npos) return false;
    before = text.substr(0, at);
    after = text.substr(at + placeholder.size());
    return true;
}

// A success gives count + 1 parts, some of which may be empty: "%d of %d done" with a count of 2
// gives "", " of " and " done". Too few placeholders give false and no parts at all; surplus ones
// stay in the last part.
bool SplitNumbers(const std::wstring& text, int count, std::vector<std::wstring>& parts) {
    parts.clear();
    size_t from = 0;
    for (int i = 0; i < count; ++i) {
        const size_t at = text.find(L"%d", from);
        if (at == std::wstring::npos) {
            parts.clear();
            return false;
        }
        parts.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    parts.push_back(text.substr(from));
    return true;
}

// 1234 ms gives "1.23", and 4 ms, which would round to "0.00", gives "0.01". Zero gives "0.01" as
// well, so a time that was not measured has to be sorted out before the call.
std::wstring SecondsText(std::int64_t ms) {
    wchar_t buf[64];
    std::swprintf(buf, 64, L"%.2f", static_cast<double>(ms) / 1000.0);
    std::wstring text = buf;
    return text == L"0.00" ? L"0.01" : text;
}

TInfoStrip MakeInfoStrip(classlib::TComponent* owner, classlib::TWinControl* parent, int height, int alpha) {
    TInfoStrip strip;
    strip.Panel = new TKelmPanel(owner);
    strip.Panel->SetBounds(0, 0, parent ? parent->Width() : 710, height);
    strip.Panel->SetAlign(classlib::TAlign::alTop);
    (void)alpha;   // the strip is drawn opaque on the white page: every opacity looks the same
    strip.Panel->SetSurfaceColor(0x00FFFFFF);
    strip.Panel->SetParent(parent);
    strip.Panel->OnAfterDraw = [](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, kLine);
    };
    strip.Label = new TKelmColorLabel(owner);
    // Centres the 20-pixel label vertically: a strip of 40 puts it at 10.
    strip.Label->SetBounds(14, (height - 20) / 2, 520, 20);
    strip.Label->SetParent(strip.Panel);
    return strip;
}

TKelmFontStyle* MakeTreeFonts(classlib::TComponent* owner) {
    auto* fonts = new TKelmFontStyle(owner);
    for (TFont* f : {&fonts->FontNormal, &fonts->FontOver, &fonts->FontDown, &fonts->FontDisable, &fonts->FontSelect,
                     &fonts->FontFocus}) {
        f->SetName(FontFace());
        f->SetSize(FontSize());
        f->SetColor(kDark);
    }
    // Has to follow the loop, which gives all six states the dark colour.
    fonts->FontDisable.SetColor(0x999999);
    return fonts;
}

// Captions go in as the specs hold them, untranslated. TranslateColumns later matches columns and
// specs by position, so it needs the same specs in the same order.
TKelmListView* MakeList(classlib::TComponent* owner, classlib::TWinControl* parent,
                        const std::vector<TColumnSpec>& columns, TKelmBMP32List* images) {
    auto* list = new TKelmListView(owner);
    ApplyDefaultSkin(*list, *new TKelmScrollStyle(owner), *new TKelmScrollStyle(owner));
    list->SetBounds(0, 40, parent ? parent->Width() : 710, 300);
    list->SetAlign(classlib::TAlign::alClient);
    list->SetViewStyle(WvsReport);
    list->SetItemheight(40);
    list->SetHeaderHeight(24);
    list->SetShowCheckBox(false);
    list->SetBorderColor(classlib::clNone);
    if (images) list->SetImagelist(images);
    for (const TColumnSpec& spec : columns) {
        TKelmLvHeadItem* col = list->AddColumn();
        col->Caption = spec.Caption;
        col->Width = spec.Width;
    }
    list->SetParent(parent);
    // The first column takes the room the list has in every size of the window.
    list->OnResize = [list](classlib::TObject*) { FitColumns(list); };
    return list;
}

void TranslateColumns(TKelmListView* list, const std::vector<TColumnSpec>& columns) {
    for (int i = 0; i < list->GetColumnCount() && i < static_cast<int>(columns.size()); ++i)
        list->GetColumn(i)->Caption = Tr(L"Bootup", columns[static_cast<size_t>(i)].Key, columns[static_cast<size_t>(i)].Caption);
    // Translated captions can be wider than the earlier ones, so the widths are worked out again.
    FitColumns(list);
}

void FitColumns(TKelmListView* list) {
    if (!list || list->GetColumnCount() == 0) return;
    TFont font;
    font.SetName(FontFace());
    font.SetSize(FontSize());
    font.SetStyle(classlib::fsBold);
    // The columns after the first only grow: a width raised for a long caption stays when a later
    // caption is shorter. Only the first column is worked out afresh on each call, so it also
    // takes up the changes of the window's size.
    int others = 0;
    for (int i = 1; i < list->GetColumnCount(); ++i) {
        TKelmLvHeadItem* col = list->GetColumn(i);
        // The caption with room for the sort arrow.
        col->Width = std::max<int>(col->Width, TextExtentOf(&font, col->Caption).cx + 24);
        others += col->Width;
    }
    // The first column takes the rest: all columns fit beside the vertical bar, with no horizontal bar.
    const int room = list->Width() > 0 ? list->ColumnsRoom(true) : 710 - kScrollBarRoom;
    // With 692 pixels of room, other columns of 210 leave 482 for the first. Others of 600 would
    // leave 92, and the first still gets 160.
    list->GetColumn(0)->Width = std::max(160, room - others);
    list->Redraw();
}

// Answers true only when the description is wider than the cell and so was cut, which tells the
// caller that the full text is worth a hint. A cut name alone does not count.
bool DrawTwoLines(TBitmap32& dst, const classlib::TFont& font, const RECT& r, const std::wstring& name,
                  const std::wstring& description, TColor nameColor) {
    if (r.right <= r.left) return false;
    classlib::TFont title = font, detail = font;
    title.SetStyle(classlib::fsBold);
    title.SetColor(nameColor);
    detail.SetStyle(0);
    detail.SetColor(kGrey);
    const int h1 = TextExtentOf(&title, L"Wg").cy, h2 = TextExtentOf(&detail, L"Wg").cy;
    const bool two = !description.empty();
    const int block = two ? h1 + 2 + h2 : h1;
    // The lines are centred as one block: heights of 15 and 14 with the gap of 2 make 31, so in a
    // row of 40 the block starts 4 pixels down. Without a description the name is centred by
    // itself.
    const int top = r.top + ((r.bottom - r.top) - block) / 2;
    const unsigned f = tfLeft | tfSingleLine | tfEndEllipsis | tfNoPrefix;
    DrawTextOnBmp32(dst, &title, RECT{r.left, top, r.right, top + h1}, name, f);
    if (!two) return false;
    DrawTextOnBmp32(dst, &detail, RECT{r.left, top + h1 + 2, r.right, top + h1 + 2 + h2}, description, f);
    return TextExtentOf(&detail, description).cx > r.right - r.left;
}

// DrawSwitch places the switch through this as well, so a mouse test made with this rectangle
// matches what is painted.
RECT SwitchRect(const RECT& cell) {
    const int x = cell.left + ((cell.right - cell.left) - kSwitchWidth) / 2;
    const int y = cell.top + ((cell.bottom - cell.top) - kSwitchHeight) / 2;
    return RECT{x, y, x + kSwitchWidth, y + kSwitchHeight};
}

void DrawSwitch(TBitmap32& dst, const RECT& r, bool on, bool hot) {
    const RECT s = SwitchRect(r);
    const TColor32 fill = on ? (hot ? 0xFF2F8A3C : 0xFF3AA14A) : (hot ? 0xFFB9BFC7 : 0xFFCDD2D8);
    defaultskin::FillRoundRect(dst, s, kSwitchHeight / 2, fill, on ? 0xFF2C7F38 : 0xFFAAB1BA);
    // The knob keeps 2 pixels of the track free above, below and at the end it rests on.
    const int knob = kSwitchHeight - 4;
    const int kx = on ? s.right - 2 - knob : s.left + 2;
    defaultskin::FillRoundRect(dst, RECT{kx, s.top + 2, kx + knob, s.top + 2 + knob}, knob / 2, 0xFFFFFFFF, 0xFFB0B6BE);
}

// Seven half stars give three whole stars, a half one and an empty one. Zero or less draws
// nothing, not five empty stars, so an unrated row stays blank; more than 10 counts as 10.
void DrawRating(TBitmap32& dst, int x, const RECT& r, int halfStars) {
    if (halfStars <= 0) return;
    halfStars = std::min(halfStars, 10);
    const int y = r.top + ((r.bottom - r.top) - kRateHeight) / 2;
    const double pi = 3.14159265358979;
    for (int star = 0; star < 5; ++star) {
        const double cx = x + star * 16 + 8, cy = y + 8;
        const int filled = std::clamp(halfStars - star * 2, 0, 2);   // 0 empty, 1 half, 2 whole
        // The ten corners lie 36 degrees apart, starting straight up because y grows downwards.
        // Even corners are the tips at radius 7, odd ones the notches at radius 3.
        double px[10], py[10];
        for (int k = 0; k < 10; ++k) {
            const double a = -pi / 2 + k * pi / 5;
            const double rad = k % 2 == 0 ? 7.0 : 3.0;
            px[k] = cx + rad * std::cos(a);
            py[k] = cy + rad * std::sin(a);
        }
        const TColor32 gold = 0xFFF5A623, empty = 0xFFD5D9DE;
        // Filled by horizontal spans of the star; the left half only for a half star.
        for (int row = 0; row < 16; ++row) {
            const double yy = y + row + 0.5;
            std::vector<double> xs;
            for (int k = 0; k < 10; ++k) {
                const double x0 = px[k], y0 = py[k], x1 = px[(k + 1) % 10], y1 = py[(k + 1) % 10];
                // An edge counts its upper end but not its lower one, so a corner exactly on the
                // line is not counted twice where the outline passes through it, and the crossings
                // stay paired. Level edges never match, which also keeps the division from a zero
                // divisor.
                if ((y0 <= yy && y1 > yy) || (y1 <= yy && y0 > yy)) xs.push_back(x0 + (yy - y0) * (x1 - x0) / (y1 - y0));
            }
            std::sort(xs.begin(), xs.end());
            // After sorting, the star's inside lies between the crossings 0 and 1, then 2 and 3. A
            // row through the lower points can have two such spans.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                const int a = static_cast<int>(std::lround(xs[k])), b = static_cast<int>(std::lround(xs[k + 1]));
                const int mid = static_cast<int>(cx);
                if (filled == 2) dst.FillRectS(RECT{a, y + row, b, y + row + 1}, gold);
                else if (filled == 1) {
                    // The span is divided at the star's centre: one from 3 to 13 with the centre
                    // at 8 is gold from 3 to 8 and empty from 8 to 13.
                    dst.FillRectS(RECT{a, y + row, std::min(b, mid), y + row + 1}, gold);
                    if (b > mid) dst.FillRectS(RECT{std::max(a, mid), y + row, b, y + row + 1}, empty);
                } else {
                    dst.FillRectS(RECT{a, y + row, b, y + row + 1}, empty);
                }
            }
        }
    }
}

void DrawDeleteButton(TBitmap32& dst, int x, int y, int state) {
    const TColor32 back = state == 2 ? 0xFFB11506 : (state == 1 ? 0xFFE04A3A : 0xFFC8CDD3);
    // A radius of 7 on a square of 14 makes the button a full circle.
    defaultskin::FillRoundRect(dst, RECT{x, y, x + 14, y + 14}, 7, back, back);
    defaultskin::DrawLine(dst, x + 4, y + 4, x + 10, y + 10, 1.6, 0xFFFFFFFF);
    defaultskin::DrawLine(dst, x + 10, y + 4, x + 4, y + 10, 1.6, 0xFFFFFFFF);
}

RECT RowButtonRect(const RECT& cell) {
    const int x = cell.left + ((cell.right - cell.left) - kRowButtonWidth) / 2;
    const int y = cell.top + ((cell.bottom - cell.top) - kRowButtonHeight) / 2;
    return RECT{x, y, x + kRowButtonWidth, y + kRowButtonHeight};
}

// Takes the button's own rectangle, as RowButtonRect gives it, while DrawSwitch takes the whole
// cell. A cell passed here would be filled from edge to edge.
void DrawRowButton(TBitmap32& dst, const classlib::TFont& font, const RECT& b, const std::wstring& caption, int state,
                   bool attention) {
    const TColor32 fill = state == 2 ? 0xFFD8DEE6 : (state == 1 ? 0xFFEAF1FB : 0xFFF4F6F9);
    defaultskin::FillRoundRect(dst, b, 4, fill, attention ? 0xFFD04040 : 0xFFB8C2CF);
    classlib::TFont f = font;
    f.SetColor(kDark);
    DrawTextOnBmp32(dst, &f, b, caption, tfCenter | tfVCenter | tfSingleLine | tfNoPrefix);
}

std::wstring NeedsConfirmationText() {
    return Tr(L"Bootup", L"NeedsConfirmation", L"Needs confirmation: its record is not proven to be this program's");
}

std::wstring ConfirmCaption() { return Tr(L"Bootup", L"BtnConfirm", L"Confirm"); }

std::wstring ConfirmFailedText(const std::wstring& name) {
    return Tr(L"Bootup", L"ConfirmFailed", L"The record could not be confirmed; it stays as it is:") + L" " + name;
}

std::wstring ConfirmQuestionText(const std::wstring& name, const std::vector<uChangeRecords::TPutBack>& putBacks) {
    using uChangeRecords::TPutBackKind;
    auto tr = [](const wchar_t* key, const wchar_t* def) { return Tr(L"Bootup", key, def); };
    // Every field comes from the record, which someone else may have written: each stays on its own
    // line, a line break in it shown as the backups show one in a key's name, so no field can draw
    // lines of its own into the question.
    auto shown = [](const std::wstring& field) { return uBRThread::ShownName(field); };
    const std::wstring unknown = tr(L"PutBackUnknown", L"(cannot be read)");
    // An empty command is shown as unreadable instead of leaving a blank, so the user sees that
    // something is unknown before confirming.
    auto or_ = [&](const std::wstring& text) { return text.empty() ? unknown : shown(text); };
    std::wstring text = tr(L"ConfirmAsk", L"Confirm only a change you made yourself. Once confirmed, this record can "
                                          L"put back:") +
                        L"\r\n" + shown(name);
    for (const uChangeRecords::TPutBack& p : putBacks) {
        text += L"\r\n";
        switch (p.Kind) {
        case TPutBackKind::Value:
            text += L"\r\n" + tr(L"PutBackValue", L"Registry value:") + L" " + shown(p.Place) + L"  \"" +
                    shown(p.Name) + L"\"";
            text += L"\r\n" + tr(L"PutBackCommand", L"Command:") + L" " + or_(p.Command);
            break;
        case TPutBackKind::File:
        case TPutBackKind::Shortcut:
            // Place and Name are joined as they are, so the separator between folder and file has
            // to be in one of them already.
            text += L"\r\n" + tr(L"PutBackFile", L"File:") + L" " + shown(p.Place + p.Name);
            text += L"\r\n" + tr(L"PutBackCommand", L"Command:") + L" " + or_(p.Command);
            break;
        case TPutBackKind::Task:
        case TPutBackKind::TaskInPlace:
            text += L"\r\n" + tr(L"PutBackTask", L"Scheduled task:") + L" " + shown(p.Place);
            // Both task kinds share all the other lines; only this remark tells the user that the
            // task is switched on where it stands.
            if (p.Kind == TPutBackKind::TaskInPlace) text += L" " + tr(L"PutBackInPlace", L"(switched on where it stands)");
            text += L"\r\n" + tr(L"PutBackCommand", L"Command:") + L" " + or_(p.Command);
            text += L"\r\n" + tr(L"PutBackAccount", L"Runs as:") + L" " +
                    (p.Account.empty() ? tr(L"PutBackSchedulerAccount", L"the account the scheduler holds for it")
                                       : shown(p.Account));
            text += L", " + (p.OwnRights ? tr(L"PutBackNormalRights", L"with your account's normal rights")
                                         : tr(L"PutBackSchedulerRights", L"with the rights the scheduler holds for it"));
            break;
        case TPutBackKind::Service:
            text += L"\r\n" + tr(L"PutBackService", L"Service:") + L" " + shown(p.Place);
            // Two start types are told apart: demand start reads as manual, and any other value
            // reads as automatic.
            text += L"\r\n" + tr(L"PutBackStart", L"Start type:") + L" " +
                    (p.StartType == SERVICE_DEMAND_START ? tr(L"PutBackManual", L"Manual")
                                                         : tr(L"PutBackAutomatic", L"Automatic"));
            break;
        case TPutBackKind::MenuEntry:
            text += L"\r\n" + tr(L"PutBackMenu", L"Context-menu entry:") + L" " + shown(p.Place);
            text += L"\r\n" + tr(L"PutBackCommand", L"Command:") + L" " + or_(p.Command);
            if (!p.Keys.empty()) {
                text += L"\r\n" + tr(L"PutBackKeys", L"Registry keys written:");
                for (const std::wstring& k : p.Keys) text += L"\r\n    " + shown(k);
            }
            break;
        }
    }
    return text + L"\r\n\r\n" + tr(L"ConfirmQuestion", L"Confirm this record?");
}

// Remade is answered only after the key was really made again. Declined covers both a refusal and
// a failed attempt, and the failure has already been reported to the user by then. NotOffered
// means that no question was asked.
TKeyOffer OfferNewSealKey(IPageHost& host, const std::wstring& failed) {
    const std::wstring problem = uChangeRecords::SealKeyProblem();
    // The case of missing rights is recognised by the English words in the problem text. Rewording
    // or translating that text in uChangeRecords would make the offer appear in this case too.
    if (problem.empty() || problem.find(L"administrator rights") != std::wstring::npos) return TKeyOffer::NotOffered;
    auto tr = [](const wchar_t* key, const wchar_t* def) { return Tr(L"Bootup", key, def); };
    const std::wstring ask = PageKit::ErrorText(
        failed, problem,
        tr(L"RemakeKeyAsk", L"Make the key again now? No record is lost: those it sealed stay listed, and each is put "
                            L"back only after you confirm what it puts back."));
    if (host.ShowMessageBox(3, ask, 3) != IDYES) return TKeyOffer::Declined;
    if (uChangeRecords::RemakeSealKey()) return TKeyOffer::Remade;
    // The problem is asked for again, so the message gives the state after the failed attempt and
    // not the one that led to the offer.
    host.ShowMessageBox(1, PageKit::ErrorText(tr(L"RemakeKeyFailed", L"The key could not be made again."),
                                              uChangeRecords::SealKeyProblem(), L""),
                        4);
    return TKeyOffer::Declined;
}

// Clamped on reading as well as in SetRating, because the field can also be written directly.
int RatingOf(const UServicesFun::TSoftRateInfo& info) { return std::clamp(info.Rating, 0, 10); }
void SetRating(UServicesFun::TSoftRateInfo& info, int halfStars) { info.Rating = std::clamp(halfStars, 0, 10); }

// Zero stands for every kind of missing rating: no file, no mark, no entry or an entry that is not
// a number. "3,7" is read as 3.7, doubled to 7.4 and gives 7 half stars; 1.25 doubles to 2.5 and
// gives 2.
int RatingFromFile(const classlib::TMemIniFile* rateFile, const std::wstring& mark) {
    if (!rateFile || mark.empty()) return 0;
    const std::wstring text = classlib::Trim(rateFile->ReadString(L"softinfo", mark, L""));
    if (text.empty()) return 0;
    std::wstring invariant = text;
    std::replace(invariant.begin(), invariant.end(), L',', L'.');
    wchar_t* end = nullptr;
    const double value = std::wcstod(invariant.c_str(), &end);
    // The number has to fill the whole entry, so "4.5 stars" counts as unrated. wcstod also
    // accepts words for infinity and not-a-number, which the last test keeps out of the conversion
    // to int.
    if (!end || *end != L'\0' || !std::isfinite(value)) return 0;
    // Round half to even, as the rating service's figures are read everywhere.
    return std::clamp(static_cast<int>(std::nearbyint(2.0 * std::clamp(value, 0.0, 5.0))), 0, 10);
}

// Works by text search, without parsing the answer. It gives -1 when there are no votes or no
// usable "fraction" object, which callers can tell from a rating of 0.
int RatingFromAnswer(const std::wstring& answer) {
    const size_t key = answer.find(L"\"fraction\"");
    if (key == std::wstring::npos) return -1;
    const size_t open = answer.find(L'{', key);
    const size_t close = open == std::wstring::npos ? std::wstring::npos : answer.find(L'}', open);
    if (close == std::wstring::npos) return -1;
    // The object ends at the first closing brace, so this works only while "fraction" holds no
    // nested object.
    const std::wstring object = answer.substr(open + 1, close - open - 1);
    long long counts[6] = {};
    for (int n = 1; n <= 5; ++n) {
        const std::wstring name = L"\"" + std::to_wstring(n) + L"\"";
        const size_t at = object.find(name);
        if (at == std::wstring::npos) continue;
        size_t p = object.find(L':', at + name.size());
        if (p == std::wstring::npos) continue;
        ++p;
        while (p < object.size() && (object[p] == L' ' || object[p] == L'"')) ++p;
        // At most 12 digits are taken, so five counts and their weighted sum stay far within a
        // long long. A value that does not start with a digit counts as 0.
        long long v = 0;
        int digits = 0;
        while (p < object.size() && iswdigit(object[p]) && digits < 12) v = v * 10 + (object[p++] - L'0'), ++digits;
        counts[n] = v;
    }
    long long total = 0, weighted = 0;
    for (int n = 1; n <= 5; ++n) {
        total += counts[n];
        weighted += n * counts[n];
    }
    if (total <= 0) return -1;
    // Three votes of 5 and one of 4 weigh 19 over 4 votes: 38 / 4 gives 9 half stars. The division
    // rounds down, unlike the reading in RatingFromFile.
    return std::clamp(static_cast<int>(2 * weighted / total), 0, 10);
}

// False means that the answer was not a readable object, and info is then untouched. True says
// only that it was read: without votes the old rating and reviews stay. The cached flag marks an
// answer that was stored earlier and brings its own save date; a fresh one is dated today.
bool ReadRateAnswer(const std::wstring& answer, UServicesFun::TSoftRateInfo& info, bool cached,
                    const std::wstring& reviewGuid, double today, const std::wstring& unknownText, bool* ratingChanged) {
    using namespace uSoftRateJson;
    // Set before anything can fail, so each early return leaves it false.
    if (ratingChanged) *ratingChanged = false;
    json j;
    if (!ParseObject(answer, j)) return false;
    // Only a stored answer can set this status, and reading goes on afterwards, so the other
    // fields are filled too.
    if (cached && Int(j, "msg", 0) == 6) {
        info.Status = 6;
        info.Hint = Str(j, "hint");
        if (info.Hint.empty()) info.Hint = unknownText;
    }
    info.ProductId = Str(j, "p_id");
    if (cached) {
        const long long day = Int(j, "savedate", 0);
        // Days outside 1 to 2999999 become 0, so a damaged stored date cannot pass for a real one.
        info.SaveDate = day > 0 && day < 3000000 ? static_cast<double>(day) : 0;
    } else {
        info.SaveDate = std::floor(today);
    }
    const json& fraction = Member(j, "fraction");
    long long total = 0, weighted = 0;
    for (int n = 1; n <= 5; ++n) {
        // Counts beyond what a list can show, or below zero, are taken as the nearest sound count.
        const long long c = std::clamp<long long>(Int(fraction, std::to_string(n).c_str(), 0), 0, 100000000);
        // One-star votes go to index 0 and five-star votes to index 4. With the limit of 100000000
        // each, five counts add up to at most 500000000, which fits in 32 bits.
        info.StarCounts[n - 1] = static_cast<std::int32_t>(c);
        total += c;
        weighted += n * c;
    }
    info.RateCount = static_cast<std::int32_t>(std::min<long long>(total, 0x7FFFFFFF));
    info.Website = Str(j, "official_website");
    // An answer without an introduction keeps the one already held; the website and the sub id are
    // overwritten in any case.
    if (std::wstring intro = Str(j, "introduction"); !intro.empty()) info.Introduction = std::move(intro);
    info.TypeId = static_cast<std::int32_t>(std::clamp<long long>(Int(j, "type_id", info.TypeId), -1000000, 1000000));
    info.SubId = Str(j, "sub_id");
    // Without votes there is nothing to divide by, and the reviews are not looked at either.
    if (total <= 0) return true;
    const int rating = std::clamp(static_cast<int>(2 * weighted / total), 0, 10);
    // Has to be compared before the new rating is stored, or no change would ever be seen.
    if (ratingChanged) *ratingChanged = rating != info.Rating;
    info.Rating = rating;
    const json& reviews = Member(j, "review");
    if (!reviews.is_array()) return true;
    for (size_t i = 0; i < 3 && i < reviews.size(); ++i) {
        const json& r = reviews[i];
        if (!r.is_object() || r.empty()) continue;   // an empty element leaves its slot as it was
        UServicesFun::TReviewInfo& review = info.Reviews[i];
        // The slot is cleared first, so no earlier review's Mine mark stays behind on a new one.
        review = UServicesFun::TReviewInfo{};
        review.CommentId = Str(r, "c_id");
        review.Ip = Str(r, "ip");
        review.UserStatus = static_cast<std::int32_t>(std::clamp<long long>(Int(r, "user_status", 0), -1000, 1000));
        review.Comment = Str(r, "comment");
        review.CreateTime = Str(r, "create_time");
        review.Good = static_cast<std::int32_t>(std::clamp<long long>(Int(r, "good", 0), 0, 0x7FFFFFFF));
        review.Bad = static_cast<std::int32_t>(std::clamp<long long>(Int(r, "bad", 0), 0, 0x7FFFFFFF));
        review.Nickname = Str(r, "nickname");
        review.Rate = static_cast<std::int32_t>(std::clamp<long long>(Int(r, "rate", 0), -1000, 1000));
        review.GuId = Str(r, "gu_id");
        // An installation without an identity owns no review (an empty "gu_id" is nobody's).
        if (!reviewGuid.empty() && review.GuId == reviewGuid) {
            review.Mine = true;
            // Only raised here, never lowered: when none of the reviews read carries reviewGuid,
            // the flag keeps its earlier value.
            info.Reviewed = true;
        }
    }
    return true;
}

// Puts the member right behind the opening brace: {"a":1} with day 45000 becomes
// {"savedate":"45000","a":1}. The answer therefore has to start with its brace, with no space
// before it. ReadRateAnswer looks for this member when it is told that the answer is cached.
std::wstring AnswerWithSaveDate(const std::wstring& answer, double day) {
    const std::wstring member = L"\"savedate\":\"" + std::to_wstring(static_cast<long long>(std::floor(day))) + L"\"";
    if (answer.empty()) return L"{" + member + L"}";
    size_t next = 1;
    while (next < answer.size() && iswspace(answer[next])) ++next;
    // An empty object takes the member without the separating comma.
    const bool empty = next < answer.size() && answer[next] == L'}';
    return answer.substr(0, 1) + member + (empty ? L"" : L",") + answer.substr(1);
}

bool IsPlainMark(const std::wstring& mark) {
    // The empty mark needs its own test, because the loop alone would let it pass.
    if (mark.empty() || mark.size() > 64) return false;
    for (wchar_t c : mark)
        if (!iswxdigit(c)) return false;
    return true;
}

// Each call adds a new picture, also for a file seen before; TIconCache is the way to add a file
// once. The exists flag is set even when there is no list to add to.
int AddProgramIcon(TKelmBMP32List* list, const std::wstring& file, bool* exists) {
    const bool there = !file.empty() && classlib::FileExists(file);
    if (exists) *exists = there;
    if (!list || !there) return -1;
    HICON icon = nullptr;
    // A file without an icon of its own shows the system's icon for its kind of file.
    if (ExtractIconExW(file.c_str(), 0, &icon, nullptr, 1) == 0 || !icon) return list->AddBitmap(FileKindPicture(file), L"", false);
    const int index = AddIconToList(list, icon);
    // ExtractIconExW hands the icon over to the caller. The list holds a picture made from it, so
    // the handle can go.
    DestroyIcon(icon);
    return index;
}

TBitmap32 FileKindPicture(const std::wstring& file) {
    // Searching for separators along with the dot keeps a dot in a folder name from counting:
    // C:\a.b\tool stops at the last backslash, has no extension and is treated as a program.
    const size_t dot = file.find_last_of(L".\\/");
    const std::wstring extension = dot != std::wstring::npos && file[dot] == L'.' ? file.substr(dot) : L".exe";
    SHFILEINFOW info{};
    TBitmap32 picture;
    // With SHGFI_USEFILEATTRIBUTES the shell goes by the name alone, so a bare ".txt" is enough
    // and no such file has to exist.
    if (SHGetFileInfoW(extension.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES) && info.hIcon) {
        picture = IconPicture(info.hIcon);
        DestroyIcon(info.hIcon);
    }
    // Next comes the system's stock program icon, and after it the built-in picture, so a failing
    // shell call does not leave the row without a picture.
    if (picture.Empty()) {
        SHSTOCKICONINFO stock{};
        stock.cbSize = sizeof stock;
        if (SUCCEEDED(SHGetStockIconInfo(SIID_APPLICATION, SHGSI_ICON | SHGSI_LARGEICON, &stock)) && stock.hIcon) {
            picture = IconPicture(stock.hIcon);
            DestroyIcon(stock.hIcon);
        }
    }
    return picture.Empty() ? AppArt::DefaultProgramIcon() : picture;
}

// The icon stays the caller's to destroy; the list receives only the converted picture.
int AddIconToList(TKelmBMP32List* list, HICON icon) {
    if (!list || !icon) return -1;
    TBitmap32 picture = IconPicture(icon);
    return picture.Empty() ? -1 : list->AddBitmap(picture, L"", false);
}

// Gives an empty picture when there is no icon or a bitmap could not be made, which callers test
// with Empty().
TBitmap32 IconPicture(HICON icon) {
    if (!icon) return TBitmap32();
    // Drawn on black and on white: the difference gives each pixel's coverage.
    constexpr int n = 32;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = n;
    bi.bmiHeader.biHeight = -n;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bitsBlack = nullptr;
    void* bitsWhite = nullptr;
    HBITMAP black = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bitsBlack, nullptr, 0);
    HBITMAP white = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bitsWhite, nullptr, 0);
    TBitmap32 pic;
    if (black && white && bitsBlack && bitsWhite) {
        auto* pb = static_cast<std::uint32_t*>(bitsBlack);
        auto* pw = static_cast<std::uint32_t*>(bitsWhite);
        std::fill(pb, pb + n * n, 0xFF000000u);
        std::fill(pw, pw + n * n, 0xFFFFFFFFu);
        HGDIOBJ old = SelectObject(dc, black);
        DrawIconEx(dc, 0, 0, icon, n, n, 0, nullptr, DI_NORMAL);
        SelectObject(dc, white);
        DrawIconEx(dc, 0, 0, icon, n, n, 0, nullptr, DI_NORMAL);
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back before the clean-up.
        SelectObject(dc, old);
        // GDI may hold drawing calls back in a batch; they have to be finished before the pixels
        // are read directly from memory.
        GdiFlush();
        pic.SetSize(n, n);
        for (int i = 0; i < n * n; ++i) {
            const std::uint32_t b = pb[i], w = pw[i];
            // Half-covered red leaves blue at 0 on black and 127 on white, so the coverage is 255
            // - 127 = 128. Red is 128 on black, and 128 * 255 / 128 brings back the full 255. One
            // channel is enough to find the coverage.
            const int cover = 255 - std::clamp(static_cast<int>((w & 0xFF) - (b & 0xFF)), 0, 255);
            std::uint32_t px = 0;
            // Uncovered pixels stay 0, which also avoids dividing by a coverage of 0.
            if (cover > 0) {
                auto chan = [&](int shift) {
                    return static_cast<std::uint32_t>(std::clamp(static_cast<int>((b >> shift) & 0xFF) * 255 / cover, 0, 255));
                };
                px = (static_cast<std::uint32_t>(cover) << 24) | (chan(16) << 16) | (chan(8) << 8) | chan(0);
            }
            pic.Bits()[i] = px;
        }
    }
    if (black) DeleteObject(black);
    if (white) DeleteObject(white);
    DeleteDC(dc);
    return pic;
}

const TIconPictures::TPicture& TIconPictures::Get(const std::wstring& file) {
    const std::wstring key = classlib::LowerCase(file);
    auto it = pictures_.find(key);
    if (it != pictures_.end()) return it->second;
    TPicture picture;
    HICON icon = nullptr;
    if (ExtractIconExW(file.c_str(), 0, &icon, nullptr, 1) > 0 && icon) {
        picture.HasIcon = true;
        picture.Picture = IconPicture(icon);
        DestroyIcon(icon);
    }
    // A file without an icon is remembered too, with HasIcon false, so it is not opened again.
    return pictures_.emplace(key, std::move(picture)).first->second;
}

// The file is looked for on each call, before the remembered index, so one deleted in the meantime
// gives -1 although its picture is still in the list.
int TIconCache::Get(const std::wstring& file, bool* exists) {
    const bool there = !file.empty() && classlib::FileExists(file);
    if (exists) *exists = there;
    if (!there) return -1;
    const std::wstring key = classlib::LowerCase(file);
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    int index = -1;
    // Without a shared store the picture lives in this local one, and the reference below points
    // into it, so it has to last until the picture is in the list.
    TIconPictures own;
    const TIconPictures::TPicture& picture = (shared_ ? *shared_ : own).Get(file);
    if (picture.HasIcon) {
        index = picture.Picture.Empty() ? -1 : list_->AddBitmap(picture.Picture, L"", false);
    } else {
        // Files without their own icon share one picture for each extension: run.bat and go.bat
        // get the same index, and the list does not grow with their number.
        const size_t dot = key.find_last_of(L".\\/");
        const std::wstring kind = dot != std::wstring::npos && key[dot] == L'.' ? key.substr(dot) : L".exe";
        auto k = kinds_.find(kind);
        index = k != kinds_.end() ? k->second : (kinds_[kind] = list_->AddBitmap(FileKindPicture(file), L"", false));
    }
    // A failed conversion is stored as -1 as well and is not tried again for this path.
    index_[key] = index;
    return index;
}

void ListHint(TKelmListView* list, const std::wstring& text, int x, int y) {
    if (!list) return;
    if (text.empty()) list->RestoreHint();
    else list->ShowHintAt(text, POINT{x, y + 20});
}

// A hint already showing the same text is left alone, so moving the mouse within a node does not
// show it anew each time.
void TreeHint(TKelmTreeView* tree, const std::wstring& text, int x, int y) {
    if (!tree) return;
    if (text.empty()) tree->HideItemHint();
    else if (!tree->ItemHintShown() || tree->Hint != text) tree->ShowItemHint(text, POINT{x, y + 20});
}

void MakeListTab(TPageFrame& tab, int alpha, const std::wstring& kindOfFile, const std::vector<TColumnSpec>& columns, int sortable,
                 std::function<void(int column, bool ascending)> sortBy, TKelmPanel*& strip, TKelmColorLabel*& info,
                 TKelmBMP32List*& icons, std::unique_ptr<TIconCache>& cache, TKelmListView*& list) {
    tab.SetBounds(0, 0, 710, 454);
    tab.Font().SetName(L"Tahoma");
    tab.Font().SetSize(9);
    const TInfoStrip made = MakeInfoStrip(&tab, &tab, 40, alpha);
    strip = made.Panel;
    info = made.Label;
    icons = new TKelmBMP32List(&tab);
    icons->ImgWidth = 32;
    icons->ImgHeight = 32;
    // Has to go in before the cache adds anything, because the index 0 depends on being first.
    icons->AddBitmap(FileKindPicture(kindOfFile), L"", false);   // 0: a file without an icon of its own
    cache = std::make_unique<TIconCache>(icons);
    list = MakeList(&tab, &tab, columns, icons);
    // The first columns are the sortable ones; the number must not exceed that of the columns, as
    // each is used without a check.
    for (int c = 0; c < sortable; ++c) list->GetColumn(c)->CanSort = true;
    // The handler keeps its own copy of sortBy, since clicks come long after this call has
    // returned. A click asks for ascending order unless the column's arrow is 1; the arrow itself
    // is not changed here.
    list->OnHeadClickEvent = [sortBy](classlib::TObject*, TKelmLvHeadItem* column, int index) {
        sortBy(index, column->SortArrow != 1);
    };
}

}  // namespace uStartupKit
