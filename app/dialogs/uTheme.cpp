/*
 * Shows a popup that lists themes with their previews, six colour boxes, a photo link and an
 * opacity slider, and below it a small dialog that offers a feature. On the first show, LoadThemes
 * gathers the installed packages and the entries of a stored list into entries_, and ShowPage puts
 * one page of them into the list view. Downloads run as jobs held by the entries; timers on the
 * window's thread call PollDownloads, which collects finished jobs and reads their files. A choice
 * goes through SelectSkin, which stores it in the host's settings, applies it and moves the marks.
 * previews_ is shared by the entries through an index, so its first picture, the placeholder, has
 * to be there before a package is read.
 */
#include "app/dialogs/uTheme.h"

#include "public/PathAtUse.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListLook.h"
#include "public/LanguageTexts.h"
#include "app/DialogSeam.h"
#include "app/shell/PageKit.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/Picture.h"
#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"
#include "public/PublicFuns.h"
#include "public/DataFolder.h"

using namespace kelm;
using classlib::TBitmap32;
using classlib::TObject;
using USkinItem::TSkinItem;
using USkinItem::TSkinObject;
using ZipArchive::TReadResult;

// The position in this table is the number of the box, in painting, clicking and marking alike.
// The text goes into the ThemeFile setting, the number is painted and compared with the frame's
// colour, so both must hold the same value.
const TFrmSkin::TColorBox TFrmSkin::kColorBoxes[5] = {
    {L"&$00B95A00", 0x00B95A00}, {L"&$0044a83a", 0x0044A83A}, {L"&$002f910d", 0x002F910D},
    {L"&$0064554a", 0x0064554A}, {L"&$00a8476e", 0x00A8476E},
};

namespace {

// Side of a preview in pixels. DrawItem, the list's cell size and the progress bar are worked out
// from it.
constexpr int kCell = 60;
// Where the popup's content starts below the frame's caption band.
constexpr int kBandFix = 14;

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// A picture scaled into a Cell x Cell square, keeping its proportions, centred.
TBitmap32 FitCell(const TBitmap32& src) {
    TBitmap32 out(kCell, kCell);
    out.Clear(0);
    // An empty source gives a fully transparent square; going on would divide by a width of zero.
    if (src.Empty()) return out;
    // The smaller ratio wins, so the whole picture fits: 120 x 80 gives min(0.5, 0.75) = 0.5, thus
    // 60 x 40 placed 10 pixels from the top. Pictures smaller than the cell are enlarged in the
    // same way.
    const double k = std::min(static_cast<double>(kCell) / src.Width(), static_cast<double>(kCell) / src.Height());
    // At least one pixel stays in each direction: 600 x 3 scales by 0.1, and its height of 0.3
    // would round to nothing.
    const int w = std::max(1, static_cast<int>(std::lround(src.Width() * k)));
    const int h = std::max(1, static_cast<int>(std::lround(src.Height() * k)));
    // The resampler and draw mode are properties of the bitmap itself, so they are set on a copy
    // and the caller's picture stays as it was.
    TBitmap32 copy;
    copy.Assign(src);
    copy.Resampler = classlib::TResampler::rsLinear;
    copy.DrawMode = classlib::TDrawMode::dmOpaque;
    out.Draw(RECT{(kCell - w) / 2, (kCell - h) / 2, (kCell - w) / 2 + w, (kCell - h) / 2 + h}, copy.BoundsRect(), copy);
    return out;
}

// The check mark of the current skin and the marked colour box: a green disc with a white tick.
void DrawCheck(TBitmap32& dst, int left, int top) {
    defaultskin::FillRoundRect(dst, RECT{left, top, left + 15, top + 15}, 7, 0xFF2FA84F, 0xFFFFFFFF);
    defaultskin::DrawLine(dst, left + 3.5, top + 7.5, left + 6.5, top + 10.5, 2, 0xFFFFFFFF);
    defaultskin::DrawLine(dst, left + 6.5, top + 10.5, left + 11.5, top + 4.5, 2, 0xFFFFFFFF);
}

// A spinner of eight strokes, the stroke Step brightest.
void DrawSpinner(TBitmap32& dst, int cx, int cy, int radius, int step) {
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265 / 4;
        // Distance of the stroke behind Step, brought into 0 to 7 even when i - step is negative:
        // i = 1, step = 3 gives -2, then 6.
        const int shade = ((i - step) % 8 + 8) % 8;
        // Shade 0 gives 1E6FD9 and shade 7 the palest, AAD8D9. Both sums stay below 256, so no
        // channel spills into the next one.
        const classlib::TColor32 c = 0xFF000000 | (0x1E + shade * 20) << 16 | (0x6F + shade * 15) << 8 | 0xD9;
        defaultskin::DrawLine(dst, cx + std::cos(a) * radius * 0.45, cy + std::sin(a) * radius * 0.45,
                              cx + std::cos(a) * radius, cy + std::sin(a) * radius, 2.5, c);
    }
}

}  // namespace

