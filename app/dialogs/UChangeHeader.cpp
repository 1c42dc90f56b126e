/*
 * Lets the user take a ready avatar from a grid or cut one from a picture of their own. A picture
 * passes through four bitmaps: source_ holds one too large for the working area, working_ the part
 * in view, preview_ that part with the crop box drawn on it, and result_ the small cut that gets
 * saved. Mouse and scroll handlers change only box_, last_ and offset_, then redraw from working_,
 * so DrawCropBox has to run before UpdateSmallPreview reads the box it may have adjusted. Both
 * ways of choosing end by calling OnAvatarChanged and storing the file's path in the host's
 * settings.
 */
#include "app/dialogs/UChangeHeader.h"

#include <algorithm>

#include "Controls/Vusk/VuskDefaultLook.h"
#include "app/DialogSeam.h"
#include "app/shell/VuskDialogKit.h"
#include "classlib/Picture.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/ChangeDoor.h"

using namespace vusk;
using classlib::TBitmap32;
using classlib::TObject;

namespace UChangeHeader {

namespace {
// The frame and handles of the crop box: the Windows colour $CA7C0A.
const classlib::TColor32 kBoxColour = classlib::Color32Of(0x0A, 0x7C, 0xCA);

// The upper limit is exclusive, so a range from v - 2 to v + 3 covers five pixels.
bool In(int v, int from, int to) { return v >= from && v < to; }

std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Translation", key, def);
}
}  // namespace

// Works in two steps: first the sides are evened out about the middle of the box, then the left
// and top edges are pulled back to 0. Callers must heed the result, since on false the box may
// still be unset or out of range.
bool SquareCropBox(TCropBox& b, POINT lastPos) {
    // An edge exactly on the limit passes: Right may be 320 and Bottom 240.
    if (!b.Set() || b.Right > kWorkWidth || b.Bottom > kWorkHeight) return false;
    const int h = b.Bottom - b.Top;
    int w = b.Right - b.Left;
    // DragHandle leaves lastPos at the press point unless the whole box is moved, so this compares
    // the press with the corner's new place. Pressed at (221, 181) and pulled in to (180, 170),
    // the corner lies before the press and the test holds; pulled outwards it fails. With (-1,
    // -1), the value for no drag, it fails for a box on the working area.
    const bool atCorner = lastPos.x >= b.Right && lastPos.y >= b.Bottom;
    if (h != w) {
        if (!atCorner) {
            // The shorter side grows.
            if (w < h) {
                // For 100..200 by 60..180 the width is 100 and the height 120, so each side moves
                // by 10 to 90..210. An edge dragged past its opposite gives a negative width,
                // which also counts as the shorter side: Left 230 and Right 220 at height 120
                // become 165 and 285, the right way round again.
                b.Left -= (h - w) / 2;
                b.Right += (h - w) / 2;
            } else {
                b.Top -= (w - h) / 2;
                b.Bottom += (w - h) / 2;
            }
        } else {
            // Dragged at the bottom-right corner: the longer side shrinks.
            if (h < w) {
                b.Left += (w - h) / 2;
                b.Right -= (w - h) / 2;
            } else {
                // Box 100, 60 to 180, 170 after an inward corner drag: width 80, height 110, so
                // Top and Bottom each move in by 15 to 75 and 155. Growing the width instead would
                // push the corner back out against the pointer.
                b.Top += (h - w) / 2;
                b.Bottom -= (h - w) / 2;
            }
        }
    }
    // Measured again after squaring: with the sizes from before, a box squared just now would be
    // pulled out of square at the edge.
    const int h2 = b.Bottom - b.Top;
    w = b.Right - b.Left;
    // With Left set to 0 the width is simply Right. A box from -10 to 110 with Top 50 and Bottom
    // 170 is left 110 wide, so Top and Bottom close in by 5 each to 55 and 165.
    if (b.Left <= 0) {
        b.Left = 0;
        if (b.Right < h2) {
            b.Top += (h2 - b.Right) / 2;
            b.Bottom -= (h2 - b.Right) / 2;
        }
        if (b.Right > h2) {
            b.Top -= (b.Right - h2) / 2;
            b.Bottom += (b.Right - h2) / 2;
        }
        // The top edge below is measured against this new width, not the one from before the
        // pull-in.
        w = b.Right;
    }
    // The same step turned by a quarter: Bottom is now the height, and Left and Right give way. It
    // runs after the left edge because it relies on the width set there.
    if (b.Top <= 0) {
        b.Top = 0;
        if (b.Bottom < w) {
            b.Left += (w - b.Bottom) / 2;
            b.Right -= (w - b.Bottom) / 2;
        }
        if (b.Bottom > w) {
            b.Left -= (b.Bottom - w) / 2;
            b.Right += (b.Bottom - w) / 2;
        }
    }
    return true;
}

