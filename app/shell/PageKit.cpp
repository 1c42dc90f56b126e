/*
 * Builds the controls, dialog frames and texts that pages and dialogs share. Controls are made
 * with an owner that frees them, and most are also given their parent here. The skin functions
 * keep a copy of the designed pictures and colours, apply the host's current skin, and register a
 * follower that starts again from that copy when the skin changes. The text functions tolerate
 * translations with wrong placeholders, and the restore point function ties a worker thread to a
 * hint window that is waited on.
 */
#include "app/shell/PageKit.h"

#include <algorithm>
#include <array>
#include <memory>

#include "app/AppArt.h"
#include "app/SkinApply.h"
#include "public/LanguageTexts.h"
#include "public/SysRestore.h"
#include "public/UserShell.h"

#include <windows.h>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "classlib/DateUtils.h"
#include "classlib/SafeFormat.h"
#include "classlib/SysUtils.h"

namespace PageKit {

// AutoSize is turned off before the bounds and caption are set, so that w and h hold whatever the
// length of the caption. A caller that wants the width to follow a translated caption uses
// PlaceBarButtons or PlaceBarButtonAtRight afterwards.
kelm::TKelmButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                             const wchar_t* caption, int l, int t, int w, int h) {
    auto* b = new kelm::TKelmButton(owner);
    b->Name = name;
    kelm::ApplyDefaultSkin(*b);
    b->AutoSize = false;
    b->SetBounds(l, t, w, h);
    b->SetCaption(caption);
    b->SetParent(parent);
    return b;
}

// The address is appended on a line of its own instead of filling a placeholder, so a translation
// cannot lose it and percent signs in it stay plain text.
std::wstring AddressNotOpenedText(const std::wstring& address) {
    const std::wstring why =
        UserShell::RunsElevated()
            ? PublicFuns::GetTranslation(
                  L"Message", L"AddressNeedsShell",
                  L"This address opens only with the rights of the desktop's shell (this program runs as "
                  L"administrator and never opens addresses with those rights), and no desktop shell is running. "
                  L"Open it yourself in your browser or mail program:")
            : PublicFuns::GetTranslation(L"Message", L"AddressNotOpened",
                                         L"No program opened this address. Open it yourself in your browser or mail "
                                         L"program:");
    return why + L"\n" + address;
}

// Frame and style are handed back through the reference parameters but belong to the form, so the
// caller must not delete them. The returned padding is the frame's border, which the caller needs
// to place its controls inside it.
kelm::TKelmPadding MakeDialogFrame(classlib::TForm& form, IPageHost& host, kelm::TKelmForm*& frame,
                                   kelm::TKelmFormStyle*& style) {
    form.BorderStyle = classlib::TBorderStyle::bsNone;
    form.Position = classlib::TPosition::poOwnerFormCenter;
    form.KeyNavigation = true;
    if (HWND owner = host.OwnerWindow()) form.OwnerWindow = owner;
    frame = new kelm::TKelmForm(&form);
    frame->SetParent(&form);
    style = new kelm::TKelmFormStyle(&form);
    kelm::ApplyDefaultSkin(*frame, *style);
    frame->FormBtns = 0;
    return frame->GetFormSplit();
}

namespace {
// A picture wins over a colour. For the designed look, or for a plain colour when withColour is
// false, nothing is touched, so a caller changing skins must first put the designed look back
// itself.
void PutHostSkin(IPageHost& host, kelm::TKelmForm& frame, kelm::TKelmFormStyle& style, bool withColour) {
    const TFrameSkin skin = host.FrameSkin();
    if (skin.Picture)
        SkinApply::PutFrameSkin(frame, style, skin.Picture, classlib::clNone);
    else if (withColour && skin.Color != classlib::clNone)
        SkinApply::PutFrameSkin(frame, style, nullptr, skin.Color);
}
}  // namespace

