// The avatar picker of the home page: one of the avatars that come with the program (the "headers"
// folder beside it), or a square cut from a picture of the user's own, scaled to 40 x 40 and kept as
// "CustomHead.Png" in the data folder.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskImageList.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "Controls/Vusk/VuskScrollBarRes.h"
#include "Controls/Vusk/VuskSkinView.h"
#include "app/shell/PageHost.h"
#include "classlib/Bitmap32.h"
#include "classlib/Forms.h"

namespace UChangeHeader {

// The working area of the custom page.
inline constexpr int kWorkWidth = 320, kWorkHeight = 240;
inline constexpr int kAvatarSize = 40;

// The crop box on the working area; -1 everywhere for none.
struct TCropBox {
    int Left = -1, Top = -1, Right = -1, Bottom = -1;
    bool operator==(const TCropBox&) const = default;
    bool Set() const { return Left >= 0 || Right >= 0 || Top >= 0 || Bottom >= 0; }
};

// Keeps the box square and inside the working area before it is drawn: the shorter side grows (or,
// while the last drag position lies at or beyond the bottom-right corner, the longer side shrinks),
// and a box past the left or top edge is pulled in with its other side adjusted. False (the box
// unchanged) when there is no box or it reaches past the right or bottom edge: nothing is drawn.
bool SquareCropBox(TCropBox& box, POINT lastPos);
// The handle under (x, y): 0 top-left, 1 left, 2 bottom-left, 3 top, 4 bottom, 5 top-right, 6 right,
// 7 bottom-right, 8 the inside; -1 none.
int HitHandle(const TCropBox& box, int x, int y);
// A drag of Handle to (x, y); the inside (8) moves the box by the movement since LastPos, kept in the
// working area, and LastPos follows. Positions outside the working area are ignored.
void DragHandle(TCropBox& box, int handle, int x, int y, POINT& lastPos);
// Where a picture of this size goes on the working area: centred when it is smaller in both
// directions, else at the top-left corner (and scrolled).
POINT PlacePicture(int width, int height);

// The Data of a system avatar in the grid: its file and its cell in the image list.
class THeadItem : public classlib::TObject {
public:
    std::wstring Path;
    bool Flag1 = false, Flag2 = false;
    int ImageIndex = -1;
};

class TFrmChangeHeader : public classlib::TForm {
public:
    TFrmChangeHeader(classlib::TComponent* owner, IPageHost& host);
    ~TFrmChangeHeader() override;

    vusk::TVuskForm* dfrm1;
    vusk::TVuskPngButton *btncustom, *btnsys, *btnlocal, *btnok, *btncancel;
    vusk::TVuskPanel* pnlcustom;
    vusk::TVuskImage *ImageForPreview, *Image2;
    vusk::TVuskLabel *lblformat, *lblpreview, *lblsize;
    vusk::TVuskPngScrollBar *imgverbar, *imghorbar;
    vusk::TVuskSkinView* lvHead;
    // Shown in place of the avatar grid when no avatar came with the program: what to do instead.
    vusk::TVuskPanel* pnlnoavatar;
    vusk::TVuskLabel* lblnoavatar;
    vusk::TVuskImageList* VuskImageList1;
    vusk::TVuskScrollBarRes* VuskScrollBarRes1;   // the look of the avatar grid's vertical bar

    // The avatar files found in the "headers" folder beside the program.
    const std::vector<std::wstring>& AvatarFiles() const { return avatars_; }
    // Tells the home page the new avatar picture.
    std::function<void(const classlib::TBitmap32& avatar)> OnAvatarChanged;

    void ApplyLanguage();
    void ShowCustomPage(bool custom);
    // A system avatar was clicked (the file of its item).
    void ChooseSystemAvatar(const std::wstring& path);
    // Loads a picture for cropping; false when it cannot be read.
    bool LoadPicture(const std::wstring& fileName);
    void LocalPhotos();
    // Scroll offsets of a large picture.
    void ScrollTo(int x, int y);
    // The mouse on the preview (its handlers; tests call them directly).
    void PreviewMouseDown(int x, int y);
    void PreviewMouseMove(bool leftDown, int x, int y);
    void PreviewMouseUp();
    // Saves the 40 x 40 result as CustomHead.Png and stores the choice; true when saved.
    bool SaveCustomAvatar();

    const TCropBox& CropBox() const { return box_; }
    int ActiveHandle() const { return handle_; }
    POINT ScrollOffset() const { return offset_; }
    const classlib::TBitmap32& Working() const { return working_; }
    const classlib::TBitmap32& Preview() const { return preview_; }
    const classlib::TBitmap32& Result() const { return result_; }

private:
    // The handle under (x, y) becomes the active one and the cursor shows it.
    void PointAt(int x, int y);
    void DrawCropBox();
    void UpdateSmallPreview();
    void CopySource();
    IPageHost& host_;
    std::vector<std::wstring> avatars_;
    classlib::TBitmap32 working_, source_, preview_, result_;
    POINT offset_{0, 0};
    TCropBox box_;
    int handle_ = -1;
    POINT last_{-1, -1};
    bool pressed_ = false;   // the left button went down on the preview and is still held
    bool scrolling_ = false;
};

}  // namespace UChangeHeader