// The numbers returned here index the cursor table in PointAt and select the case in DragHandle,
// so the three have to change together.
int HitHandle(const TCropBox& b, int x, int y) {
    if (!b.Set()) return -1;
    const int midX = (b.Left + b.Right) / 2, midY = (b.Top + b.Bottom) / 2;
    // Columns and rows of the handles: from 2 before to 3 after a left/top edge or a middle point,
    // from 3 before to 2 after a right/bottom edge.
    const bool colL = In(x, b.Left - 2, b.Left + 3), colM = In(x, midX - 2, midX + 3), colR = In(x, b.Right - 3, b.Right + 2);
    // These ranges match the 5 by 5 squares that DrawCropBox paints. For a box from 100 to 220 the
    // columns are 98..102, 158..162 and 217..221; moving one without the other would leave handles
    // that are seen but not hit.
    const bool rowT = In(y, b.Top - 2, b.Top + 3), rowM = In(y, midY - 2, midY + 3), rowB = In(y, b.Bottom - 3, b.Bottom + 2);
    const bool hits[8] = {colL && rowT, colL && rowM, colL && rowB, colM && rowT,
                          colM && rowB, colR && rowT, colR && rowM, colR && rowB};
    // On a small box the handles overlap and the lowest number wins. They are tried before the
    // inside because their squares reach into it.
    for (int i = 0; i < 8; ++i)
        if (hits[i]) return i;
    // A thin rim along the frame belongs to neither a handle nor the inside: in the box 100, 60 to
    // 220, 180 the point (101, 90) gives -1, while (102, 90) gives 8.
    if (In(x, b.Left + 2, b.Right - 2) && In(y, b.Top + 2, b.Bottom - 2)) return 8;
    return -1;
}

// Moves only the edges the handle owns, which can leave the box out of square or inverted.
// DrawCropBox, called after it, puts that right through SquareCropBox.
void DragHandle(TCropBox& b, int handle, int x, int y, POINT& lastPos) {
    if (handle < 0 || handle > 8) return;
    // The right edge uses only x and is tested only against the right limit, so the pointer may
    // drift above or below the area during that drag. For the others both coordinates have to lie
    // strictly inside, even where just one of them is used.
    if (handle == 6) {
        if (x >= kWorkWidth) return;
    } else if (!(x > 0 && x < kWorkWidth && y > 0 && y < kWorkHeight)) {
        return;
    }
    switch (handle) {
    case 0: b.Left = x; b.Top = y; break;
    case 1: b.Left = x; break;
    case 2: b.Left = x; b.Bottom = y; break;
    case 3: b.Top = y; break;
    case 4: b.Bottom = y; break;
    case 5: b.Right = x; b.Top = y; break;
    case 6: b.Right = x; break;
    case 7: b.Right = x; b.Bottom = y; break;
    case 8: {
        // A negative last position means there is none yet, so the first call only records where
        // the pointer is.
        int dx = lastPos.x < 0 ? 0 : x - lastPos.x, dy = lastPos.y < 0 ? 0 : y - lastPos.y;
        // Moves the box as a whole up to the border instead of squeezing it: with 100..220 a
        // movement of 150 is cut to 100 and gives 200..320. std::clamp needs its lower limit not
        // to exceed the upper one, which holds as long as the box is no wider than the working
        // area.
        dx = std::clamp(dx, -b.Left, kWorkWidth - b.Right);
        dy = std::clamp(dy, -b.Top, kWorkHeight - b.Bottom);
        b.Left += dx;
        b.Right += dx;
        b.Top += dy;
        b.Bottom += dy;
        // The pointer's real place is kept even when the movement was cut, so a box held at the
        // border starts back as soon as the pointer turns round.
        lastPos = POINT{x, y};
        break;
    }
    default: break;
    }
}