// The follower is owned by the frame and holds host, frame and style by reference, so host and
// style must live as long as the frame does.
void TakeHostSkin(IPageHost& host, kelm::TKelmForm& frame, kelm::TKelmFormStyle& style, bool withColour) {
    // The designed look is kept, so that a later skin is put on it afresh (and the designed look
    // comes back when the main window goes back to it).
    auto designed = std::make_shared<classlib::TBitmap32>();
    designed->Assign(style.ImgForm);
    // The two modes are set explicitly, so that the copy draws like the original whatever Assign
    // takes along.
    designed->DrawMode = style.ImgForm.DrawMode;
    designed->CombineMode = style.ImgForm.CombineMode;
    const classlib::TColor designedColour = frame.Color();
    PutHostSkin(host, frame, style, withColour);
    // The designed image and colour go back and the old skin picture is cleared before the new
    // skin is put on. Without this, going from a picture to the designed look would leave the old
    // picture, because PutHostSkin does nothing in that case.
    new SkinApply::TSkinFollower(&frame, [&host, &frame, &style, withColour, designed, designedColour] {
        style.SetImgForm(*designed);
        frame.SetColor(designedColour);
        frame.SetSkinPic(nullptr);
        frame.ApplySkinPic();
        PutHostSkin(host, frame, style, withColour);
        frame.RebuildFrame();
    });
}

// Pictures and fonts are kept as raw pointers and written to again at later skin changes, so they
// and the host must outlive the follower that owner holds. Null entries are skipped. All copies
// are taken before the first tint, so a picture listed twice still ends up tinted only once.
void FollowSkinTint(IPageHost& host, classlib::TComponent& owner, const std::vector<classlib::TBitmap32*>& pictures,
                    const std::vector<classlib::TFont*>& fonts, std::function<void()> changed) {
    // The designed pictures and colours are kept: each skin is put on them afresh, so the designed
    // blue comes back with a blue skin and with the designed look.
    struct TDesigned {
        std::vector<std::pair<classlib::TBitmap32*, classlib::TBitmap32>> Pictures;
        std::vector<std::pair<classlib::TFont*, classlib::TColor>> Fonts;
    };
    // The function below is copied into the follower; sharing the designed set keeps the bitmaps
    // from being copied with it.
    auto designed = std::make_shared<TDesigned>();
    for (classlib::TBitmap32* p : pictures)
        if (p) {
            classlib::TBitmap32 pic;
            pic.Assign(*p);
            pic.DrawMode = p->DrawMode;
            pic.CombineMode = p->CombineMode;
            designed->Pictures.emplace_back(p, std::move(pic));
        }
    for (classlib::TFont* f : fonts)
        if (f) designed->Fonts.emplace_back(f, f->Color());
    auto apply = [&host, designed, changed = std::move(changed)] {
        const TFrameSkin skin = host.FrameSkin();
        const classlib::TColor colour = SkinApply::SelectionColour(skin.Picture, skin.Color);
        // The tint is computed from the kept copy, not from the picture on show; otherwise tints
        // would pile up with successive skins.
        for (auto& [p, pic] : designed->Pictures) {
            const classlib::TBitmap32 tinted = SkinApply::TintToColour(pic, colour);
            p->Assign(tinted);
            p->DrawMode = pic.DrawMode;
            p->CombineMode = pic.CombineMode;
        }
        for (auto& [f, c] : designed->Fonts) f->SetColor(SkinApply::TintColour(c, colour));
        if (changed) changed();
    };
    // Applied once now for the current skin; the follower repeats it for later ones.
    apply();
    new SkinApply::TSkinFollower(&owner, apply);
}

// Tints the buttons' own images in place, so the buttons must live as long as owner. Of the font
// style only the selected, hover and pressed fonts are tinted; the normal font keeps its colour.
void FollowSkinSelection(IPageHost& host, classlib::TComponent& owner, const std::vector<kelm::TKelmButton*>& buttons,
                         kelm::TKelmFontStyle* fonts) {
    std::vector<classlib::TBitmap32*> pictures;
    std::vector<kelm::TKelmButton*> shown;
    for (kelm::TKelmButton* b : buttons)
        if (b) {
            pictures.push_back(&b->ImgBtn);
            shown.push_back(b);
        }
    std::vector<classlib::TFont*> captions;
    if (fonts) captions = {&fonts->FontSelect, &fonts->FontOver, &fonts->FontDown};
    // The bitmaps change without the buttons taking part, so they are told of the new image before
    // they are redrawn.
    FollowSkinTint(host, owner, pictures, captions, [shown] {
        for (kelm::TKelmButton* b : shown) {
            b->ImageChanged();
            b->Redraw();
        }
    });
}

