// The two large built-in rule files as a whole: every category under its name and in its place, each
// with a rule, every folder under a known macro, no protected folder walked, no all-files mask
// outside an application's own folders, applications unticked; and for applications of many kinds,
// junk planted where they keep it goes while the user's own files beside it stay.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"
#include "engines/TrashHelper.h"
#include "engines/TrashRules.h"
#include "engines/Utilits.h"
#include "tests/engines/cleaning/CleaningFixtures.h"
#include "tests/support/TestSupport.h"

using cleaningtest::KnownFolder;
using cleaningtest::Lower;
using cleaningtest::Planter;

namespace {

std::vector<std::wstring> SplitNames(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::wstringstream ss(text);
    std::wstring piece;
    while (std::getline(ss, piece, L',')) {
        const size_t b = piece.find_first_not_of(L' ');
        if (b != std::wstring::npos) out.push_back(piece.substr(b));
    }
    return out;
}

struct RootNames {
    const wchar_t* root;
    const wchar_t* names;
};

// The categories of each root, in section order.
const RootNames kCommon[] = {
    {L"SystemClean",
     L"LogFile, IISLog, ThumbCache, RemoteDesktop, FontCache, MetroCache, WindowsSysCache, WinInstallerCache, "
     L"WinSxsBackup, DownloadedPatch, Prefetch, Recyclebin, SysTemp, UserTemp, Dump, ErrorReport, InvalidLnk, "
     L"InvalidStartMenu, InvalidScTask"},
    {L"InternetClean",
     L"IECahce, MSEdgeCache, ChromeCache, FireFoxCache, OperaCache, OperaSiteIcon, SafariCache, PaleMoonCache, "
     L"YandexCache, VivaldiCache"},
    {L"SystemTrace", L"RunStartMenu, Recentdocuments, ExplorerMRU, TraryNotify, SearchList, Networkmapping, JumpList"},
    {L"InternetTrace",
     L"IEHistory, IEAddressBarHistory, IEForm, IEPass, LastDownloadDir, MSEdgeHistory, MSEdgeDownloadHistory, "
     L"MSEdgeRecentlyTypedURLs, MSEdgeSavedFormInformation, MSEdgeSavedPasswords, MSEdgeSession, Chromelocalstorage, "
     L"ChromeForm, ChromePass, ChromeSession, FireFoxForm, FireFoxPass, FireFoxOther, OperaHistory, OperaSessions, "
     L"OperaURLHistory, OperaPassword, SafariHistory, SafariPass, PaleMoonHistory, PaleMoonDownloadHistory, "
     L"PaleMoonSession, PaleMoonSitePreferences, PaleMoonSavedFormInformation, YandexLocalstorage, YandexForm, "
     L"Yandexpass, YandexSession, Vivaldilocalstorage, VivaldiForm, VivaldiSavedpasswords, VivaldiSession"},
    {L"WindowsComponents", L"WindowsMediaPlayer, WindowsWordpad, WindowsDefender, WindowsPaint"},
    {L"Cookies",
     L"IECookies, DOMStoreCookies, MSEdgeCookies, ChromeCookies, FireFoxCookies, OperaCookies, SafariCookies, "
     L"PaleMoonCookies, YandexCookies, VivaldiCookies, AdobeFlash"},
    {L"OtherApps",
     L"MSOffice97, MSOfficeXP, MSOffice2003, MSOffice2007, MSOffice2010, MSOffice2013, MSOffice2016, OfficePicture, "
     L"AcrobatReader, WinZip, WinRar, YahooMessenger, WLM, SunJava, 7Zip, GoogleEarth, DaemonTools, BitTorrent, "
     L"AdobePhotoshop, PDFCreator, PDFArchitect, AppleInstallCache, MESCache, KingsoftOffice, UltraEdit, UltraISO, "
     L"Skype, uTorrent, MicrosoftSilverlight, VLCMediaPlayer, CorelVideoStudioPro, QuickTimePlayer, TeamViewer, "
     L"MSOneDrive, RealVNC, OpenOffice, OxygenXMLEditor, AOLInstantMessenger, CamfrogVideoChat, "
     L"MirandaInstantMessenger, Pidgin, ooVoo, TeamSpeak, VentriloClient, VentriloServer, MySpaceIM, "
     L"AcronisTrueImage, Tango, Tag&Rename, FormatFactory, VirtualDJ, NitroPDFReader, NitroPro, StardockWindowBlinds, "
     L"AimersoftVideoConverter, WondershareVideoConverter, SyncBackFree, Picasa, SublimeText, TheBat, HandBrake, "
     L"PhotodexProShowProducer, NVIDIAInstallFiles, SonyVegasPro, ConnectifyHotspot, ExpressScribe, SamsungKies, "
     L"dBpoweramp, KMPlayer, KantarisMediaPlayer, ABBYYFineReader, McAfeeAntiVirus, Paint.net, AdobeAir, Evernote, "
     L"Sketchup, CDBurnerXP, DirectoryOpus, GomPlayer, MailWasherPro, FoxitPhantomPDF, Gadu-Gadu, Anonymizer, "
     L"InkScape, DVDFab, CopernicDesktopSearch, 4Sync, UniversalExtractor, DivXplayer, CyberLinkAudioDirector, "
     L"CyberLinkPowerDirector, CyberLinkPhotoDirector, AlZip, RegEditX, Notepad++, AkelPad, PhotoScape, BlueStacks, "
     L"ManyCam, XnView, FastStoneImageViewer, FastStoneCapture, QQ, QQImg, QQRFile, AIMP3, GIMP, "
     L"VSOBlu-rayConverterUltimate, VSODVDConverterUltimate, FreemakeVideoConverter, FreemakeVideoDownloader, "
     L"FreemakeAudioConverter, ConvertXToDVD, I2P, CoffeeCupHTMLEditor, AnyVideoConverterUltimate, FoxitReader, "
     L"GoZilla, MagicISO, Zune, BreezeBrowserPro, PerfectDisk, PowerISO, CamtasiaStudio, ACDSee, YahooToolbar, "
     L"AdvancedSearchbar, WinLiveToolbar, GoogleToolbar, GoogleDeskbar, GoogleCalendar, GoogleTalk, MSSearchHelper, "
     L"NoteXpad, Ditto, Pando, Last.FM, FeedDemon, WinDiff, CompareIt, ExamDiff, AshampooBurningStudio, Flash, "
     L"Battle.net, Thunder, QIHU360TotalSecurity, TencentQQGame, ThunderXMP, DriveTheLife, AdobeFireworks, "
     L"AdobeImageReady7.0, AdobeImageReadyCS, AdobePhotoshopElements12, AdobeIllustrator, AdobeDreamweaver, "
     L"AdobePremiereProCC, AdobePremiereElements12, AcrobatDistiller10, RealPlayer, RealPlayerSP, RealPlayer15, "
     L"RealPlayer16, RealPlayerCloud, AVIPreview, Steam, Xfire, XMLSpy, SWiSH, PaintShopPro7, PaintShopPro8, "
     L"PaintShopPro9, PaintShopProX, PaintShopProXI, PaintShopProX2, PaintShopProX3, PaintShopProX4, PaintShopProX5, "
     L"PaintShopProX6, LogMeIn, WinPatrol, VirtualCloneDrive, CloneCD, ImgBurn, IZArc, TUGZip, SUPERAntiSpyware, "
     L"SpywareTerminator, MalwarebytesAnti-Malware, iTunes, QQPCMgr, BaiduYunGuanjia, YY, RegEdit, GameExplorer, "
     L"VirtualDub, TextPad, WindowsMovieMaker, FreshDownload, PKZip, PicoZip, ZipMagic, AceHTML, EwidoAnti-Malware, "
     L"AVGAnti-Spyware, XilisoftVideoConverter"},
};

const RootNames kTrash[] = {
    {L"SystemClean",
     L"SysTemp, UserTemp, InvalidLnk, ThumbCache, Dump, ErrorReport, DownloadedPatch, LogFile, RemoteDesktop, "
     L"FontCache, InvalidStartMenu, MetroCache, WinInstallerCache, WinSxsBackup, Office, WindowsSysCache, InvalidScTask"},
    {L"InternetClean",
     L"IECahce, ChromeCache, FireFoxCache, SafariCache, SafariHistory, OperaCache, OperaSiteIcon, PaleMoonCache, "
     L"MSEdgeCache, YandexCache, VivaldiCache"},
    {L"Media", L"Flash"},
    {L"WindowsComponents", L"WindowsMediaPlayer, WindowsWordpad, WindowsDefender, WindowsPaint"},
    {L"OtherApps",
     L"MSOffice97, MSOfficeXP, MSOffice2003, MSOffice2007, MSOffice2010, MSOffice2013, MSOffice2016, OfficePicture, "
     L"MSN, AcrobatReader, WinZip, WinRar, YahooMessenger, SunJava, 7Zip, GoogleEarth, DaemonTools, BitTorrent, "
     L"AdobePhotoshop, PDFCreator, PDFArchitect, AppleInstallCache, MESCache, KingsoftOffice, UltraEdit, UltraISO, "
     L"Skype, uTorrent, MicrosoftSilverlight, VLCMediaPlayer, CorelVideoStudioPro, QuickTimePlayer, TeamViewer, "
     L"MSOneDrive, RealVNC, OpenOffice, OxygenXMLEditor, AOLInstantMessenger, CamfrogVideoChat, "
     L"MirandaInstantMessenger, Pidgin, ooVoo, TeamSpeak, VentriloClient, VentriloServer, MySpaceIM, "
     L"AcronisTrueImage, Tango, Tag&Rename, FormatFactory, VirtualDJ, NitroPDFReader, NitroPro, StardockWindowBlinds, "
     L"AimersoftVideoConverter, WondershareVideoConverter, SyncBackFree, Picasa, SublimeText, TheBat, HandBrake, "
     L"PhotodexProShowProducer, NVIDIAInstallFiles, SonyVegasPro, ConnectifyHotspot, ExpressScribe, SamsungKies, "
     L"dBpoweramp, KMPlayer, KantarisMediaPlayer, ABBYYFineReader, McAfeeAntiVirus, Paint.net, AdobeAir, Evernote, "
     L"Sketchup, CDBurnerXP, DirectoryOpus, GomPlayer, MailWasherPro, FoxitPhantomPDF, Gadu-Gadu, Anonymizer, "
     L"InkScape, DVDFab, CopernicDesktopSearch, 4Sync, UniversalExtractor, DivXplayer, CyberLinkAudioDirector, "
     L"CyberLinkPowerDirector, CyberLinkPhotoDirector, AlZip, RegEditX, Notepad++, AkelPad, PhotoScape, BlueStacks, "
     L"ManyCam, XnView, FastStoneImageViewer, FastStoneCapture, QQ, AIMP3, GIMP, VSOBlu-rayConverterUltimate, "
     L"VSODVDConverterUltimate, FreemakeVideoConverter, FreemakeVideoDownloader, FreemakeAudioConverter, "
     L"ConvertXToDVD, I2P, CoffeeCupHTMLEditor, AnyVideoConverterUltimate, FoxitReader, GoZilla, MagicISO, Zune, "
     L"BreezeBrowserPro, PerfectDisk, PowerISO, CamtasiaStudio, ACDSee, YahooToolbar, AdvancedSearchbar, "
     L"WinLiveToolbar, GoogleToolbar, GoogleDeskbar, GoogleCalendar, GoogleTalk, MSSearchHelper, NoteXpad, Ditto, "
     L"Pando, Last.FM, FeedDemon, WinDiff, CompareIt, ExamDiff, AshampooBurningStudio, Battle.net, Thunder, "
     L"QIHU360TotalSecurity, TencentQQGame, ThunderXMP, DriveTheLife, AdobeFireworks, AdobeImageReady7.0, "
     L"AdobeImageReadyCS, AdobePhotoshopElements12, AdobeIllustrator, AdobeDreamweaver, AdobePremiereProCC, "
     L"AdobePremiereElements12, AcrobatDistiller10, RealPlayer, RealPlayerSP, RealPlayer15, RealPlayer16, "
     L"RealPlayerCloud, AVIPreview, Steam, Xfire, XMLSpy, SWiSH, PaintShopPro7, PaintShopPro8, PaintShopPro9, "
     L"PaintShopProX, PaintShopProXI, PaintShopProX2, PaintShopProX3, PaintShopProX4, PaintShopProX5, PaintShopProX6, "
     L"LogMeIn, WinPatrol, VirtualCloneDrive, CloneCD, ImgBurn, IZArc, TUGZip, SUPERAntiSpyware, SpywareTerminator, "
     L"MalwarebytesAnti-Malware, iTunes, QQPCMgr, BaiduYunGuanjia, YY, RegEdit, GameExplorer, VirtualDub, TextPad, "
     L"WindowsMovieMaker, FreshDownload, PKZip, PicoZip, ZipMagic, AceHTML, EwidoAnti-Malware, AVGAnti-Spyware, "
     L"XilisoftVideoConverter"},
};

struct RuleFile {
    const wchar_t* resource;
    const RootNames* roots;
    size_t rootCount;
    size_t categories;
};
const RuleFile kFiles[] = {{L"COMMONCFG", kCommon, std::size(kCommon), 293},
                           {L"TRASHCFG", kTrash, std::size(kTrash), 235}};

// The roots of a rule file by their Name, in order.
std::vector<std::wstring> RootNamesOf(const classlib::TMemIniFile& ini) {
    std::vector<std::wstring> out;
    for (int i = 0;; ++i) {
        const std::wstring name = ini.ReadString(L"Root" + std::to_wstring(i), L"Name", L"");
        if (name.empty()) break;
        out.push_back(name);
    }
    return out;
}

// One folder of a File or Lnk line as written, with what the line asks of it.
struct RawFolder {
    std::wstring category, root, folder, pathMatch;
    std::vector<std::wstring> masks;
    bool subfolders = false;
};

std::vector<std::wstring> SplitList(const std::wstring& text) {
    std::vector<std::wstring> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The text of an option "(Name=...)" of an item line (empty when absent).
std::wstring Option(const std::wstring& line, const std::wstring& name) {
    const std::wstring low = Lower(line);
    const size_t at = low.find(L"(" + Lower(name) + L"=");
    if (at == std::wstring::npos) return L"";
    const size_t from = at + name.size() + 2;
    const size_t to = line.find(L')', from);
    return line.substr(from, to == std::wstring::npos ? std::wstring::npos : to - from);
}

// Every folder of every File and Lnk line of every category section of a rule file.
std::vector<RawFolder> FoldersOf(const classlib::TMemIniFile& ini) {
    std::vector<RawFolder> out;
    for (const auto& root : RootNamesOf(ini)) {
        for (int j = 0; ini.SectionExists(root + std::to_wstring(j)); ++j) {
            const std::wstring section = root + std::to_wstring(j);
            const std::wstring tran = ini.ReadString(section, L"TranName", L"");
            for (const auto& line : TrashRules::ReadItemLines(ini, section)) {
                const std::wstring low = Lower(line);
                if (low.rfind(L"file|", 0) != 0 && low.rfind(L"lnk|", 0) != 0) continue;
                const size_t a = line.find(L'|');
                const size_t b = line.find(L"|(", a + 1);
                if (b == std::wstring::npos) continue;
                const std::vector<std::wstring> masks = SplitList(Option(line, L"Filter"));
                for (const auto& folder : SplitList(line.substr(a + 1, b - a - 1))) {
                    RawFolder f;
                    f.category = tran;
                    f.root = root;
                    f.folder = folder;
                    f.masks = masks;
                    f.subfolders = Option(line, L"FindInSubFolder") == L"1";
                    f.pathMatch = Option(line, L"PathMatch");
                    out.push_back(f);
                }
            }
        }
    }
    return out;
}

const wchar_t* const kKnownMacros[] = {
    L"%appdata%", L"%local_appdata%", L"%localappdata%", L"%common_appdata%", L"%local_appdata_low%",
    L"%programfiles%", L"%programw6432%", L"%program_files_common%", L"%programdata%", L"%windir%",
    L"%systemroot%", L"%systemdrive%", L"%system%", L"%temp%", L"%userprofile%", L"%profile%", L"%personal%",
    L"%recent%", L"%startmenu%", L"%common_startmenu%", L"%desktopdirectory%", L"%common_desktopdirectory%",
    L"%common_documents%", L"%internet_cache%", L"%drive%"};

// Macros whose folder is the user's own: whatever a rule takes there lies in a folder of its own.
const wchar_t* const kUserMacros[] = {L"%userprofile%", L"%profile%", L"%personal%", L"%desktopdirectory%",
                                     L"%common_desktopdirectory%", L"%common_documents%", L"%recent%"};

std::wstring LeadingMacro(const std::wstring& folder) {
    const std::wstring low = Lower(folder);
    for (const wchar_t* m : kKnownMacros)
        if (low.rfind(m, 0) == 0 && (low.size() == wcslen(m) || low[wcslen(m)] == L'\\')) return m;
    return L"";
}

// The folder names that follow the leading macro.
size_t DepthBelowMacro(const std::wstring& folder, const std::wstring& macro) {
    size_t n = 0;
    std::wstringstream ss(folder.substr(macro.size()));
    std::wstring part;
    while (std::getline(ss, part, L'\\'))
        if (!part.empty()) ++n;
    return n;
}

bool AllFilesMask(const std::vector<std::wstring>& masks) {
    for (const auto& m : masks)
        if (m == L"*.*" || m == L"*") return true;
    return false;
}

std::wstring WithSlash(std::wstring s) {
    s = Lower(s);
    if (s.empty() || s.back() != L'\\') s.push_back(L'\\');
    return s;
}

}  // namespace

TEST(CleaningRuleSet, EveryCategoryOfBothFilesInItsPlaceWithARule) {
    for (const RuleFile& file : kFiles) {
        SCOPED_TRACE(classlib::WideToUtf8(file.resource));
        classlib::TMemIniFile ini;
        cleaningtest::LoadBuiltInRules(ini, file.resource);
        std::vector<std::wstring> expectedRoots;
        for (size_t r = 0; r < file.rootCount; ++r) expectedRoots.push_back(file.roots[r].root);
        ASSERT_EQ(RootNamesOf(ini), expectedRoots);

        std::map<std::wstring, int> seen;
        size_t total = 0;
        for (size_t r = 0; r < file.rootCount; ++r) {
            const std::wstring root = file.roots[r].root;
            std::vector<std::wstring> names;
            for (int j = 0; ini.SectionExists(root + std::to_wstring(j)); ++j) {
                const std::wstring section = root + std::to_wstring(j);
                const std::wstring tran = ini.ReadString(section, L"TranName", L"");
                names.push_back(tran);
                ++seen[tran];
                // A rule that loads: item lines that build at least one finder, or an Internet
                // Explorer store by its Type.
                const auto lines = TrashRules::ReadItemLines(ini, section);
                if (lines.Count() == 0) {
                    const std::wstring type = ini.ReadString(section, L"Type", L"");
                    EXPECT_TRUE(type == L"IEPass" || type == L"IEForm") << classlib::WideToUtf8(tran);
                    continue;
                }
                auto rule = TrashRules::ParseItemLines(lines, L"Profiles\\x.default");
                ASSERT_TRUE(rule.has_value()) << classlib::WideToUtf8(tran);
                EXPECT_FALSE(rule->Finders.empty()) << classlib::WideToUtf8(tran);
                // Applications are cleaned only when the user ticks them.
                if (root == L"OtherApps")
                    EXPECT_EQ(ini.ReadString(section, L"Recommended", L""), L"0") << classlib::WideToUtf8(tran);
            }
            EXPECT_EQ(names, SplitNames(file.roots[r].names)) << classlib::WideToUtf8(root);
            total += names.size();
        }
        EXPECT_EQ(total, file.categories);
        for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << classlib::WideToUtf8(name);
    }
}

TEST(CleaningRuleSet, FoldersBeginWithAMacroAndStayOutOfProtectedAndUserFolders) {
    // Folders that no rule walks, nor any folder above them.
    std::vector<std::wstring> guarded;
    for (const wchar_t* m : {L"%windir%", L"%windir%\\system", L"%windir%\\system32", L"%ProgramFiles%",
                             L"%ProgramW6432%"})
        guarded.push_back(WithSlash(Utilits::ExpandMacros(m)));
    for (int csidl : {CSIDL_PROGRAM_FILESX86, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL,
                      CSIDL_COMMON_DOCUMENTS, CSIDL_PROFILE, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA})
        if (!KnownFolder(csidl).empty()) guarded.push_back(WithSlash(KnownFolder(csidl)));

    for (const RuleFile& file : kFiles) {
        SCOPED_TRACE(classlib::WideToUtf8(file.resource));
        classlib::TMemIniFile ini;
        cleaningtest::LoadBuiltInRules(ini, file.resource);
        const auto folders = FoldersOf(ini);
        ASSERT_GT(folders.size(), 300u);
        for (const RawFolder& f : folders) {
            SCOPED_TRACE(classlib::WideToUtf8(f.category + L": " + f.folder));
            const std::wstring macro = LeadingMacro(f.folder);
            ASSERT_FALSE(macro.empty()) << "a folder begins with a known macro";
            std::wstring expanded;
            if (macro == L"%drive%") {
                EXPECT_GE(DepthBelowMacro(f.folder, macro), 1u) << "never a drive root";
                expanded = L"C:" + f.folder.substr(macro.size());
            } else {
                std::wstring text = f.folder;
                const size_t p = Lower(text).find(L"%path%");
                if (p != std::wstring::npos) text.replace(p, 6, L"Profiles\\x.default");
                expanded = Utilits::ExpandMacros(text);
            }
            EXPECT_EQ(expanded.find(L'%'), std::wstring::npos) << "every macro expands";
            const std::wstring mine = WithSlash(expanded);
            bool aboveGuarded = mine.size() <= 4;
            for (const auto& g : guarded) aboveGuarded = aboveGuarded || g.rfind(mine, 0) == 0;
            // Windows' own folder and the profile root hold a few named files of their own (logs, a
            // memory dump, a picture index); those may be taken one by one, never walked.
            if (aboveGuarded) {
                EXPECT_FALSE(f.subfolders) << "a guarded folder or one above it is walked";
                EXPECT_FALSE(AllFilesMask(f.masks)) << "everything in a guarded folder or one above it";
            }
            if (!AllFilesMask(f.masks) || !f.pathMatch.empty()) continue;
            // Everything in a folder: only in a folder of the application's (or Windows' temporary
            // files), never in the user's own folders or a vendor's shared one.
            const size_t depth = DepthBelowMacro(f.folder, macro);
            bool user = false;
            for (const wchar_t* m : kUserMacros) user = user || macro == m;
            if (f.root == L"OtherApps" || user)
                EXPECT_GE(depth, 2u) << "all files of a folder that is not the application's own";
            else if (macro != L"%temp%")
                EXPECT_GE(depth, 1u) << "all files of a folder that is not the application's own";
        }
    }
}

TEST(CleaningRuleSet, PresenceTestsAndRegistryKeysAreWellFormed) {
    for (const RuleFile& file : kFiles) {
        SCOPED_TRACE(classlib::WideToUtf8(file.resource));
        classlib::TMemIniFile ini;
        cleaningtest::LoadBuiltInRules(ini, file.resource);
        for (const auto& root : RootNamesOf(ini)) {
            for (int j = 0; ini.SectionExists(root + std::to_wstring(j)); ++j) {
                const std::wstring section = root + std::to_wstring(j);
                SCOPED_TRACE(classlib::WideToUtf8(ini.ReadString(section, L"TranName", L"")));
                std::vector<std::wstring> tests;
                if (ini.ValueExists(section, L"Exists")) tests.push_back(ini.ReadString(section, L"Exists", L""));
                for (int k = 0; ini.ValueExists(section, L"Exists" + std::to_wstring(k)); ++k)
                    tests.push_back(ini.ReadString(section, L"Exists" + std::to_wstring(k), L""));
                for (const auto& t : tests) {
                    const std::wstring low = Lower(t);
                    if (low.find(L"(reg)") != std::wstring::npos) {
                        EXPECT_TRUE(low.rfind(L"hkey_current_user\\", 0) == 0 || low.rfind(L"hkey_local_machine\\", 0) == 0)
                            << classlib::WideToUtf8(t);
                    } else if (low.find(L'\\') == std::wstring::npos) {
                        EXPECT_NE(low.find(L"win"), std::wstring::npos) << classlib::WideToUtf8(t);
                    } else {
                        EXPECT_FALSE(LeadingMacro(t).empty()) << classlib::WideToUtf8(t);
                    }
                }
                for (const auto& line : TrashRules::ReadItemLines(ini, section)) {
                    const std::wstring low = Lower(line);
                    if (low.rfind(L"regkey|", 0) != 0 && low.rfind(L"regvalue|", 0) != 0) continue;
                    HKEY key = nullptr;
                    std::wstring path;
                    const size_t a = line.find(L'|');
                    ASSERT_TRUE(TrashRules::SplitRegistryPath(line.substr(a + 1, line.find(L'|', a + 1) - a - 1), key, path))
                        << classlib::WideToUtf8(line);
                    EXPECT_TRUE(key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) << classlib::WideToUtf8(line);
                    // Never a whole software key: a rule names a list below the application's key.
                    EXPECT_GE(std::count(path.begin(), path.end(), L'\\'), 1) << classlib::WideToUtf8(line);
                }
            }
        }
    }
}

namespace {

// Registry places of a test: the built-in rules are pointed at test-marked keys, the current user's
// keys below one, the machine's keys below one in each registry view.
struct TestRegistry {
    testsupport::TestRegKey user{HKEY_CURRENT_USER, KEY_WOW64_64KEY};
    testsupport::TestRegKey machine64{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
    testsupport::TestRegKey machine32{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};

    // The rule text with its keys moved below the test keys.
    std::wstring Redirect(const std::wstring& text) const {
        const std::wstring wowMark = L"\x01";
        std::wstring out = ReplaceAll(text, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\", wowMark);
        out = ReplaceAll(out, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\", L"HKEY_LOCAL_MACHINE\\" + machine64.Path() + L"\\Software\\");
        out = ReplaceAll(out, L"HKEY_CURRENT_USER\\Software\\", L"HKEY_CURRENT_USER\\" + user.Path() + L"\\Software\\");
        // The 32-bit view's twin of the machine key as the 64-bit view sees it.
        return ReplaceAll(out, wowMark, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\" + machine32.Path().substr(9) + L"\\Software\\");
    }
    static std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to) {
        std::wstring out;
        const std::wstring low = Lower(text), lowFrom = Lower(from);
        size_t at = 0;
        for (;;) {
            const size_t hit = low.find(lowFrom, at);
            if (hit == std::wstring::npos) break;
            out += text.substr(at, hit - at) + to;
            at = hit + from.size();
        }
        return out + text.substr(at);
    }
};

// A registry value of a case: where (0 current user, 1 machine 64-bit view, 2 machine 32-bit view),
// the key below "Software\" and the value's name.
struct RegVal {
    int where;
    std::wstring key, name;
};

struct AppCase {
    const wchar_t* category;
    std::vector<std::wstring> presence;   // folders that make the application present
    std::vector<std::wstring> junk;       // files the category cleans
    std::vector<std::wstring> kept;       // the user's files beside them
    std::vector<RegVal> junkValues, keptValues, presenceKeys;
};

const testsupport::TestRegKey& KeyOf(const TestRegistry& reg, int where) {
    return where == 0 ? reg.user : where == 1 ? reg.machine64 : reg.machine32;
}

bool ValueThere(const TestRegistry& reg, const RegVal& v) {
    const auto& k = KeyOf(reg, v.where);
    HKEY h;
    if (RegOpenKeyExW(k.Root(), k.Sub(v.key).c_str(), 0, KEY_READ | k.View(), &h) != ERROR_SUCCESS) return false;
    const bool there = RegQueryValueExW(h, v.name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(h);
    return there;
}

}  // namespace

TEST(CleaningRuleSet, ApplicationJunkGoesAndTheUsersFilesBesideItStay) {
    classlib::ScopedOsFacts facts(10, 0, false, true);
    const std::wstring tag = testsupport::UniqueName();
    const std::wstring roaming = KnownFolder(CSIDL_APPDATA), local = KnownFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring low = KnownFolder(CSIDL_PROFILE) + L"\\AppData\\LocalLow";
    const std::wstring data = KnownFolder(CSIDL_COMMON_APPDATA), programs32 = KnownFolder(CSIDL_PROGRAM_FILESX86);
    const std::wstring docs = KnownFolder(CSIDL_PERSONAL) + L"\\" + tag;
    ASSERT_FALSE(programs32.empty());
    ASSERT_FALSE(testsupport::OnLinuxRoot(docs));
    const std::wstring doc = docs + L"\\Report.docx";

    const std::vector<AppCase> cases = {
        // Office suites: the recent lists of their own version, the shared recent folder, web cache.
        {L"MSOffice2016", {}, {roaming + L"\\Microsoft\\Office\\Recent\\" + tag + L".docx.LNK",
                               local + L"\\Microsoft\\Office\\16.0\\WebServiceCache\\AllUsers\\" + tag},
         {doc, roaming + L"\\Microsoft\\Templates\\" + tag + L".dotm"},
         {{0, L"Software\\Microsoft\\Office\\16.0\\Word\\File MRU", L"Item 1"},
          {0, L"Software\\Microsoft\\Office\\16.0\\Excel\\Place MRU", L"Item 1"}},
         {{0, L"Software\\Microsoft\\Office\\16.0\\Word\\Options", L"AutoSaveMinutes"},
          {0, L"Software\\Microsoft\\Office\\14.0\\Word\\File MRU", L"Item 1"}}},
        {L"MSOffice2003", {}, {}, {doc},
         {{0, L"Software\\Microsoft\\Office\\11.0\\Excel\\Recent Files", L"File1"},
          {0, L"Software\\Microsoft\\Office\\11.0\\PowerPoint\\Recent File List", L"File1"}},
         {{0, L"Software\\Microsoft\\Office\\11.0\\Excel\\Options", L"Font"}}},
        // Each Office version's own lists, whichever versions are there.
        {L"MSOffice97", {}, {}, {doc}, {{0, L"Software\\Microsoft\\Office\\8.0\\PowerPoint\\Recent File List", L"File1"}},
         {{0, L"Software\\Microsoft\\Office\\10.0\\PowerPoint\\Recent File List", L"File1"}}},
        {L"MSOfficeXP", {}, {}, {doc}, {{0, L"Software\\Microsoft\\Office\\10.0\\PowerPoint\\Recent File List", L"File1"}},
         {{0, L"Software\\Microsoft\\Office\\8.0\\PowerPoint\\Recent File List", L"File1"}}},
        {L"MSOffice2007", {}, {}, {doc}, {{0, L"Software\\Microsoft\\Office\\12.0\\Word\\File MRU", L"Item 1"}},
         {{0, L"Software\\Microsoft\\Office\\12.0\\Word\\Data", L"Settings"}}},
        {L"MSOffice2010", {}, {}, {doc}, {{0, L"Software\\Microsoft\\Office\\14.0\\Excel\\File MRU", L"Item 1"}},
         {{0, L"Software\\Microsoft\\Office\\15.0\\Excel\\File MRU", L"Item 1"}}},
        {L"MSOffice2013", {}, {}, {doc}, {{0, L"Software\\Microsoft\\Office\\15.0\\Word\\Place MRU", L"Item 1"}},
         {{0, L"Software\\Microsoft\\Office\\16.0\\Word\\Place MRU", L"Item 1"}}},
        {L"OpenOffice", {}, {roaming + L"\\OpenOffice\\4\\user\\temp\\" + tag + L".tmp",
                             roaming + L"\\OpenOffice\\4\\user\\config\\imagecache\\" + tag + L".png"},
         {roaming + L"\\OpenOffice\\4\\user\\registrymodifications.xcu",
          roaming + L"\\OpenOffice\\4\\user\\backup\\" + tag + L"_autosave.odt", doc}},
        // Media players.
        {L"VLCMediaPlayer", {}, {roaming + L"\\vlc\\art\\arturl\\" + tag + L"\\art.jpg", roaming + L"\\vlc\\vlc-qt-interface.ini.bak"},
         {roaming + L"\\vlc\\vlcrc", roaming + L"\\vlc\\vlc-qt-interface.ini", docs + L"\\holiday.mp4"}},
        {L"RealPlayer", {}, {roaming + L"\\Real\\RealPlayer\\Temp\\" + tag, roaming + L"\\Real\\RealPlayer\\ErrorLogs\\err.txt"},
         {roaming + L"\\Real\\RealPlayer\\db\\library.db", docs + L"\\song.ra"}},
        {L"QuickTimePlayer", {}, {}, {doc},
         {{2, L"Software\\Apple Computer, Inc.\\QuickTime\\Recent Movies", L"0"}},
         {{2, L"Software\\Apple Computer, Inc.\\QuickTime\\Favorite Movies", L"0"}}},
        // Messengers and voice chat: logs and caches, never the history.
        {L"Pidgin", {}, {roaming + L"\\.purple\\accounts.xml~"},
         {roaming + L"\\.purple\\accounts.xml", roaming + L"\\.purple\\logs\\jabber\\me\\friend\\2020-01-01.html"},
         {}, {}, {{0, L"Software\\Pidgin", L""}}},
        {L"TeamSpeak", {}, {roaming + L"\\TS3Client\\logs\\ts3client_" + tag + L".log", roaming + L"\\TS3Client\\cache\\" + tag},
         {roaming + L"\\TS3Client\\settings.db", roaming + L"\\TS3Client\\chats\\" + tag + L"\\server.txt"}},
        // Archivers: the lists of opened archives and extraction folders, not the settings.
        {L"WinRar", {}, {}, {doc},
         {{0, L"Software\\WinRAR\\ArcHistory", L"0"}, {0, L"Software\\WinRAR\\DialogEditHistory\\ExtrPath", L"0"}},
         {{0, L"Software\\WinRAR\\General", L"Toolbar"}}},
        {L"7Zip", {}, {}, {doc},
         {{0, L"Software\\7-Zip\\Compression", L"ArcHistory"}, {0, L"Software\\7-Zip\\FM", L"FolderHistory"}},
         {{0, L"Software\\7-Zip\\Compression", L"Level"}, {0, L"Software\\7-Zip\\FM", L"Columns"}}},
        // A toolbar's search history.
        {L"GoogleToolbar", {}, {}, {doc}, {{0, L"Software\\Google\\NavClient\\1.1\\History", L"holiday flights"}},
         {{0, L"Software\\Google\\NavClient\\1.1", L"Options"}}},
        // Image editors: their temporary files and caches, not brushes, settings or pictures.
        {L"GIMP", {}, {roaming + L"\\GIMP\\2.10\\tmp\\gimp-swap." + tag, local + L"\\GIMP\\2.99\\CrashLog\\" + tag + L".txt"},
         {roaming + L"\\GIMP\\2.10\\gimprc", roaming + L"\\GIMP\\2.10\\brushes\\mine.gbr", docs + L"\\picture.xcf"}},
        {L"PaintShopProX6", {}, {local + L"\\Corel PaintShop Pro\\16\\Cache\\" + tag + L".PspCache"},
         {roaming + L"\\Corel\\PaintShop Pro\\16\\settings.dat", docs + L"\\photo.pspimage"},
         {{0, L"Software\\Corel\\PaintShop Pro\\16\\Recent File List", L"File1"}}, {}},
        {L"AdobePhotoshop", {}, {roaming + L"\\Adobe\\Adobe Photoshop 2020\\Adobe Photoshop 2020 Settings\\CrashLogs\\" + tag + L".log"},
         {roaming + L"\\Adobe\\Adobe Photoshop 2020\\Adobe Photoshop 2020 Settings\\Actions Palette.psp", docs + L"\\poster.psd"},
         {}, {}, {{0, L"Software\\Adobe\\Photoshop", L""}}},
        // Game clients (a 32-bit program): logs, dumps and web cache, never saved games.
        {L"Steam", {}, {programs32 + L"\\Steam\\logs\\content_log_" + tag + L".txt", programs32 + L"\\Steam\\dumps\\" + tag + L".dmp",
                        programs32 + L"\\Steam\\appcache\\httpcache\\0a\\" + tag},
         {programs32 + L"\\Steam\\userdata\\123\\730\\remote\\save.dat", programs32 + L"\\Steam\\config\\config.vdf"},
         {}, {}, {{0, L"Software\\Valve\\Steam", L""}}},
        {L"Battle.net", {}, {roaming + L"\\Battle.net\\Telemetry\\" + tag, local + L"\\Battle.net\\BrowserCaches\\common\\" + tag},
         {roaming + L"\\Battle.net\\Battle.net.config", local + L"\\Battle.net\\Account\\" + tag + L"\\account.db"},
         {}, {}, {{0, L"Software\\Blizzard Entertainment\\Battle.net", L""}}},
        // Security tools: their logs, not their quarantine or settings.
        {L"MalwarebytesAnti-Malware", {}, {data + L"\\Malwarebytes\\MBAMService\\logs\\mbamservice_" + tag + L".log"},
         {data + L"\\Malwarebytes\\MBAMService\\Quarantine\\" + tag + L".data", data + L"\\Malwarebytes\\MBAMService\\config\\settings.json"}},
        {L"McAfeeAntiVirus", {}, {data + L"\\McAfee\\MCLOGS\\VSCore\\" + tag + L".log"},
         {data + L"\\McAfee\\MCLOGS\\" + tag + L".xml", data + L"\\McAfee\\Common Framework\\SiteList.xml"}},
        // Disc tools and converters.
        {L"ImgBurn", {}, {roaming + L"\\ImgBurn\\Log Files\\ImgBurn_" + tag + L".log"},
         {roaming + L"\\ImgBurn\\ImgBurn.ini", docs + L"\\backup.iso"},
         {{0, L"Software\\ImgBurn", L"ISOREAD_RecentFiles_Destination"}}, {{0, L"Software\\ImgBurn", L"Language"}}},
        {L"HandBrake", {}, {roaming + L"\\HandBrake\\logs\\activity_log_" + tag + L".txt"},
         {roaming + L"\\HandBrake\\settings.json", roaming + L"\\HandBrake\\presets.json", docs + L"\\movie.mkv"}},
        // A runtime's download cache.
        {L"SunJava", {}, {low + L"\\Sun\\Java\\Deployment\\cache\\6.0\\12\\" + tag + L".idx"},
         {low + L"\\Sun\\Java\\Deployment\\deployment.properties", low + L"\\Sun\\Java\\Deployment\\security\\trusted.certs"}},
        // Editors: the recent-file list, not what the user writes.
        {L"Notepad++", {}, {roaming + L"\\Notepad++\\session.xml"},
         {roaming + L"\\Notepad++\\config.xml", roaming + L"\\Notepad++\\backup\\new 1@" + tag + L".bak", docs + L"\\notes.txt"}},
    };
    ASSERT_GE(cases.size(), 20u);

    for (const AppCase& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.category));
        for (const auto& f : c.junk) ASSERT_FALSE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
        TestRegistry reg;
        Planter p;
        for (const auto& f : c.junk) p.File(f, 100);
        for (const auto& f : c.kept) p.File(f, 50);
        for (const auto& v : c.presenceKeys) KeyOf(reg, v.where).CreateKey(v.key);
        for (const auto& v : c.junkValues) KeyOf(reg, v.where).SetString(v.key, v.name, L"C:\\x\\" + tag);
        for (const auto& v : c.keptValues) KeyOf(reg, v.where).SetString(v.key, v.name, L"kept");
        for (const auto& v : c.junkValues) ASSERT_TRUE(ValueThere(reg, v)) << classlib::WideToUtf8(v.key);

        classlib::TMemIniFile ini;
        ini.SetText(reg.Redirect(OptUtility::LoadRulesResource(L"COMMONCFG")));
        TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
        helper.Threaded = false;
        helper.CheckedOnlyScan = true;
        helper.LoadRules();
        TBaseItem* item = nullptr;
        for (int i = 0; i < helper.GetCount(); ++i) {
            TBaseItem* it = helper.GetItem(i);
            it->SetChecked(it->TranName == c.category);
            if (it->TranName == c.category) item = it;
        }
        ASSERT_NE(item, nullptr) << "what was planted makes the application present";
        helper.StartScan();

        std::set<std::wstring> files, values;
        for (const auto& f : item->Finders)
            for (const auto& e : f->Entries) {
                if (e->Kind == 0) files.insert(Lower(e->FullPath));
                if (e->Kind == 2) values.insert(Lower(e->Key + L"\\" + e->Value));
            }
        std::set<std::wstring> expectedFiles;
        for (const auto& f : c.junk) expectedFiles.insert(Lower(f));
        EXPECT_EQ(files, expectedFiles);
        EXPECT_EQ(values.size(), c.junkValues.size());
        for (const auto& v : c.junkValues) {
            const std::wstring want = Lower(v.key + L"\\" + v.name);
            bool found = false;
            for (const auto& got : values)
                found = found || (got.size() >= want.size() && got.compare(got.size() - want.size(), want.size(), want) == 0);
            EXPECT_TRUE(found) << classlib::WideToUtf8(want);
        }
        if (files != expectedFiles) continue;  // the clean would touch what this test did not plant

        helper.StartClean();
        for (const auto& f : c.junk) EXPECT_FALSE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
        for (const auto& f : c.kept) EXPECT_TRUE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
        for (const auto& v : c.junkValues) EXPECT_FALSE(ValueThere(reg, v)) << classlib::WideToUtf8(v.key + L"\\" + v.name);
        for (const auto& v : c.keptValues) EXPECT_TRUE(ValueThere(reg, v)) << classlib::WideToUtf8(v.key + L"\\" + v.name);
    }
}