// A 200 by 100 picture goes to (60, 70). A side that equals the working area is no longer smaller,
// so 320 by 100 goes to (0, 0). LoadPicture makes the same test to decide on scrolling, and the
// two must agree.
POINT PlacePicture(int width, int height) {
    if (width < kWorkWidth && height < kWorkHeight) return POINT{(kWorkWidth - width) / 2, (kWorkHeight - height) / 2};
    return POINT{0, 0};
}

// Builds both pages one over the other below the tabs and fills the avatar grid. The grid and the
// notice are hidden at the end, so the dialog opens on the custom page.
TFrmChangeHeader::TFrmChangeHeader(classlib::TComponent* owner, IPageHost& host)
    : TForm(owner, L"TFrmChangeHeader"), host_(host) {
    Name = L"FrmChangeHeader";
    constexpr int kClient = 400, kTabTop = 35, kPageTop = 66;
    const int x0 = VuskDialogKit::kClientLeft;
    dfrm1 = VuskDialogKit::MakeDialogFrame(*this, host, L"dfrm1", kClient, 386 - VuskDialogKit::ClientTop());
    // Shown at once, without the fade: a picker that left the layered mode stayed black on the screen.
    dfrm1->AlphaAnimationEffect = false;
    // The frame in the main window's skin picture, when it has one.
    VuskDialogKit::TakeHostSkin(host, *dfrm1);
    dfrm1->SetCaption(L"Change Header");
    GiveCloseButton(*dfrm1);
    auto tab = [&](const wchar_t* name, const wchar_t* caption, int l) {
        auto* b = new TVuskPngButton(this);
        b->Name = name;
        b->SetParent(dfrm1);
        b->SetBounds(x0 + l, kTabTop, 120, 31);
        ApplyDefaultTabSkin(*b);
        b->SetTransparent(true);
        b->GroupIndex = 1;
        b->SetCaption(caption);
        b->BuildStateImages();
        return b;
    };
    btncustom = tab(L"btncustom", L"Custom Header", 9);
    btnsys = tab(L"btnsys", L"System Header", 129);
    btncustom->OnSelect = [this](TObject*) { ShowCustomPage(true); };
    btnsys->OnSelect = [this](TObject*) { ShowCustomPage(false); };

    pnlcustom = new TVuskPanel(this);
    pnlcustom->Name = L"pnlcustom";
    pnlcustom->SetParent(dfrm1);
    pnlcustom->SetBounds(x0, kPageTop, kClient, 320);
    pnlcustom->SetColor(classlib::clWhite);
    btnlocal = VuskDialogKit::NewButton(this, pnlcustom, L"btnlocal", L"Local Photos", 9, 6, 100, 26);
    btnlocal->OnClick = [this](TObject*) { LocalPhotos(); };
    lblformat = VuskDialogKit::NewLabel(this, pnlcustom, L"lblformat", L"(*.png, *.jpg, *.bmp)", 116, 11, 200, 18, 0x555555);
    ImageForPreview = new TVuskImage(this);
    ImageForPreview->Name = L"ImageForPreview";
    ImageForPreview->SetParent(pnlcustom);
    ImageForPreview->SetBounds(9, 37, kWorkWidth, kWorkHeight);
    ImageForPreview->SetColor(0x00F4F4F4);
    // Paints the finished preview_ and computes nothing itself. Until a picture is loaded preview_
    // is empty and a plain grey frame stands in for it.
    ImageForPreview->OnAfterPaint = [this](TObject*, TBitmap32& dst) {
        if (!preview_.Empty()) dst.Draw(0, 0, preview_);
        else dst.FrameRectS(dst.BoundsRect(), classlib::Color32Of(0xD9, 0xD9, 0xD9));
    };
    ImageForPreview->OnMouseDown = [this](TObject*, classlib::TMouseButton b, classlib::TShiftState, int x, int y) {
        if (b == classlib::TMouseButton::mbLeft) PreviewMouseDown(x, y);
    };
    ImageForPreview->OnMouseMove = [this](TObject*, classlib::TShiftState s, int x, int y) {
        PreviewMouseMove((s & classlib::ssLeft) != 0, x, y);
    };
    ImageForPreview->OnMouseUp = [this](TObject*, classlib::TMouseButton, classlib::TShiftState, int, int) {
        PreviewMouseUp();
    };
    auto bar = [&](const wchar_t* name, TVuskScrollkind kind, int l, int t, int w, int h) {
        auto* b = new TVuskPngScrollBar(this);
        b->Name = name;
        b->SetParent(pnlcustom);
        b->SetKind(kind);
        b->SetBounds(l, t, w, h);
        ApplyDefaultSkin(*b);
        b->SetTransparent(true);
        return b;
    };
    imgverbar = bar(L"imgverbar", TVuskScrollkind::skVer, 9 + kWorkWidth, 37, 5, kWorkHeight);
    imghorbar = bar(L"imghorbar", TVuskScrollkind::skHor, 9, 37 + kWorkHeight, kWorkWidth, 5);
    // Each bar changes its own axis and passes the other one on from offset_, so scrolling down
    // does not lose the sideways position.
    imgverbar->OnScroll = [this](TObject*, int& pos) { ScrollTo(offset_.x, pos); };
    imghorbar->OnScroll = [this](TObject*, int& pos) { ScrollTo(pos, offset_.y); };
    imgverbar->Hide();
    imghorbar->Hide();

    lblpreview = VuskDialogKit::NewLabel(this, pnlcustom, L"lblpreview", L"Preview", 346, 40, 50, 18, 0x555555);
    Image2 = new TVuskImage(this);
    Image2->Name = L"Image2";
    Image2->SetParent(pnlcustom);
    Image2->SetBounds(346, 64, kAvatarSize, kAvatarSize);
    Image2->SetColor(0x00F4F4F4);
    Image2->OnAfterPaint = [this](TObject*, TBitmap32& dst) {
        if (!result_.Empty()) dst.Draw(0, 0, result_);
        else dst.FrameRectS(dst.BoundsRect(), classlib::Color32Of(0xD9, 0xD9, 0xD9));
    };
    lblsize = VuskDialogKit::NewLabel(this, pnlcustom, L"lblsize", L"40*40", 350, 108, 40, 18, 0x555555);
    btnok = VuskDialogKit::NewButton(this, pnlcustom, L"btnok", L"Ok", 200, 285, 90, 26);
    btncancel = VuskDialogKit::NewButton(this, pnlcustom, L"btncancel", L"Cancel", 300, 285, 90, 26);
    // UpdateSmallPreview enables it once the first cut exists; before that there is nothing to
    // save.
    btnok->SetEnabled(false);
    // The dialog closes only after a successful save, so a failed one leaves the picture and the
    // box in place for another try.
    btnok->OnClick = [this](TObject*) {
        if (SaveCustomAvatar()) SetModalResult(classlib::mrOk);
    };
    btncancel->OnClick = [this](TObject*) { SetModalResult(classlib::mrCancel); };
    // The keyboard of a dialog: Esc cancels as the Cancel button does, Enter takes the cut picture
    // once Ok can be pressed.
    KeyNavigation = true;
    CancelButton = btncancel;
    DefaultButton = btnok;

    VuskImageList1 = new TVuskImageList(this);
    VuskImageList1->Name = L"VuskImageList1";
    VuskImageList1->ImgWidth = kAvatarSize;
    VuskImageList1->ImgHeight = kAvatarSize;
    lvHead = new TVuskSkinView(this);
    lvHead->Name = L"lvHead";
    lvHead->SetParent(dfrm1);
    lvHead->SetBounds(x0, kPageTop, kClient, 310);
    lvHead->SetColor(classlib::clWhite);
    lvHead->SetTransparent(false);
    lvHead->ItemWidth = kAvatarSize;
    lvHead->ItemHeight = kAvatarSize;
    lvHead->SetLeftOffset(14);
    lvHead->SetTopoffset(12);
    lvHead->SetMarginItemX(14);
    lvHead->SetMarginItemy(14);
    ApplyDefaultSkin(*lvHead);
    lvHead->SetVuskImgList(VuskImageList1);
    // More avatars than the grid shows scroll by its vertical bar and the wheel.
    VuskScrollBarRes1 = new TVuskScrollBarRes(this);
    VuskScrollBarRes1->Name = L"VuskScrollBarRes1";
    ApplyDefaultSkin(*VuskScrollBarRes1, 10);
    lvHead->SetVerScrollRes(VuskScrollBarRes1);
    lvHead->Cursor = classlib::crHandPoint;
    // The path travels with the item, so a click needs no lookup by position. A click without an
    // item, or with data of another type, does nothing.
    lvHead->OnItemClick = [this](TObject*, TVuskSkinItem* item) {
        if (auto* data = item ? dynamic_cast<THeadItem*>(item->Data()) : nullptr) ChooseSystemAvatar(data->Path);
    };
    // The item's data goes with the item (also while the view itself goes).
    lvHead->OnItemDataDelete = [](TObject*, TVuskSkinItem* item) {
        delete item->Data();
        item->SetData(nullptr);
    };
    // The avatars that come with the program, in the order the folder lists them.
    const std::wstring folder = host.ProgramFolder() + L"headers\\";
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((folder + L"*.png").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            // Folders are skipped, and so are reparse points such as symbolic links, even when
            // their names end in .png.
            if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                avatars_.push_back(folder + fd.cFileName);
        } while (FindNextFileW(f, &fd));
        FindClose(f);
    }
    if (!avatars_.empty()) {
        lvHead->BeginUpdate();
        lvHead->Clear();
        VuskImageList1->Clear();
        for (const std::wstring& path : avatars_) {
            const int index = VuskImageList1->AddFromFile(path);
            // A file the image list refuses gets no cell in the grid but stays in avatars_. The
            // positions in the two can therefore differ, and ShowCustomPage asks the grid for its
            // count, not the file list.
            if (index < 0) continue;
            // Owned by the item from SetData on and freed in OnItemDataDelete above, which is why
            // that handler is set before any item is added.
            auto* data = new THeadItem;
            data->Path = path;
            data->ImageIndex = index;
            auto* item = new TVuskSkinItem;
            item->SetImageIndex(index);
            item->SetData(data);
            lvHead->AddItem(item);
        }
        lvHead->EndUpdate();
    }
    lvHead->Hide();
    // Without any avatar the page would be a blank sheet: it says why and where to go instead.
    pnlnoavatar = new TVuskPanel(this);
    pnlnoavatar->Name = L"pnlnoavatar";
    pnlnoavatar->SetParent(dfrm1);
    pnlnoavatar->SetBounds(x0, kPageTop, kClient, 310);
    pnlnoavatar->SetColor(classlib::clWhite);
    lblnoavatar = VuskDialogKit::NewLabel(this, pnlnoavatar, L"lblnoavatar", L"", 24, 24, kClient - 48, 60, 0x555555);
    lblnoavatar->SetWordWrap(true);
    pnlnoavatar->Hide();

    // The only place where working_ gets its size. Later loads and scrolls just clear it and draw
    // into it.
    working_.SetSize(kWorkWidth, kWorkHeight);
    working_.Clear(0xFFFFFFFF);
    dfrm1->OnVuskCloseQuery = [](TObject*, bool& c) { c = true; };
    btncustom->SetBtnStatus(TVuskBtnStatus::bsSelect);
    // Has to follow the creation of all controls, since it reaches into both pages and the notice.
    ApplyLanguage();
    FinishLoading();
}

