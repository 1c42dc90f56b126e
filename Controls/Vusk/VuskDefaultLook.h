// The suite's default look for the Vusk controls: each helper gives a control (or a shared skin
// resource) pictures drawn in code from the same palette and shapes as the Kelm default look, so a
// dialog built on either control set looks alike. Stored skins replace them through the controls'
// own properties.
#pragma once
#include "Controls/Vusk/VuskAlphaPanel.h"
#include "Controls/Vusk/VuskAnimator.h"
#include "Controls/Vusk/VuskEdit.h"
#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskMsgBox.h"
#include "Controls/Vusk/VuskNcPaintor.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "Controls/Vusk/VuskScrollBarRes.h"
#include "Controls/Vusk/VuskProgress.h"
#include "Controls/Vusk/VuskSkinView.h"
#include "Controls/Vusk/VuskWindowHint.h"

namespace vusk {

// The caption band's height of the default frame.
inline constexpr int kDefaultCaptionHeight = 30;

// The dialog frame: a rounded picture with a caption band (nine-sliced to any size; the window's
// rounded region cuts its corners), an outer shadow, a bold white caption; no caption buttons (the
// caller adds the ones it wants).
void ApplyDefaultSkin(TVuskForm& frame);
// The frame's close button (the frame shows none without its picture).
void GiveCloseButton(TVuskForm& frame);
// A push button: a five-cell strip (normal, over, down, disabled, selected) stretched between its
// rounded ends, and the six state fonts (dark text; grey when disabled).
void ApplyDefaultSkin(TVuskPngButton& button);
// A tab button: the same cells as a tab, the selected cell white with an accent line along its top.
void ApplyDefaultTabSkin(TVuskPngButton& button);
// The six state fonts of a button take Face, Charset and Size (each keeps its colour and style).
void SetButtonFonts(TVuskPngButton& button, const std::wstring& face, int charset, int size);
void ApplyDefaultSkin(TVuskProgress& progress);
// A spinner of FrameCount frames of Size x Size (the strip the animator cuts).
void ApplyDefaultSkin(TVuskAnimator& animator, int size, int frameCount);
// A thin bar without end buttons (the thickness is the control's width or height).
void ApplyDefaultSkin(TVuskPngScrollBar& bar);
// A vertical bar's look, Thick pixels wide, for a view that makes its bar from it.
void ApplyDefaultSkin(TVuskScrollBarRes& res, int thick);
// The item frame of a picture grid: light around every item, the accent colour around the hot one.
void ApplyDefaultSkin(TVuskSkinView& view);
// The skinned non-client frame: a caption band and a 1-pixel border of Band, a white client area,
// a close button and a logo.
void ApplyDefaultSkin(TVuskNcResource& resource, TColor band);
// A one-line edit: a three-cell frame (normal, hover, focused) cut into ends and a stretched middle,
// and the caret picture.
void ApplyDefaultSkin(TVuskEdit& edit);
// A card: a rounded picture of Fill with a light border, nine-sliced to the panel's size.
void ApplyDefaultSkin(TVuskAlphaPanel& panel, std::uint32_t fill = 0xFFFFFFFF);
// Message box: button strip, icon strip (warning, error, information, confirmation) and fonts.
void ApplyDefaultSkin(TVuskMsgBox& box);
// The waiting window: the default look's white card with a soft shadow, Width pixels wide (never
// narrower than the default look's own), the spinner strip, and the rim the text keeps clear of.
void ApplyDefaultSkin(TVuskWindowHint& hint, int width = 0);

}  // namespace vusk
