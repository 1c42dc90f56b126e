/*
 * Shows when the last checkup fix was made and the running totals of what was cleaned.
 * ShowHistoryState turns the host's LastFixTime into one of three states and sets picture, title
 * and layout from it; this happens at construction and in ApplyLanguage, so a change in the
 * settings needs another call to appear. The totals are instead read from the settings at each
 * paint of the grid. ApplyLanguage sets the font first, then the texts, then the positions
 * measured from them.
 */
#include "app/home/uHistory.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/AppArt.h"
#include "app/home/uHome.h"
#include "classlib/DateUtils.h"
#include "classlib/SafeFormat.h"
#include "public/LanguageTexts.h"
#include "public/ShellHelpers.h"
#include "public/uUserActionTJ.h"

using namespace kelm;
using classlib::TColor;
using classlib::TObject;

namespace {

// A TColor holds red in its lowest byte, so the hex digits read blue, green, red.
const TColor kDark = 0x282828;        // RGB(40,40,40)
const TColor kGreenValue = 0x1E6D31;  // RGB(49,109,30)
const TColor kRed = 0x3027E8;         // RGB(232,39,48)
const TColor kGreen = 0x26B035;       // RGB(53,176,38)

std::wstring TrExam(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"PCExam", key, def);
}

// Swaps red and blue for the bitmap's order and sets full alpha, dropping whatever the TColor has
// in its top byte. For example kRed, 0x3027E8, becomes 0xFFE82730.
classlib::TColor32 Opaque(TColor c) {
    return 0xFF000000u | (static_cast<unsigned>(c) & 0xFF) << 16 | (static_cast<unsigned>(c) & 0xFF00) |
           (static_cast<unsigned>(c) >> 16 & 0xFF);
}

// Walks the square around the centre and sets the pixels whose distance lies between the two
// radii, both included. The call below with centre 50 and radii 46 and 38 covers 4 to 96 of the
// 100 pixels, with a band nine pixels thick on the axes.
void Ring(TBitmap32& dst, int cx, int cy, int outer, int inner, TColor colour) {
    const classlib::TColor32 c = Opaque(colour);
    for (int y = cy - outer; y <= cy + outer; ++y)
        for (int x = cx - outer; x <= cx + outer; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d <= outer && d >= inner) dst.SetPixelS(x, y, c);
        }
}

// The state picture (100 x 100) for state 0 (no checkup fix recorded), 1 (the last fix more than 7
// days ago) and 2 (within 7 days): the one the build rendered from the icon set, else a ring with a
// sign in the state's colour.
TBitmap32 StatePictureArt(int state) {
    // Indexed by the state, which must therefore be 0, 1 or 2.
    static const char* const kNames[3] = {"history.no_fix", "history.fix_old", "history.fix_recent"};
    TBitmap32 rendered = AppArt::SetPicture(kNames[state], 100);
    if (!rendered.Empty()) return rendered;
    TBitmap32 b(100, 100);
    // Zero is fully transparent, so only the ring and the sign cover what lies beneath.
    b.Clear(0);
    const TColor colour = state == 0 ? TColor(0xA2651A) : state == 1 ? kRed : kGreen;
    Ring(b, 50, 50, 46, 38, colour);
    classlib::TFont f;
    f.SetName(L"Tahoma");
    f.SetSize(28);
    f.SetStyle(classlib::fsBold);
    f.SetColor(colour);
    DrawTextOnBmp32(b, &f, b.BoundsRect(), state == 0 ? L"?" : state == 1 ? L"!" : L"\u2713",
                    tfCenter | tfVCenter | tfSingleLine);
    return b;
}

// "It is %d days since your last checkup." with the days (one day, or a checkup today, in words of
// their own while the text is the English one); the English text when a translation does not fit.
std::wstring DaysText(long days) {
    const wchar_t* many = L"It is %d days since your last checkup.";
    std::wstring t = TrExam(L"LastFixTime", many);
    // This comes before the comparisons with the English text, so that a translation whose
    // placeholders do not fit also gets the English wording for 0 days and for 1 day. A fitting
    // translation is formatted even for 0 days.
    if (!classlib::FormatFits(t, {days})) t = many;
    if (days == 0 && t == many) return L"Your last checkup was today.";
    return classlib::SafeFormat(LanguageTexts::ForCount(t, days, many, L"It is %d day since your last checkup."), many,
                                {days});
}

}  // namespace