TFrmChangeHeader::~TFrmChangeHeader() = default;

// An empty font name leaves the typefaces as they are, while the labels take the character set
// either way. The format and size labels get the font but keep their built-in text.
void TFrmChangeHeader::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    const int size = PublicFuns::GetTranslationFontSize();
    const int charset = PublicFuns::GetTranslationCharset();
    for (TVuskPngButton* b : {btncustom, btnsys, btnlocal, btnok, btncancel}) SetButtonFonts(*b, face, charset, size);
    for (TVuskLabel* l : {lblformat, lblpreview, lblsize, lblnoavatar}) {
        if (!face.empty()) l->Font().SetName(face);
        l->Font().SetCharset(static_cast<BYTE>(charset));
    }
    if (!face.empty()) dfrm1->CaptionFont.SetName(face);
    dfrm1->SetBtnCloseHint(PublicFuns::GetTranslation(L"GUI", L"ButtonClose", L"Close"));
    dfrm1->SetCaption(Tr(L"FrmChangeHeader.caption", L"Change Header"));
    lblpreview->SetCaption(Tr(L"FrmChangeHeader.lblpreview.caption", L"Preview"));
    btncustom->SetCaption(Tr(L"FrmChangeHeader.btncustom.caption", L"Custom Header"));
    btnsys->SetCaption(Tr(L"FrmChangeHeader.btnsys.caption", L"System Header"));
    btnlocal->SetCaption(Tr(L"FrmChangeHeader.btnlocal.caption", L"Local Photos"));
    btnok->SetCaption(Tr(L"FrmChangeHeader.btnok.caption", L"Ok"));
    btncancel->SetCaption(Tr(L"FrmChangeHeader.btncancel.caption", L"Cancel"));
    lblnoavatar->SetCaption(Tr(L"FrmChangeHeader.lblnoavatar.caption",
                               L"No avatars came with this copy of the program. Choose a picture of your own under "
                               L"\"Custom Header\"."));
}

