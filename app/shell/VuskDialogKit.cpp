#include "app/shell/VuskDialogKit.h"

#include "Controls/Vusk/VuskDefaultLook.h"

namespace VuskDialogKit {

namespace {

// The frame's picture laid over a skin picture: the caption band left open (the picture shows
// there), the body and border of the frame kept.
classlib::TPngImage BodyOverlay(const classlib::TPngImage& frame, int captionHeight) {
    classlib::TPngImage p;
    p.CreateBlank(classlib::COLOR_RGBALPHA, 8, frame.Width(), frame.Height());
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const std::uint32_t c = frame.Pixel(x, y) | 0xFF000000u;
            const bool border = x == 0 || x == frame.Width() - 1 || y == frame.Height() - 1;
            p.SetPixel(x, y, y < captionHeight && !border ? 0u : c);
        }
    return p;
}

}  // namespace

int ClientTop() { return vusk::kDefaultCaptionHeight; }

vusk::TVuskForm* MakeDialogFrame(classlib::TForm& form, IPageHost& host, const wchar_t* name, int clientWidth,
                                 int clientHeight) {
    form.BorderStyle = classlib::TBorderStyle::bsNone;
    form.Position = classlib::TPosition::poOwnerFormCenter;
    if (HWND owner = host.OwnerWindow()) form.OwnerWindow = owner;
    form.SetBounds(0, 0, clientWidth + 2 * kClientLeft, clientHeight + ClientTop() + 1);
    auto* frame = new vusk::TVuskForm(&form);
    frame->Name = name;
    frame->SetParent(&form);
    vusk::ApplyDefaultSkin(*frame);
    frame->CanMove = true;
    frame->SupportResize = false;
    return frame;
}

void TakeHostSkin(IPageHost& host, vusk::TVuskForm& frame, bool withColour) {
    const TFrameSkin skin = host.FrameSkin();
    classlib::TBitmap32 picture;
    if (skin.Picture && !skin.Picture->Empty()) {
        picture.Assign(*skin.Picture);
    } else if (withColour && skin.Color != classlib::clNone) {
        // The colour as the whole frame's picture: the caption band shows it as it is.
        picture.SetSize(frame.ImgForm.Width(), frame.ImgForm.Height());
        picture.Clear(classlib::Color32(skin.Color));
    } else {
        return;
    }
    frame.ImgShadowForm = BodyOverlay(frame.ImgForm, frame.CaptionHeight);
    frame.SkinPicture.SetGraphic(classlib::TGraphicKind::Bitmap, picture);
    frame.UpdateSkinBackground(frame.IsLoading());
}

vusk::TVuskPngButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                                const std::wstring& caption, int l, int t, int w, int h) {
    auto* b = new vusk::TVuskPngButton(owner);
    b->Name = name;
    b->SetParent(parent);
    b->SetBounds(l, t, w, h);
    vusk::ApplyDefaultSkin(*b);
    b->SetTransparent(true);
    b->SetCaption(caption);
    b->BuildStateImages();
    return b;
}

vusk::TVuskLabel* NewLabel(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                           const std::wstring& caption, int l, int t, int w, int h, classlib::TColor colour) {
    auto* lbl = new vusk::TVuskLabel(owner);
    lbl->Name = name;
    lbl->SetParent(parent);
    lbl->SetAutoSize(false);
    lbl->SetTransparent(true);
    lbl->SetBounds(l, t, w, h);
    lbl->Font().SetName(L"Tahoma");
    lbl->Font().SetSize(8);
    lbl->Font().SetColor(colour);
    lbl->SetShowAccelChar(false);
    lbl->SetCaption(caption);
    return lbl;
}

}  // namespace VuskDialogKit
