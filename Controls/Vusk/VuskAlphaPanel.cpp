/*
 * Paints a panel that looks see-through by composing the background itself instead of relying on
 * real window transparency. PaintHostBackground drives the work: it fills the panel's own colour,
 * lets CaptureBackground cut out the part of the skinned form under the panel, lets BuildPicture
 * prepare the card, then copies the first and blends the second. Captures and cards are cached in
 * pairs, index 1 for a maximised form and 0 otherwise, and stateIndex_ tells which pair is in use.
 */
#include "Controls/Vusk/VuskAlphaPanel.h"
#include "Controls/Vusk/VuskForm.h"

namespace vusk {

TVuskAlphaPanel::TVuskAlphaPanel(TComponent* owner) : classlib::TCustomControl(owner)
{
    ControlStyle = classlib::csAcceptsControls | classlib::csCaptureMouse | classlib::csClickEvents |
                   classlib::csDoubleClicks | classlib::csReplicatable;
}

void TVuskAlphaPanel::SetAlpha(int v)
{
    if (v == alpha_) return;
    alpha_ = v;
    Invalidate();
}

void TVuskAlphaPanel::SetImgBack(const TPngImage& v)
{
    // Compares addresses, so just self-assignment is skipped; an equal picture held in another
    // object is still copied and repainted.
    if (&v == &imgBack_) return;
    imgBack_ = v;
    Invalidate();
}

void TVuskAlphaPanel::SetImgSplit(const TVuskPadding& v)
{
    if (v == split_) return;
    split_ = v;
    Invalidate();
}

void TVuskAlphaPanel::SetDstVuskForm(TVuskForm* f)
{
    if (dst_ == f) return;
    // The free notification follows dst_: dropped for the old form, asked for on the new one, so
    // Notification can clear the pointer before it dangles.
    if (dst_) RemoveFreeNotification(dst_);
    dst_ = f;
    if (f) FreeNotification(f);
}

void TVuskAlphaPanel::Notification(TComponent* c, classlib::TOperation op)
{
    classlib::TCustomControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove && c == dst_) {
        dst_ = nullptr;
        // With no form left CaptureBackground returns early, so a kept capture would go on showing
        // the freed form's background.
        snap_[0].SetSize(0, 0);
        snap_[1].SetSize(0, 0);
    }
}

// Finds the form to copy from and returns in at the panel's offset on it. A panel at (10, 20) in a
// container at (5, 30) gives (15, 50).
TVuskForm* TVuskAlphaPanel::SkinForm(POINT& at) const
{
    at = POINT{Left(), Top()};
    if (auto* f = dynamic_cast<TVuskForm*>(Parent())) return f;
    // Offsets add up through the containers below the skinned form; a top-level form's own
    // position is a screen position and never part of the offset.
    for (TWinControl* p = Parent(); p && !dynamic_cast<classlib::TCustomForm*>(p); p = p->Parent()) {
        if (auto* f = dynamic_cast<TVuskForm*>(p)) return f;
        at.x += p->Left();
        at.y += p->Top();
    }
    return dst_;
}

void TVuskAlphaPanel::CaptureBackground()
{
    POINT at;
    TVuskForm* form = SkinForm(at);
    if (!form) return;
    stateIndex_ = form->FormState() == TVuskFormState::WisMax ? 1 : 0;
    TBitmap32& snap = snap_[stateIndex_];
    // A capture of the right size is reused; setting its size to zero is what forces a new one.
    if (snap.Width() == Width() && snap.Height() == Height()) return;
    const TBitmap32& src = form->DisplayBitmap().Empty() ? form->NormalBitmap() : form->DisplayBitmap();
    TBitmapPtr part = CropBitmap(src, RECT{at.x, at.y, at.x + Width(), at.y + Height()});
    if (part) snap.Assign(*part);
    else snap.SetSize(0, 0);
}

void TVuskAlphaPanel::BuildPicture()
{
    TBitmap32& pic = picture_[stateIndex_];
    if (pic.Width() == Width() && pic.Height() == Height()) return;
    // Emptied first, so a missing picture or a failed cut leaves nothing to blend and the painter
    // skips the card.
    pic.SetSize(0, 0);
    if (imgBack_.Empty()) return;
    if (split_.Left == split_.Right && split_.Top == split_.Bottom) {
        // No cut: the picture itself, premultiplied for blending.
        picture_[0].SetSize(imgBack_.Width(), imgBack_.Height());
        ClearBitmap(picture_[0], 0);
        DrawPng(picture_[0], picture_[0].BoundsRect(), imgBack_);
        return;
    }
    if (split_.Left < split_.Right && split_.Top < split_.Bottom) {
        if (!piecesCut_) {
            piecesCut_ = SlicePngNinePatch(imgBack_, POINT{split_.Left, split_.Top}, POINT{split_.Right, split_.Bottom},
                                           clNone, alpha_, pieces_);
        }
        // The pieces do not depend on the panel's size, so a resize only composes them again.
        if (piecesCut_) DrawPngNinePatch(pic, Width(), Height(), pieces_);
    }
}

void TVuskAlphaPanel::PaintHostBackground(TBitmap32& target, POINT origin)
{
    target.FillRectS(RECT{origin.x, origin.y, origin.x + Width(), origin.y + Height()}, classlib::Color32(Color()));
    // Must run before BuildPicture, which builds the card for the stateIndex_ set here.
    CaptureBackground();
    BuildPicture();
    const TBitmap32& snap = snap_[stateIndex_];
    if (!snap.Empty()) {
        RECT dst{origin.x, origin.y, origin.x + snap.Width(), origin.y + snap.Height()}, clip = target.ClipRect(), r;
        // Copies just the part inside the clip. With origin.x at -5 and the clip starting at 0,
        // each row is read from source column 5.
        if (IntersectRect(&r, &dst, &clip))
            for (int y = r.top; y < r.bottom; ++y)
                std::copy_n(snap.ScanLine(y - origin.y) + (r.left - origin.x), r.right - r.left, target.ScanLine(y) + r.left);
    }
    // An uncut picture is stored in slot 0 for both states, so a maximised form falls back to it
    // when slot 1 is empty.
    const TBitmap32& pic = stateIndex_ == 1 && !picture_[1].Empty() ? picture_[1] : picture_[0];
    if (!pic.Empty()) {
        // Blended over the whole panel with per-pixel alpha.
        if (pic.Width() == Width() && pic.Height() == Height()) {
            AlphaBlendPremultiplied(target, origin.x, origin.y, pic);
        } else {
            // Nearest-pixel scaling: for a 24-pixel picture on a 48-pixel panel, x = 47 reads
            // column 47 * 24 / 48 = 23, the last one.
            TBitmap32 scaled(Width(), Height());
            for (int y = 0; y < Height(); ++y)
                for (int x = 0; x < Width(); ++x)
                    scaled.SetPixel(x, y, pic.Pixel(x * pic.Width() / Width(), y * pic.Height() / Height()));
            AlphaBlendPremultiplied(target, origin.x, origin.y, scaled);
        }
    }
}

void TVuskAlphaPanel::PaintWindow(HDC dc) { PaintWindowBuffered(this, dc); }

}  // namespace vusk