void TFrmChangeHeader::ShowCustomPage(bool custom) {
    if (custom) {
        lvHead->Hide();
        pnlnoavatar->Hide();
        pnlcustom->Show();
    } else {
        // The custom page goes first, then either the grid or the notice takes its place, so the
        // three do not cover each other.
        pnlcustom->Hide();
        if (lvHead->Count() > 0) lvHead->Show();
        else pnlnoavatar->Show();
    }
}

// Takes effect at once and leaves the dialog open. The file is decoded before anything is changed,
// so an unreadable one leaves both the shown avatar and the settings alone.
void TFrmChangeHeader::ChooseSystemAvatar(const std::wstring& path) {
    auto& s = host_.Settings();
    if (path == s.HeadImage) return;
    TBitmap32 pic;
    if (!classlib::DecodeImageFile(path, pic) || pic.Empty()) return;
    if (OnAvatarChanged) OnAvatarChanged(pic);
    s.HeadImage = path;
    s.CustomHead = false;
    host_.SaveMainSettings();
}

void TFrmChangeHeader::LocalPhotos() {
    std::wstring path;
    // Leaving the file dialog without a choice ends here silently; only a chosen file that cannot
    // be decoded brings up the message.
    if (!DialogSeam::OpenFileDialog(HandleAllocated() ? Handle() : nullptr,
                                    L"Pictures (*.png;*.jpg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|", path))
        return;
    if (!LoadPicture(path))
        host_.ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"PictureUnreadable", L"The picture cannot be read."), 4);
}

