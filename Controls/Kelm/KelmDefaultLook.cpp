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
    ApplyDefaultSkin(style);
    frame.CaptionFont.SetColor(classlib::clWhite);
    frame.CaptionFont.SetStyle(classlib::fsBold);
    frame.SetCaptionHeight(Skin().CaptionHeight);
    frame.SetTitleLeftFix(6);
    frame.SetColor(0x00F9F6F4);
    frame.SetFormStyle(&style);
    frame.SetUseSkin(true);
}

}  // namespace kelm