TFrmSkin::TFrmSkin(classlib::TComponent* owner, IPageHost& host, SkinApply::TSkinApplier& skins)
    : TForm(owner, L"TFrmSkin"), host_(host), skins_(skins) {
    Name = L"FrmSkin";
    BorderStyle = classlib::TBorderStyle::bsNone;
    // The keyboard of a dialog: Esc closes the popup as a click elsewhere does, Tab moves through it.
    KeyNavigation = true;
    if (HWND w = host.OwnerWindow()) OwnerWindow = w;
    BuildControls();
    // The placeholder preview.
    TBitmap32 placeholder(kCell, kCell);
    placeholder.Clear(0xFFE9EDF2);
    placeholder.FrameRectS(placeholder.BoundsRect(), 0xFFB8C2CF);
    // This becomes index 0, the picture for entries without one of their own. It must go in before
    // the first ReadSkinPackage, which appends its preview behind it.
    previews_.push_back(placeholder);
    // The default package first, so that the default skin is the first entry.
    if (classlib::FileExists(skins_.DefaultPackage())) ReadSkinPackage(skins_.DefaultPackage());
    OnShow = [this](TObject*) { FormShow(); };
    // Losing the activation hides the popup but does not destroy it: entries, page and running
    // downloads are still there at the next show.
    OnDeactivate = [this](TObject*) { Hide(); };
    FinishLoading();
}

TFrmSkin::~TFrmSkin() = default;