bool TFrmChangeHeader::LoadPicture(const std::wstring& fileName) {
    TBitmap32 pic;
    // Nothing has been touched up to here, so after a failure the previous picture, its box and
    // its cut are still usable.
    if (!classlib::DecodeImageFile(fileName, pic) || pic.Empty()) return false;
    // Blending over the white ground makes the transparent parts of a picture come out white in
    // the preview and in the saved avatar.
    pic.DrawMode = classlib::TDrawMode::dmBlend;
    working_.Clear(0xFFFFFFFF);
    imgverbar->Hide();
    imghorbar->Hide();
    // One side that reaches the working area is enough: 100 by 300 scrolls, 319 by 239 is centred.
    scrolling_ = !(pic.Width() < kWorkWidth && pic.Height() < kWorkHeight);
    if (!scrolling_) {
        const POINT at = PlacePicture(pic.Width(), pic.Height());
        working_.Draw(at.x, at.y, pic);
        source_.SetSize(0, 0);
    } else {
        offset_ = POINT{0, 0};
        source_.SetSize(pic.Width(), pic.Height());
        source_.Clear(0xFFFFFFFF);
        source_.Draw(0, 0, pic);
        CopySource();
        if (pic.Height() > kWorkHeight) {
            imgverbar->SetMin(0);
            // Ends at the same value as the clamp in ScrollTo, so bar and offset share one range.
            // A picture 600 high scrolls from 0 to 480, where its last 120 rows fill the upper
            // half of the area.
            imgverbar->SetMax(pic.Height() - kWorkHeight / 2);
            imgverbar->SetPageSize(kWorkHeight / 2);
            imgverbar->SetPosition(0);
            imgverbar->Show();
        }
        if (pic.Width() > kWorkWidth) {
            imghorbar->SetMin(0);
            imghorbar->SetMax(pic.Width() - kWorkWidth / 2);
            imghorbar->SetPageSize(kWorkWidth / 2);
            imghorbar->SetPosition(0);
            imghorbar->Show();
        }
    }
    // A square of 120 in the middle of the 320 by 240 area. The last position is reset along with
    // it, so that an earlier drag cannot steer how this box is squared.
    box_ = TCropBox{100, 60, 220, 180};
    last_ = POINT{-1, -1};
    pressed_ = false;
    DrawCropBox();
    UpdateSmallPreview();
    pnlcustom->Invalidate();
    return true;
}