TFrmHistory::TFrmHistory(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmHistory", &host) {
    SetBounds(0, 0, 670, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(8);
    // The load time of the settings, kept for ShowHistoryState: a LastFixTime equal to it counts
    // as no fix recorded.
    startTime_ = Host().Settings().LoadedAt;

    pnlhistory = new TKelmPanel(this);
    pnlhistory->SetBounds(0, 0, 670, 490);
    pnlhistory->SetAlign(classlib::TAlign::alClient);
    pnlhistory->SetSurfaceColor(0x00FFFFFF);
    pnlhistory->SetParent(this);
    pnlhistory->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        const int alpha = Host().Settings().Alpha;
        // Each step of alpha changes the top byte, blue in a TColor, by one. Alpha 255 gives
        // 16711680 - 2434599 = 0xD9D9D9, a light grey, and 254 gives 0xD8D9D9. From 37 down the
        // difference is negative and is held at 0, black.
        const long v = std::max(0L, static_cast<long>(alpha) * 65536 - 2434599);
        dst.FillRectS(RECT{r.left + lineLeft_, r.top + lineTop_, r.left + lineRight_, r.top + lineTop_ + 1},
                      Opaque(static_cast<TColor>(v)));
    };
    // Attached after the panel has been placed: pnlhistoryResize uses pnl1 and lblrecord, which
    // are created further down.
    pnlhistory->OnResize = [this](TObject*) { pnlhistoryResize(); };
    pnlhistory->OnClick = [this](TObject*) {
        if (OnLeave) OnLeave();
    };

    pnl1 = new TKelmPanel(this);
    pnl1->SetBounds(50, 40, 570, 229);
    pnl1->SetSurfaceColor(0x00FFFFFF);
    pnl1->SetParent(pnlhistory);
    // The three state pictures, drawn by the state from the store.
    imgstore1 = new TKelmImageStorage(this);
    imgstore1->Name = L"imgstore1";
    // The pictures are added in the order of the states, so the index in the store is the state
    // number that ShowHistoryState passes to SetImageIndex.
    for (int state = 0; state < 3; ++state) {
        classlib::TPngImage png;
        png.AssignFrom(StatePictureArt(state));
        classlib::TPicture picture;
        picture.SetPng(png);
        imgstore1->Images.Add()->SetPicture(picture);
    }
    imgstatus = new TKelmImage(this);
    imgstatus->Name = L"imgstatus";
    imgstatus->SetBounds(0, 20, 100, 100);
    imgstatus->SetImgStorage(imgstore1);
    imgstatus->SetParent(pnl1);
    lblExaminfo = new TKelmColorLabel(this);
    lblExaminfo->SetBounds(120, 24, 450, 40);
    lblExaminfo->SetWordBreak(true);
    lblExaminfo->SetParent(pnl1);
    lblexamhint = new TKelmColorLabel(this);
    lblexamhint->SetBounds(120, 70, 440, 48);
    lblexamhint->SetWordBreak(true);
    lblexamhint->SetParent(pnl1);
    btncheckup = new TKelmButton(this);
    btncheckup->Name = L"btncheckup";
    ApplyDefaultSkin(*btncheckup);
    btncheckup->AutoSize = false;
    btncheckup->CenterJustify = true;
    btncheckup->SetBounds(120, 140, 160, 40);
    btncheckup->Font().SetStyle(classlib::fsBold);
    btncheckup->SetCaption(L"Checkup Now");
    btncheckup->SetParent(pnl1);
    btncheckup->OnClick = [this](TObject*) { btncheckupClick(); };

    lblrecord = new TKelmLabel(this);
    lblrecord->Name = L"lblrecord";
    lblrecord->SetBounds(20, 300, 100, 16);
    lblrecord->Font().SetColor(0x969696);
    lblrecord->SetCaption(L"Clean Record");
    lblrecord->SetParent(pnlhistory);
    imghistory = new TKelmImage(this);
    imghistory->SetBounds(20, 330, 619, 103);
    imghistory->SetParent(pnlhistory);
    // The image gets no picture of its own; the whole grid is painted by this handler.
    imghistory->OnAfterDrawPaint = [this](TObject*, TBitmap32& dst, const RECT& r, RECT&) { DrawGrid(dst, r); };
    // Comes last because it fills and moves the labels, the picture and the button created above.
    ShowHistoryState();
}

void TFrmHistory::FormShow() { ApplyLanguage(); }