// Call this after the dialog's controls have been put on the frame: only those present now are
// moved, and later ones must be parented to the returned panel. The frame's TDFButton children
// stay where they are.
kelm::TKelmPanel* PutOnWorkPanel(classlib::TForm& form, kelm::TKelmForm& frame) {
    const kelm::TKelmPadding m = frame.GetFormSplit();
    // The children are collected first, because SetParent takes them out of the frame's list and
    // would upset a loop running over it.
    std::vector<classlib::TControl*> moving;
    for (int i = 0; i < frame.ControlCount(); ++i)
        if (!dynamic_cast<kelm::TDFButton*>(frame.Controls(i))) moving.push_back(frame.Controls(i));
    auto* panel = new kelm::TKelmPanel(&form);
    panel->Name = L"pnlwork";
    const int top = m.Top + frame.CaptionHeight();
    // Leaves 3 pixels inside the border on the left, right and bottom. With a form 500 wide and
    // margins of 4, the panel starts at 7 and is 486 wide, which leaves 7 on the right.
    panel->SetBounds(m.Left + 3, top, form.Width() - m.Left - m.Right - 6, form.Height() - top - m.Bottom - 3);
    panel->SetSurfaceColor(0x00FFFFFF);
    panel->SetParent(&frame);
    for (classlib::TControl* c : moving) {
        // Subtracting the panel's origin keeps the control where it was on screen: at 20, 60 on
        // the frame with the panel at 7, 33, it becomes 13, 27 on the panel.
        c->SetBounds(c->Left() - panel->Left(), c->Top() - panel->Top(), c->Width(), c->Height());
        c->SetParent(panel);
    }
    return panel;
}

// Formats in the user's short date and time style. No time zone is applied, so when must already
// be local time; zero or a negative value means no date and gives an empty text. If a format call
// fails, its zeroed buffer leaves that half empty.
std::wstring LocalDateTimeText(double when) {
    if (when <= 0) return L"";
    const SYSTEMTIME st = classlib::DateTimeToSystemTime(when);
    wchar_t d[128] = {}, t[128] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, d, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, t, 128);
    return std::wstring(d) + L" " + t;
}

// Cuts the text at each %d and %s, giving one part more than there are placeholders: "Found %d in
// %s" with kinds "ds" gives "Found ", " in " and an empty part. An empty vector means that the
// placeholders differ from kinds in number, type or order; a match has at least one part. Other
// percent signs stay in the text.
std::vector<std::wstring> SplitAround(const std::wstring& text, const std::wstring& kinds) {
    std::vector<std::wstring> parts(1);
    std::wstring seen;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 1 < text.size() && (text[i + 1] == L'd' || text[i + 1] == L's')) {
            seen += text[i + 1];
            parts.emplace_back();
            ++i;
        } else {
            parts.back() += text[i];
        }
    }
    if (seen != kinds) return {};
    return parts;
}

// A translation whose placeholders do not match kinds is replaced by the fallback. For kinds "ds",
// "%s: %d" is rejected, and the fallback "%d files in %s" with the values 3 and C: gives "3 files
// in C:". If the fallback does not match either, it is returned unfilled. Values are joined in as
// plain text, so percent signs in them do no harm; missing values become empty.
std::wstring FormatChecked(const std::wstring& text, const std::wstring& fallback, const std::wstring& kinds,
                           const std::vector<std::wstring>& values) {
    std::vector<std::wstring> parts = SplitAround(text, kinds);
    if (parts.empty()) parts = SplitAround(fallback, kinds);
    if (parts.empty()) return fallback;
    std::wstring out = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) out += (i - 1 < values.size() ? values[i - 1] : std::wstring()) + parts[i];
    return out;
}