void TFrmSkin::BuildControls() {
    dfrm1 = new TKelmForm(this);
    dfrm1->SetParent(this);
    frmstyle = new TKelmFormStyle(this);
    ApplyDefaultSkin(*dfrm1, *frmstyle);
    // No caption buttons: the popup goes when it loses activation.
    frmstyle->SetImgBtnClose(TBitmap32());
    frmstyle->SetImgBtnSingleClose(TBitmap32());
    dfrm1->FormBtns = 0;
    dfrm1->CanMove = false;
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    const TKelmPadding m = dfrm1->GetFormSplit();
    // The content area is 301 x 396 pixels; the frame's margins and the extra caption offset are
    // added around it. The controls below use the same offsets through ox and oy.
    SetBounds(0, 0, 301 + m.Left + m.Right, 396 + kBandFix + m.Top + m.Bottom);
    dfrm1->SetCaption(L"Change Theme");
    // The popup's frame shows the main window's skin, and follows it when the user picks another.
    PageKit::TakeHostSkin(host_, *dfrm1, *frmstyle);
    const int ox = m.Left, oy = m.Top + kBandFix;
    Font().SetName(L"Tahoma");
    Font().SetSize(8);
    // Makes a label at a place relative to the content area. Link labels get the blue underlined
    // look and the hand cursor; their click handlers are set by the code after it.
    auto label = [&](const wchar_t* name, int l, int t, int w, const wchar_t* caption, bool link) {
        auto* lbl = new TKelmLabel(this);
        lbl->Name = name;
        lbl->SetBounds(ox + l, oy + t, w, 16);
        lbl->Font() = Font();
        lbl->Font().SetColor(link ? 0xD96F1E : 0x383838);
        if (link) {
            lbl->Font().SetStyle(classlib::fsUnderline);
            lbl->Cursor = classlib::crHandPoint;
        }
        lbl->SetCaption(caption);
        lbl->SetParent(dfrm1);
        return lbl;
    };
    lblphoto = label(L"lblphoto", 28, 21, 160, L"Custom photo theme ", true);
    lblprevious = label(L"lblprevious", 28, 230, 60, L"Previous", true);
    lblpage = label(L"lblpage", 121, 231, 60, L"(1/1)", false);
    lblpage->SetAlignment(kelm::taCenter);
    lblnext = label(L"lblnext", 204, 230, 60, L"Next", true);
    lblphoto->OnClick = [this](TObject*) { lblphotoClick(); };
    lblprevious->OnClick = [this](TObject*) { lblpreviousClick(); };
    lblnext->OnClick = [this](TObject*) { lblnextClick(); };

    lvskin = new TKelmListView(this);
    lvskin->Name = L"lvskin";
    auto* ver = new TKelmScrollStyle(this);
    auto* hor = new TKelmScrollStyle(this);
    ApplyDefaultSkin(*ver, skVer);
    ApplyDefaultSkin(*hor, skHor);
    ApplyDefaultSkin(*lvskin, *ver, *hor);
    // The look is applied with both scroll styles and they are then taken off the list: entries
    // beyond the page are reached with the Previous and Next links.
    lvskin->SetVerScrollStyle(nullptr);
    lvskin->SetHorScrollStyle(nullptr);
    lvskin->SetBorderColor(classlib::clNone);
    lvskin->SetViewStyle(WvsIcon);
    // Cells of 61 x 62 in a list of 246 x 186 make four columns (244 pixels) and three rows (186
    // pixels). A change to the cell or the bounds must keep this grid in step with the page size.
    lvskin->SetItemWidth(kCell + 1);
    lvskin->SetItemheight(kCell + 2);
    lvskin->MarginItem = 0;
    lvskin->HotTrack = true;
    lvskin->MultiSelect = false;
    lvskin->SetTransparent(true);
    lvskin->SetBounds(ox + 28, oy + 43, 246, 186);
    lvskin->SetParent(dfrm1);
    lvskin->OnItemOwnerDraw = [this](TObject*, TBitmap32& dst, int, TKelmLvItem* item, bool& defaultDraw) {
        // DrawItem paints the whole cell, so the list's own drawing is switched off.
        defaultDraw = false;
        DrawItem(dst, item);
    };
    lvskin->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        if (lvskin->GetItemCount() == 0) DrawEmptyGrid(dst, r);
    };
    lvskin->OnItemMouseMove = [this](TObject*, TKelmLvItem* item, TShiftState, int x, int y) {
        if (!item->UserText.empty()) lvskin->ShowHintAt(item->UserText, POINT{x + 12, y + 16});
    };
    lvskin->OnItemClick = [this](TObject*, TKelmLvItem* item) { lvskinItemClick(item); };

    // Boxes 0 to 4 stand for the fixed colours, box 5 for a freely picked one. The handlers
    // capture i by value, as the loop variable is gone when they run.
    for (int i = 0; i < 6; ++i) {
        auto* box = new TKelmImage(this);
        box->Name = L"imgcolor" + std::to_wstring(i + 1);
        box->SetBounds(ox + 29 + i * 41, oy + 274, 40, 40);
        box->Cursor = classlib::crHandPoint;
        box->OnAfterDrawPaint = [this, i](TObject*, TBitmap32& dst, const RECT& r, RECT&) {
            const RECT in{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
            if (i < 5) {
                dst.FillRectS(in, classlib::Color32(kColorBoxes[i].Fill));
            } else {
                // The free colour: a band of hues.
                for (int x = in.left; x < in.right; ++x) {
                    // h runs from 0 to just under 6 across the box; its whole part picks one of
                    // six colour ramps and its fraction the place on it. In a band 36 pixels wide,
                    // x = 9 gives h = 1.5, k = 1, f = 127 and the colour 128, 255, 0.
                    const double h = 6.0 * (x - in.left) / (in.right - in.left);
                    const int k = static_cast<int>(h), f = static_cast<int>((h - k) * 255);
                    const int rgb[6][3] = {{255, f, 0}, {255 - f, 255, 0}, {0, 255, f},
                                           {0, 255 - f, 255}, {f, 0, 255}, {255, 0, 255 - f}};
                    const auto& c = rgb[std::min(k, 5)];
                    dst.FillRectS(RECT{x, in.top, x + 1, in.bottom},
                                  0xFF000000u | (static_cast<unsigned>(c[0]) << 16) | (static_cast<unsigned>(c[1]) << 8) |
                                      static_cast<unsigned>(c[2]));
                }
                defaultskin::DrawLine(dst, (in.left + in.right) / 2.0, in.top + 11, (in.left + in.right) / 2.0,
                                      in.bottom - 11, 3, 0xFFFFFFFF);
                defaultskin::DrawLine(dst, in.left + 11, (in.top + in.bottom) / 2.0, in.right - 11,
                                      (in.top + in.bottom) / 2.0, 3, 0xFFFFFFFF);
            }
            // The hover frame uses the full rectangle, the colour one inset by two pixels, so the
            // frame does not cover the fill.
            if (hoverBox_ == i) dst.FrameRectS(r, 0xFF1E6FD9);
            if (markedBox_ == i) DrawCheck(dst, in.left, in.top);
        };
        box->OnClick = [this, i](TObject*) { ColorBoxClick(i); };
        box->OnMouseEnter = [this, i, box](TObject*) {
            hoverBox_ = i;
            box->Redraw();
        };
        box->OnMouseLeave = [this, i, box](TObject*) {
            // Cleared only if this box still holds the hover: should the next box report its enter
            // before this one its leave, the new hover is kept.
            if (hoverBox_ == i) hoverBox_ = -1;
            box->Redraw();
        };
        box->SetParent(dfrm1);
        imgcolor[i] = box;
    }

    tb = new TKelmTrackBar(this);
    tb->Name = L"tb";
    ApplyDefaultSkin(*tb);
    tb->SetBounds(ox + 57, oy + 346, 215, 19);
    // The slider counts transparency: 0 is an alpha of 255 and 30 an alpha of 225.
    tb->SetMin(0);
    tb->SetMax(30);
    tb->OnUserChange = [this](TObject*) { tbChange(); };
    tb->SetParent(dfrm1);

    tmrani = new classlib::TTimer(this);
    tmrani->SetInterval(300);
    tmrani->OnTimer = [this](TObject*) {
        // Polling comes before the visibility test, so downloads that end while the popup is
        // hidden are still collected.
        PollDownloads();
        if (!Visible()) return;
        ++aniCounter_;
        if (lvskin->GetItemCount() == 0) {
            // An empty list shows the spinner, which turns faster at 100 ms a step. Once entries
            // are there the timer goes back to 300 ms and redraws just the ones with a job
            // running.
            tmrani->SetInterval(100);
            lvskin->Redraw();
            return;
        }
        tmrani->SetInterval(300);
        for (int i = 0; i < lvskin->GetItemCount(); ++i) {
            TKelmLvItem* item = lvskin->GetItem(i);
            if (auto* o = static_cast<TSkinObject*>(item->Data); o && o->State != 0) lvskin->RedrawItem(item, true);
        }
    };
    tmrani->SetEnabled(true);
    tmrdowning = new classlib::TTimer(this);
    tmrdowning->SetInterval(300);
    // Runs only while a package fetched by a click is under way: lvskinItemClick switches it on,
    // PollDownloads off when no package download is left.
    tmrdowning->SetEnabled(false);
    tmrdowning->OnTimer = [this](TObject*) {
        PollDownloads();
        lvskin->Redraw();
    };
    // The skin shows in the caption band only: what the popup holds stands on a white work panel.
    PageKit::PutOnWorkPanel(*this, *dfrm1);
}

// The texts are renewed at each show, as the language may have changed; themes and slider are
// loaded just the first time.
void TFrmSkin::FormShow() {
    ApplyLanguage();
    if (firstShow_) {
        firstShow_ = false;
        LoadThemes();
        // An alpha of 240 puts the slider at 15; an alpha of 200 would be 55 and is held at 30.
        tb->SetPosition(std::clamp(255 - Host().Settings().Alpha, 0, 30));
    }
}

