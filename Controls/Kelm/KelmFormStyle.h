// The window frame's style component: the frame image nine-sliced over the whole window, the margins
// of its transparent outer (shadow) band, the caption-button strips and the layout constants of the
// buttons. The component tells no frame about changes: whoever changes it rebuilds the frame.
#pragma once
#include <string>
#include "Controls/Kelm/KelmType.h"

namespace kelm {

class TKelmFormStyle : public classlib::TComponent {
public:
    explicit TKelmFormStyle(classlib::TComponent* owner);

    TBitmap32 ImgForm;
    TKelmPadding FormSplit;    // cut positions inside ImgForm
    TKelmPadding OutAlphaBox;  // margins of the transparent outer band
    TBitmap32 ImgBtnMin, ImgBtnMax, ImgBtnRestore, ImgBtnClose, ImgBtnMenu, ImgBtnSkin, ImgBtnSingleClose,
        ImgBtnSingleMin;
    int BtnTopFix = 0, BtnRightFix = 0, BtnMargin = 0;
    std::wstring BtnMinHint, BtnMaxHint, BtnRestoreHint, BtnCloseHint, BtnMenuHint, BtnSkinHint;
    int BtnCaptionStateCount = 3;
    TKelmFormCutPoint CutPoint = WcNone;
    bool UseAlphaCut = true;

    // Image writers copy the bitmap (blend, merge).
    void SetImgForm(const TBitmap32& b) { Copy(ImgForm, b); }
    void SetImgBtnMin(const TBitmap32& b) { Copy(ImgBtnMin, b); }
    void SetImgBtnMax(const TBitmap32& b) { Copy(ImgBtnMax, b); }
    void SetImgBtnRestore(const TBitmap32& b) { Copy(ImgBtnRestore, b); }
    void SetImgBtnClose(const TBitmap32& b) { Copy(ImgBtnClose, b); }
    void SetImgBtnMenu(const TBitmap32& b) { Copy(ImgBtnMenu, b); }
    void SetImgBtnSkin(const TBitmap32& b) { Copy(ImgBtnSkin, b); }
    void SetImgBtnSingleClose(const TBitmap32& b) { Copy(ImgBtnSingleClose, b); }
    void SetImgBtnSingleMin(const TBitmap32& b) { Copy(ImgBtnSingleMin, b); }

    // Loads a PNG file as the frame image; a missing file or an empty image changes nothing.
    void LoadImgFormFromFile(const std::wstring& fileName);

private:
    static void Copy(TBitmap32& dst, const TBitmap32& src);
};

// The frame image nine-sliced over Dst's whole area with the cut positions Split: corners at their
// size, edges and centre stretched, composited by the image's draw mode. With cuts that are not in
// increasing order the whole image is stretched over Dst.
void DrawFormImage(TBitmap32& dst, const TBitmap32& img, const TKelmPadding& split);

}  // namespace kelm