// Refills working_ from the offset at full scale. With a 500 by 300 picture at offset (300, 0) the
// part 300..500 by 0..240 lands at the left, and the remaining 120 columns stay white.
void TFrmChangeHeader::CopySource() {
    working_.Clear(0xFFFFFFFF);
    if (source_.Empty()) return;
    const RECT src{offset_.x, offset_.y, std::min<LONG>(source_.Width(), offset_.x + kWorkWidth),
                   std::min<LONG>(source_.Height(), offset_.y + kWorkHeight)};
    if (src.right <= src.left || src.bottom <= src.top) return;
    working_.Draw(RECT{0, 0, src.right - src.left, src.bottom - src.top}, src, source_);
}

void TFrmChangeHeader::ScrollTo(int x, int y) {
    // A centred picture has no source_ to copy from, so going on would wipe it from working_.
    if (!scrolling_) return;
    // Lets the picture's far edge come as far in as the middle of the area, so that the box can
    // also be placed around details at the border: 500 wide gives 0..340. A picture narrower than
    // half the area stays at 0 in that direction.
    offset_ = POINT{std::clamp(x, 0, std::max(0, source_.Width() - kWorkWidth / 2)),
                    std::clamp(y, 0, std::max(0, source_.Height() - kWorkHeight / 2))};
    // The bars follow an offset set from elsewhere (their own scrolling sets the same value).
    if (imghorbar->Position() != offset_.x) imghorbar->SetPosition(offset_.x);
    if (imgverbar->Position() != offset_.y) imgverbar->SetPosition(offset_.y);
    CopySource();
    // The box keeps its place on the working area while the picture moves beneath it, so its
    // content changes and the small cut has to be made anew.
    DrawCropBox();
    UpdateSmallPreview();
}

// Squares box_ itself, not a copy, so the next hit test and the small cut see the same box that is
// drawn. When the box is refused, the last preview stays on the screen.
void TFrmChangeHeader::DrawCropBox() {
    if (!SquareCropBox(box_, last_)) return;
    // Starts from a fresh copy each time. Dimming and frame must stay out of working_, or they
    // would add up from call to call and end up in the avatar.
    preview_ = working_;
    // Dimmed everywhere but inside the box.
    preview_.FillRectTS(preview_.BoundsRect(), classlib::Color32Of(0, 0, 0, 128));
    const RECT crop{box_.Left, box_.Top, box_.Right, box_.Bottom};
    RECT inside{};
    const RECT all = working_.BoundsRect();
    // Squaring can carry an edge of the box outside the area, so only the part that overlaps
    // working_ is copied back undimmed.
    if (IntersectRect(&inside, &crop, &all))
        preview_.Draw(RECT{inside.left, inside.top, inside.right, inside.bottom}, inside, working_);
    preview_.FrameRectS(crop, kBoxColour);
    const int midX = (box_.Left + box_.Right) / 2, midY = (box_.Top + box_.Bottom) / 2;
    const int xs[3] = {box_.Left - 2, midX - 2, box_.Right - 3}, ys[3] = {box_.Top - 2, midY - 2, box_.Bottom - 3};
    // Eight squares on a grid of three by three; the middle one is left out because the inside
    // moves the box and has no handle.
    for (int cx = 0; cx < 3; ++cx)
        for (int cy = 0; cy < 3; ++cy)
            if (cx != 1 || cy != 1) preview_.FillRectS(RECT{xs[cx], ys[cy], xs[cx] + 5, ys[cy] + 5}, kBoxColour);
    if (ImageForPreview) ImageForPreview->Redraw();
}

// Cuts from working_, so neither the dimming nor the frame shows in the result. The box is clipped
// to the bitmap first, and without any overlap the earlier result is kept. The starting box of 120
// is scaled down three to one.
void TFrmChangeHeader::UpdateSmallPreview() {
    if (!box_.Set()) return;
    RECT crop{box_.Left, box_.Top, box_.Right, box_.Bottom};
    const RECT all = working_.BoundsRect();
    if (!IntersectRect(&crop, &crop, &all)) return;
    result_.SetSize(kAvatarSize, kAvatarSize);
    result_.Clear(0xFFFFFFFF);
    HDC dst = result_.Handle();
    SetStretchBltMode(dst, HALFTONE);
    // GDI asks for the brush origin to be set again after HALFTONE is chosen, otherwise the brush
    // can be misaligned.
    SetBrushOrgEx(dst, 0, 0, nullptr);
    StretchBlt(dst, 0, 0, kAvatarSize, kAvatarSize, working_.Handle(), crop.left, crop.top, crop.right - crop.left,
               crop.bottom - crop.top, SRCCOPY);
    // GDI may still hold the stretch in its batch. It has to be carried out before the loop below
    // reads and writes the pixels directly.
    GdiFlush();
    // GDI leaves the alpha byte alone or clears it: the result is opaque.
    for (int y = 0; y < kAvatarSize; ++y) {
        classlib::TColor32* line = result_.ScanLine(y);
        for (int x = 0; x < kAvatarSize; ++x) line[x] |= 0xFF000000;
    }
    btnok->SetEnabled(true);
    if (Image2) Image2->Redraw();
}