kelm::TKelmPanel* NewTopBar(classlib::TComponent* owner, classlib::TWinControl* parent, int height,
                            classlib::TColor32 surface, int width) {
    auto* bar = new kelm::TKelmPanel(owner);
    bar->SetBounds(0, 0, width, height);
    bar->SetAlign(classlib::TAlign::alTop);
    bar->SetSurfaceColor(surface);
    bar->SetParent(parent);
    // The separating line is painted in the bar's last pixel row. Setting another OnAfterDraw
    // replaces this one, so such a handler has to draw the line itself, as NewToolTopStrip does.
    bar->OnAfterDraw = [](classlib::TObject*, classlib::TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, kBarLineColour);
    };
    return bar;
}

kelm::TKelmPanel* NewBottomBar(classlib::TComponent* owner, classlib::TWinControl* parent, int top, int height,
                               int width) {
    auto* bar = new kelm::TKelmPanel(owner);
    bar->SetBounds(0, top, width, height);
    bar->SetAlign(classlib::TAlign::alBottom);
    bar->SetSurfaceColor(0x00FBF8F6);
    bar->SetParent(parent);
    // Here the line lies in the first pixel row, the edge towards the page's content.
    bar->OnAfterDraw = [](classlib::TObject*, classlib::TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.left, r.top, r.right, r.top + 1}, kBarLineColour);
    };
    return bar;
}

kelm::TKelmProgress* NewScanProgress(classlib::TComponent* owner, classlib::TWinControl* bar, int l, int t, int w,
                                     int h) {
    auto* g = new kelm::TKelmProgress(owner);
    kelm::ApplyDefaultSkin(*g);
    g->SetBounds(l, t, w, h);
    g->SetParent(bar);
    g->Hide();
    return g;
}

// Scan and Cancel share one rectangle, so only one of them may be visible at a time; at first it
// is Scan. The owner of the buttons switches them when a scan starts and ends.
TScanButtons NewScanButtons(classlib::TComponent* owner, classlib::TWinControl* bar, const wchar_t* scanCaption,
                            int scanLeft, int scanTop, int rescanLeft, int rescanTop, int rescanWidth,
                            int rescanHeight) {
    TScanButtons b;
    b.Scan = NewButton(owner, bar, L"btnScan", scanCaption, scanLeft, scanTop, 130, 34);
    b.Scan->Font().SetStyle(classlib::fsBold);
    b.Cancel = NewButton(owner, bar, L"btncancel", L"Cancel", scanLeft, scanTop, 130, 34);
    b.Cancel->Hide();
    b.Rescan = NewButton(owner, bar, L"btnrescan", L"Scan Again", rescanLeft, rescanTop, rescanWidth, rescanHeight);
    b.Rescan->Hide();
    // They keep their distance from the bar's right end when the window grows.
    for (kelm::TKelmButton* button : {b.Scan, b.Cancel, b.Rescan}) button->Anchors = classlib::akTop | classlib::akRight;
    return b;
}

// Measures on a memory DC, so the button needs no window yet. The earlier font is selected back
// before the DC is deleted, so that the button's font is not left selected in it. If measuring
// fails, the width is 0.
int CaptionWidth(kelm::TKelmButton* button) {
    SIZE sz{};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, button->Font().Handle());
    GetTextExtentPoint32W(dc, button->Caption().c_str(), static_cast<int>(button->Caption().size()), &sz);
    SelectObject(dc, old);
    DeleteDC(dc);
    return sz.cx;
}

// Lays the buttons out from left with gaps of 10. Captions 50 and 70 wide with padding 20 and left
// 10 give a button at 10, 70 wide, and one at 90, 90 wide. Widths are measured once, so call it
// again after the captions change.
void PlaceBarButtons(std::initializer_list<kelm::TKelmButton*> buttons, int padding, int left) {
    for (kelm::TKelmButton* b : buttons) {
        const int w = CaptionWidth(b) + padding;
        b->SetBounds(left, 4, w, 24);
        left += w + 10;
    }
}