void TFrmHistory::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    // An empty face name goes back to Tahoma, so a font set for an earlier language does not
    // linger.
    Font().SetName(face.empty() ? L"Tahoma" : face);
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* b = dynamic_cast<TKelmButton*>(Components(i))) {
            b->Font().SetName(Font().Name());
            b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmHistory." + b->Name + L".caption", b->Caption()));
        } else if (auto* l = dynamic_cast<TKelmLabel*>(Components(i))) {
            l->Font().SetName(Font().Name());
            // A label without a Name has no translation key and takes only the font.
            if (!l->Name.empty())
                l->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmHistory." + l->Name + L".caption", l->Caption()));
        }
    }
    // Needs the new font name set above, as it builds its text styles from Font().
    ShowHistoryState();
    const SIZE e = TextExtentOf(&lblrecord->Font(), lblrecord->Caption());
    // The label is fitted to its translated text, since the line beside it starts where the text
    // ends. A text 80 wide gives a label of 84 that ends at 104; the line then starts at 84 + 30 =
    // 114, ten pixels further on.
    lblrecord->SetBounds(20, lblrecord->Top(), e.cx + 4, std::max<int>(16, e.cy));
    lineLeft_ = lblrecord->Width() + 30;
    lineRight_ = pnlhistory->Width() - 50;
    lineTop_ = lblrecord->Top() + lblrecord->Height() / 2;
    pnlhistoryResize();
    pnlhistory->Redraw();
}

// Centres pnl1 across the page and in the space above lblrecord. At the first size that is (670 -
// 570) / 2 = 50 from the left and (300 - 229) / 2 = 35 from the top; the top never goes below 0.
// The line's right end follows the width, while its left end depends on the label's text and is
// set in ApplyLanguage.
void TFrmHistory::pnlhistoryResize() {
    pnl1->SetBounds((pnlhistory->Width() - pnl1->Width()) / 2, std::max(0, (lblrecord->Top() - pnl1->Height()) / 2),
                    pnl1->Width(), pnl1->Height());
    lineRight_ = pnlhistory->Width() - 50;
}

void TFrmHistory::ShowHistoryState() {
    const int size = std::max(8, PublicFuns::GetTranslationFontSize());
    TFontInfo hint;
    hint.Name = Font().Name();
    hint.Size = size;
    hint.Color = kDark;
    lblexamhint->ClearText();
    lblexamhint->AddText(TrExam(L"DefaultHint", L"Checkup will help you find the potential security problems and "
                                                L"optimizable items and fix them just with one click."),
                         hint);
    TFontInfo big = hint;
    big.Size = size + 7;
    lblExaminfo->ClearText();
    const double now = classlib::Now();
    const double last = Host().Settings().LastFixTime;
    std::wstring title;
    // A fix dated in the future, as after the clock was set back, is treated like no fix, so the
    // day count below is never negative.
    if (last == startTime_ || last > now) {
        statePicture_ = 0;
        title = TrExam(L"FirstTimeRunHint", L"PC Health? Check Up Now!");
    } else {
        // Times are in days, and the difference is rounded to the nearest whole day, not cut off.
        // A fix 7.4 days old counts as 7 and stays green, one of 7.5 counts as 8 and turns red,
        // and one of 0.4 counts as 0 even if it was made yesterday evening.
        const long days = std::lround(now - last);
        if (days > 7) {
            statePicture_ = 1;
            big.Color = kRed;
            title = DaysText(days) + L" " + TrExam(L"Suggestion1", L"Suggest checking now.");
        } else {
            statePicture_ = 2;
            big.Color = kGreen;
            title = DaysText(days);
        }
    }
    lblExaminfo->AddText(title, big);
    imgstatus->SetImageIndex(statePicture_);
    // A title that breaks into more lines pushes the hint and the button down.
    classlib::TFont titleFont;
    // The same name, size and style as the title's own text, or the measured height would not
    // match what is drawn.
    titleFont.SetName(big.Name);
    titleFont.SetSize(big.Size);
    titleFont.SetStyle(big.Style);
    // The minimum of 40 gives the usual layout: hint at 24 + 40 + 6 = 70, button at 140, because
    // 70 + 48 + 12 = 130 is less. A title 60 high moves the hint to 90 and the button to 150.
    const int titleHeight = std::max(40, WrappedTextHeight(&titleFont, title, lblExaminfo->Width()) + 4);
    lblExaminfo->SetBounds(120, 24, 450, titleHeight);
    lblexamhint->SetBounds(120, lblExaminfo->Top() + titleHeight + 6, 440, 48);
    btncheckup->SetBounds(120, std::max(140, lblexamhint->Top() + lblexamhint->Height() + 12), 160, 40);
    lblExaminfo->Redraw();
    lblexamhint->Redraw();
    imgstatus->Redraw();
}

