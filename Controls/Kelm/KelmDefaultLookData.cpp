/*
 * Fills the tree, the check and radio group and the page view with pictures, cell counts and
 * colours from the one Skin() record. For the tree and the group, a given scroll style first gets
 * its bar pictures and is then handed to the control, and the cell computation comes last so that
 * the strips and counts are already in place.
 */
#include "Controls/Kelm/KelmDefaultLook.h"

namespace kelm {

using defaultskin::Skin;

void ApplyDefaultSkin(TKelmTreeView& tree, TKelmScrollStyle* ver, TKelmScrollStyle* hor)
{
    const auto& k = Skin();
    tree.SetImgCheck(k.TreeCheck);
    tree.CheckStateCount = k.TreeCheckCells;
    tree.SetImgBtnPlus(k.TreeButton);
    tree.SetImgitem(k.RowHighlight);
    tree.ItemStateCount = k.RowCells;
    tree.SetImgSelBox(k.SelBox);
    tree.SetBorderColor(classlib::TColor(0xCFC2B8));
    // A null style leaves the tree's vertical scroll style as it was; a given one is handed over
    // by pointer after its pictures are in.
    if (ver) {
        ApplyDefaultSkin(*ver, skVer);
        tree.SetVerScrollStyle(ver);
    }
    if (hor) {
        ApplyDefaultSkin(*hor, skHor);
        tree.SetHorScrollStyle(hor);
    }
    tree.UpdateCells();
}

void ApplyDefaultSkin(TKelmCheckRadioGroup& group, TKelmScrollStyle* hor)
{
    const auto& k = Skin();
    // The marks are always drawn from the check strip: a radio group takes the round one there.
    group.SetImgCheckBox(group.RadioItem() ? k.RadioBox : k.CheckBox);
    group.SetImgRadioBox(k.RadioBox);
    group.SetImgSelBox(k.SelBox);
    group.SetCheckStateCount(k.CheckCells);
    group.SelectColor = classlib::TColor(0xF7E0CF);
    group.SetBorderColor(classlib::TColor(0xCFC2B8));
    if (hor) {
        ApplyDefaultSkin(*hor, skHor);
        group.SetHorScrollStyle(hor);
    }
    group.UpdateCellSize();
}

void ApplyDefaultSkin(TKelmPageView& view)
{
    const auto& k = Skin();
    view.SetImgitem(k.TileHighlight);
    view.ItemStateCount = k.TileCells;
    view.SetImgSelBox(k.SelBox);
    view.FontColorNormal = classlib::TColor(0x303030);
    view.FontColorOver = classlib::TColor(0xD96F1E);
    view.FontColorDown = classlib::TColor(0xA65315);
}

}  // namespace kelm