// Keeps 30 pixels free at the right: in a bar 600 wide, a caption of 60 with padding 20 gives a
// button 80 wide at 490. The right anchor keeps that distance when the bar is resized.
void PlaceBarButtonAtRight(kelm::TKelmButton* button, int barWidth, int padding) {
    const int w = CaptionWidth(button) + padding;
    button->SetBounds(barWidth - 30 - w, 4, w, 24);
    button->Anchors = classlib::akTop | classlib::akRight;
}

// Entry 0 is a blank picture, so category icon i stands at index i + 1 and carries that number as
// its name. Returns null when there is no icon set, which callers must allow for.
kelm::TKelmBMP32List* NewRegistryCategoryIcons(classlib::TComponent* owner) {
    if (!AppArt::HasIconSet()) return nullptr;
    auto* list = new kelm::TKelmBMP32List(owner);
    list->ImgWidth = list->ImgHeight = 16;
    classlib::TBitmap32 blank(16, 16);
    blank.Clear(0);
    list->AddBitmap(blank, L"none", false);
    for (int i = 0;; ++i) {
        classlib::TBitmap32 icon = AppArt::RegistryCategoryIcon(i);
        // The first empty icon ends the list, so the icons must be numbered without gaps.
        if (icon.Empty()) break;
        list->AddBitmap(icon, std::to_wstring(i + 1), false);
    }
    return list;
}

kelm::TKelmPanel* NewToolTopStrip(classlib::TComponent* owner, classlib::TWinControl* parent, int toolIcon) {
    kelm::TKelmPanel* strip = NewTopBar(owner, parent);
    classlib::TBitmap32 icon = AppArt::ToolIcon(toolIcon, 48);
    icon.DrawMode = classlib::TDrawMode::dmBlend;
    // The handler keeps its own copy of the icon, as it runs long after this function has
    // returned. It replaces the one from NewTopBar and therefore draws the bottom line too.
    strip->OnAfterDraw = [icon](classlib::TObject*, classlib::TBitmap32& dst, const RECT& r) {
        dst.Draw(r.left + 20, r.top + 13, icon);
        dst.FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, kBarLineColour);
    };
    return strip;
}

// Puts failure, reason and advice on separate lines; an empty reason or advice leaves out its
// line, label included.
std::wstring ErrorText(const std::wstring& failed, const std::wstring& reason, const std::wstring& advice) {
    std::wstring text = failed;
    if (!reason.empty())
        text += L"\r\n" + PublicFuns::GetTranslation(L"Message", L"ErrorReason", L"Reason:") + L" " + reason;
    if (!advice.empty()) text += L"\r\n" + advice;
    return text;
}

// Centres the hint over the window: from 100 to 900 with a picture 300 wide, its left edge is at
// 350. The hint form must already exist and its worker be started, as CreateRestorePointWithWait
// does, since the result code is read as soon as ShowWindowHint returns.
int WaitWithHint(kelm::TKelmWindowHint& hint, HWND over) {
    RECT r{};
    if (over) GetWindowRect(over, &r);
    const int w = std::max(1, hint.BaseImage().Width()), h = std::max(1, hint.BaseImage().Height());
    hint.ShowWindowHint(true, r.left + ((r.right - r.left) - w) / 2, r.top + ((r.bottom - r.top) - h) / 2, true);
    return hint.GetErrorCode();
}