// While the host is busy, only a message appears: nothing is started and no usage is counted.
// Otherwise the usage is counted once OnStartCheckup has returned, even if no handler is set.
void TFrmHistory::btncheckupClick() {
    if (Host().IsBusy()) {
        Host().ShowMessageBox(2, PublicFuns::GetTranslation(L"Message", L"Working",
                                                                 L"Please wait for another scanning finish."),
                                  4);
        return;
    }
    if (OnStartCheckup) OnStartCheckup();
    uUserActionTJ::AddUsageAction(24);
}

void TFrmHistory::DrawGrid(TBitmap32& dst, const RECT& r) {
    // Built up again at each paint from the strings drawn, one line per cell; without clearing,
    // every repaint would append the five lines again.
    gridText_.clear();
    MainSettings::TMainSettings none;
    const MainSettings::TMainSettings& s = Host().Settings();
    struct Cell {
        int Row, Column, Icon;
        const wchar_t *Key, *Default;
        std::wstring Value;
    };
    // Row is an offset in pixels from the top, Column the number of the third of the width, and
    // Icon an index into kIconColours. The lower row ends at 62 + 20 = 82, within the image's
    // height of 103.
    const Cell cells[5] = {
        {10, 0, 0, L"TrashSize", L"Trash Size:", PublicFuns::FormatSizeText(s.TotalTrashBytes)},
        {10, 1, 1, L"Regerror", L"Registry Error:", std::to_wstring(s.TotalRegErrors)},
        {10, 2, 2, L"TraceCount", L"Trace Count:", std::to_wstring(s.TotalTraceCount)},
        {62, 0, 3, L"PrivacyData", L"Privacy records:", std::to_wstring(s.TotalPrivacyCount)},
        {62, 1, 5, L"TuneupCount", L"Tuneup count:", std::to_wstring(s.TotalOptimizeCount)},
    };
    static const TColor kIconColours[6] = {0x3A9E2B, 0x2C7FD8, 0x0071E4, 0x7A4BB0, 0, 0xA2651A};
    classlib::TFont f = Font();
    f.SetSize(std::max(8, PublicFuns::GetTranslationFontSize()));
    // A width of 619 gives columns of 206, starting at 0, 206 and 412.
    const int w = (r.right - r.left) / 3;
    for (const Cell& c : cells) {
        const int x = r.left + c.Column * w;
        const int top = r.top + c.Row;
        const RECT icon{x + 15, top, x + 35, top + 20};
        dst.FillRectS(RECT{icon.left + 2, icon.top + 2, icon.right - 2, icon.bottom - 2}, Opaque(kIconColours[c.Icon]));
        const std::wstring caption = PublicFuns::GetTranslation(L"Message", c.Key, c.Default);
        f.SetStyle(0);
        // Set again for each cell, because the value of the cell before left the font green.
        f.SetColor(kDark);
        const SIZE e = TextExtentOf(&f, caption);
        // Centres the text on the 20 pixel icon: a height of 13 gives an offset of 3. A taller
        // text starts at the top.
        const int offset = e.cy < 20 ? (20 - e.cy) / 2 : 0;
        // Holds back the last 50 pixels of the column for the value. In a column of 206 the
        // caption runs from x + 40 to x + 156, and a longer one ends in an ellipsis.
        const int capRight = x + w - 50;
        DrawTextOnBmp32(dst, &f, RECT{icon.right + 5, top + offset, capRight, top + 20}, caption,
                        tfLeft | tfSingleLine | tfEndEllipsis);
        // The value follows the caption but starts no further right than the caption's limit plus
        // 4. In a column of 206 a caption 60 wide puts it at x + 104, one 200 wide at x + 160,
        // which still leaves 46 pixels.
        const int valueLeft = std::min<int>(icon.right + 5 + e.cx, capRight) + 4;
        f.SetColor(kGreenValue);
        DrawTextOnBmp32(dst, &f, RECT{valueLeft, top + offset, std::max(x + w, valueLeft + 30), top + 20},
                        c.Value, tfLeft | tfSingleLine);
        if (!gridText_.empty()) gridText_ += L"\n";
        gridText_ += caption + L" " + c.Value;
    }
}