void TFrmSkin::ApplyLanguage() {
    std::wstring face = PublicFuns::GetTranslationFont();
    if (face.empty()) face = L"Tahoma";
    Font().SetName(face);
    dfrm1->CaptionFont.SetName(face);
    dfrm1->SetCaption(Tr(L"GUI", L"ButtonSkin", L"Change Theme"));
    lvskin->Font() = Font();
    // Fonts and captions are set before the widths below are measured, otherwise the labels would
    // be sized for the old text. The page label keeps its caption, which UpdatePager composes; the
    // others pass their present caption as the default.
    for (TKelmLabel* l : {lblphoto, lblprevious, lblpage, lblnext}) {
        l->Font().SetName(face);
        if (l != lblpage) l->SetCaption(Tr(L"Translation", L"FrmSkin." + l->Name + L".caption", l->Caption()));
    }
    const TKelmPadding m = dfrm1->GetFormSplit();
    auto width = [](TKelmLabel* l) { return static_cast<int>(TextExtentOf(&l->Font(), l->Caption()).cx); };
    // Right-aligned 25 pixels before the frame's right edge (the labels stand on the work panel).
    const int panelLeft = lblnext->Parent() ? lblnext->Parent()->Left() : 0;
    lblnext->SetBounds(Width() - m.Right - (width(lblnext) + 4) - 25 - panelLeft, lblnext->Top(), width(lblnext) + 4, 16);
    lblprevious->SetBounds(lvskin->Left(), lblprevious->Top(), width(lblprevious) + 4, 16);
    lblphoto->SetBounds(lblphoto->Left(), lblphoto->Top(), width(lblphoto) + 22, 16);
    dfrm1->RebuildFrame();
}

// Stores the picture fitted to a cell and returns its index. Entries keep the index and not a
// pointer, since the vector may move its bitmaps as it grows.
int TFrmSkin::AddPreview(const TBitmap32& picture) {
    previews_.push_back(FitCell(picture));
    return static_cast<int>(previews_.size()) - 1;
}

// Reads a package's skin.ini and preview into an entry. Given Into, it fills that entry, which
// stays with its caller; without it, a new entry is made and appended to entries_. It returns
// null, with no entry changed or added, when skin.ini cannot be read or is empty.
TSkinObject* TFrmSkin::ReadSkinPackage(const std::wstring& packageFile, TSkinObject* into) {
    std::string ini;
    const TReadResult r = USkinItem::OpenPackageEntry(packageFile, L"skin.ini", skins_.Keys(), ini);
    if (r != TReadResult::Ok) {
        // Only a file that is no archive at all goes; a locked one stays for later.
        if (r == TReadResult::NotArchive) SkinApply::DeleteBrokenPackage(packageFile, skins_.ThemesFolder());
        return nullptr;
    }
    if (ini.empty()) return nullptr;
    // Owns a new entry until it is complete; if reading throws, the half-filled entry is freed and
    // does not reach entries_.
    std::unique_ptr<TSkinObject> made;
    TSkinObject* o = into;
    if (!o) {
        made = std::make_unique<TSkinObject>();
        o = made.get();
    }
    o->Item = USkinItem::ReadSkinIni(classlib::DecodeText(ini), packageFile);
    o->PackageFile = packageFile;
    o->Name = o->Item->Name;
    const TSkinItem& item = *o->Item;
    if (!item.Privew.empty()) {
        // A preview that cannot be read or decoded leaves ImageIndex as it was, so the entry stays
        // usable with its former picture.
        std::string bytes;
        TBitmap32 pic;
        if (USkinItem::OpenPackageEntry(packageFile, item.Privew, skins_.Keys(), bytes) == TReadResult::Ok &&
            SkinApply::DecodePictureBytes(bytes, item.Privew, pic))
            o->ImageIndex = AddPreview(pic);
    } else {
        // A package that names no preview shows a square in its main colour, or in a light default
        // when that colour's text cannot be parsed.
        TBitmap32 square(kCell, kCell);
        const auto c = USkinItem::ParseColorText(item.MainColor);
        square.Clear(classlib::Color32(c ? *c : classlib::TColor{0xF9F6F4}));
        o->ImageIndex = AddPreview(square);
    }
    // Only a new entry is appended. Moving the pointer does not move the object, so o stays valid
    // for the return.
    if (made) entries_.push_back(std::move(made));
    return o;
}

void TFrmSkin::LoadThemes() {
    const std::wstring more = Host().DataFolder() + L"MoreThemes\\";
    ::DataFolder::MakeFolder(more);
    page_ = 1;
    // next_ is the index of the first entry behind the page on show, and ShowPage starts there;
    // page_ and next_ have to be changed together.
    next_ = 0;
    const std::wstring list = more + L"Themes.txt";
    WIN32_FILE_ATTRIBUTE_DATA a{};
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // A missing list file fails the attribute query and so counts as not fresh, which leads to a
    // fetch.
    const bool fresh = GetFileAttributesExW(list.c_str(), GetFileExInfoStandard, &a) &&
                       USkinItem::ThemeListFresh(a.ftLastWriteTime, now);
    // The installed packages (and a list kept from before) show at once; a list older than six
    // days is fetched again and read when it arrives.
    LoadThemeList(list);
    if (!fresh) RefreshThemeList();
}

// Used both as the source of the list and as the site that the packages named in it are measured
// against in LoadThemeList.
std::wstring TFrmSkin::ThemeListUrl() const {
    return ProductInfo::GetProductHost(ProductInfo::THost::Web) + L"/theme/themesv4.htm";
}