// False covers both a user who declines to enable System Restore, without a further message, and a
// failed creation, which is reported here. The caller should therefore not add an error box of its
// own.
bool CreateRestorePointWithWait(IPageHost& host, kelm::TKelmWindowHint& hint, HWND over) {
    auto tr = [](const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); };
    std::wstring status;
    if (!USysRestoreFuns::QueryRestoreEnabled(status) &&
        host.ShowMessageBox(3, tr(L"EnableRestore", L"System Restore is disabled. Do you want to enable system restore?"),
                            3) != IDYES)
        return false;
    hint.NewHint = tr(L"SysCreating", L"Creating a system restore point...");
    hint.RestoreHint = tr(L"SysRestoring", L"Preparing to restore the system...");
    // The form is created before the worker, because the worker is given its window handle to
    // report to.
    hint.CreateHintForm();
    auto* worker = new USysRestoreFuns::TSystemRestoreWorker(0, 0, hint.GetHintHandle());   // frees itself
    // The worker may be gone at any time after this call, so its pointer must not be used again.
    worker->Start();
    const int code = WaitWithHint(hint, over);
    if (code == 0) return true;
    host.ShowMessageBox(1,
                        ErrorText(tr(L"RestorePointFail", L"Failure to create restore point."),
                                  USysRestoreFuns::RestoreStatusText(static_cast<DWORD>(code)),
                                  tr(L"RestorePointAdvice",
                                     L"Make sure System Protection is turned on for the system drive and that it has "
                                     L"free space, then try again.")),
                        4);
    return false;
}

// The list is returned without a parent, so the caller has to set one. The bounds are only a
// starting size, as the list then fills its parent. The scroll styles belong to owner, like the
// list.
kelm::TKelmListView* NewReportList(classlib::TComponent* owner, int l, int t, int w, int h, int itemHeight,
                                   bool checkBoxes) {
    auto* list = new kelm::TKelmListView(owner);
    kelm::ApplyDefaultSkin(*list, *new kelm::TKelmScrollStyle(owner), *new kelm::TKelmScrollStyle(owner));
    list->SetBounds(l, t, w, h);
    list->SetAlign(classlib::TAlign::alClient);
    list->SetViewStyle(kelm::WvsReport);
    list->SetShowCheckBox(checkBoxes);
    list->SetItemheight(itemHeight);
    list->SetHeaderHeight(22);
    list->SetBorderColor(classlib::clNone);
    return list;
}

// Takes left and right from the column's header and top and bottom from the row. Both follow the
// current layout, so work the cell out at each drawing instead of keeping it; the column must
// exist.
RECT RowCell(kelm::TKelmListView* list, const kelm::TKelmLvItem* row, int column) {
    const RECT h = list->GetColumn(column)->HeadRect;
    return RECT{h.left, row->ItemRect.top, h.right, row->ItemRect.bottom};
}

// An index outside the list, such as -1, gives an empty bitmap. Otherwise the bitmap is cleared to
// transparent first, so that only the icon's own pixels show.
classlib::TBitmap32 RowPicture(kelm::TKelmBMP32List* images, const kelm::TKelmLvItem* row) {
    classlib::TBitmap32 picture;
    if (row->ImageIndex >= 0 && row->ImageIndex < images->GetCount()) {
        picture.SetSize(images->ImgWidth, images->ImgHeight);
        picture.Clear(0);
        images->DrawTo(picture, 0, 0, row->ImageIndex, true);
    }
    return picture;
}

void SetListFontFace(kelm::TKelmListView* list, const std::wstring& face) {
    if (list->FontStyle())
        for (classlib::TFont* f : {&list->FontStyle()->FontNormal, &list->FontStyle()->FontOver, &list->FontStyle()->FontSelect})
            f->SetName(face);
}

// Columns other than rest get the width of their widest text, up to a share of the list; rest
// takes what is left, at least 100. With width 800 and maxShare 0.25 the cap is 200: columns
// needing 168 and 300 become 168 and 200, and rest gets 800 - 368 - 24 = 408. It measures all
// rows, so call it once the list is filled.
void FitColumnsToTexts(kelm::TKelmListView* list, int rest, int lead, double maxShare) {
    const int cols = list->GetColumnCount();
    if (rest < 0 || rest >= cols) return;
    const classlib::TFont& font = list->FontStyle() ? list->FontStyle()->FontNormal : list->Font();
    const int cap = static_cast<int>(list->Width() * maxShare);
    int used = 0;
    for (int c = 0; c < cols; ++c) {
        if (c == rest) continue;
        kelm::TKelmLvHeadItem* col = list->GetColumn(c);
        int need = kelm::TextExtentOf(&list->HeaderFont, col->Caption).cx + 20;
        for (int i = 0; i < list->GetItemCount(); ++i) {
            const kelm::TKelmLvItem* row = list->GetItem(i);
            // Column 0 shows the row's own caption, so the subitems start at column 1. Rows
            // lacking the subitem are passed over.
            const kelm::TKelmLvSubitem* sub = c == 0 ? nullptr : row->GetSubItem(c - 1);
            if (c > 0 && !sub) continue;
            const std::wstring& t = c == 0 ? row->Caption : sub->Caption;
            need = std::max<int>(need, (c == 0 ? lead : 0) + list->MarginText + kelm::TextExtentOf(&font, t).cx + 14);
        }
        col->Width = std::min(need, cap);
        used += col->Width;
    }
    // Room for the vertical scroll bar.
    list->GetColumn(rest)->Width = std::max(100, list->Width() - used - 24);
    list->Redraw();
}

