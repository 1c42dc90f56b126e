// Skin packages and the skin of the main window: packages encrypted with the traditional ZIP scheme
// made here through minizip, colour texts, broken and locked packages, and the "/skn" switch. The
// main window runs over a portable program folder made by the test; screenshots of two skins are
// kept in the results.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <minizip/zip.h>

#include <minizip/iowin32.h>

#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/SkinApply.h"
#include "app/USkinItem.h"
#include "app/home/uHistory.h"
#include "app/home/uButtons.h"
#include "app/home/uHome.h"
#include "app/monitor/uTabSysMon.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uStartupMgr.h"
#include "notice/UBrisaMain.h"
#include "app/dialogs/uTheme.h"
#include "app/cleaner/uAdvSettings.h"
#include "app/cleaner/uCustom.h"
#include "app/cleaner/ubfConfig.h"
#include "app/dialogs/UAbout.h"
#include "app/dialogs/UChangeHeader.h"
#include "app/dialogs/UCreateBackup.h"
#include "app/dialogs/uInput.h"
#include "app/dialogs/uRestore.h"
#include "app/home/uSTask.h"
#include "app/online/uNewVer.h"
#include "app/privacy/UShutDownNote.h"
#include "app/settings/UGobleSettings.h"
#include "classlib/PngImage.h"
#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"
#include "tests/support/InputDriver.h"
#include "tests/support/PictureCheck.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelmtest;
using USkinItem::ParseColorText;
using ZipArchive::TReadResult;

namespace {

struct TPkgEntry {
    std::string Name;
    std::string Data;
};

// A package whose entries are deflated and encrypted with Password (none when empty).
void MakePackage(const std::wstring& path, const std::vector<TPkgEntry>& entries, const std::string& password) {
    zlib_filefunc64_def f{};
    fill_win32_filefunc64W(&f);
    zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &f);
    ASSERT_NE(zip, nullptr);
    for (const TPkgEntry& e : entries) {
        zip_fileinfo info{};
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size()));
        ASSERT_EQ(zipOpenNewFileInZip3_64(zip, e.Name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          password.empty() ? nullptr : password.c_str(), crc, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, e.Data.data(), static_cast<unsigned>(e.Data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// A PNG of W x H in one colour ($AARRGGBB).
std::string Png(int w, int h, std::uint32_t argb) {
    TPngImage p;
    p.CreateBlank(COLOR_RGBALPHA, 8, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.SetPixel(x, y, argb);
    return p.SaveToBytes();
}

const std::string kKey = "pylortam842_quasi";

std::wstring TestsFolder() { return GetModuleFolder(); }

std::uint32_t Rgb(std::uint32_t argb) { return argb & 0xFFFFFF; }

}  // namespace

// --- Colour texts and skin.ini ----------------------------------------------------------------------

TEST(SkinColorText, ConvertsEachFormOrRefusesIt) {
    struct {
        const wchar_t* text;
        bool ok;
        TColor color;
    } const cases[] = {
        {L"$00062B46", true, 0x00462B06},   // red 06, green 2B, blue 46
        {L"$00FF8000", true, 0x000080FF},   // the alpha pair dropped: red FF, green 80, blue 00
        {L"00FF00", true, 0x0000FF00},      // green
        {L"$0000FF00", true, 0x0000FF00},
        {L"FF0000", true, 0x000000FF},      // red in RGB order becomes $000000FF
        {L"12AB", true, 0x00FF0000},        // too short: blue
        {L"12AB5", true, 0x00FF0000},
        {L"", true, 0x00FF0000},
        {L"&$00B95A00", true, 0x00B95A00},  // the settings' own notation, as it stands
        {L"&clRed", true, 0x000000FF},
        {L"&clred", true, 0x000000FF},
        {L"&16711680", true, 0x00FF0000},
        {L"&notacolour", false, 0},
        {L"$00GG0000", false, 0},
        {L"zzzzzz", false, 0},
        {L"$1234567", false, 0},            // seven digits after "$": six remain after nothing is dropped? no: 7 left
    };
    for (const auto& c : cases) {
        const auto got = ParseColorText(c.text);
        if (std::wstring(c.text) == L"$1234567") {
            // Seven characters stay seven: the first six are read.
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, 0x00563412u);
            continue;
        }
        EXPECT_EQ(got.has_value(), c.ok) << WideToUtf8(c.text);
        if (got && c.ok) {
            EXPECT_EQ(*got, c.color) << WideToUtf8(c.text);
        }
    }
    EXPECT_EQ(USkinItem::ColorToString(0x0000FF), L"clRed");
    EXPECT_EQ(USkinItem::ColorToString(0x00B95A00), L"$00B95A00");
}

TEST(SkinIni, ReadsBothSectionsInAnyCaseWithTheDefaults) {
    const auto a = USkinItem::ReadSkinIni(L"[SKIN]\r\nname=Blue\r\nframe=back.jpg\r\nRate=3\r\nCandel=1\r\n"
                                          L"[mainframe]\r\nmaincolor=00FF00\r\nBTNEXAMX=40\r\nBtnExam=exam.png\r\n",
                                          L"C:\\x\\blue.vskn");
    EXPECT_EQ(a.FileName, L"C:\\x\\blue.vskn");
    EXPECT_EQ(a.Name, L"Blue");
    EXPECT_EQ(a.Frame, L"back.jpg");
    EXPECT_EQ(a.Rate, 3);
    EXPECT_TRUE(a.Candel);
    EXPECT_EQ(a.MainColor, L"00FF00");
    EXPECT_EQ(a.BtnExamX, 40);
    EXPECT_EQ(a.BtnExam, L"exam.png");
    EXPECT_EQ(a.Version, L"1.0");
    EXPECT_EQ(a.BtnExamNormalColor, L"$00FFFFFF");
    EXPECT_EQ(a.BtnExamDownColor, L"$00FFFFFF");
    EXPECT_EQ(a.BtnExamY, 0);
    EXPECT_FALSE(a.IsDefault());
    EXPECT_TRUE(USkinItem::ReadSkinIni(L"[skin]\r\nName=Default Theme\r\n", L"").IsDefault());
}

// --- Reading packages ------------------------------------------------------------------------------

TEST(SkinPackage, KeyFollowsTheExtensionAndComesFromTheSettings) {
    testsupport::TempDir dir;
    const std::vector<TPkgEntry> e{{"skin.ini", "[skin]\r\nName=Blue\r\n"}};
    MakePackage(dir.File(L"blue.VSKN"), e, kKey);
    MakePackage(dir.File(L"other.zip"), e, "70918");
    MakePackage(dir.File(L"own.vskn"), e, "s3cret");
    USkinItem::TPackageKeys keys;  // the shipped values
    std::string data;
    EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"blue.VSKN"), L"skin.ini", keys, data), TReadResult::Ok);
    EXPECT_EQ(data, e[0].Data);
    EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"other.zip"), L"SKIN.INI", keys, data), TReadResult::Ok);
    EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"own.vskn"), L"skin.ini", keys, data), TReadResult::BadEntry);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"blue.VSKN"), L"missing.png", keys, data), TReadResult::NoEntry);
    // Entry names are plain names of the package's root.
    for (const wchar_t* bad : {L"..\\skin.ini", L"C:skin.ini", L"a/skin.ini", L""})
        EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"blue.VSKN"), bad, keys, data), TReadResult::NoEntry);
    // The keys are settings of section GUI.
    TMemIniFile ini;
    ini.SetText(L"[GUI]\r\nSkinPackageKey=s3cret\r\n");
    keys = USkinItem::ReadPackageKeys(ini);
    EXPECT_EQ(keys.PackageKey, "s3cret");
    EXPECT_EQ(keys.OtherKey, "70918");
    EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"own.vskn"), L"skin.ini", keys, data), TReadResult::Ok);
    // A file that is no archive, and a missing one.
    dir.WriteBytes(L"junk.vskn", std::string(300, 'x'));
    EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"junk.vskn"), L"skin.ini", keys, data), TReadResult::NotArchive);
    EXPECT_EQ(USkinItem::OpenPackageEntry(dir.File(L"gone.vskn"), L"skin.ini", keys, data), TReadResult::CannotOpen);
}