void TFrmSkin::RefreshThemeList() {
    // One fetch at a time. While listJob_ is set, UpdatePager greys both page links, because the
    // arriving list rebuilds the pages.
    if (listJob_) return;
    listJob_ = std::make_unique<USkinItem::TGetSkinInfoThread>(ThemeListUrl(), Host().DataFolder() + L"MoreThemes\\Themes.txt");
    UpdatePager();
}

bool TFrmSkin::IsDownloading() const {
    // State is 0 for an idle entry, 1 while its package is fetched and 2 while its preview is.
    // Previews do not count here, so they do not hold up a package.
    return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->State == 1; });
}

// Starts fetching the preview of an idle entry that has both an address and a file name; otherwise
// it does nothing.
void TFrmSkin::DownloadPreview(TSkinObject& o) {
    if (o.State != 0 || o.PreviewUrl.empty() || o.PreviewFile.empty()) return;
    // LoadThemeList comes here with an existing file only when that file is locked. The new name
    // is stored in the entry, so PollDownloads later decodes the file that was really written.
    if (classlib::FileExists(o.PreviewFile)) {
        // A name of its own beside the one in use.
        const size_t slash = o.PreviewFile.find_last_of(L'\\');
        const std::wstring folder = o.PreviewFile.substr(0, slash + 1);
        const std::wstring ext = classlib::ExtractFileExt(o.PreviewFile);
        do {
            o.PreviewFile = folder + classlib::LowerCase(PublicFuns::RandomLetters(8)) + ext;
        } while (classlib::FileExists(o.PreviewFile));
    }
    o.Job = std::make_unique<USkinItem::TSkinDownload>(USkinItem::TSkinDownload::Preview, o.PreviewUrl, o.PreviewFile);
    o.State = 2;
}

// Starts fetching the package of an idle entry. State turns to 1 only when a job was made, which
// is how lvskinItemClick learns whether it started.
void TFrmSkin::DownloadPackage(TSkinObject& o) {
    if (o.State != 0 || o.DownloadUrl.empty() || o.PackageFile.empty()) return;
    o.Job = std::make_unique<USkinItem::TSkinDownload>(USkinItem::TSkinDownload::Package, o.DownloadUrl, o.PackageFile);
    o.State = 1;
}

void TFrmSkin::PollDownloads() {
    if (listJob_ && listJob_->Done()) {
        // Released before the list is read again: UpdatePager, called from there, would otherwise
        // still grey the links.
        listJob_.reset();
        // Loading starts again at page 1, then the pages are stepped forward to the one the user
        // was on: from page 3 that takes two calls of lblnextClick, fewer if the list has become
        // shorter.
        const int keepPage = page_;
        page_ = 1;
        next_ = 0;
        LoadThemeList(Host().DataFolder() + L"MoreThemes\\Themes.txt");
        while (page_ < keepPage && next_ < entries_.size()) lblnextClick();
        UpdatePager();
    }
    // Nothing in this loop may append to entries_, or its iterators would break. ReadSkinPackage
    // is therefore given the existing entry to fill.
    for (auto& e : entries_) {
        TSkinObject& o = *e;
        if (!o.Job || !o.Job->Done()) continue;
        // Result and state are copied first, since the job is released and the entry set idle
        // before they are acted on.
        const bool ok = o.Job->Ok();
        const int state = o.State;
        o.Job.reset();
        o.State = 0;
        if (state == 2) {
            TBitmap32 pic;
            if (ok && classlib::DecodeImageFile(o.PreviewFile, pic)) o.ImageIndex = AddPreview(pic);
        } else if (state == 1) {
            // The entry is already idle here, so it is not counted and the last finished package
            // stops the timer.
            if (!IsDownloading()) tmrdowning->SetEnabled(false);
            if (classlib::FileExists(o.PackageFile)) {
                const int image = o.ImageIndex;
                ReadSkinPackage(o.PackageFile, &o);
                if (o.ImageIndex == 0) o.ImageIndex = image;
                // A finished package is applied at once only while the popup is open; after it was
                // closed the theme just becomes available in the list.
                if (o.Item && Visible()) SelectSkin(*o.Item);
            }
        }
        lvskin->Redraw();
    }
}

void TFrmSkin::ScanLocalSkins() {
    const std::wstring themes = Host().ProgramFolder() + L"Themes\\";
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((themes + L"*.vskn").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // Folders and reparse points, such as symbolic links, are passed over even if their
            // names match.
            if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                files.push_back(themes + fd.cFileName);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // The order in which the system reports files depends on the file system; sorting without
    // regard to case gives the same list each time.
    std::sort(files.begin(), files.end(), [](const std::wstring& a, const std::wstring& b) {
        return classlib::LowerCase(a) < classlib::LowerCase(b);
    });
    for (const std::wstring& f : files) {
        // Scans are repeated, and the constructor may already have read the default package, so a
        // package held under the same path is not read again.
        const bool known = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const auto& e) { return classlib::SameText(e->PackageFile, f); });
        if (!known) ReadSkinPackage(f);
    }
}

