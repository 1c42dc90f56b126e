// The default look of the data controls: every cell of every strip they draw from holds a picture
// (visible, not black), and the cell counts divide the strips.
#include <gtest/gtest.h>
#include <string>
#include "Controls/Kelm/DefaultSkin.h"

using namespace classlib;
using namespace kelm;

TEST(KelmDataSkin, EveryCellOfEveryDataStripHoldsAPicture)
{
    const defaultskin::TKelmSkinSet& k = defaultskin::Skin();
    struct Strip {
        const char* name;
        const TBitmap32& img;
        int cells;
    };
    const Strip strips[] = {
        {"tree check", k.TreeCheck, k.TreeCheckCells},   {"expand button", k.TreeButton, k.TreeButtonCells},
        {"row highlight", k.RowHighlight, k.RowCells},   {"tile highlight", k.TileHighlight, k.TileCells},
        {"rubber band", k.SelBox, 1},                    {"group check", k.CheckBox, k.CheckCells},
        {"group radio", k.RadioBox, k.CheckCells},
    };
    for (const Strip& s : strips) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.img.Empty());
        ASSERT_EQ(s.img.Width() % s.cells, 0);
        const int cw = s.img.Width() / s.cells;
        for (int c = 0; c < s.cells; ++c) {
            int seen = 0, lit = 0;
            for (int y = 0; y < s.img.Height(); ++y)
                for (int x = c * cw; x < (c + 1) * cw; ++x) {
                    const TColor32 p = s.img.Pixel(x, y);
                    seen += AlphaOf(p) > 0;
                    lit += AlphaOf(p) > 0 && (p & 0x00FFFFFF) != 0;
                }
            EXPECT_GT(seen, cw * s.img.Height() / 4) << "cell " << c;
            EXPECT_GT(lit, 0) << "cell " << c;
        }
    }
    // The three check columns of the tree differ in every row (unchecked, checked, mixed).
    const int cw = k.TreeCheck.Width() / k.TreeCheckCells;
    for (int row = 0; row < 3; ++row)
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b) {
                int differ = 0;
                for (int y = 0; y < k.TreeCheck.Height(); ++y)
                    for (int x = 0; x < cw; ++x)
                        differ += k.TreeCheck.Pixel((row * 3 + a) * cw + x, y) != k.TreeCheck.Pixel((row * 3 + b) * cw + x, y);
                EXPECT_GT(differ, 8) << row << ":" << a << "/" << b;
            }
}