TEST(SkinPackage, TheShippedDefaultPackageReads) {
    const std::wstring pkg = TestsFolder() + L"bin\\Themes\\Default.vskn";
    ASSERT_TRUE(FileExists(pkg));
    std::string ini, preview;
    ASSERT_EQ(USkinItem::OpenPackageEntry(pkg, L"skin.ini", USkinItem::TPackageKeys{}, ini), TReadResult::Ok);
    const auto item = USkinItem::ReadSkinIni(DecodeText(ini), pkg);
    EXPECT_TRUE(item.IsDefault());
    ASSERT_FALSE(item.Privew.empty());
    ASSERT_EQ(USkinItem::OpenPackageEntry(pkg, item.Privew, USkinItem::TPackageKeys{}, preview), TReadResult::Ok);
    TBitmap32 pic;
    ASSERT_TRUE(SkinApply::DecodePictureBytes(preview, item.Privew, pic));
    EXPECT_EQ(pic.Width(), 60);
    EXPECT_EQ(pic.Height(), 60);
}

// --- The main window ----------------------------------------------------------------------------------

class MainWindowSkin : public ::testing::Test {
protected:
    void SetUp() override {
        SystemWork::SetApi(std::make_shared<apptest::NoSystemWork>());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        // The web host is a local port where nothing listens: what the main window and the theme popup
        // fetch fails at once and never leaves the machine (the download tests set their own server).
        const std::wstring closed = L"http://127.0.0.1:1";
        ASSERT_EQ(RegSetKeyValueW(key.Root(), key.Path().c_str(), L"WebHost", REG_SZ, closed.c_str(),
                                  static_cast<DWORD>((closed.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            a.Result = 1;
            a.Colour = 0x00123456;
            a.Path = photo;
            dialogKinds.push_back(r.Kind);
            return true;
        });
        prog = dir.Path() + L"\\";
        themes = prog + L"Themes\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CreateDirectoryW(themes.c_str(), nullptr);
        CopyFileW((TestsFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
    }
    void TearDown() override {
        delete main;
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    TFrmKQMain* Open(const std::wstring& themeFile, std::vector<std::wstring> args = {}) {
        std::string config = "[General]\r\nLanguage=English\r\n";
        if (!themeFile.empty()) config += "[GUI]\r\nThemeFile=" + WideToAnsi(themeFile) + "\r\n";
        dir.WriteBytes(L"config.ini", config);
        TStartInfo start;
        start.ProgramFolder = prog;
        start.ExePath = prog + L"Corvane.exe";
        start.Args = std::move(args);
        main = new TFrmKQMain(start);
        main->Show();
        Pump(300);
        return main;
    }
    void Shot(const std::wstring& name) {
        RECT r;
        GetWindowRect(main->Handle(), &r);
        SaveResult(GrabScreen(r), name + L"_screen.png");
        EXPECT_TRUE(HasContent(*main->dfrm1->BackBuffer, 0.2));
        SaveResult(*main->dfrm1->BackBuffer, name + L"_buffer.png");
    }
    // The theme popup opened as a user opens it: a click on the frame's Skin button.
    void ClickSkinButton() {
        kelm::TDFButton* skin = main->dfrm1->BtnSkin;
        ASSERT_NE(skin, nullptr) << "the frame shows a Skin button";
        ASSERT_TRUE(skin->Visible());
        testinput::Click(*skin);
        ASSERT_NE(main->ThemePopup(), nullptr);
        EXPECT_TRUE(main->ThemePopup()->Visible());
    }
    std::wstring SavedTheme() const { return TMemIniFile(prog + L"config.ini").ReadString(L"GUI", L"ThemeFile", L""); }
    // A colour skin: green frame, white-ish section captions, an orange button picture and a red icon.
    // With Noise, an entry of that many bytes that do not pack (a download long enough to be seen).
    void MakeGreenPackage(const std::wstring& path, size_t noise = 0) {
        std::string bytes(noise, '\0');
        unsigned x = 12345;
        for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        MakePackage(path,
                    {{"skin.ini",
                      "[skin]\r\nName=Green\r\n[MainFrame]\r\nMainColor=2E8B57\r\nMainCaptionColor=$00FFFF00\r\n"
                      "BtnNormalColor=$00FFFFFF\r\nBtnSelectColor=$00123456\r\nMainBtnTabBg=tab.png\r\n"
                      "Btncheckup=check.png\r\nBtnsysclean=broken.png\r\n"},
                     {"tab.png", Png(4 * 105, 66, 0xFFFF8C00)},
                     {"check.png", Png(34, 34, 0xFFE00000)},
                     {"broken.png", "not a picture"},
                     {"noise.bin", bytes}},
                    kKey);
    }
    // The frame colour drawn in the section button band, left of the first button.
    std::uint32_t BandPixel() const {
        const auto m = main->dfrm1->GetFormSplit();
        return Rgb(main->dfrm1->BackBuffer->Pixel(m.Left + 4, 70));
    }

    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::wstring prog, themes, photo;
    std::vector<DialogSeam::TDialogKind> dialogKinds;
    TFrmKQMain* main = nullptr;
};

TEST_F(MainWindowSkin, AnEncryptedPackageColoursTheFrameAndTheButtons) {
    const std::wstring pkg = themes + L"green.vskn";
    MakeGreenPackage(pkg);
    Open(pkg);
    EXPECT_EQ(main->dfrm1->Color(), 0x00578B2Eu);
    EXPECT_EQ(BandPixel(), 0x2E8B57u);
    EXPECT_EQ(main->dfrm1->CaptionFont.Color(), 0x0000FFFFu);  // "$00FFFF00": red FF, green FF, blue 00
    EXPECT_EQ(main->tabfontstyle->FontNormal.Color(), 0x00FFFFFFu);
    EXPECT_EQ(main->tabfontstyle->FontSelect.Color(), 0x00563412u);
    for (kelm::TKelmButton* b : {main->btnCheckup, main->btnsysclean, main->btnsysmon, main->btnrescue}) {
        ASSERT_EQ(b->ImgBtn.Width(), 4 * 105) << WideToUtf8(b->Name);
        EXPECT_EQ(b->ImgBtn.Pixel(10, 10), 0xFFFF8C00u) << WideToUtf8(b->Name);
    }
    ASSERT_EQ(main->btnCheckup->Graph.Width(), 34);
    EXPECT_EQ(main->btnCheckup->Graph.Pixel(5, 5), 0xFFE00000u);
    // An icon that does not decode is skipped: the button keeps its picture.
    EXPECT_NE(main->btnsysclean->Graph.Pixel(main->btnsysclean->Graph.Width() / 2, 5), 0xFFE00000u);
    EXPECT_EQ(SavedTheme(), pkg);
    Shot(L"skin_green");
}

// The skin is on the window's first picture, drawn before the window shows: no picture in the
// designed look comes first.
TEST_F(MainWindowSkin, TheFirstPictureIsDrawnInTheSkin) {
    const std::wstring pkg = themes + L"green.vskn";
    MakeGreenPackage(pkg);
    dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\n[GUI]\r\nThemeFile=" + WideToAnsi(pkg) + "\r\n");
    TStartInfo start;
    start.ProgramFolder = prog;
    start.ExePath = prog + L"Corvane.exe";
    main = new TFrmKQMain(start);
    ASSERT_EQ(main->StartSteps(), std::vector<std::string>{"picture"});
    EXPECT_EQ(BandPixel(), 0x2E8B57u);
    EXPECT_EQ(main->btnCheckup->Graph.Pixel(5, 5), 0xFFE00000u);
    main->Show();
    Pump(300);
    EXPECT_EQ(BandPixel(), 0x2E8B57u);
    EXPECT_EQ(SavedTheme(), pkg);
}

TEST_F(MainWindowSkin, FramePictureAndColourTexts) {
    // A package with a frame picture (a bitmap entry).
    TBitmap32 back(300, 200);
    back.Clear(0xFF4060A0);
    const std::wstring bmpFile = dir.File(L"back.bmp");
    {
        // A 32-bit bottom-up bitmap file written by hand.
        BITMAPFILEHEADER fh{};
        BITMAPINFOHEADER ih{};
        ih.biSize = sizeof ih;
        ih.biWidth = 300;
        ih.biHeight = 200;
        ih.biPlanes = 1;
        ih.biBitCount = 32;
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof ih;
        fh.bfSize = fh.bfOffBits + 300 * 200 * 4;
        std::string bytes(reinterpret_cast<char*>(&fh), sizeof fh);
        bytes.append(reinterpret_cast<char*>(&ih), sizeof ih);
        for (int i = 0; i < 300 * 200; ++i) bytes.append("\xA0\x60\x40\xFF", 4);
        const std::wstring pkg = themes + L"photo.vskn";
        MakePackage(pkg, {{"skin.ini", "[skin]\r\nName=Photo\r\nFrame=back.bmp\r\n"}, {"back.bmp", bytes}}, kKey);
        Open(pkg);
    }
    ASSERT_NE(main->dfrm1->SkinBitmap(), nullptr);
    EXPECT_EQ(BandPixel(), 0x4060A0u);
    // Without a package skin.ini colours, the designed captions stay.
    EXPECT_EQ(main->tabfontstyle->FontNormal.Color(), 0x383838u);
    Shot(L"skin_photo");
    delete main;
    main = nullptr;
    // A colour text with the alpha pair: red FF, green 80, blue 00.
    Open(L"$00FF8000");
    EXPECT_EQ(main->dfrm1->SkinBitmap(), nullptr);
    EXPECT_EQ(main->dfrm1->Color(), 0x000080FFu);
    EXPECT_EQ(BandPixel(), 0xFF8000u);
    delete main;
    main = nullptr;
    Open(L"&$00B95A00");
    EXPECT_EQ(main->dfrm1->Color(), 0x00B95A00u);
    delete main;
    main = nullptr;
    // A missing picture: the default package is used and stored.
    Open(prog + L"gone.jpg");
    EXPECT_EQ(LowerCase(SavedTheme()), LowerCase(themes + L"Default.vskn"));
    (void)bmpFile;
}

TEST_F(MainWindowSkin, ABrokenPackageIsDeletedAndTheDesignedLookStays) {
    const std::wstring pkg = themes + L"broken.vskn";
    dir.WriteBytes(L"Themes\\broken.vskn", std::string(2000, 'P'));
    Open(pkg);
    EXPECT_FALSE(FileExists(pkg));
    EXPECT_EQ(main->Skins()->LastRead(), TReadResult::NotArchive);
    EXPECT_EQ(SavedTheme(), themes + L"default.vskn");
    EXPECT_EQ(main->dfrm1->Color(), 0x00F9F6F4u);
    EXPECT_EQ(main->tabfontstyle->FontNormal.Color(), 0x383838u);
}

TEST_F(MainWindowSkin, ALockedPackageStaysOnDisk) {
    const std::wstring pkg = themes + L"locked.vskn";
    MakeGreenPackage(pkg);
    HANDLE lock = CreateFileW(pkg.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // The platform keeps others out while the file is held without sharing.
    HANDLE probe = CreateFileW(pkg.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD err = GetLastError();
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE);
    ASSERT_EQ(err, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    Open(pkg);
    CloseHandle(lock);
    EXPECT_EQ(main->Skins()->LastRead(), TReadResult::CannotOpen);
    EXPECT_TRUE(FileExists(pkg));
    EXPECT_EQ(main->dfrm1->Color(), 0x00F9F6F4u);
}

TEST_F(MainWindowSkin, SknSwitchMovesThePackageIntoThemesAndChoosesIt) {
    CreateDirectoryW(dir.File(L"my downloads").c_str(), nullptr);
    const std::wstring from = dir.File(L"my downloads\\green skin.vskn");
    MakeGreenPackage(from);
    // Explorer's command line unquoted: the path arrives split at its blanks.
    const std::wstring p = dir.Path() + L"\\my";
    Open(L"", {L"/skn", p, L"downloads\\green", L"skin.vskn"});
    EXPECT_FALSE(FileExists(from));
    EXPECT_TRUE(FileExists(themes + L"green skin.vskn"));
    EXPECT_EQ(SavedTheme(), themes + L"green skin.vskn");
    EXPECT_EQ(main->dfrm1->Color(), 0x00578B2Eu);
    EXPECT_TRUE(main->StoredSwitch().empty());
}

TEST(SknSwitch, IgnoresMissingFilesAndOtherExtensions) {
    testsupport::TempDir dir;
    const std::wstring prog = dir.Path() + L"\\";
    dir.WriteBytes(L"a.zip", "x");
    dir.WriteBytes(L"Themes_in.vskn", "x");
    EXPECT_FALSE(SkinApply::InstallSkinFromArgs({L"/skn", dir.File(L"a.zip")}, prog));
    EXPECT_FALSE(SkinApply::InstallSkinFromArgs({L"/skn", dir.File(L"none.vskn")}, prog));
    EXPECT_FALSE(SkinApply::InstallSkinFromArgs({L"/skn"}, prog));
    // Already in Themes: chosen where it lies.
    CreateDirectoryW(dir.File(L"Themes").c_str(), nullptr);
    dir.WriteBytes(L"Themes\\here.vskn", "x");
    const auto here = SkinApply::InstallSkinFromArgs({L"/skn", dir.File(L"Themes\\here.vskn")}, prog);
    ASSERT_TRUE(here);
    EXPECT_EQ(*here, prog + L"Themes\\here.vskn");
    EXPECT_TRUE(FileExists(*here));
    // A package of an installed name does not overwrite the installed one.
    MakePackage(dir.File(L"other.vskn"), {{"skin.ini", "[skin]\r\nName=Other\r\n"}}, kKey);
    const auto same = SkinApply::InstallSkinFromArgs({L"/skn", dir.File(L"other.vskn")}, prog);
    ASSERT_TRUE(same);
    dir.WriteBytes(L"Themes\\again.vskn", "installed");
    MakePackage(dir.File(L"again.vskn"), {{"skin.ini", "[skin]\r\nName=Again\r\n"}}, kKey);
    const auto again = SkinApply::InstallSkinFromArgs({L"/skn", dir.File(L"again.vskn")}, prog);
    ASSERT_TRUE(again);
    EXPECT_EQ(testsupport::ReadBytes(*again), "installed");
}

// A file opened with "/skn" that is no package stays where the user keeps it: not moved, not deleted.
TEST(SknSwitch, APackageThatIsNoArchiveStaysWhereItIs) {
    testsupport::TempDir dir;
    const std::wstring prog = dir.Path() + L"\\";
    CreateDirectoryW(dir.File(L"downloads").c_str(), nullptr);
    const std::wstring bad = dir.WriteBytes(L"downloads\\bad.vskn", std::string(2000, 'P'));
    EXPECT_FALSE(SkinApply::InstallSkinFromArgs({L"/skn", bad}, prog));
    EXPECT_EQ(testsupport::ReadBytes(bad), std::string(2000, 'P'));
    EXPECT_FALSE(FileExists(prog + L"Themes\\bad.vskn"));
}

// The package the user names becomes a new file of the themes folder (made there, with that folder's
// access list), never the user's file itself: another name the user keeps of that file reaches
// nothing in the themes folder afterwards.
TEST(SknSwitch, TheInstalledPackageIsANewFileNotTheUsersOwn) {
    testsupport::TempDir dir;
    const std::wstring prog = dir.Path() + L"\\";
    CreateDirectoryW(dir.File(L"downloads").c_str(), nullptr);
    const std::wstring from = dir.File(L"downloads\\mine.vskn");
    MakePackage(from, {{"skin.ini", "[skin]\r\nName=Mine\r\n"}}, kKey);
    const std::string bytes = testsupport::ReadBytes(from);
    const std::wstring kept = dir.File(L"downloads\\kept.bin");
    if (!testsupport::PlantSecondName(kept, from)) GTEST_SKIP() << "this system makes no counted second names";
    const auto installed = SkinApply::InstallSkinFromArgs({L"/skn", from}, prog);
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, prog + L"Themes\\mine.vskn");
    EXPECT_EQ(testsupport::ReadBytes(*installed), bytes);
    EXPECT_FALSE(FileExists(from)) << "moved: the user's name of it is gone";
    {
        HANDLE h = CreateFileW(kept.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(h, "tampered", 8, &n, nullptr));
        CloseHandle(h);
    }
    EXPECT_EQ(testsupport::ReadBytes(*installed), bytes) << "the other name reaches nothing in the themes folder";
}

TEST(SknSwitch, InsideTheThemesFolderByWholeComponents) {
    const std::wstring themes = L"C:\\Prog\\Themes\\";
    struct Case {
        const wchar_t* path;
        bool inside;
    } cases[] = {
        {L"C:\\Prog\\Themes\\a.vskn", true},        {L"c:\\prog\\THEMES\\sub\\a.vskn", true},
        {L"C:\\Prog\\Themes", false},                 {L"C:\\Prog\\Themes\\", false},
        {L"C:\\Prog\\Themes Old\\a.vskn", false},    {L"C:\\Prog\\Themes\\..\\a.vskn", false},
        {L"C:\\Prog\\Themes\\..\\..\\Users\\a.vskn", false}, {L"C:\\Users\\me\\a.vskn", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SkinApply::IsInThemesFolder(c.path, themes), c.inside) << WideToAnsi(c.path);
}

// The chosen skin is a damaged package kept outside the themes folder (the setting names it, or it
// was opened from there): it is not read, the designed look stays, and the file is left alone.
TEST_F(MainWindowSkin, ABrokenPackageOutsideTheThemesFolderIsNeverDeleted) {
    CreateDirectoryW(dir.File(L"mine").c_str(), nullptr);
    const std::wstring pkg = dir.WriteBytes(L"mine\\broken.vskn", std::string(2000, 'P'));
    // A package outside the themes folder is not even read: the default package is loaded instead.
    Open(pkg);
    EXPECT_TRUE(FileExists(pkg));
    EXPECT_EQ(LowerCase(SavedTheme()), LowerCase(themes + L"default.vskn"));
    delete main;
    main = nullptr;
    // Named through the themes folder and back out of it.
    Open(themes + L"..\\mine\\broken.vskn");
    EXPECT_TRUE(FileExists(pkg));
    EXPECT_EQ(LowerCase(SavedTheme()), LowerCase(themes + L"default.vskn"));
    delete main;
    main = nullptr;
    // Opened with "/skn": it stays where it is and is not chosen.
    Open(L"", {L"/skn", pkg});
    EXPECT_TRUE(FileExists(pkg));
    EXPECT_FALSE(FileExists(themes + L"broken.vskn"));
}

// config.ini may be written by any process of the user: a skin file named there is loaded only from
// the program's themes folder. Each file below would colour the frame blue if it were loaded.
TEST_F(MainWindowSkin, ASkinFileOutsideTheThemesFolderIsNeverLoaded) {
    TBitmap32 back(300, 200);
    back.Clear(0xFF4060A0);
    TPngImage png;
    png.AssignFrom(back);
    CreateDirectoryW(dir.File(L"elsewhere").c_str(), nullptr);
    const std::wstring picture = dir.File(L"elsewhere\\back.png");
    ASSERT_TRUE(png.SaveToFile(picture));
    const std::wstring pkg = dir.File(L"elsewhere\\blue.vskn");
    MakePackage(pkg, {{"skin.ini", "[skin]\r\nName=Blue\r\nFrame=back.png\r\n"}, {"back.png", png.SaveToBytes()}}, kKey);
    for (const std::wstring& theme : {picture, pkg, themes + L"..\\elsewhere\\blue.vskn", themes + L"..\\elsewhere\\back.png"}) {
        Open(theme);
        EXPECT_EQ(LowerCase(SavedTheme()), LowerCase(themes + L"default.vskn")) << WideToUtf8(theme);
        EXPECT_NE(BandPixel(), 0x4060A0u) << WideToUtf8(theme);
        delete main;
        main = nullptr;
    }
    // The same package inside the themes folder is loaded.
    ASSERT_TRUE(CopyFileW(pkg.c_str(), (themes + L"blue.vskn").c_str(), FALSE));
    Open(themes + L"blue.vskn");
    EXPECT_EQ(BandPixel(), 0x4060A0u);
}

TEST_F(MainWindowSkin, ASkinWithoutPicturesGetsTheDesignedOnesBackAndPlacesTheCheckupButton) {
    const std::wstring pkg = themes + L"green.vskn";
    MakeGreenPackage(pkg);
    Open(pkg);
    ASSERT_EQ(main->btnCheckup->ImgBtn.Pixel(10, 10), 0xFFFF8C00u);
    // A second skin with no pictures: the section buttons take the designed pictures again.
    const std::wstring plain = themes + L"plain.vskn";
    MakePackage(plain,
                {{"skin.ini", "[skin]\r\nName=Plain\r\n[MainFrame]\r\nMainColor=000080\r\nBtnExam=exam.png\r\n"
                              "BtnExamX=40\r\nBtnExamTopy=3\r\n"},
                 {"exam.png", Png(3 * 120, 40, 0xFF00A000)}},
                kKey);
    std::string ini;
    ASSERT_EQ(USkinItem::OpenPackageEntry(plain, L"skin.ini", main->Skins()->Keys(), ini), TReadResult::Ok);
    const auto item = USkinItem::ReadSkinIni(DecodeText(ini), plain);
    ASSERT_NE(main->Home, nullptr);
    ASSERT_NE(main->Home->History, nullptr);
    kelm::TKelmButton* exam = main->Home->History->btncheckup;
    const int top = exam->Top();
    main->Skins()->ApplySkinItem(item);
    main->Skins()->ApplyFrame(item);
    EXPECT_NE(main->btnCheckup->ImgBtn.Pixel(10, 10), 0xFFFF8C00u);
    EXPECT_NE(main->btnCheckup->Graph.Pixel(5, 5), 0xFFE00000u);
    EXPECT_EQ(main->dfrm1->Color(), 0x00800000u);
    // The checkup button: a third of the picture wide, left at 40, top unchanged, caption offset.
    EXPECT_EQ(exam->Width(), 120);
    EXPECT_EQ(exam->Left(), 40);
    EXPECT_EQ(exam->Top(), top);
    EXPECT_EQ(exam->CaptionTopFix, 3);
    Pump(100);
    Shot(L"skin_plain_navy");
}

TEST(SkinDownloadNames, AreReducedToPlainBaseNamesWithAnAllowedExtension) {
    struct {
        const wchar_t* url;
        const wchar_t* name;
    } const cases[] = {
        {L"http://example.test/skins/blue.vskn", L"blue.vskn"},
        {L"https://example.test/a/b/Blue%20Sky.VSKN?x=1#top", L"Blue%20Sky.VSKN"},
        {L"http://example.test/../../evil.vskn", L"evil.vskn"},
        {L"http://example.test/x\\..\\..\\evil.vskn", L"evil.vskn"},
        {L"http://example.test/evil.exe", L""},
        {L"http://example.test/evil.vskn.exe", L""},
        {L"http://example.test/", L""},
        {L"http://example.test/..", L""},
        {L"http://example.test/.vskn", L""},
        {L"http://example.test/c:evil.vskn", L""},
        {L"http://example.test/evil.vskn.", L""},
        {L"http://example.test/a..b.vskn", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(USkinItem::FileNameFromUrl(c.url, {L".vskn"}), c.name) << WideToUtf8(c.url);
    EXPECT_EQ(USkinItem::FileNameFromUrl(L"http://example.test/p/prev.png", {L".png"}), L"prev.png");
}

TEST(SkinDownloadNames, APackageComesOnlyFromTheSiteOfTheList) {
    const std::wstring site = L"http://example.test/theme/themesv4.htm";
    struct {
        const wchar_t* url;
        bool same;
    } const cases[] = {
        {L"http://example.test/skins/blue.vskn", true},
        {L"HTTP://Example.Test:80/skins/blue.vskn", true},
        {L"http://example.test:8080/skins/blue.vskn", false},
        {L"https://example.test/skins/blue.vskn", false},   // another port (443)
        {L"http://elsewhere.test/skins/blue.vskn", false},
        {L"http://example.test.elsewhere.test/blue.vskn", false},
        {L"http://example.test@elsewhere.test/blue.vskn", false},
        {L"http://elsewhere.test\\@example.test/blue.vskn", false},
        {L"ftp://example.test/blue.vskn", false},
        {L"file://example.test/blue.vskn", false},
        {L"\\\\example.test\\share\\blue.vskn", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(USkinItem::OnSameSite(c.url, site), c.same) << WideToUtf8(c.url);
    EXPECT_TRUE(USkinItem::OnSameSite(L"https://example.test/x.vskn", L"https://EXAMPLE.test:443/theme/themesv4.htm"));
    EXPECT_FALSE(USkinItem::OnSameSite(L"http://example.test/x.vskn", L"")) << "no site";
}

TEST_F(MainWindowSkin, ThemePopupPagesTwelveAndSelectsSkinsAndColours) {
    // The shipped default package and twelve of our own: thirteen entries.
    ASSERT_TRUE(CopyFileW((TestsFolder() + L"bin\\Themes\\Default.vskn").c_str(), (themes + L"Default.vskn").c_str(), FALSE));
    const std::uint32_t colours[12] = {0xFFC0392B, 0xFF27AE60, 0xFF2980B9, 0xFF8E44AD, 0xFFF39C12, 0xFF16A085,
                                       0xFFD35400, 0xFF2C3E50, 0xFF7F8C8D, 0xFFE84393, 0xFF00B894, 0xFF6C5CE7};
    for (int i = 0; i < 12; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"skin%02d.vskn", i);
        char hex[16];
        snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(colours[i] & 0xFFFFFF));
        MakePackage(themes + name,
                    {{"skin.ini", std::string("[skin]\r\nName=Skin ") + std::to_string(i) +
                                      "\r\nPrivew=p.png\r\n[MainFrame]\r\nMainColor=" + hex + "\r\n"},
                     {"p.png", Png(80, 80, colours[i])}},
                    kKey);
    }
    // A corrupt package disappears when the popup lists the skins.
    dir.WriteBytes(L"Themes\\zz-corrupt.vskn", std::string(500, 'C'));
    Open(L"");
    ClickSkinButton();
    Pump(300);
    TFrmSkin* popup = main->ThemePopup();
    ASSERT_NE(popup, nullptr);
    // The links stay grey while the theme list is fetched (it fails here): its end is waited for.
    ASSERT_TRUE(PumpUntil([&] { return !popup->ListFetching(); }, 60000));
    ASSERT_EQ(popup->Entries().size(), 13u);
    EXPECT_FALSE(FileExists(themes + L"zz-corrupt.vskn"));
    EXPECT_TRUE(popup->Entries()[0]->Item->IsDefault());
    // The default skin is in use at the start: its entry carries the mark.
    ASSERT_NE(popup->CurrentItem(), nullptr);
    EXPECT_TRUE(popup->CurrentItem()->IsDefault());
    EXPECT_EQ(popup->lvskin->GetItemCount(), 12);
    EXPECT_EQ(popup->lblpage->Caption(), L"(1/2)");
    EXPECT_FALSE(popup->lblprevious->Enabled());
    EXPECT_TRUE(popup->lblnext->Enabled());
    // Previews are scaled into their 60 x 60 cells.
    const auto* second = popup->Entries()[1].get();
    EXPECT_EQ(popup->Preview(second->ImageIndex).Width(), 60);
    EXPECT_EQ(popup->Preview(second->ImageIndex).Pixel(30, 30), colours[0]);
    RECT r;
    GetWindowRect(popup->Handle(), &r);
    SaveResult(GrabScreen(r), L"theme_popup_page1_screen.png");
    testinput::Click(*popup->lblnext);
    EXPECT_EQ(popup->lvskin->GetItemCount(), 1);
    EXPECT_EQ(popup->lblpage->Caption(), L"(2/2)");
    EXPECT_FALSE(popup->lblnext->Enabled());
    EXPECT_TRUE(popup->lblprevious->Enabled());
    testinput::Click(*popup->lblnext);  // nothing further
    EXPECT_EQ(popup->Page(), 2);
    testinput::Click(*popup->lblprevious);
    EXPECT_EQ(popup->lvskin->GetItemCount(), 12);
    EXPECT_EQ(popup->lblpage->Caption(), L"(1/2)");
    // Choosing a skin applies and stores it.
    testinput::Click(*popup->lvskin, testinput::RowPoint(*popup->lvskin, 3));
    EXPECT_EQ(SavedTheme(), themes + L"skin02.vskn");
    EXPECT_EQ(main->dfrm1->Color(), *ParseColorText(L"2980B9"));
    EXPECT_EQ(popup->CurrentItem(), &*popup->Entries()[3]->Item);
    Pump(100);
    GetWindowRect(popup->Handle(), &r);
    SaveResult(GrabScreen(r), L"theme_popup_chosen_screen.png");
    // A preset colour box; a second click on it does nothing.
    testinput::Click(*popup->imgcolor[0]);
    EXPECT_EQ(SavedTheme(), L"&$00B95A00");
    EXPECT_EQ(main->dfrm1->Color(), 0x00B95A00u);
    EXPECT_EQ(popup->MarkedBox(), 0);
    EXPECT_EQ(popup->CurrentItem(), nullptr);
    const size_t asked = dialogKinds.size();
    testinput::Click(*popup->imgcolor[0]);
    EXPECT_EQ(dialogKinds.size(), asked);
    // The free colour asks every time.
    testinput::Click(*popup->imgcolor[5]);
    ASSERT_EQ(dialogKinds.size(), asked + 1);
    EXPECT_EQ(dialogKinds.back(), DialogSeam::TDialogKind::Colour);
    EXPECT_EQ(SavedTheme(), L"&$00123456");
    EXPECT_EQ(main->dfrm1->Color(), 0x00123456u);
    EXPECT_EQ(popup->MarkedBox(), 5);
    // Dragging the slider's thumb sets the transparency of the window's panels.
    ASSERT_TRUE(testinput::DragTrackBarThumb(*popup->tb, 30));
    EXPECT_EQ(main->Settings.Alpha, 225);
    // The panels inside the main panel (the pages' panels) take it; the main panel itself does not.
    int panels = 0, opaque = 0;
    std::function<void(classlib::TWinControl*)> walk = [&](classlib::TWinControl* p) {
        for (int i = 0; i < p->ControlCount(); ++i) {
            if (auto* panel = dynamic_cast<kelm::TKelmPanel*>(p->Controls(i))) {
                panels += panel->Alpha() == 225;
                opaque += panel->Alpha() > 225;
            }
            if (auto* w = dynamic_cast<classlib::TWinControl*>(p->Controls(i))) walk(w);
        }
    };
    walk(main->pnlmain);
    EXPECT_GT(panels, 0);
    EXPECT_EQ(opaque, 0);
    Pump(100);
    RECT mr;
    GetWindowRect(main->Handle(), &mr);
    SaveResult(GrabScreen(mr), L"skin_free_colour_screen.png");
}

TEST_F(MainWindowSkin, ThemePopupPhotoAndTheStartMarkOfAPresetColour) {
    TBitmap32 pic(200, 120);
    pic.Clear(0xFF336699);
    TPngImage png;
    png.AssignFrom(pic);
    photo = dir.File(L"me.png");
    ASSERT_TRUE(png.SaveToFile(photo));
    Open(L"&$0044a83a");
    ClickSkinButton();
    Pump(200);
    TFrmSkin* popup = main->ThemePopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->MarkedBox(), 1);
    // The theme list fetched on opening marks the current look again when it arrives: the click
    // comes after it, as it would for a user who waits for the list.
    ASSERT_TRUE(PumpUntil([&] { return !popup->ListFetching(); }, 60000));
    testinput::Click(*popup->lblphoto);
    // The picture is kept in the themes folder, the only place a skin is loaded from.
    EXPECT_EQ(SavedTheme(), themes + L"Photo.png");
    EXPECT_EQ(testsupport::ReadBytes(themes + L"Photo.png"), testsupport::ReadBytes(photo));
    ASSERT_NE(main->dfrm1->SkinBitmap(), nullptr);
    EXPECT_EQ(popup->MarkedBox(), -1);
}

// --- Dialogs in the chosen skin ----------------------------------------------------------------------

namespace {

// One dialog of the main window: how it is made on the window's page host and which frame it draws.
// A frame of either control set is read through its shown picture and a point of its caption band
// right of its caption text (the dialogs have no caption buttons).
struct TFrameView {
    std::function<const TBitmap32*()> Picture;
    std::function<POINT()> CaptionPoint;
};
struct TDialogCase {
    const char* Name;
    bool TakesColour;   // false: only the skin's picture reaches it (a colour skin leaves it designed)
    bool Vusk;          // drawn by the Vusk frame
    std::function<TForm*(TFrmKQMain&, TFrameView&)> Make;
};

template <class T>
TDialogCase DialogCase(const char* name, bool takesColour, kelm::TKelmForm* T::*frame) {
    return {name, takesColour, false, [frame](TFrmKQMain& w, TFrameView& v) -> TForm* {
                auto* d = new T(&w, w.PageHost());
                kelm::TKelmForm* f = d->*frame;
                v.Picture = [f] { return f->BackBuffer.get(); };
                v.CaptionPoint = [f] {
                    const auto m = f->GetFormSplit();
                    return POINT{f->BackBuffer->Width() - m.Right - 12, m.Top + 8};
                };
                return d;
            }};
}

template <class T>
TDialogCase DialogCase(const char* name, bool takesColour, vusk::TVuskForm* T::*frame) {
    return {name, takesColour, true, [frame](TFrmKQMain& w, TFrameView& v) -> TForm* {
                auto* d = new T(&w, w.PageHost());
                vusk::TVuskForm* f = d->*frame;
                v.Picture = [f] { return &f->DisplayBitmap(); };
                // Left of a close button.
                v.CaptionPoint = [f] { return POINT{f->DisplayBitmap().Width() - 60, 8}; };
                return d;
            }};
}

const std::vector<TDialogCase>& DialogCases() {
    static const std::vector<TDialogCase> cases = {
        DialogCase("newversion", true, &TFrmNewVer::dfrm1),
        DialogCase("about", true, &Tfrmabout::VuskForm1),
        DialogCase("settings", true, &TFrmGobleSettings::dfrm1),
        DialogCase("input", true, &TFrminput::dfrm1),
        DialogCase("backup", true, &TFrmBackup::dfrm1),
        DialogCase("restore", true, &TFrmRestore::dfrm1),
        DialogCase("avatar", false, &UChangeHeader::TFrmChangeHeader::dfrm1),
        DialogCase("customareas", true, &TFrmCustom::dfrm1),
        DialogCase("schedule", true, &TFrmSchedule::dfrm1),
        DialogCase("advsettings", true, &TFrmAdvSettings::dfrm1),
        DialogCase("bigfileexclusions", true, &TFrmBFConfig::dfrm1),
        DialogCase("shutdownnote", false, &TFrmShutDownNote::VuskForm1),
    };
    return cases;
}

}  // namespace

class DialogSkin : public MainWindowSkin {
protected:
    // Opens every dialog on the main window, keeps its screenshot under SkinName and answers the
    // caption colour of each.
    std::vector<std::uint32_t> OpenEach(const std::wstring& skinName) {
        std::vector<std::uint32_t> out;
        for (const TDialogCase& c : DialogCases()) {
            TFrameView frame;
            std::unique_ptr<TForm> dialog(c.Make(*main, frame));
            if (auto* restore = dynamic_cast<TFrmRestore*>(dialog.get())) restore->Folder = dir.Path() + L"\\";
            dialog->Show();
            Pump(250);
            const TBitmap32* picture = frame.Picture();
            EXPECT_TRUE(picture && HasContent(*picture, 0.5)) << c.Name;
            const POINT at = frame.CaptionPoint();
            out.push_back(picture ? Rgb(picture->Pixel(at.x, at.y)) : 0u);
            RECT r;
            GetWindowRect(dialog->Handle(), &r);
            const std::wstring name = L"dialog_" + AnsiToWide(c.Name) + L"_" + skinName;
            SaveResult(GrabScreen(r), name + L"_screen.png");
            if (picture) SaveResult(*picture, name + L"_buffer.png");
            dialog->Hide();
            Pump(50);
        }
        return out;
    }
};

TEST_F(DialogSkin, EveryDialogTakesTheMainWindowsSkinPictureOrColour) {
    // The default skin: every dialog keeps the designed frame, whose caption band is not the green
    // nor the picture's blue below.
    ASSERT_TRUE(CopyFileW((TestsFolder() + L"bin\\Themes\\Default.vskn").c_str(), (themes + L"Default.vskn").c_str(),
                          FALSE));
    Open(themes + L"Default.vskn");
    const std::vector<std::uint32_t> designed = OpenEach(L"default");
    for (size_t i = 0; i < designed.size(); ++i) {
        EXPECT_NE(designed[i], 0x2E8B57u) << DialogCases()[i].Name;
        EXPECT_NE(designed[i], 0x4060A0u) << DialogCases()[i].Name;
        // Every designed frame of one control set alike.
        size_t first = 0;
        while (DialogCases()[first].Vusk != DialogCases()[i].Vusk) ++first;
        EXPECT_EQ(designed[i], designed[first]) << DialogCases()[i].Name << ": every designed frame alike";
    }
    delete main;
    main = nullptr;

    // A colour skin: the frame colour in every caption band that takes colours; the others stay designed.
    const std::wstring green = themes + L"green.vskn";
    MakeGreenPackage(green);
    Open(green);
    ASSERT_EQ(BandPixel(), 0x2E8B57u);
    const std::vector<std::uint32_t> coloured = OpenEach(L"green");
    for (size_t i = 0; i < coloured.size(); ++i)
        EXPECT_EQ(coloured[i], DialogCases()[i].TakesColour ? 0x2E8B57u : designed[i]) << DialogCases()[i].Name;
    delete main;
    main = nullptr;

    // A picture skin: the picture in every caption band.
    TBitmap32 back(300, 200);
    back.Clear(0xFF4060A0);
    TPngImage png;
    png.AssignFrom(back);
    const std::wstring pkg = themes + L"photo.vskn";
    MakePackage(pkg, {{"skin.ini", "[skin]\r\nName=Photo\r\nFrame=back.png\r\n"}, {"back.png", png.SaveToBytes()}},
                kKey);
    Open(pkg);
    ASSERT_NE(main->dfrm1->SkinBitmap(), nullptr);
    const std::vector<std::uint32_t> pictured = OpenEach(L"photo");
    for (size_t i = 0; i < pictured.size(); ++i) EXPECT_EQ(pictured[i], 0x4060A0u) << DialogCases()[i].Name;
}

TEST_F(DialogSkin, ASkinChosenInTheThemePopupReachesTheNextDialog) {
    Open(L"");
    ClickSkinButton();
    Pump(200);
    TFrmSkin* popup = main->ThemePopup();
    ASSERT_NE(popup, nullptr);
    testinput::Click(*popup->imgcolor[0]);
    Pump(50);
    const std::uint32_t frameColour = BandPixel();
    TFrameView frame;
    std::unique_ptr<TForm> dialog(DialogCases()[3].Make(*main, frame));   // the input dialog
    dialog->Show();
    Pump(200);
    const POINT at = frame.CaptionPoint();
    ASSERT_NE(frame.Picture(), nullptr);
    EXPECT_EQ(Rgb(frame.Picture()->Pixel(at.x, at.y)), frameColour);
    EXPECT_EQ(frameColour, Rgb(Color32(TFrmSkin::kColorBoxes[0].Fill)));
}

// The theme popup shows the main window's skin on its own frame and follows every change made in it:
// green, then back to blue, its caption band takes each at once.
TEST_F(DialogSkin, TheThemePopupFollowsEverySkinChange) {
    Open(L"");
    ClickSkinButton();
    Pump(200);
    TFrmSkin* popup = main->ThemePopup();
    ASSERT_NE(popup, nullptr);
    auto band = [&] {
        Pump(100);
        const auto m = popup->dfrm1->GetFormSplit();
        const TBitmap32* b = popup->dfrm1->BackBuffer.get();
        return b ? Rgb(b->Pixel(b->Width() - m.Right - 20, m.Top + 6)) : 0u;
    };
    const std::uint32_t designed = band();
    for (int box : {1, 0}) {   // green, then blue
        testinput::Click(*popup->imgcolor[box]);
        const std::uint32_t colour = Rgb(Color32(TFrmSkin::kColorBoxes[box].Fill));
        ASSERT_EQ(BandPixel(), colour);
        EXPECT_EQ(band(), colour) << "box " << box;
        EXPECT_NE(band(), designed);
        RECT r;
        GetWindowRect(popup->Handle(), &r);
        SaveResult(GrabScreen(r), L"theme_popup_follows_" + std::to_wstring(box) + L"_screen.png");
    }
}

TEST(ThemeListAge, SixDaysAreFreshAMinuteMoreIsNot) {
    auto at = [](unsigned long long v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; };
    const unsigned long long now = 134000000000000000ull, minute = 600000000ull, day = 1440 * minute;
    EXPECT_TRUE(USkinItem::ThemeListFresh(at(now - 6 * day), at(now)));
    EXPECT_FALSE(USkinItem::ThemeListFresh(at(now - 6 * day - minute), at(now)));
    EXPECT_TRUE(USkinItem::ThemeListFresh(at(now - minute), at(now)));
    EXPECT_TRUE(USkinItem::ThemeListFresh(at(now + minute), at(now)));  // a clock set back
}

class ThemeDownloads : public MainWindowSkin {
protected:
    void SetUp() override {
        MainWindowSkin::SetUp();
        ASSERT_TRUE(server.Running());
        const std::wstring host = server.Url("");
        ASSERT_EQ(RegSetKeyValueW(key.Root(), key.Path().c_str(), L"WebHost", REG_SZ, host.c_str(),
                                  static_cast<DWORD>((host.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        CreateDirectoryW((prog + L"MoreThemes").c_str(), nullptr);
    }
    std::string Url(const std::string& path) { return WideToAnsi(server.Url(path)); }
    size_t Asked(const std::string& path) {
        size_t n = 0;
        for (const auto& r : server.Requests()) n += r.Target == path;
        return n;
    }
    httptest::TestHttpServer server;
};

TEST_F(ThemeDownloads, AListedThemeDownloadsWithProgressAndApplies) {
    const std::wstring made = dir.File(L"made.vskn");
    MakeGreenPackage(made, 400000);
    std::string bytes;
    {
        HANDLE h = CreateFileW(made.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        bytes.resize(GetFileSize(h, nullptr));
        DWORD n = 0;
        ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    // Slow enough that the progress is seen between the ends.
    server.SetFile("/files/blue.vskn", bytes, 40000, 80);
    server.SetFile("/files/blue.png", Png(60, 60, 0xFF0984E3));
    server.SetFile("/theme/themesv4.htm",
                   "[Blue Sky]\r\nDownloadUrl=" + Url("/files/blue.vskn") + "\r\nPreview=" + Url("/files/blue.png") +
                       "\r\n[Evil]\r\nDownloadUrl=" + Url("/files/..%5c..%5cevil.exe") + "\r\nPreview=" +
                       Url("/files/x.png") + "\r\n[Elsewhere]\r\nDownloadUrl=http://elsewhere.test/files/other.vskn\r\n");
    Open(L"");
    ClickSkinButton();
    TFrmSkin* popup = main->ThemePopup();
    ASSERT_NE(popup, nullptr);
    auto find = [&](const std::wstring& name) -> USkinItem::TSkinObject* {
        for (const auto& e : popup->Entries())
            if (e->Name == name) return e.get();
        return nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] { return !popup->ListFetching() && find(L"Blue Sky") && find(L"Blue Sky")->State == 0; }, 10000));
    EXPECT_EQ(Asked("/theme/themesv4.htm"), 1u);
    EXPECT_TRUE(FileExists(prog + L"MoreThemes\\Themes.txt"));
    // A listed address without an allowed file name is not offered, nor a package on another site.
    EXPECT_EQ(find(L"Evil"), nullptr);
    EXPECT_EQ(find(L"Elsewhere"), nullptr);
    USkinItem::TSkinObject* blue = find(L"Blue Sky");
    EXPECT_FALSE(blue->Item);
    EXPECT_EQ(blue->PackageFile, themes + L"blue.vskn");
    EXPECT_EQ(blue->PreviewFile, prog + L"MoreThemes\\blue.png");
    ASSERT_GT(blue->ImageIndex, 0);
    EXPECT_EQ(popup->Preview(blue->ImageIndex).Pixel(30, 30), 0xFF0984E3u);
    // Its click starts the package download; a second online click meanwhile starts nothing.
    kelm::TKelmLvItem* item = nullptr;
    for (int i = 0; i < popup->lvskin->GetItemCount(); ++i)
        if (popup->lvskin->GetItem(i)->Data == blue) item = popup->lvskin->GetItem(i);
    ASSERT_NE(item, nullptr);
    testinput::Click(*popup->lvskin, testinput::RowPoint(*popup->lvskin, popup->lvskin->IndexOf(item)));
    EXPECT_EQ(blue->State, 1);
    EXPECT_TRUE(popup->IsDownloading());
    int seen = -1;
    ASSERT_TRUE(PumpUntil([&] {
        const int p = blue->GetProgress();
        if (p > 0 && p < 100 && seen < 0) {
            seen = p;
            RECT r;
            GetWindowRect(popup->Handle(), &r);
            SaveResult(GrabScreen(r), L"theme_popup_downloading_screen.png");
        }
        return blue->State == 0;
    }, 20000));
    EXPECT_GT(seen, 0);
    ASSERT_TRUE(blue->Item);
    EXPECT_EQ(popup->CurrentItem(), &*blue->Item);
    EXPECT_EQ(SavedTheme(), themes + L"blue.vskn");
    EXPECT_EQ(main->dfrm1->Color(), 0x00578B2Eu);
    EXPECT_TRUE(FileExists(themes + L"blue.vskn"));
}

TEST_F(ThemeDownloads, AFreshListIsNotFetchedAndABadAnswerReplacesNothing) {
    const std::string kept = "[Kept]\r\nDownloadUrl=" + Url("/files/kept.vskn") + "\r\n";
    const std::wstring list = prog + L"MoreThemes\\Themes.txt";
    dir.WriteBytes(L"MoreThemes\\Themes.txt", kept);
    Open(L"");
    ClickSkinButton();
    Pump(500);
    EXPECT_EQ(Asked("/theme/themesv4.htm"), 0u);
    ASSERT_EQ(main->ThemePopup()->Entries().size(), 1u);  // no default package in this folder
    delete main;
    main = nullptr;
    // Seven days old: fetched again; the server answers "ok" (no section) and nothing changes.
    HANDLE h = CreateFileW(list.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    unsigned long long v = (static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
                           7ull * 24 * 3600 * 10000000;
    FILETIME old{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);
    Open(L"");
    ClickSkinButton();
    ASSERT_TRUE(PumpUntil([&] { return Asked("/theme/themesv4.htm") == 1 && !main->ThemePopup()->ListFetching(); }, 10000));
    std::string now_text;
    {
        HANDLE r = CreateFileW(list.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(r, INVALID_HANDLE_VALUE);
        now_text.resize(GetFileSize(r, nullptr));
        DWORD n = 0;
        ReadFile(r, now_text.data(), static_cast<DWORD>(now_text.size()), &n, nullptr);
        CloseHandle(r);
    }
    EXPECT_EQ(now_text, kept);
    // A missing list answer (404) replaces nothing either.
    EXPECT_EQ(main->ThemePopup()->Entries().size(), 1u);
}

// --- Selections and titles in the skin's colour ----------------------------------------------------

namespace {

using testsupport::THueCount;
THueCount HuesIn(const TBitmap32& pic, const RECT& part) { return testsupport::HuesIn(pic, part, true); }

// What a place draws: the picture it is drawn in (a back buffer, a menu level's surface) and the
// part of it that shows the selection or title.
struct TDrawnPlace {
    const TBitmap32* Picture = nullptr;
    RECT Part{};
};

// The right end of a button in its root's back buffer, clear of its icon and caption.
TDrawnPlace RightEndOf(kelm::TKelmButton* b) {
    TDrawnPlace p;
    if (!b || !b->Root || !b->Root->BackBuffer) return p;
    const RECT r = b->GetRootRect();
    p.Picture = b->Root->BackBuffer.get();
    p.Part = RECT{r.right - 8, r.top, r.right, r.bottom};
    return p;
}

// The caption band of a frame right of its title text.
TDrawnPlace TitleBandOf(kelm::TKelmForm* frame) {
    TDrawnPlace p;
    if (!frame || !frame->BackBuffer) return p;
    const auto m = frame->GetFormSplit();
    p.Picture = frame->BackBuffer.get();
    const int w = frame->BackBuffer->Width();
    p.Part = RECT{w * 2 / 3, m.Top + 4, w - m.Right - 8, m.Top + frame->CaptionHeight() - 4};
    return p;
}

kelm::TKelmButton* SelectedOf(const std::vector<kelm::TKelmButton*>& buttons) {
    for (kelm::TKelmButton* b : buttons)
        if (b && b->BtnStatus() == kelm::bsSelect) return b;
    return nullptr;
}

}  // namespace

// The green skin picked in the theme popup: every selection and title the designed look draws in its
// blue takes the skin's green as the section tabs do (the monitor section's sub-page buttons, the
// startup manager's tab bar, the main menu's highlighted item, the utilities popup's title band, the
// restore dialog's tab, the notice's title band stayed blue); the blue skin gives them their blue
// again. Each is read where it is drawn, opened by the user's clicks.
TEST_F(MainWindowSkin, EverySelectionAndTitleFollowsTheSkin) {
    Open(L"");
    std::unique_ptr<TFrmRestore> restore;
    std::unique_ptr<UBrisaMain::TFrmCleanupHint> notice;
    struct TPlace {
        const char* Name;
        std::function<TDrawnPlace()> Draw;   // opens the place and answers where it shows its colour
        std::function<void()> Close;
    };
    const TPlace places[] = {
        {"monitor_subpage_button",
         [&] {
             testinput::Click(*main->btnsysmon);
             Pump(300);
             if (!main->Monitor) return TDrawnPlace{};
             return RightEndOf(
                 SelectedOf(std::vector<kelm::TKelmButton*>(main->Monitor->Buttons.begin(), main->Monitor->Buttons.end())));
         },
         [] {}},
        {"startup_manager_tab",
         [&] {
             testinput::Click(*main->btnsystune);
             Pump(200);
             if (!main->Tune) return TDrawnPlace{};
             testinput::Click(*main->Tune->Tabs[3]);
             auto* mgr = dynamic_cast<TFrmStartupMgr*>(main->Tune->Pages[3]);
             if (!mgr) return TDrawnPlace{};
             PumpUntil([mgr] { return !mgr->Loading(); }, 60000);
             Pump(300);
             return RightEndOf(SelectedOf({mgr->tabbtnup, mgr->TabBtnBoot, mgr->tabbtnservice, mgr->TabBtnHis}));
         },
         [] {}},
        {"main_menu_highlight",
         [&] {
             testinput::Click(*main->dfrm1->BtnMenu);
             if (!main->pmsys->Shown()) return TDrawnPlace{};
             kelm::TKelmMenuItem* item = testinput::ShownMenuItem(*main->pmsys, L"pmSettings");
             if (!item) return TDrawnPlace{};
             const RECT r = item->ItemRect;
             testinput::MoveTo(*main->pmsys->Level(kelm::TKelmPopupMenu::lvMain).Form,
                               POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
             Pump(100);
             if (main->pmsys->HotItem() != item) return TDrawnPlace{};
             TDrawnPlace p;
             p.Picture = &main->pmsys->Level(kelm::TKelmPopupMenu::lvMain).Surface;
             p.Part = RECT{r.right - 8, r.top, r.right, r.bottom};
             return p;
         },
         [&] { main->pmsys->CloseMenu(false); }},
        {"utilities_popup_title",
         [&] {
             testinput::Click(*main->btnCheckup);
             Pump(200);
             if (!main->Home) return TDrawnPlace{};
             testinput::Click(*main->Home->btntools);
             Pump(200);
             TFrmButtons* popup = main->Home->ButtonsPopup;
             return popup ? TitleBandOf(popup->dfrm1) : TDrawnPlace{};
         },
         [&] {
             if (main->Home && main->Home->ButtonsPopup) main->Home->ButtonsPopup->Hide();
         }},
        {"restore_dialog_tab",
         [&] {
             restore = std::make_unique<TFrmRestore>(main, main->PageHost());
             restore->Folder = dir.Path() + L"\\";
             restore->Show();
             Pump(250);
             return RightEndOf(SelectedOf({restore->btnRegBk, restore->btnSysBK}));
         },
         [&] {
             restore->Hide();
             Pump(50);
             restore.reset();
         }},
        {"notice_title",
         [&] {
             // The notice program of this folder, started while the main window shows the skin: it
             // reads the skin config.ini names (it waits for an idle processor, so it scans nothing).
             UBrisaMain::TNoticeEnv env;
             env.ExeFolder = prog;
             env.AppDataFolder = dir.Path();
             env.RuleText = [] { return std::wstring(); };
             env.CpuLoad = [] { return 100; };
             notice = std::make_unique<UBrisaMain::TFrmCleanupHint>(env);
             notice->Start();
             return TitleBandOf(notice->KelmForm1);
         },
         [&] { notice.reset(); }},
    };
    for (int box : {1, 0}) {   // green, then blue
        const bool green = box == 1;
        SCOPED_TRACE(green ? "green" : "blue");
        ClickSkinButton();
        TFrmSkin* popup = main->ThemePopup();
        ASSERT_NE(popup, nullptr);
        testinput::Click(*popup->imgcolor[box]);
        Pump(200);
        ASSERT_EQ(SavedTheme(), TFrmSkin::kColorBoxes[box].Text);
        testinput::Focus(*popup);
        testinput::Key(VK_ESCAPE);
        Pump(200);
        for (const TPlace& place : places) {
            SCOPED_TRACE(place.Name);
            const TDrawnPlace drawn = place.Draw();
            ASSERT_NE(drawn.Picture, nullptr) << "the place was opened and drawn";
            SaveResult(*drawn.Picture, std::wstring(L"skin_tint_") + AnsiToWide(place.Name) + (green ? L"_green.png" : L"_blue.png"));
            const THueCount h = HuesIn(*drawn.Picture, drawn.Part);
            if (green) {
                EXPECT_GT(h.Green, 20);
                EXPECT_LT(h.Blue, h.Green / 4 + 2) << "stays blue";
            } else {
                EXPECT_GT(h.Blue, 20);
                EXPECT_LT(h.Green, h.Blue / 4 + 2);
            }
            place.Close();
        }
        Shot(green ? L"skin_tint_main_green" : L"skin_tint_main_blue");
    }
}
