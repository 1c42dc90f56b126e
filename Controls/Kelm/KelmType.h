// Shared types of the Kelm toolkit: paddings, the enumerations that stored forms name, and the
// abstract image list the controls draw glyphs from.
#pragma once
#include <stdexcept>
#include "classlib/Bitmap32.h"
#include "classlib/Components.h"
#include "classlib/Graphics.h"

namespace kelm {

using classlib::TBitmap32;
using classlib::TCanvas;

// The class library's assignment error.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Four integers; read as two cut points inside an image or as four margins, as each user says.
class TKelmPadding {
public:
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    // 0 Left, 1 Top, 2 Right, 3 Bottom; other indexes are ignored.
    void SetByIndex(int index, int value);
    int GetByIndex(int index) const;
    void Assign(const TKelmPadding& src) { Left = src.Left; Top = src.Top; Right = src.Right; Bottom = src.Bottom; }
    // Assigning anything but a padding is an error.
    void Assign(const classlib::TObject* src);
    bool operator==(const TKelmPadding& o) const = default;
};

enum TKelmFormBtn { WbiMenu, WbiMinimize, WbiMaximize, WbiSkin };
using TKelmFormBtns = unsigned;  // bit (1 << TKelmFormBtn)
inline constexpr TKelmFormBtns FormBtn(TKelmFormBtn b) { return 1u << b; }
enum TKelmFormState { WisNormal, WisMax };
enum TKelmFormCutPoint { WcNone, WcOne, WcThree, WcEight };
enum TSkinDrawMode { SmAuto, SmCrop, SmStretch, SmTile };
enum TSkinMixMode { SmmBlend, SmmMerge };
enum TKelmBtnStatus { bsNormal, bsOver, bsDown, bsDisable, bsSelect, bsFocus };
enum TKelmLayout { wlGlphyLeft, wlGlphyTop, wlGlphyRight, wlGlphyBottom };
enum TSplitMode { SmHor, SmVer };
enum TKelmScrollkind { skHor, skVer };
enum TKelmProgressKind { WpVer, WpHor };
enum TKelmTimeSetting { WtsHour, WtsMinute, WtsSecond };
using TKelmTimeSettings = unsigned;
enum TKelmTrackBarKind { WtkHor, WtkVer };
enum TKelmListViewStyle { WvsIcon, WvsList, WvsReport };
enum TKelmBackGroundDrawMode { DMGrop, DMCenter, DMStretched, DMTiled, DMAutoSize };
enum TKelmHintKind { WhAlbert, WhInfo, WhError };
enum TKelmImageType { KelUnknown, KelICON, KelBMP, KelJPG, KelGIF, KelPNG };

// Abstract image list: the cell size and three operations; the base draws nothing.
class TKelmImgList : public classlib::TComponent {
public:
    explicit TKelmImgList(classlib::TComponent* owner) : TComponent(owner) {}
    int ImgWidth = 16;
    int ImgHeight = 16;
    virtual int GetCount() const { return 0; }
    virtual void Draw(TCanvas& /*canvas*/, int /*x*/, int /*y*/, int /*index*/, bool /*enabled*/) {}
    virtual void DrawTo(TBitmap32& /*dst*/, int /*x*/, int /*y*/, int /*index*/, bool /*enabled*/) {}
};

}  // namespace kelm
