/*
 * Dresses controls and style objects in the built-in look by copying pictures, state counts and
 * split margins from the set that Skin() returns. Targets that derive cell sizes from their strips
 * get a closing call such as UpdateCells, Prepare or CutStrips, which must stay behind the
 * assignments it depends on. The overloads for a form and for a scroll bar first fill the caller's
 * style and then attach it by address; they neither create nor own it.
 */
#include "Controls/Kelm/KelmDefaultLook.h"

namespace kelm {

using defaultskin::Skin;

void ApplyDefaultSkin(TKelmFormStyle& style)
{
    const auto& k = Skin();
    style.SetImgForm(k.FormImage);
    style.FormSplit.Assign(k.FormSplit);
    style.OutAlphaBox.Assign(k.OutAlphaBox);
    style.SetImgBtnMin(k.BtnMin);
    style.SetImgBtnMax(k.BtnMax);
    style.SetImgBtnRestore(k.BtnRestore);
    style.SetImgBtnClose(k.BtnClose);
    style.SetImgBtnMenu(k.BtnMenu);
    style.SetImgBtnSkin(k.BtnSkin);
    style.SetImgBtnSingleClose(k.BtnSingleClose);
    style.SetImgBtnSingleMin(k.BtnSingleMin);
    style.BtnCaptionStateCount = k.CaptionBtnCells;
    // Centres the buttons in the caption by the height of the close button, then moves them down
    // one pixel. A caption of 30 with a button of 20 gives (30 - 20) / 2 + 1 = 6.
    style.BtnTopFix = (k.CaptionHeight - k.BtnClose.Height()) / 2 + 1;
    style.BtnMargin = 0;
    style.BtnMinHint = L"Minimize";
    style.BtnMaxHint = L"Maximize";
    style.BtnRestoreHint = L"Restore";
    style.BtnCloseHint = L"Close";
    style.BtnMenuHint = L"Menu";
    style.BtnSkinHint = L"Skin";
    style.CutPoint = WcNone;
}

void ApplyDefaultSkin(TKelmForm& frame, TKelmFormStyle& style)
{
    // The style is filled before it is attached below, so the frame never takes on a half-filled
    // one from here.
    ApplyDefaultSkin(style);
    frame.CaptionFont.SetColor(classlib::clWhite);
    frame.CaptionFont.SetStyle(classlib::fsBold);
    frame.SetCaptionHeight(Skin().CaptionHeight);
    frame.SetTitleLeftFix(6);
    frame.SetColor(0x00F9F6F4);
    frame.SetFormStyle(&style);
    frame.SetUseSkin(true);
}

void ApplyDefaultSkin(TKelmCommonCtrlStyle& style)
{
    style.SetImgCheckBox(Skin().CheckBox);
    style.SetImgRadioBox(Skin().RadioBox);
    // One count serves both strips, so the check box and radio box pictures need the same number
    // of cells.
    style.CheckStateCount = Skin().CheckCells;
}

void ApplyDefaultSkin(TKelmButton& b)
{
    b.SetImgBtn(Skin().Button);
    b.BtnStateCount = Skin().ButtonCells;
    b.SetBtnSplit(Skin().ButtonSplit);
    // Comes last so that the button sees the picture, state count and split together.
    b.ImageChanged();
}

void ApplyDefaultSkin(TKelmSwitch& sw)
{
    const auto& k = Skin();
    sw.ImgSwitchOn = k.SwitchOn;
    sw.ImgSwitchOff = k.SwitchOff;
    sw.ImgAnimateListOn = k.SwitchAniOn;
    sw.ImgAnimateListOff = k.SwitchAniOff;
    // The on and off sides share one cell count and one frame count, so their strips must be laid
    // out alike.
    sw.SetCounts(k.SwitchCells, k.SwitchCells, k.SwitchFrames, k.SwitchFrames);
    sw.Prepare();
}

void ApplyDefaultSkin(TKelmPanel& panel)
{
    panel.SetImgSplit(Skin().PanelSplit);
    panel.SetImgBack(Skin().PanelBack);
}

void ApplyDefaultSkin(TKelmMessageBox& box)
{
    const auto& k = Skin();
    box.ImgForm = k.MsgForm;
    box.FormSplit.Assign(k.MsgSplit);
    box.AlphaWidth = k.MsgAlphaWidth;
    box.CaptionHeight = k.MsgCaptionHeight;
    box.ImgLogo = k.MsgLogo;
    box.ImgClose = k.MsgClose;
    box.ImgBtn = k.MsgBtn;
    // Fixed here instead of read from the skin: a new button strip must again have four states, or
    // this number must change with it.
    box.BtnStateCount = 4;
    box.ImgMsg = k.MsgIcons;
    box.FontTitle.SetColor(classlib::clWhite);
    box.FontTitle.SetStyle(classlib::fsBold);
    box.FontMsg.SetColor(0x303030);
    box.FontBtn.SetColor(0x303030);
    box.CutStrips();
}

void ApplyDefaultSkin(TKelmProgress& p)
{
    p.SetImgBack(Skin().ProgressBack);
    p.SetImgFront(Skin().ProgressFront);
    // The front picture must hold two states, as the count does not come from the skin.
    p.FrontStateCount = 2;
    p.SetImgSplit(Skin().ProgressSplit);
    p.UpdateSizes();
}

void ApplyDefaultSkin(TKelmAnimator& a)
{
    a.SetImgAni(Skin().AniFrames);
    a.FrameCount = Skin().AniFrameCount;
    a.SetImgStatus(Skin().AniStatus);
    a.StatusCount = 4;
    a.UpdateCells();
}

void ApplyDefaultSkin(TKelmPanelHint& h)
{
    h.SetImgBack(Skin().HintBack);
    h.SetImgIco(Skin().HintIcons);
    h.SetImgClose(Skin().HintClose);
    // The back, icon and close strips must each hold three states, and the widths are worked out
    // from these counts in the next call.
    h.BackStateCount = h.IcoStateCount = h.CloseStateCount = 3;
    h.UpdateCellWidths();
}

void ApplyDefaultSkin(TKelmDiskMap& m)
{
    m.SetImgBlock(Skin().Blocks);
    m.SetBlockCount(Skin().BlockCells);
    m.UpdateBlockSize();
}

void ApplyDefaultSkin(TKelmWindowHint& h)
{
    h.ImgForm = Skin().WaitForm;
    h.ImgAni = Skin().WaitAni;
    h.FrameCount = Skin().WaitFrames;
    // Cuts by FrameCount, so both the strip and the count have to be in place.
    h.CutFrames();
}

void ApplyDefaultSkin(TKelmScrollStyle& style, TKelmScrollkind kind)
{
    const auto& k = Skin();
    // Any kind other than skVer gets the horizontal pictures. The state counts are shared, so both
    // sets need equal numbers of cells.
    const bool vert = kind == skVer;
    style.SetImgBack(vert ? k.ScrollBack : k.ScrollBackH);
    style.SetImgSlider(vert ? k.ScrollThumb : k.ScrollThumbH);
    style.SetImgBtnLT(vert ? k.ScrollUp : k.ScrollLeft);
    style.SetImgBtnRB(vert ? k.ScrollDown : k.ScrollRight);
    style.BackStateCount = k.ScrollBackCells;
    style.SliderStateCount = k.ScrollThumbCells;
    style.BtnStateCount = k.ScrollBtnCells;
    style.SliderSplit.Assign(vert ? k.ScrollThumbSplit : k.ScrollThumbSplitH);
    // The skin has no values for these last settings; they are reset so that nothing from an
    // earlier look stays in a reused style.
    style.BackSplit = TKelmPadding{};
    style.BtnoffSet = 0;
    style.ShowButton = true;
}

void ApplyDefaultSkin(TKelmScrollBar& bar, TKelmScrollStyle& style)
{
    // The pictures follow the bar's present Kind, so set that first. A style shared by a vertical
    // and a horizontal bar would keep the pictures of whichever was dressed last.
    ApplyDefaultSkin(style, bar.Kind());
    bar.SetScrollStyle(&style);
    bar.UpdateCells();
    bar.Redraw();
}

void ApplyDefaultSkin(TKelmUpDown& u)
{
    const auto& k = Skin();
    u.ImgBox = k.UpDownBox;
    u.ImgBtnUp = k.UpDownUp;
    u.ImgBtnDown = k.UpDownDown;
    u.BoxStateCount = k.UpDownCells;
    // The box and both buttons take the same count, so their three strips need equal numbers of
    // states.
    u.BtnStateCount = k.UpDownCells;
    u.Boxsplit.Assign(k.UpDownSplit);
    u.Prepare();
}

void ApplyDefaultSkin(TKelmTrackBar& bar)
{
    const auto& k = Skin();
    TKelmTrackBar::SetImage(bar.ImgBack, k.TrackBack);
    TKelmTrackBar::SetImage(bar.ImgFront, k.TrackFront);
    TKelmTrackBar::SetImage(bar.ImgSlider, k.TrackSlider);
    bar.SliderStateCount = k.TrackSliderCells;
    bar.ImgSplit.Assign(k.TrackSplit);
    // Cell sizes are brought up to date before the redraw that uses them.
    bar.UpdateCells();
    bar.Redraw();
}

}  // namespace kelm