// Adds installed packages and list entries to those already held, then rebuilds the first page and
// the mark. It does not empty entries_: list items point into it and its downloads may be running.
void TFrmSkin::LoadThemeList(const std::wstring& themesTxt) {
    ScanLocalSkins();
    if (classlib::FileExists(themesTxt)) {
        const std::wstring themes = Host().ProgramFolder() + L"Themes\\";
        const std::wstring more = Host().DataFolder() + L"MoreThemes\\";
        CreateDirectoryW(themes.c_str(), nullptr);
        classlib::TMemIniFile ini(themesTxt);
        classlib::TStringList sections;
        ini.ReadSections(sections);
        for (int i = 0; i < sections.Count(); ++i) {
            const std::wstring name = sections[i];
            auto o = std::make_unique<TSkinObject>();
            o->Name = name;
            o->DownloadUrl = ini.ReadString(name, L"DownloadUrl", L"");
            o->PreviewUrl = ini.ReadString(name, L"Preview", L"");
            // Names from the list become plain base names inside their own folders, or the theme is
            // not offered.
            const std::wstring pkg = USkinItem::FileNameFromUrl(o->DownloadUrl, {L".vskn"});
            if (pkg.empty()) continue;
            // The list is kept in the data folder, which every process of the user can write, and a
            // package lands in the program's own Themes folder: only one from the maker's site, where
            // the list itself comes from, is offered.
            if (!USkinItem::OnSameSite(o->DownloadUrl, ThemeListUrl())) continue;
            o->PackageFile = themes + pkg;
            const std::wstring preview = USkinItem::FileNameFromUrl(o->PreviewUrl, {L".png"});
            if (!preview.empty()) o->PreviewFile = more + preview;
            // An installed package was added by the scan above and wins over the list's entry for
            // the same file; a package named twice in the list is taken once.
            const bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
                return classlib::SameText(e->PackageFile, o->PackageFile);
            });
            if (listed) continue;
            if (!o->PreviewFile.empty() && classlib::FileExists(o->PreviewFile) && !PublicFuns::IsFileLocked(o->PreviewFile)) {
                TBitmap32 pic;
                if (classlib::DecodeImageFile(o->PreviewFile, pic)) o->ImageIndex = AddPreview(pic);
            } else {
                DownloadPreview(*o);
            }
            // A package file that the scan did not take gets another try. If that fails, the entry
            // has no Item and a click fetches the package.
            if (classlib::FileExists(o->PackageFile)) ReadSkinPackage(o->PackageFile, o.get());
            entries_.push_back(std::move(o));
        }
    }
    ShowPage();
    UpdatePager();
    // current_ is worked out anew from the ThemeFile setting. A plain colour or a photo matches no
    // package, and then MarkCurrentColor decides which box is marked.
    current_ = nullptr;
    for (auto& e : entries_) {
        if (e->Item) e->Item->Current = false;
        if (e->Item && classlib::SameText(e->PackageFile, Host().Settings().ThemeFile)) {
            e->Item->Current = true;
            current_ = &*e->Item;
        }
    }
    if (current_) lvskin->Redraw();
    else MarkCurrentColor();
}

void TFrmSkin::ShowPage() {
    // With no entries left to show, the present page stays as it is.
    if (next_ >= entries_.size()) return;
    lvskin->BeginUpdate();
    lvskin->Clear();
    int shown = 0;
    size_t i = next_;
    for (; i < entries_.size() && shown < kPerPage; ++i, ++shown) {
        TKelmLvItem* item = lvskin->AddItem();
        // The list item borrows the entry. entries_ holds it through a unique_ptr, so the address
        // stays good when the vector grows.
        item->Data = entries_[i].get();
        item->UserText = entries_[i]->Name;
        TSkinObject& o = *entries_[i];
        // A default package that is listed but not on the disk is fetched as soon as its page is
        // shown, without a click, unless another package is being fetched.
        if (o.PackageFile.find(L"default.vskn") != std::wstring::npos && !classlib::FileExists(o.PackageFile) &&
            !IsDownloading())
            DownloadPackage(o);
    }
    next_ = i;
    lvskin->EndUpdate();
    lvskin->Redraw();
}

void TFrmSkin::UpdatePager() {
    const int pages = PageCount();
    lblpage->SetCaption(L"(" + std::to_wstring(page_) + L"/" + std::to_wstring(pages) + L")");
    // A link that leads nowhere is shown grey.
    auto link = [](TKelmLabel* l, bool on) {
        l->SetEnabled(on);
        l->Font().SetColor(on ? 0xD96F1E : 0xA8A8A8);
        l->Redraw();
    };
    link(lblprevious, page_ > 1 && !listJob_);
    link(lblnext, page_ < pages && !listJob_);
}

void TFrmSkin::lblnextClick() {
    if (next_ >= entries_.size()) return;
    ++page_;
    ShowPage();
    UpdatePager();
}

void TFrmSkin::lblpreviousClick() {
    // Nothing happens on the first page, or when next_ is too small for the page number.
    if (page_ <= 1 || next_ < static_cast<size_t>(page_ - 1) * kPerPage) return;
    --page_;
    // Points to the first entry of the page to show: going from page 3 to page 2 sets next_ to 1 *
    // kPerPage.
    next_ = static_cast<size_t>(page_ - 1) * kPerPage;
    ShowPage();
    UpdatePager();
}

void TFrmSkin::lvskinItemClick(TKelmLvItem* item) {
    auto* o = item ? static_cast<TSkinObject*>(item->Data) : nullptr;
    if (!o) return;
    if (o->Item) {
        // Compared by address, so a click on the theme in use does not save and apply it again.
        if (&*o->Item != current_) SelectSkin(*o->Item);
        return;
    }
    // A theme offered online: its package is fetched, one at a time.
    if (IsDownloading()) return;
    DownloadPackage(*o);
    // DownloadPackage does nothing for an entry whose preview is still being fetched or that has
    // no address, so the timer starts only if a download did.
    if (o->State == 1) tmrdowning->SetEnabled(true);
    lvskin->Redraw();
}

