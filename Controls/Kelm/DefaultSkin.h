// The suite's own default look, drawn in code: state strips, check and radio strips and a
// nine-slice frame made of flat shapes, gradients and rounded frames.
#pragma once
#include "Controls/Kelm/KelmType.h"
#include "classlib/PngImage.h"

namespace kelm::defaultskin {

using classlib::TPngImage;

// Palette of the default look.
inline constexpr classlib::TColor32 kAccent = 0xFF1E6FD9;
inline constexpr classlib::TColor32 kAccentDark = 0xFF1553A6;
inline constexpr classlib::TColor32 kFace = 0xFFF4F6F9;
inline constexpr classlib::TColor32 kBorder = 0xFFB8C2CF;
inline constexpr classlib::TColor32 kDisabled = 0xFFD5D9DE;

// A filled rounded rectangle with an anti-aliased edge, composited over what Dst holds.
void FillRoundRect(TBitmap32& dst, const RECT& r, int radius, classlib::TColor32 fill, classlib::TColor32 border);
// A vertical gradient from Top to Bottom colour inside R (pixels replaced).
void VerticalGradient(TBitmap32& dst, const RECT& r, classlib::TColor32 top, classlib::TColor32 bottom);

// Button strip of Cells cells (normal, over, down, disabled, selected), each W x H.
TBitmap32 ButtonStrip(int w, int h, int cells);
// Check-box and radio strips of 8 cells of Size x Size in (unchecked, checked) pairs per state.
TBitmap32 CheckBoxStrip(int size = 16);
TBitmap32 RadioStrip(int size = 16);
// Frame image of W x H with a rounded border and a caption band; Cuts receives its nine-slice cuts.
TBitmap32 FrameImage(int w, int h, TKelmPadding& cuts);
// An anti-aliased line of the given width from (x0, y0) to (x1, y1), composited over Dst.
void DrawLine(TBitmap32& dst, double x0, double y0, double x1, double y1, double width, classlib::TColor32 color);

// Every picture of the default look, made once on first use. Controls reach the default look only
// through Skin() (and the ApplyDefaultSkin helpers of KelmDefaultLook, which copy from it).
struct TKelmSkinSet {
    // Window frame: nine-slice with a soft shadow band of OutAlphaBox margins around the box.
    TBitmap32 FormImage;
    TKelmPadding FormSplit, OutAlphaBox;
    int CaptionHeight = 32;
    // Caption-button strips of CaptionBtnCells cells (normal, over, pressed).
    TBitmap32 BtnMin, BtnMax, BtnRestore, BtnClose, BtnMenu, BtnSkin, BtnSingleClose, BtnSingleMin;
    int CaptionBtnCells = 3;
    // Push button: 5 cells (normal, over, pressed, disabled, selected), cut at ButtonSplit.
    TBitmap32 Button;
    int ButtonCells = 5;
    TKelmPadding ButtonSplit;
    // Check and radio strips: 8 cells in (unchecked, checked) pairs per state.
    TBitmap32 CheckBox, RadioBox;
    int CheckCells = 8;
    // Switch: 4-cell state strips and 7-frame animations (from on, from off).
    TPngImage SwitchOn, SwitchOff, SwitchAniOn, SwitchAniOff;
    int SwitchCells = 4, SwitchFrames = 7;
    // Panel background, three-sliced at PanelSplit.
    TBitmap32 PanelBack;
    TKelmPadding PanelSplit;
    // Message box: frame (cut at MsgSplit, margin MsgAlphaWidth), button strip of 4 cells, close
    // strip of 3 cells, 4 icons and a logo.
    TPngImage MsgForm, MsgBtn, MsgClose, MsgIcons, MsgLogo;
    TKelmPadding MsgSplit;
    int MsgAlphaWidth = 8, MsgCaptionHeight = 30;
    // Progress bar: background and a 2-cell front strip (progress, load), cut at ProgressSplit.
    TBitmap32 ProgressBack, ProgressFront;
    TKelmPadding ProgressSplit;
    // Animator: 8 spinner frames and 4 status cells (start, info, warning, complete).
    TBitmap32 AniFrames, AniStatus;
    int AniFrameCount = 8;
    // Panel hint: 3-cell background, icon and close strips (alert, info, error / normal, hot, pressed).
    TBitmap32 HintBack, HintIcons, HintClose;
    // Disk map: BlockCells square blocks (free, used, fragmented, system, directory, moving, excluded, unknown).
    TBitmap32 Blocks;
    int BlockCells = 8;
    // Window hint: background and 8 spinner frames.
    TPngImage WaitForm, WaitAni;
    int WaitFrames = 8;
    // Scroll bars, vertical and horizontal: a 2-cell track (normal, hover), a 4-cell thumb (normal,
    // over, pressed, disabled) cut at ScrollThumbSplit along the bar, and 4-cell arrows. The
    // horizontal pictures are the vertical ones mirrored across the diagonal.
    TBitmap32 ScrollBack, ScrollThumb, ScrollUp, ScrollDown;
    TBitmap32 ScrollBackH, ScrollThumbH, ScrollLeft, ScrollRight;
    TKelmPadding ScrollThumbSplit, ScrollThumbSplitH;
    int ScrollBackCells = 2, ScrollThumbCells = 4, ScrollBtnCells = 4;
    // Up-down: a 4-cell box (normal, over, pressed, disabled) cut at UpDownSplit, and 4-cell
    // arrow buttons that stack at its right end.
    TPngImage UpDownBox, UpDownUp, UpDownDown;
    TKelmPadding UpDownSplit;
    int UpDownCells = 4;
    // Track bar: a thin rounded track and filled part cut at TrackSplit, a 4-cell round slider.
    TBitmap32 TrackBack, TrackFront, TrackSlider;
    TKelmPadding TrackSplit;
    int TrackSliderCells = 4;
    // Data controls (DefaultSkinData.cpp): a tree check strip of 9 cells in (unchecked, checked,
    // mixed) triples for normal, hot and disabled; a 4-cell expand button (collapsed, collapsed hot,
    // expanded, expanded hot); a 2-cell row highlight (hot, selected); a 3-cell tile highlight
    // (hover, pressed, disabled); the rubber-band picture.
    TBitmap32 TreeCheck, TreeButton, RowHighlight, TileHighlight, SelBox;
    int TreeCheckCells = 9, TreeButtonCells = 4, RowCells = 2, TileCells = 3;
};
// Fills the data-control pictures of the set.
void BuildDataControls(TKelmSkinSet& k);
const TKelmSkinSet& Skin();

}  // namespace kelm::defaultskin
