// The pictures of the context-menu manager's rows: an entry's own ".ico" file, an executable's or
// library's icon (for a "New" entry the one at its icon index), and the two preset pictures where
// the entry gives none. And the program pictures the startup manager's tabs share.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/tuneup/uContext.h"
#include "classlib/SysUtils.h"
#include "app/tuneup/uStartupKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/TestSupport.h"

using uContextMenuHelper::TContextMenuItem;

namespace {

// A 32 x 32 icon file of one opaque colour (32 bits per pixel, BGRA).
std::string IcoBytes(std::uint32_t bgra) {
    const int n = 32;
    const std::uint32_t xorSize = n * n * 4, andSize = n * 4;
    const std::uint32_t imageSize = 40 + xorSize + andSize;
    std::string b;
    auto put16 = [&](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    put16(0), put16(1), put16(1);                       // header: icon, one image
    b += static_cast<char>(n), b += static_cast<char>(n), b += '\0', b += '\0';
    put16(1), put16(32), put32(imageSize), put32(22);   // planes, bits, size, offset
    put32(40), put32(n), put32(n * 2), put16(1), put16(32), put32(0), put32(xorSize + andSize);
    put32(0), put32(0), put32(0), put32(0);
    for (int i = 0; i < n * n; ++i) put32(bgra);
    b.append(andSize, '\0');
    return b;
}

// The picture the list holds at Index, and one made the same way from an icon of File.
classlib::TBitmap32 Picture(kelm::TKelmBMP32List& list, int index) {
    classlib::TBitmap32 out(32, 32);
    out.Clear(0);
    list.DrawTo(out, 0, 0, index, true);
    return out;
}

bool SamePicture(const classlib::TBitmap32& a, const classlib::TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

}  // namespace

TEST(ContextIcons, OwnIconsAndPresets) {
    testsupport::TempDir dir;
    apptest::TTestPageWindow w(710, 490);
    auto* page = w.Make<TFrmContext>();
    ASSERT_NE(page, nullptr);
    const int presets = page->il1->GetCount();
    ASSERT_EQ(presets, 2);
    // The presets are the system's icons for a program and for a library, as a file browser asks
    // for them (by the extension alone).
    for (const auto& [extension, preset] : {std::pair{L".exe", 0}, std::pair{L".dll", 1}}) {
        SHFILEINFOW info{};
        ASSERT_TRUE(SHGetFileInfoW(extension, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                                   SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES) && info.hIcon)
            << "the system has an icon for " << preset;
        kelm::TKelmBMP32List system(nullptr);
        system.ImgWidth = system.ImgHeight = 32;
        EXPECT_EQ(uStartupKit::AddIconToList(&system, info.hIcon), 0);
        DestroyIcon(info.hIcon);
        EXPECT_TRUE(SamePicture(Picture(*page->il1, preset), Picture(system, 0))) << "preset " << preset;
    }
    const std::wstring ico = dir.Path() + L"\\tool.ico";
    dir.WriteBytes(L"tool.ico", IcoBytes(0xFF2040E0));   // blue (BGRA E0 40 20)
    wchar_t sys[MAX_PATH] = {};
    GetSystemDirectoryW(sys, MAX_PATH);
    const std::wstring shell = std::wstring(sys) + L"\\shell32.dll";
    const UINT shellIcons = ExtractIconExW(shell.c_str(), -1, nullptr, nullptr, 0);
    ASSERT_GE(shellIcons, 2u) << "the system's shell library carries icons";
    const std::wstring noIcons = dir.Path() + L"\\plain.dll";
    dir.WriteBytes(L"plain.dll", "not a program");

    auto item = [](const std::wstring& file, const std::wstring& icon, int location = uContextMenuHelper::mlAll,
                   int iconIndex = 0) {
        TContextMenuItem i;
        i.File = file;
        i.Icon = icon;
        i.Location = location;
        i.ShellNew.IconIndex = iconIndex;
        return i;
    };
    // The ".ico" file is taken itself (quoted, with an index, or bare) and only once.
    const int own = page->RowImageOf(item(L"C:\\missing\\tool.exe", L"\"" + ico + L"\",0"));
    ASSERT_GE(own, presets);
    EXPECT_EQ(page->RowImageOf(item(L"C:\\missing\\tool.exe", ico)), own);
    const classlib::TBitmap32 blue = Picture(*page->il1, own);
    EXPECT_EQ(blue.Pixel(16, 16) & 0xFFFFFFu, 0x2040E0u) << std::hex << blue.Pixel(16, 16);

    struct Case {
        const char* what;
        TContextMenuItem entry;
        int expected;   // -2: the shell library's icon at index 1, -3: at index 0
    } cases[] = {
        {"missing icon file, program handler without icons", item(dir.Path() + L"\\none.exe", L"C:\\gone.ico"), 0},
        {"icon file of another kind, library handler", item(noIcons, dir.Path() + L"\\plain.dll"), 1},
        {"no icon file, a command file", item(L"C:\\tools\\run.cmd", L""), 1},
        {"no icon file, a library without icons", item(noIcons, L""), 0},
        {"no icon file, the shell library", item(shell, L""), -3},
        {"a New entry takes its icon index", item(shell, L"", uContextMenuHelper::mlNew, 1), -2},
        {"a New entry with an index past the icons", item(shell, L"", uContextMenuHelper::mlNew, 100000), -3},
        {"an index outside a New entry is not used", item(shell, L"", uContextMenuHelper::mlAll, 1), -3},
    };
    auto shellPicture = [&](int index) {
        kelm::TKelmBMP32List list(nullptr);
        list.ImgWidth = list.ImgHeight = 32;
        HICON icon = nullptr;
        EXPECT_GT(ExtractIconExW(shell.c_str(), index, &icon, nullptr, 1), 0u);
        EXPECT_EQ(uStartupKit::AddIconToList(&list, icon), 0);
        DestroyIcon(icon);
        return Picture(list, 0);
    };
    const classlib::TBitmap32 first = shellPicture(0), second = shellPicture(1);
    ASSERT_FALSE(SamePicture(first, second)) << "two different icons to tell apart";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int got = page->RowImageOf(c.entry);
        if (c.expected >= 0) {
            EXPECT_EQ(got, c.expected);
            continue;
        }
        ASSERT_GE(got, presets);
        EXPECT_TRUE(SamePicture(Picture(*page->il1, got), c.expected == -2 ? second : first));
    }
}

// The startup manager's tabs show the same programs: each program's picture is drawn once and every
// tab's list gets it as a list drawing its own would; a file without an icon of its own gets its
// kind's picture, a missing file none.
TEST(StartupIcons, EachProgramIsDrawnOnceForEveryTab) {
    testsupport::TempDir dir;
    const std::wstring blue = dir.WriteBytes(L"Blue.ico", IcoBytes(0xFF2040E0));
    const std::wstring plain = dir.WriteFile(L"plain.exe", 64);
    uStartupKit::TIconPictures pictures;
    const uStartupKit::TIconPictures::TPicture& first = pictures.Get(blue);
    ASSERT_TRUE(first.HasIcon);
    ASSERT_FALSE(first.Picture.Empty());
    EXPECT_EQ(&pictures.Get(classlib::UpperCase(blue)), &first) << "kept, not drawn again";
    EXPECT_FALSE(pictures.Get(plain).HasIcon);

    kelm::TKelmBMP32List alone(nullptr), a(nullptr), b(nullptr);
    for (kelm::TKelmBMP32List* list : {&alone, &a, &b}) list->ImgWidth = list->ImgHeight = 32;
    uStartupKit::TIconCache own(&alone), tabA(&a), tabB(&b);
    tabA.ShareWith(&pictures);
    tabB.ShareWith(&pictures);
    for (const std::wstring& file : {blue, plain}) {
        bool exists = false;
        const int mine = own.Get(file, &exists);
        EXPECT_TRUE(exists);
        const int inA = tabA.Get(file), inB = tabB.Get(file);
        ASSERT_GE(mine, 0);
        ASSERT_GE(inA, 0);
        ASSERT_GE(inB, 0);
        EXPECT_TRUE(SamePicture(Picture(a, inA), Picture(alone, mine))) << classlib::WideToUtf8(file);
        EXPECT_TRUE(SamePicture(Picture(b, inB), Picture(alone, mine))) << classlib::WideToUtf8(file);
    }
    EXPECT_FALSE(SamePicture(Picture(a, tabA.Get(blue)), Picture(a, tabA.Get(plain)))) << "the kind's picture is another";
    bool exists = true;
    EXPECT_EQ(tabA.Get(dir.Path() + L"\\missing.exe", &exists), -1);
    EXPECT_FALSE(exists);
}