// Takes off every mark, of themes and colour boxes alike. Callers that want a mark set it
// afterwards.
void TFrmSkin::ClearMarks() {
    markedBox_ = -1;
    for (auto& e : entries_)
        if (e->Item) e->Item->Current = false;
    current_ = nullptr;
    for (TKelmImage* b : imgcolor) b->Redraw();
}

// Stores the skin's file name as the chosen theme, applies it and marks its entry. For a colour,
// the item is colorItem_ and not part of entries_, so no entry matches and current_ stays null.
void TFrmSkin::SelectSkin(const TSkinItem& item) {
    if (&item == current_) return;
    Host().Settings().ThemeFile = item.FileName;
    Host().SaveMainSettings();
    skins_.ApplySkinItem(item);
    skins_.ApplyFrame(item);
    ClearMarks();
    for (auto& e : entries_)
        if (e->Item && &*e->Item == &item) {
            e->Item->Current = true;
            current_ = &*e->Item;
        }
    lvskin->Redraw();
}

void TFrmSkin::ColorBoxClick(int box) {
    std::wstring text;
    if (box < 5) {
        text = kColorBoxes[box].Text;
        // A click on the fixed colour already in use changes nothing.
        if (Host().Settings().ThemeFile == text) return;
    } else {
        COLORREF c = 0;
        if (!DialogSeam::ColourDialog(Handle(), c)) return;
        // The leading "&" gives a picked colour the same form as the texts of the fixed boxes.
        text = L"&" + USkinItem::ColorToString(c);
    }
    colorItem_ = std::make_unique<TSkinItem>();
    // The colour text stands in for the file name too, so SelectSkin writes it into ThemeFile,
    // where the comparison above finds it on the next click.
    colorItem_->FileName = text;
    colorItem_->MainColor = text;
    SelectSkin(*colorItem_);
    ClearMarks();
    // Set after SelectSkin, which clears the marks on its way.
    markedBox_ = box;
    for (TKelmImage* b : imgcolor) b->Redraw();
}

void TFrmSkin::lblphotoClick() {
    std::wstring path;
    if (!DialogSeam::OpenFileDialog(Handle(),
                                    L"All (*.png;*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.png;*.jpg;*.jpeg;*.bmp|"
                                    L"Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg|"
                                    L"JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp",
                                    path))
        return;
    const std::wstring ext = classlib::LowerCase(classlib::ExtractFileExt(path));
    TBitmap32 pic;
    // The extension is tested again because a dialog's filter does not stop the user from typing
    // another name.
    if ((ext == L".jpg" || ext == L".jpeg" || ext == L".png" || ext == L".bmp") && classlib::DecodeImageFile(path, pic) &&
        !pic.Empty()) {
        // A skin is loaded only from the themes folder: the picture is kept there as Photo<ext>
        // (the one chosen before is replaced); one that cannot be kept is shown for this run only.
        skins_.SetFramePicture(pic);
        const std::wstring kept = skins_.ThemesFolder() + L"Photo" + ext;
        CreateDirectoryW(skins_.ThemesFolder().c_str(), nullptr);
        // Written by name through the checked writer (never through a link placed at that name or
        // on the way to it), from the bytes read once.
        std::string bytes;
        // If the user picks the kept picture itself, it is not copied onto itself and only the
        // setting is written. If reading or writing fails, ThemeFile keeps its former value.
        if (classlib::SameText(PathAtUse::Canonical(path), PathAtUse::Canonical(kept)) ||
            (classlib::ReadFileBytes(path, bytes) && classlib::WriteFileBytes(kept, bytes))) {
            Host().Settings().ThemeFile = kept;
            Host().SaveMainSettings();
        }
    }
    ClearMarks();
    lvskin->Redraw();
}

// Slider position 15 becomes an alpha of 240. The value goes into the settings in memory and to
// the handler, if one is set; SaveMainSettings is not called here.
void TFrmSkin::tbChange() {
    const int alpha = 255 - tb->Position();
    Host().Settings().Alpha = alpha;
    if (OnAlphaChange) OnAlphaChange(alpha);
}

// Picks the box to mark from the frame's present look; without a frame no box is marked.
void TFrmSkin::MarkCurrentColor() {
    markedBox_ = -1;
    kelm::TKelmForm* frame = skins_.Frame();
    if (frame && !frame->SkinBitmap()) {
        // For a frame without a picture, the free colour's box is assumed first and replaced when
        // one of the five fixed colours matches.
        markedBox_ = 5;
        for (int i = 0; i < 5; ++i)
            if (frame->Color() == kColorBoxes[i].Fill) markedBox_ = i;
        // The designed look is no colour box of its own.
        if (classlib::LowerCase(classlib::ExtractFileExt(Host().Settings().ThemeFile)) == L".vskn") markedBox_ = -1;
    } else if (frame) {
        markedBox_ = 5;
    }
    for (TKelmImage* b : imgcolor) b->Redraw();
}