void DrawEmptyNote(classlib::TBitmap32& dst, const classlib::TFont& font, const RECT& area, const std::wstring& text,
                   classlib::TColor32 behind) {
    if (text.empty()) return;
    // Colour and style are changed on a copy, so the caller's font stays as it is.
    classlib::TFont f = font;
    f.SetColor(0x6E6E6E);
    f.SetStyle(0);
    const int margin = 24, top = area.top + 40;
    // The maximum keeps the rectangle from turning inside out in an area narrower than both
    // margins; its width is then 0.
    const RECT r{area.left + margin, top, std::max<int>(area.left + margin, area.right - margin), area.bottom};
    if (behind) dst.FillRectS(RECT{area.left, top - 4, area.right, std::min<int>(area.bottom, top + 60)}, behind);
    kelm::DrawTextOnBmp32(dst, &f, r, text, kelm::tfCenter | kelm::tfWordBreak | kelm::tfNoPrefix);
}

// Entries have the form path or path|reason. Paths are compared without regard to case and the
// first entry wins: "C:\A|denied", "c:\a|busy" and "D:\B" give "C:\A (denied); D:\B". Without
// entries the result is empty, not a sentence with nothing in it.
std::wstring LeftOutPlacesText(const std::vector<std::wstring>& entries) {
    std::vector<std::wstring> seen;
    std::wstring list;
    for (const auto& entry : entries) {
        const size_t bar = entry.find(L'|');
        const std::wstring path = bar == std::wstring::npos ? entry : entry.substr(0, bar);
        const std::wstring why = bar == std::wstring::npos ? std::wstring() : entry.substr(bar + 1);
        bool known = false;
        for (const auto& p : seen) known = known || classlib::SameText(p, path);
        if (known) continue;
        seen.push_back(path);
        if (!list.empty()) list += L"; ";
        list += why.empty() ? path : path + L" (" + why + L")";
    }
    if (list.empty()) return list;
    const std::wstring def = L"Left out of the scan: %s";
    return classlib::SafeFormat(PublicFuns::GetTranslation(L"Message", L"LeftOutPlaces", def), def, {list});
}

void ShowHintLines(kelm::TKelmPanelHint* strip, const std::wstring& text, int lineHeight) {
    const int icon = strip->ImgIco.Width() / std::max(1, strip->IcoStateCount);
    const int close = strip->ImgClose.Width() / std::max(1, strip->CloseStateCount);
    // The pictures hold their states side by side, hence the divisions above. With width 500, text
    // margin 10, icon 16 and close button 16, the text gets 500 - 10 - 20 - 16 - 10 = 444 pixels.
    const int room = std::max(100, strip->Width() - strip->TextMargin() - (icon > 0 ? icon + 4 : 0) - close - 10);
    const int lines = kelm::WrappedTextHeight(&strip->FontAlbert, text, room);
    strip->SetHintStr(text);
    // Despite its name, lines is a height in pixels. A text 45 high with lineHeight 26 gives a
    // strip of 57; the strip is never lower than 26 or higher than 104, so a very long text is cut
    // off.
    strip->SetHeight(std::clamp(lines + 12, lineHeight, 4 * lineHeight));
    strip->SetVisible(true);
    strip->Redraw();
}

}  // namespace PageKit
