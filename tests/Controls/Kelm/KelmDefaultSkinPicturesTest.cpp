// The default look's pictures, pixel for pixel: every picture of the set is compared with a digest of
// its size and pixels as the look was last drawn and looked at. The drawing code may be reworked
// (faster spans, direct pixel access) only so long as not one byte of a picture moves.
//
// The table changes only when the look is changed on purpose, with the new pictures looked at: a
// mismatch prints the row to put in its place.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include "Controls/Kelm/DefaultSkin.h"

using namespace classlib;
using namespace kelm;

namespace {
// FNV-1a over the width, the height and each pixel as $AARRGGBB, rows top to bottom.
struct TDigest {
    std::uint64_t h = 0xCBF29CE484222325ull;
    void Add(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    }
};

template <typename TPicture>
std::uint64_t DigestOf(const TPicture& p)
{
    TDigest d;
    d.Add(static_cast<std::uint32_t>(p.Width()));
    d.Add(static_cast<std::uint32_t>(p.Height()));
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) d.Add(p.Pixel(x, y));
    return d.h;
}

struct TPictureRow {
    const char* name;
    std::uint64_t digest;
    std::uint64_t expected;
};
}  // namespace

TEST(KelmDefaultSkin, EveryPictureIsTheOneLastLookedAt)
{
    const defaultskin::TKelmSkinSet& k = defaultskin::Skin();
#define PICTURE(field, expected) TPictureRow{#field, DigestOf(k.field), expected}
    const TPictureRow rows[] = {
        PICTURE(FormImage, 0x4922E102E3258C4Dull),
        PICTURE(BtnMin, 0x63EFB11F97DA9895ull),
        PICTURE(BtnMax, 0x606BD4743A3F45ADull),
        PICTURE(BtnRestore, 0xC8023C4B60357248ull),
        PICTURE(BtnClose, 0x0CF4F2A008116AB5ull),
        PICTURE(BtnMenu, 0x5183D40D00259DF5ull),
        PICTURE(BtnSkin, 0x124698F4B02F8575ull),
        PICTURE(BtnSingleClose, 0x0CF4F2A008116AB5ull),
        PICTURE(BtnSingleMin, 0x63EFB11F97DA9895ull),
        PICTURE(Button, 0x1C93BE4F3A1C7121ull),
        PICTURE(CheckBox, 0xE23B1C3439117DDEull),
        PICTURE(RadioBox, 0x50281F4C977E51F5ull),
        PICTURE(SwitchOn, 0x100040D58F164685ull),
        PICTURE(SwitchOff, 0x24208BE170D62CCDull),
        PICTURE(SwitchAniOn, 0x91E7E64C2736904Eull),
        PICTURE(SwitchAniOff, 0x2BD77337DC1E1B5Eull),
        PICTURE(PanelBack, 0x389015951C592D39ull),
        PICTURE(MsgForm, 0xFBB7F5E1B94C2319ull),
        PICTURE(MsgBtn, 0xBE190C33882EB978ull),
        PICTURE(MsgClose, 0x0CF4F2A008116AB5ull),
        PICTURE(MsgIcons, 0xF838B958F0ABCDF8ull),
        PICTURE(MsgLogo, 0x424D7F802216A315ull),
        PICTURE(ProgressBack, 0x67D4235CE2EF0F5Dull),
        PICTURE(ProgressFront, 0x8FBD15436F530B41ull),
        PICTURE(AniFrames, 0x9687C9A1DA926E3Aull),
        PICTURE(AniStatus, 0xE1D4FD532FF88C98ull),
        PICTURE(HintBack, 0x4F38A188860E0B23ull),
        PICTURE(HintIcons, 0x838BCEB154A9F29Cull),
        PICTURE(HintClose, 0x76626B6E4FBFC7EDull),
        PICTURE(Blocks, 0x4C739695C66867E1ull),
        PICTURE(WaitForm, 0xC2BC501E2C4193BAull),
        PICTURE(WaitAni, 0xE8187C5F81516689ull),
        PICTURE(ScrollBack, 0x6FD65C74BD17D865ull),
        PICTURE(ScrollThumb, 0x0C8411BDBB7D7E35ull),
        PICTURE(ScrollUp, 0x5F0A959BEB7598C7ull),
        PICTURE(ScrollDown, 0x7E31EF0C92861253ull),
        PICTURE(ScrollBackH, 0xFDBACA80B667EC99ull),
        PICTURE(ScrollThumbH, 0x5CBD6E08F82B0B81ull),
        PICTURE(ScrollLeft, 0x23AA9719E79B0BB9ull),
        PICTURE(ScrollRight, 0xEDBCE8FE4B348519ull),
        PICTURE(UpDownBox, 0x8E74E2F5777C8904ull),
        PICTURE(UpDownUp, 0xD5FBE8E0E2DA2C16ull),
        PICTURE(UpDownDown, 0x74CCE339B8BD0B66ull),
        PICTURE(TrackBack, 0xA6C44845048CEAC7ull),
        PICTURE(TrackFront, 0x4A1000B5C5E2CAD7ull),
        PICTURE(TrackSlider, 0x5DD064D372DB5F65ull),
        PICTURE(TreeCheck, 0x5A122A1C7110CAA5ull),
        PICTURE(TreeButton, 0xB33F52FEDFCACEBDull),
        PICTURE(RowHighlight, 0x92A043327AC78AB3ull),
        PICTURE(TileHighlight, 0xFE3F157635F99B75ull),
        PICTURE(SelBox, 0x525968B7C803F8ADull),
    };
#undef PICTURE
    for (const TPictureRow& r : rows) {
        char row[96];
        std::snprintf(row, sizeof row, "PICTURE(%s, 0x%016llXull),", r.name, static_cast<unsigned long long>(r.digest));
        EXPECT_EQ(r.digest, r.expected) << "the picture " << r.name << " changed; its row now: " << row;
    }
}