void TFrmSkin::DrawItem(TBitmap32& dst, TKelmLvItem* item) {
    auto* o = static_cast<TSkinObject*>(item->Data);
    if (!o) return;
    const RECT r = item->ItemRect;
    const int left = r.left + (r.right - r.left - kCell) / 2, top = r.top + (r.bottom - r.top - kCell) / 2;
    // The index is held within the pictures there are. The placeholder from the constructor keeps
    // the vector from being empty, without which the upper limit would be -1.
    TBitmap32& pic = previews_[std::clamp(o->ImageIndex, 0, static_cast<int>(previews_.size()) - 1)];
    pic.DrawMode = classlib::TDrawMode::dmBlend;
    pic.DrawTo(dst, left, top);
    if (item == lvskin->MouseItemOver()) dst.FrameRectS(RECT{left, top, left + kCell, top + kCell}, 0xFF1E6FD9);
    // The mark follows the address of the current item, so it depends on current_ being set and
    // not on names.
    if (o->Item && &*o->Item == current_) DrawCheck(dst, r.left + 3, r.bottom - 18);
    if (o->State == 2) DrawSpinner(dst, left + kCell / 2, top + kCell / 2, 12, aniCounter_ % 8);
    if (o->State == 1) {
        const int bl = left + (kCell - 50) / 2, bt = r.top + 50;
        defaultskin::FillRoundRect(dst, RECT{bl, bt, bl + 50, bt + 8}, 3, 0xFFFFFFFF, 0xFFB8C2CF);
        // The bar is 50 pixels wide at 100 percent, so 40 percent gives 20. It never gets narrower
        // than 6, which leaves room for the rounded ends at the start.
        const int w = std::max(6, static_cast<int>(std::lround(o->GetProgress() * 50 / 100.0)));
        defaultskin::FillRoundRect(dst, RECT{bl, bt + 1, bl + w, bt + 7}, 3, 0xFF2FA84F, 0xFF2FA84F);
    }
}

void TFrmSkin::DrawEmptyGrid(TBitmap32& dst, const RECT& r) {
    // aniCounter_ advances every 100 ms while the list is empty, so the eight steps make a turn in
    // about 0.8 seconds.
    DrawSpinner(dst, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 22, aniCounter_ % 8);
}

// --- Feature offer ------------------------------------------------------------------------------

namespace {
TFrmfeature::TAnswerHook& FeatureHook() {
    // Created on first use and shared by all offers, so a hook set once answers for each later
    // Execute.
    static TFrmfeature::TAnswerHook hook;
    return hook;
}
}  // namespace

void TFrmfeature::SetAnswerHook(TAnswerHook hook) { FeatureHook() = std::move(hook); }

TFrmfeature::TFrmfeature(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmfeature"), host_(host) {
    BorderStyle = classlib::TBorderStyle::bsNone;
    if (HWND w = host_.OwnerWindow()) OwnerWindow = w;
    SetBounds(0, 0, 248, 194);
    dfrm1 = new TKelmForm(this);
    dfrm1->SetParent(this);
    frmstyle = new TKelmFormStyle(this);
    ApplyDefaultSkin(*dfrm1, *frmstyle);
    dfrm1->FormBtns = 0;
    dfrm1->CanMove = false;
    auto button = [&](const wchar_t* name, const wchar_t* caption, int left) {
        auto* b = new TKelmButton(this);
        b->Name = name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        // ApplyLanguage adds this to the translation's font size: a size of 8 gives buttons of 9.
        b->Tag = 1;
        b->SetBounds(left, 153, 102, 30);
        b->SetCaption(caption);
        b->SetParent(dfrm1);
        return b;
    };
    btnapply = button(L"btnapply", L"Apply", 12);
    btnnothanks = button(L"btnnothanks", L"No thanks", 134);
    btnapply->OnClick = [this](TObject*) {
        // Set before the modal result, as Execute returns Applied and not the result of ShowModal.
        Applied = true;
        SetModalResult(classlib::mrOk);
    };
    btnnothanks->OnClick = [this](TObject*) { SetModalResult(classlib::mrCancel); };
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    FinishLoading();
}

void TFrmfeature::LoadOffer(const std::wstring& previewFile) {
    // Kept even if the picture cannot be loaded, because Execute hands this name to the hook. In
    // that case the dialog stays at its default size.
    preview_ = previewFile;
    TBitmap32 pic;
    if (!pic.LoadFromFile(previewFile) || pic.Width() <= 0 || pic.Height() <= 0) return;
    frmstyle->LoadImgFormFromFile(previewFile);
    // The buttons keep their distance from the picture's bottom edge.
    SetBounds(Left(), Top(), pic.Width(), pic.Height());
    // The same distance as in the constructor: 194 - 41 = 153.
    btnapply->SetBounds(12, pic.Height() - 41, 102, 30);
    btnnothanks->SetBounds(134, pic.Height() - 41, 102, 30);
    dfrm1->RebuildFrame();
}

void TFrmfeature::ApplyLanguage() {
    const std::wstring font = PublicFuns::GetTranslationFont();
    const int size = PublicFuns::GetTranslationFontSize();
    for (TKelmButton* b : {btnapply, btnnothanks}) {
        if (!font.empty()) b->Font().SetName(font);
        if (size > 0) b->Font().SetSize(size + b->Tag);
    }
    btnapply->SetCaption(PublicFuns::GetTranslation(L"GUI", L"Apply", L"Apply"));
    btnnothanks->SetCaption(PublicFuns::GetTranslation(L"GUI", L"Nothanks", L"No thanks"));
    dfrm1->RebuildFrame();
}

void TFrmfeature::FormShow() {
    // Execute can run more than once on the same dialog, so an earlier "Apply" must not carry over
    // into the next answer.
    Applied = false;
    ApplyLanguage();
}

bool TFrmfeature::Execute() {
    FormShow();
    // With a hook set, no window is shown: it receives the preview's file name and its answer is
    // stored as if a button had been pressed.
    if (FeatureHook()) {
        Applied = FeatureHook()(preview_);
        return Applied;
    }
    // Puts the dialog above the other windows; the flags keep its position, size and the present
    // activation unchanged.
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowModal();
    return Applied;
}