void TFrmChangeHeader::PointAt(int x, int y) {
    handle_ = HitHandle(box_, x, y);
    // In the order of HitHandle's numbers: opposite corners share a diagonal arrow, and the last
    // entry is for the inside.
    static const classlib::TCursor kCursors[9] = {classlib::crSizeNWSE, classlib::crSizeWE, classlib::crSizeNESW,
                                                  classlib::crSizeNS,   classlib::crSizeNS, classlib::crSizeNESW,
                                                  classlib::crSizeWE,   classlib::crSizeNWSE, classlib::crSizeAll};
    ImageForPreview->Cursor = handle_ < 0 ? classlib::crDefault : kCursors[handle_];
}

void TFrmChangeHeader::PreviewMouseDown(int x, int y) {
    // The press itself picks what is dragged: the hover before it may be older than the box or the
    // pointer's last place.
    PointAt(x, y);
    pressed_ = true;
    // Serves two ends: it is the start of the movement when the whole box is dragged, and the
    // point SquareCropBox compares with the corner.
    last_ = POINT{x, y};
}

void TFrmChangeHeader::PreviewMouseMove(bool leftDown, int x, int y) {
    // A button that went down somewhere else and is dragged in over the preview counts as
    // hovering, so it cannot move the box.
    if (!leftDown || !pressed_) {
        PointAt(x, y);
        return;
    }
    // A press outside the box drags nothing until the button is let go.
    if (handle_ < 0) return;
    // During the drag only the large preview follows; the small cut waits for the release in
    // PreviewMouseUp.
    DragHandle(box_, handle_, x, y, last_);
    DrawCropBox();
}

void TFrmChangeHeader::PreviewMouseUp() {
    pressed_ = false;
    // Without this, the next redraw, for instance from scrolling, could still be squared as if the
    // corner were being dragged.
    last_ = POINT{-1, -1};
    UpdateSmallPreview();
}

// Goes in a fixed order: encode, write the new file, move it into place, then tell the home page
// and store the settings. A failure on the way returns false with the old choice still in force.
bool TFrmChangeHeader::SaveCustomAvatar() {
    if (result_.Empty()) return false;
    classlib::TPngImage png;
    png.AssignFrom(result_);
    if (!png.HasAlpha()) png.CreateAlpha();
    const std::string bytes = png.SaveToBytes();
    const std::wstring target = host_.DataFolder() + L"CustomHead.Png";
    // Written beside the old picture and moved over it: a failed write leaves the old one, and a
    // link in its place is replaced rather than followed.
    const std::wstring fresh = target + L".new";
    // CREATE_NEW below fails when the name exists, so a file left from an interrupted save has to
    // go first.
    ChangeDoor::DeleteAsWritten(fresh);
    HANDLE h = classlib::CreateFileForWriting(fresh, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write, as on a full disk, counts as a failure even when WriteFile itself reports
    // success.
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    // Opened without sharing, the file could be neither moved nor deleted while this handle is
    // open.
    CloseHandle(h);
    if (!ok || !ChangeDoor::MoveAsWritten(fresh, target, true)) {
        ChangeDoor::DeleteAsWritten(fresh);
        host_.ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"AvatarNotSaved", L"The picture could not be saved."), 4);
        return false;
    }
    // Reached only with the file in its final place, so the stored path does not point to a
    // picture that was never written.
    if (OnAvatarChanged) OnAvatarChanged(result_);
    auto& s = host_.Settings();
    s.HeadImage = target;
    s.CustomHead = true;
    host_.SaveMainSettings();
    return true;
}

}  // namespace UChangeHeader
