// The two large built-in rule files as a whole: every category under its name and in its place, each
// with a rule, every folder under a known macro, no protected folder walked, no all-files mask
// outside an application's own folders, applications unticked; and for applications of many kinds,
// junk planted where they keep it goes while the user's own files beside it stay.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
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

// The extensions of files that hold a program's data or settings, not its junk.
const wchar_t* const kKeeperExtensions[] = {L"db",   L"db3",  L"sqlite", L"sqlite3", L"wmdb", L"edb",   L"mdb",
                                            L"accdb", L"dat", L"ini",    L"cfg",     L"conf", L"config", L"json",
                                            L"xml",  L"plist", L"reg",   L"sav",     L"lic",  L"key",   L"xcu"};
// Words in a file's name that say it is a cache, or the history or session a category is about.
const wchar_t* const kThrowawayWords[] = {L"cache", L"thumb", L"history", L"session"};

// A file mask that names a database or settings file ("*.wmdb", "*.db*", "config.xml").
bool KeeperMask(const std::wstring& mask) {
    const std::wstring low = Lower(mask);
    const size_t dot = low.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    const std::wstring name = low.substr(0, dot), ext = low.substr(dot + 1);
    if (ext == L"*") return false;
    for (const wchar_t* w : kThrowawayWords)
        if (name.find(w) != std::wstring::npos) return false;
    for (const wchar_t* k : kKeeperExtensions)
        if (Utilits::WildcardMatch(k, ext)) return true;
    return false;
}

// Words of a registry key or list name that say it holds a history: recent files, typed or searched text.
bool HistoryName(const std::wstring& name) {
    const std::wstring low = Lower(name);
    for (const wchar_t* w : {L"recent", L"mru", L"history", L"typed", L"search", L"wordwheel", L"rfl", L"lastvisited"})
        if (low.find(w) != std::wstring::npos) return true;
    return false;
}

// Keys whose every value is a history or a cache although their names do not say so: an extractor's
// lists of folders and archives, an archiver's recent archives on its File menu, the media facts and
// thumbnails a video editor caches for each clip it has opened, where a word processor and a PDF
// reader left each opened document, an office suite's cache of web servers, a reader's icons.
const wchar_t* const kHistoryKeys[] = {L"\\software\\uniextract\\directory", L"\\software\\uniextract\\file",
                                       L"\\software\\nico mak computing\\winzip\\filemenu",
                                       L"\\mediaobj\\mediacache5\\data5", L"\\mediaobj\\mediacache5\\thumbnail5",
                                       L"\\word\\reading locations", L"\\rememberedviews\\cnocategoryfiles",
                                       L"\\common\\internet\\server cache", L"\\avconnector\\ciconcache"};

std::wstring LastName(const std::wstring& key) {
    const size_t at = key.rfind(L'\\');
    return at == std::wstring::npos ? key : key.substr(at + 1);
}

// The key path of a registry line and what the line takes below it.
struct RegLine {
    bool isKey = false, showValues = false, removeSelf = false;
    std::wstring key, keyList, valueList, regExpr;
};

std::optional<RegLine> RegLineOf(const std::wstring& line) {
    const std::wstring low = Lower(line);
    RegLine r;
    if (low.rfind(L"regkey|", 0) == 0) r.isKey = true;
    else if (low.rfind(L"regvalue|", 0) != 0) return std::nullopt;
    const size_t a = line.find(L'|'), b = line.find(L'|', a + 1);
    r.key = line.substr(a + 1, b == std::wstring::npos ? std::wstring::npos : b - a - 1);
    r.keyList = Option(line, L"KeyList");
    r.valueList = Option(line, L"ValueList");
    r.showValues = Option(line, L"ShowValues") == L"1";
    r.removeSelf = Option(line, L"RemoveSelf") == L"1";
    const size_t e = line.find(L"(RegExpr=\"");
    if (e != std::wstring::npos) r.regExpr = line.substr(e + 10, line.find(L"\")", e + 10) - e - 10);
    if (r.regExpr == L"*") r.regExpr.clear();
    return r;
}

}  // namespace

TEST(CleaningRuleSet, TickedCategoriesReachNoDatabaseOrSettingsFile) {
    // A category ticked by default is cleaned by the checkup's fix and the silent clean without the
    // user choosing it: it names no file that holds a program's data or settings.
    EXPECT_TRUE(KeeperMask(L"*.wmdb"));
    EXPECT_TRUE(KeeperMask(L"*.db*"));
    EXPECT_TRUE(KeeperMask(L"config.xml"));
    EXPECT_FALSE(KeeperMask(L"thumbcache_*.db"));
    EXPECT_FALSE(KeeperMask(L"*.log"));
    EXPECT_FALSE(KeeperMask(L"*.*"));
    for (const RuleFile& file : kFiles) {
        SCOPED_TRACE(classlib::WideToUtf8(file.resource));
        classlib::TMemIniFile ini;
        cleaningtest::LoadBuiltInRules(ini, file.resource);
        size_t ticked = 0;
        for (const auto& root : RootNamesOf(ini)) {
            for (int j = 0; ini.SectionExists(root + std::to_wstring(j)); ++j) {
                const std::wstring section = root + std::to_wstring(j);
                if (ini.ReadString(section, L"Recommended", L"") != L"1") continue;
                ++ticked;
                const std::wstring tran = ini.ReadString(section, L"TranName", L"");
                for (const auto& line : TrashRules::ReadItemLines(ini, section)) {
                    const std::wstring low = Lower(line);
                    if (low.rfind(L"file|", 0) != 0) continue;
                    for (const auto& mask : SplitList(Option(line, L"Filter")))
                        EXPECT_FALSE(KeeperMask(mask)) << classlib::WideToUtf8(tran + L": " + mask);
                }
            }
        }
        EXPECT_GT(ticked, 10u);
    }
}

TEST(CleaningRuleSet, RegistryRulesTakeHistoryListsNotSettingsKeys) {
    // A key rule that lists the values of its subkeys (KeyList, ShowValues) or takes a key whole
    // names history lists only; a value rule that takes every value of a key takes a history key.
    ASSERT_FALSE(HistoryName(L"OptionArea"));
    ASSERT_TRUE(HistoryName(L"Recent File List"));
    size_t lines = 0;
    for (const RuleFile& file : kFiles) {
        SCOPED_TRACE(classlib::WideToUtf8(file.resource));
        classlib::TMemIniFile ini;
        cleaningtest::LoadBuiltInRules(ini, file.resource);
        for (const auto& root : RootNamesOf(ini)) {
            for (int j = 0; ini.SectionExists(root + std::to_wstring(j)); ++j) {
                const std::wstring section = root + std::to_wstring(j);
                const std::wstring tran = ini.ReadString(section, L"TranName", L"");
                for (const auto& line : TrashRules::ReadItemLines(ini, section)) {
                    const auto r = RegLineOf(line);
                    if (!r) continue;
                    ++lines;
                    SCOPED_TRACE(classlib::WideToUtf8(tran + L": " + line));
                    const bool historyKey = HistoryName(LastName(r->key));
                    if (r->isKey) {
                        for (const auto& name : SplitList(r->keyList))
                            EXPECT_TRUE(HistoryName(name) || historyKey) << classlib::WideToUtf8(name);
                        if (r->keyList.empty() && r->regExpr.empty()) EXPECT_TRUE(historyKey) << "a whole key";
                        if (r->removeSelf) EXPECT_TRUE(historyKey) << "the key itself";
                        continue;
                    }
                    if (!r->valueList.empty() || !r->regExpr.empty()) continue;
                    // Every value of the key: the key or one of the two keys above it is a history list.
                    const std::wstring key = Lower(r->key);
                    bool history = historyKey;
                    std::wstring above = key;
                    for (int up = 0; up < 2 && above.rfind(L'\\') != std::wstring::npos; ++up) {
                        above = above.substr(0, above.rfind(L'\\'));
                        history = history || HistoryName(LastName(above));
                    }
                    for (const wchar_t* k : kHistoryKeys)
                        history = history || (key.size() >= wcslen(k) && key.compare(key.size() - wcslen(k), wcslen(k), k) == 0);
                    EXPECT_TRUE(history) << "every value of a key that is not a history";
                }
            }
        }
    }
    EXPECT_GT(lines, 100u);
}

TEST(CleaningRuleSet, NoCategoryTakesWhatAnotherCategorysNarrowerRuleKeeps) {
    // A rule that names a few kinds of file in a folder was written to keep the rest of that folder;
    // no other category (of either large rule file: both come from one table of knowledge) takes the
    // whole folder or a folder above it.
    struct Place {
        std::wstring file;
        RawFolder raw;
        std::wstring folder;  // expanded
    };
    std::vector<Place> places;
    for (const RuleFile& file : kFiles) {
        classlib::TMemIniFile ini;
        cleaningtest::LoadBuiltInRules(ini, file.resource);
        for (const RawFolder& f : FoldersOf(ini)) {
            if (LeadingMacro(f.folder) == L"%drive%") continue;
            std::wstring text = f.folder;
            const size_t p = Lower(text).find(L"%path%");
            if (p != std::wstring::npos) text.replace(p, 6, L"Profiles\\x.default");
            places.push_back({file.resource, f, Utilits::ExpandMacros(text)});
        }
    }
    ASSERT_GT(places.size(), 600u);
    size_t pairs = 0;
    for (const Place& wide : places) {
        if (!AllFilesMask(wide.raw.masks)) continue;
        for (const Place& narrow : places) {
            if (narrow.raw.category == wide.raw.category || AllFilesMask(narrow.raw.masks) || !narrow.raw.pathMatch.empty())
                continue;
            const std::wstring w = WithSlash(wide.folder), n = WithSlash(narrow.folder);
            if (n.rfind(w, 0) != 0 || (n != w && !wide.raw.subfolders)) continue;
            const std::wstring folder = classlib::ExcludeTrailingBackslash(narrow.folder);
            if (!wide.raw.pathMatch.empty() && !Utilits::RegExMatch(wide.raw.pathMatch, folder)) continue;
            ++pairs;
            ADD_FAILURE() << classlib::WideToUtf8(wide.file + L" " + wide.raw.category + L" takes everything in " +
                                                  wide.raw.folder + L", where " + narrow.file + L" " +
                                                  narrow.raw.category + L" takes only some files of " + narrow.raw.folder);
        }
    }
    EXPECT_EQ(pairs, 0u);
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
    // Where older installs lived, which must not be there: what was planted alone makes the
    // application present.
    std::vector<std::wstring> absent;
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

// Plants one case's junk, keepers and registry values, scans the built-in rules of a resource with
// only the case's category ticked, checks that the scan lists exactly the junk, cleans, and checks that
// the junk went and the keepers stayed.
void CheckAppCase(const AppCase& c, const wchar_t* resource, const std::wstring& tag) {
    SCOPED_TRACE(classlib::WideToUtf8(std::wstring(resource) + L": " + c.category));
    for (const auto& f : c.junk) ASSERT_FALSE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
    for (const auto& f : c.absent) ASSERT_FALSE(testsupport::PathExists(f)) << "an older install's place: " << classlib::WideToUtf8(f);
    TestRegistry reg;
    Planter p;
    for (const auto& f : c.junk) p.File(f, 100);
    for (const auto& f : c.kept) p.File(f, 50);
    for (const auto& v : c.presenceKeys) KeyOf(reg, v.where).CreateKey(v.key);
    for (const auto& v : c.junkValues) KeyOf(reg, v.where).SetString(v.key, v.name, L"C:\\x\\" + tag);
    for (const auto& v : c.keptValues) KeyOf(reg, v.where).SetString(v.key, v.name, L"kept");
    for (const auto& v : c.junkValues) ASSERT_TRUE(ValueThere(reg, v)) << classlib::WideToUtf8(v.key);

    classlib::TMemIniFile ini;
    ini.SetText(reg.Redirect(OptUtility::LoadRulesResource(resource)));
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
        for (TTrashItem* e : f->AllEntries()) {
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
    if (files != expectedFiles) return;  // the clean would touch what this test did not plant

    helper.StartClean();
    for (const auto& f : c.junk) EXPECT_FALSE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
    for (const auto& f : c.kept) EXPECT_TRUE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
    for (const auto& v : c.junkValues) EXPECT_FALSE(ValueThere(reg, v)) << classlib::WideToUtf8(v.key + L"\\" + v.name);
    for (const auto& v : c.keptValues) EXPECT_TRUE(ValueThere(reg, v)) << classlib::WideToUtf8(v.key + L"\\" + v.name);
}

// Where the planted-install tests lay applications out, and the tag that marks this run's files.
struct InstallFolders {
    std::wstring tag = testsupport::UniqueName();
    std::wstring roaming = KnownFolder(CSIDL_APPDATA), local = KnownFolder(CSIDL_LOCAL_APPDATA);
    std::wstring low = KnownFolder(CSIDL_PROFILE) + L"\\AppData\\LocalLow";
    std::wstring data = KnownFolder(CSIDL_COMMON_APPDATA), programs32 = KnownFolder(CSIDL_PROGRAM_FILESX86);
    std::wstring programs64 = Utilits::ExpandMacros(L"%ProgramW6432%");
    std::wstring docs = KnownFolder(CSIDL_PERSONAL) + L"\\" + tag;
};

}  // namespace

TEST(CleaningRuleSet, ApplicationJunkGoesAndTheUsersFilesBesideItStay) {
    classlib::ScopedOsFacts facts(10, 0, false, true);
    const InstallFolders folders;
    [[maybe_unused]] const auto& [tag, roaming, local, low, data, programs32, programs64, docs] = folders;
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
        // Editors: their logs and leftovers, not what the user writes: the session file names the
        // unsaved tabs kept in the backup folder.
        {L"Notepad++", {}, {roaming + L"\\Notepad++\\" + tag + L".log",
                            roaming + L"\\Notepad++\\plugins\\config\\plugin_install_temp\\" + tag + L".zip"},
         {roaming + L"\\Notepad++\\session.xml", roaming + L"\\Notepad++\\config.xml",
          roaming + L"\\Notepad++\\backup\\new 1@" + tag + L".bak", docs + L"\\notes.txt"}},
    };
    ASSERT_GE(cases.size(), 20u);

    for (const AppCase& c : cases) CheckAppCase(c, L"COMMONCFG", tag);
}

namespace {

// Each case cleaned alone from each of the two large rule files that holds its category.
void CheckInEveryFileThatHoldsIt(const std::vector<AppCase>& cases, const std::wstring& tag) {
    for (const AppCase& c : cases) {
        for (const wchar_t* resource : {L"COMMONCFG", L"TRASHCFG"}) {
            classlib::TMemIniFile ini;
            cleaningtest::LoadBuiltInRules(ini, resource);
            classlib::TStringList sections;
            ini.ReadSections(sections);
            bool held = false;
            for (const auto& s : sections) held = held || ini.ReadString(s, L"TranName", L"") == c.category;
            if (held) CheckAppCase(c, resource, tag);
        }
    }
}

}  // namespace

TEST(CleaningRuleSet, TodaysInstallsLoseTheirJunkAndKeepTheUsersData) {
    // Applications laid out as their current versions install them on Windows 10, with the data they
    // keep beside their junk: a library database, player settings, received files, conversations,
    // unsaved tabs, a contacts database and its transaction logs, a picture catalog, an image catalog.
    // Each category is cleaned alone from both large rule files that hold it.
    classlib::ScopedOsFacts facts(10, 0, false, true);
    const std::wstring tag = testsupport::UniqueName();
    const std::wstring roaming = KnownFolder(CSIDL_APPDATA), local = KnownFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring data = KnownFolder(CSIDL_COMMON_APPDATA);
    const std::wstring docs = KnownFolder(CSIDL_PERSONAL) + L"\\" + tag;
    ASSERT_FALSE(testsupport::OnLinuxRoot(docs));
    const std::wstring wmp = local + L"\\Microsoft\\Media Player", skype = roaming + L"\\Microsoft\\Skype for Desktop";
    const std::wstring live = local + L"\\Microsoft\\Windows Live";
    const std::wstring vlcApp = local + L"\\Packages\\VideoLAN.VLC_paz6r1rewnh0a";

    const std::vector<AppCase> cases = {
        {L"WindowsMediaPlayer", {}, {wmp + L"\\Art Cache\\LocalMLS\\" + tag + L".jpg", wmp + L"\\Transcoded Files Cache\\" + tag + L".wma",
                                     wmp + L"\\" + tag + L".tmp"},
         {wmp + L"\\CurrentDatabase_400.wmdb", wmp + L"\\LocalMLS_3.wmdb", wmp + L"\\Sync Playlists\\en-US\\0001\\list.wpl",
          docs + L"\\song.mp3"},
         {{0, L"Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList", L"File0"}},
         {{0, L"Software\\Microsoft\\MediaPlayer\\Preferences", L"Volume"}}},
        {L"KMPlayer", {}, {roaming + L"\\KMPlayer\\Thumbnail\\" + tag + L".jpg"}, {roaming + L"\\KMPlayer\\kmp.ini"},
         {{0, L"Software\\KMPlayer\\KMP3.0\\RecentFiles", L"0"}},
         {{0, L"Software\\KMPlayer\\KMP3.0\\OptionArea", L"Volume"}, {0, L"Software\\KMPlayer\\KMP3.0\\OptionArea", L"Skin"}}},
        {L"QQ", {}, {roaming + L"\\Tencent\\QQ\\Temp\\TempFile\\" + tag + L".tmp", roaming + L"\\Tencent\\Logs\\" + tag + L".log",
                     roaming + L"\\Tencent\\QQ\\Misc\\" + tag + L".log"},
         {roaming + L"\\Tencent\\QQ\\Temp\\TempFile\\holiday.jpg", roaming + L"\\Tencent\\QQ\\Temp\\" + tag + L"\\contract.pdf"},
         {}, {}, {{0, L"Software\\Tencent\\QQ", L""}}},
        {L"Skype", {}, {skype + L"\\Cache\\Cache_Data\\data_" + tag, skype + L"\\GPUCache\\data_" + tag,
                        skype + L"\\Code Cache\\js\\" + tag, skype + L"\\Crashpad\\reports\\" + tag + L".dmp"},
         {skype + L"\\media_messaging\\media_cache_v3\\" + tag + L".jpg", skype + L"\\Local Storage\\leveldb\\000003.log",
          skype + L"\\settings.json", roaming + L"\\Skype\\live#3a" + tag + L"\\chatsync\\ab\\cd.dat",
          roaming + L"\\Skype\\live#3a" + tag + L"\\media_messaging\\emo_cache\\x.png", roaming + L"\\Skype\\live#3a" + tag + L"\\main.db"}},
        {L"Notepad++", {}, {roaming + L"\\Notepad++\\" + tag + L".log"},
         {roaming + L"\\Notepad++\\session.xml", roaming + L"\\Notepad++\\backup\\new 2@" + tag + L".bak",
          roaming + L"\\Notepad++\\config.xml", roaming + L"\\Notepad++\\shortcuts.xml"}},
        {L"WLM", {}, {live + L"\\.cache\\" + tag + L".dat"},
         {live + L"\\Contacts\\{" + tag + L"}\\15.5\\DBStore\\contacts.edb", live + L"\\Contacts\\{" + tag + L"}\\15.5\\DBStore\\edb.log",
          live + L"\\Contacts\\{" + tag + L"}\\15.5\\DBStore\\edb00001.log",
          local + L"\\Microsoft\\Messenger\\me@live.com\\SharingMetadata\\" + tag + L"\\DFSR\\Logs\\edb.log"}},
        {L"XnView", {}, {roaming + L"\\XnViewMP\\Thumb.db"}, {roaming + L"\\XnViewMP\\XnView.db", roaming + L"\\XnViewMP\\xnview.ini"},
         {{0, L"Software\\XnView\\XnViewMP\\Start", L"RecentFiles"}}, {{0, L"Software\\XnView\\XnViewMP\\Start", L"LastSlideShowDelay"}}},
        {L"DaemonTools", {}, {roaming + L"\\DAEMON Tools Lite\\Cache\\" + tag + L".png", data + L"\\DAEMON Tools Lite\\Temp\\" + tag},
         {roaming + L"\\DAEMON Tools Lite\\ImgList.dat", roaming + L"\\DAEMON Tools Lite\\Settings.xml"},
         {{0, L"Software\\Disc Soft\\DAEMON Tools Lite\\GuiNamespace", L"MountFolder"}}, {}},
        {L"FastStoneImageViewer", {}, {roaming + L"\\FastStone\\FSIV\\FSViewer.db"},
         {roaming + L"\\FastStone\\FSIV\\FSSettings.db", roaming + L"\\FastStone\\FSIV\\FSFavorites.db"}},
        // Current versions that keep their junk where older ones did not.
        {L"VLCMediaPlayer", {}, {vlcApp + L"\\LocalState\\videoThumbs\\" + tag + L".jpg", vlcApp + L"\\TempState\\" + tag},
         {vlcApp + L"\\LocalState\\vlc.db", vlcApp + L"\\Settings\\settings.dat", docs + L"\\film.mkv"}},
        {L"SublimeText", {}, {local + L"\\Sublime Text\\Cache\\Python\\" + tag + L".cache"},
         {roaming + L"\\Sublime Text\\Local\\Session.sublime_session", roaming + L"\\Sublime Text\\Packages\\User\\Preferences.sublime-settings"}},
        {L"Evernote", {}, {roaming + L"\\Evernote\\Cache\\Cache_Data\\data_" + tag, roaming + L"\\Evernote\\logs\\" + tag + L".log"},
         {roaming + L"\\Evernote\\conduit-storage\\https%3A%2F%2Fwww.evernote.com\\UDB-User1+RemoteGraph.sql",
          roaming + L"\\Evernote\\resource-cache\\User1\\" + tag + L"\\scan.pdf", roaming + L"\\Evernote\\Local Storage\\leveldb\\000003.log"}},
        {L"GIMP", {}, {roaming + L"\\GIMP\\3.0\\tmp\\gimp-swap." + tag, local + L"\\recently-used.xbel"},
         {roaming + L"\\GIMP\\3.0\\gimprc", roaming + L"\\GIMP\\3.0\\brushes\\mine.gbr", docs + L"\\picture.xcf"}},
        {L"TeamViewer", {}, {roaming + L"\\TeamViewer\\TeamViewer15_Logfile.log", roaming + L"\\TeamViewer\\" + tag + L".mdmp"},
         {roaming + L"\\TeamViewer\\MRU\\RemoteSupport\\" + tag + L".tvc", local + L"\\TeamViewer\\Database\\tvchatfilecache.db"}},
        {L"BlueStacks", {}, {data + L"\\BlueStacks_nxt\\Logs\\Player.log", data + L"\\BlueStacks_nxt\\Dumps\\" + tag + L".dmp"},
         {data + L"\\BlueStacks_nxt\\bluestacks.conf", data + L"\\BlueStacks_nxt\\Engine\\Pie64\\Data.vhdx"}},
        {L"MSOneDrive", {}, {local + L"\\Microsoft\\OneDrive\\setup\\logs\\Update_" + tag + L".log",
                             local + L"\\Microsoft\\OneDrive\\logs\\Personal\\SyncEngine-" + tag + L".odl"},
         {local + L"\\Microsoft\\OneDrive\\settings\\Personal\\global.ini", local + L"\\Microsoft\\OneDrive\\settings\\Personal\\" + tag + L".dat"}},
        {L"SunJava", {}, {data + L"\\Oracle\\Java\\installcache\\" + tag + L".msi", roaming + L"\\Sun\\Java\\Deployment\\SystemCache\\" + tag},
         {data + L"\\Oracle\\Java\\javapath\\java.exe", roaming + L"\\Sun\\Java\\Deployment\\deployment.properties"}},
    };

    CheckInEveryFileThatHoldsIt(cases, tag);
}

TEST(CleaningRuleSet, JunkUnderVersionKeysProgramDataLocalLowAndProgramFoldersGoesBesideTheKeepers) {
    // Where today's versions keep what older rules missed: recent lists under a key of the version
    // (or a renamed key), logs and caches under ProgramData and LocalLow, and temporary files and logs
    // in the program folder beside the program, its licence and its records.
    classlib::ScopedOsFacts facts(10, 0, false, true);
    const InstallFolders folders;
    const auto& [tag, roaming, local, low, data, programs32, programs64, docs] = folders;
    for (const auto& folder : {low, data, programs32, programs64, docs}) ASSERT_FALSE(testsupport::OnLinuxRoot(folder));
    const std::wstring camtasia = L"Software\\TechSmith\\Camtasia Studio\\18.0", acdsee = L"Software\\ACD Systems\\ACDSee Ultimate\\120";
    const std::wstring foxit = L"Software\\Foxit Software\\Foxit Reader 8.0";
    const std::wstring mbam = data + L"\\Malwarebytes\\MBAMService", agent = data + L"\\Battle.net\\Agent";
    const std::wstring java = low + L"\\Sun\\Java\\Deployment", acrobat = low + L"\\Adobe\\Acrobat\\DC\\Reader\\Synchronizer";
    const std::wstring onedrive = programs64 + L"\\Microsoft OneDrive";

    const std::vector<AppCase> cases = {
        // Lists under a key of the version, or under the key of a renamed edition.
        {L"CamtasiaStudio", {}, {local + L"\\TechSmith\\Camtasia Studio\\18.0\\trackerbird_files\\tblog.log"},
         {docs + L"\\tutorial.tscproj", local + L"\\TechSmith\\Camtasia Studio\\18.0\\trackerbird_files\\tbconfig.xml"},
         {{0, camtasia + L"\\Camtasia Studio\\18.0", L"RecentRecordingsMru"}, {0, camtasia + L"\\Camtasia Studio\\18.0", L"FileSaveAsMru"},
          {0, camtasia + L"\\Camtasia Recorder\\18.0\\General", L"lstLastSaveDir"}},
         {{0, camtasia + L"\\Camtasia Studio\\18.0", L"Language"}, {0, camtasia + L"\\Camtasia Recorder\\18.0\\General", L"FrameRate"}}},
        {L"ACDSee", {}, {}, {docs + L"\\photo.jpg"}, {{0, acdsee, L"HistPaths"}, {0, acdsee, L"OpenFolder"}},
         {{0, acdsee, L"LastOptionPageName"}, {0, acdsee + L"\\Database", L"Path"}}},
        {L"FoxitReader", {}, {data + L"\\Foxit Software\\Foxit PDF Reader\\Foxit Service\\Log\\" + tag + L".log"},
         {data + L"\\Foxit Software\\Foxit PDF Reader\\Foxit Service\\config.xml", docs + L"\\contract.pdf"},
         {{0, foxit + L"\\MRU\\File MRU", L"Item 1"}, {0, foxit + L"\\MRU\\Place MRU", L"Item 1"}},
         {{0, foxit + L"\\Preferences\\History\\LastSession", L"Item 1"}, {0, foxit + L"\\Preferences\\Others", L"csInitialOpenDir"}}},
        {L"AdobeDreamweaver", {}, {}, {docs + L"\\index.html"}, {{0, L"Software\\Adobe\\Dreamweaver CS6\\Recent File List", L"File1"}},
         {{0, L"Software\\Adobe\\Dreamweaver CS6\\Preferences", L"Font"}}},
        {L"7Zip", {}, {}, {docs + L"\\archive.7z"}, {{0, L"Software\\7-Zip-Zstandard\\FM", L"FolderHistory"},
                                                      {0, L"Software\\7-Zip-Zstandard\\Compression", L"ArcHistory"}},
         {{0, L"Software\\7-Zip-Zstandard\\FM", L"Columns"}, {0, L"Software\\7-Zip-Zstandard\\Compression", L"Level"}}},
        // The program folder: temporary files and logs, never the program, its licence key or the
        // record of who connected.
        {L"WinRar", {}, {programs64 + L"\\WinRAR\\" + tag + L".tmp"},
         {programs64 + L"\\WinRAR\\WinRAR.exe", programs64 + L"\\WinRAR\\rarreg.key", docs + L"\\backup.rar"},
         {{0, L"Software\\WinRAR\\DialogEditHistory\\FindNames", L"0"}, {0, L"Software\\WinRAR\\General", L"LastFolder"}},
         {{0, L"Software\\WinRAR\\General", L"Toolbar"}}},
        {L"TeamViewer", {}, {programs32 + L"\\TeamViewer\\TeamViewer15_Logfile_" + tag + L".log",
                             programs32 + L"\\TeamViewer\\Version9\\" + tag + L".tmp"},
         {programs32 + L"\\TeamViewer\\TeamViewer.exe", programs32 + L"\\TeamViewer\\Connections_incoming.txt"},
         {{0, L"Software\\TeamViewer\\Version9", L"Last_Machine_Connections"}}, {{0, L"Software\\TeamViewer\\Version9", L"Always_Online"}}},
        {L"HandBrake", {}, {programs64 + L"\\HandBrake\\HandBrake." + tag + L".stackdump"},
         {programs64 + L"\\HandBrake\\HandBrake.exe", roaming + L"\\HandBrake\\presets.json"}},
        {L"MSOneDrive", {}, {onedrive + L"\\setup\\logs\\Install_" + tag + L".log", onedrive + L"\\UpdaterService\\logs\\" + tag + L".odl"},
         {onedrive + L"\\OneDrive.exe", local + L"\\Microsoft\\OneDrive\\settings\\Personal\\" + tag + L".ini"}},
        // ProgramData: logs of services and agents beside their settings, quarantine and databases.
        {L"MalwarebytesAnti-Malware", {}, {mbam + L"\\" + tag + L".log", local + L"\\CrashDumps\\Malwarebytes\\" + tag + L".dmp"},
         {mbam + L"\\Quarantine\\" + tag + L".data", mbam + L"\\config\\settings.json", mbam + L"\\" + tag + L"-ntuser.dat"}},
        {L"McAfeeAntiVirus", {}, {data + L"\\McAfee\\MSC\\Logs\\" + tag + L".log", data + L"\\McAfee\\SiteAdvisor\\Service\\" + tag + L".tmp"},
         {data + L"\\McAfee\\SiteAdvisor\\Service\\settings.xml", data + L"\\McAfee\\MPF\\Data\\" + tag + L".dat"}},
        {L"Battle.net", {}, {agent + L"\\Agent.8000\\Logs\\Agent-" + tag + L".txt", data + L"\\Battle.net\\Setup\\wow\\Logs\\" + tag + L".txt"},
         {agent + L"\\product.db", agent + L"\\Agent.8000\\Agent.exe", roaming + L"\\Battle.net\\Battle.net.config"},
         {}, {}, {{0, L"Software\\Blizzard Entertainment\\Battle.net", L""}}},
        {L"BlueStacks", {}, {data + L"\\BlueStacks\\Engine\\Nougat32\\Android." + tag + L".log"},
         {data + L"\\BlueStacks\\Engine\\Nougat32\\Data.vdi", data + L"\\BlueStacks\\bluestacks.conf"}},
        // LocalLow: a runtime's temporary downloads, a sandboxed reader's web cache and sync logs,
        // never the files it has yet to upload.
        {L"SunJava", {}, {java + L"\\tmp\\" + tag + L".jar", data + L"\\Oracle\\Java\\.oracle_jre_usage\\" + tag + L".timestamp"},
         {java + L"\\deployment.properties", java + L"\\security\\exception.sites"}},
        {L"AcrobatReader", {}, {low + L"\\Adobe\\AcroCef\\DC\\Acrobat\\Cache\\" + tag, acrobat + L"\\sync" + tag + L"log.txt"},
         {acrobat + L"\\SyncUploadDir\\" + tag + L".pdf", docs + L"\\form.pdf"},
         {}, {}, {{0, L"Software\\Adobe\\Acrobat Reader", L""}}},
    };

    CheckInEveryFileThatHoldsIt(cases, tag);
}

TEST(CleaningRuleSet, MoreApplicationsLoseJunkUnderVersionKeysProgramDataLocalLowAndProgramFolders) {
    // Junk of further applications where their current versions keep it: lists and caches under a key
    // of the version, logs and update downloads under ProgramData, installer copies and toolbar logs
    // under LocalLow, logs, temporary files and caches in the program folders. Beside each: what the
    // application keeps there that is not junk (its settings, session, licence records, the
    // downloads in progress, the scan reports, the firewall's rules).
    classlib::ScopedOsFacts facts(10, 0, false, true);
    const InstallFolders folders;
    const auto& [tag, roaming, local, low, data, programs32, programs64, docs] = folders;
    for (const auto& folder : {low, data, programs32, programs64, docs}) ASSERT_FALSE(testsupport::OnLinuxRoot(folder));
    const std::wstring phantom = L"Software\\Foxit Software\\Foxit PhantomPDF 9.0";
    const std::wstring director = L"Software\\CyberLink\\PowerDirector15\\MediaObj", recorder = L"Software\\FastStone\\App.FSRecorder\\Global";
    const std::wstring foxitRoaming = roaming + L"\\Foxit Software\\Foxit Reader", steam = programs32 + L"\\Steam";
    const std::wstring mbam = data + L"\\Malwarebytes\\MBAMService", dvdfab = local + L"\\DVDFab\\DVDFab 12";

    const std::vector<AppCase> cases = {
        // Lists and caches under a key of the version, beside the settings and session kept there.
        {L"FoxitPhantomPDF", {}, {local + L"\\Foxit PhantomPDF\\" + tag + L".log", local + L"\\Foxit PhantomPDF\\MsiLog\\" + tag + L".log"},
         {roaming + L"\\Foxit Software\\Foxit PhantomPDF\\FormFiller\\AutoComplete.ds", docs + L"\\contract.pdf"},
         {{0, phantom + L"\\MRU\\File MRU", L"Item 1"}, {0, phantom + L"\\Foxit PhantomPDF Advanced Editor\\Recent File List", L"File1"},
          {0, L"Software\\Foxit Software\\Foxit PhantomPDF 6.0\\RecentFiles", L"File1"}},
         {{0, phantom + L"\\Preferences\\History\\LastSession", L"Item 1"}, {0, phantom + L"\\Preferences\\Others", L"csInitialOpenDir"},
          {0, phantom + L"\\plugins\\JSPlugins", L"Enabled"}}},
        {L"CyberLinkPowerDirector", {}, {roaming + L"\\CyberLink\\PowerDirector\\15.0\\Waveforms\\" + tag + L".wfm"},
         {roaming + L"\\CyberLink\\PowerDirector\\15.0\\" + tag + L".pds", docs + L"\\holiday.pds"},
         {{0, director + L"\\MediaCache5\\Data5", L"C:\\clip.mp4"}, {0, director + L"\\MediaCache5\\Thumbnail5", L"C:\\clip.mp4"}},
         {{0, director, L"Version"}, {0, L"Software\\CyberLink\\PowerDirector17\\OldCacheFolder", L"Path"}}},
        {L"FastStoneCapture", {}, {}, {docs + L"\\capture.png"},
         {{0, L"Software\\FastStone", L"_LastClipPlayed"}, {0, recorder, L"_LastRecordingFileName"}},
         {{0, L"Software\\FastStone", L"_GrbId"}, {0, recorder, L"_GrbId"}}, {{0, L"Software\\FastStone Capture", L""}}},
        {L"DVDFab", {}, {dvdfab + L"\\cache\\QtWebEngine\\Default\\Cache\\" + tag, dvdfab + L"\\QtWebEngine\\Default\\GPUCache\\" + tag},
         {dvdfab + L"\\QtWebEngine\\Default\\Cookies", roaming + L"\\DVDFab\\DVDFab 12\\RegRecord\\" + tag + L".rec"},
         {{0, L"Software\\FabPlayer", L"DefaultFile"}}, {{0, L"Software\\FabPlayer", L"DefaultDir"}}, {{0, L"Software\\DVDFab", L""}}},
        // ProgramData: scan logs, update downloads and setup copies beside rules, events and reports.
        {L"McAfeeAntiVirus", {}, {data + L"\\McAfee\\VirusScan\\Logs\\OnAccessScanLog_" + tag + L".txt",
                                  data + L"\\McAfee\\Update\\" + tag + L"\\catalog.z", data + L"\\McAfee\\VirusScan\\Data\\" + tag + L".log"},
         {data + L"\\McAfee\\MPF\\Data\\" + tag + L".dat", data + L"\\McAfee\\Common Framework\\AgentEvents\\" + tag + L".xml"}},
        {L"MalwarebytesAnti-Malware", {}, {data + L"\\Malwarebytes\\Malwarebytes Anti-Malware\\mbam-setup.exe",
                                           local + L"\\mbam\\Cache\\qmlcache\\" + tag + L".qmlc"},
         {mbam + L"\\ScanResults\\" + tag + L".json", mbam + L"\\" + tag + L"-ntuser.dat.TM.blf",
          mbam + L"\\" + tag + L"-ntuser.dat.regtrans-ms"}},
        {L"FoxitReader", {}, {data + L"\\Foxit Software\\Foxit PDF Reader\\Foxit Updater\\" + tag + L".log",
                              foxitRoaming + L"\\Foxit Cloud\\DownloadCache\\" + tag + L".cache",
                              foxitRoaming + L"\\StartPage2\\Advertisement\\" + tag + L".png"},
         {data + L"\\Foxit Software\\Foxit PDF Reader\\Foxit Service\\config.xml", foxitRoaming + L"\\StartPage2\\Start\\history.txt"},
         {}, {}, {{0, L"Software\\Foxit Software\\Foxit Reader", L""}}},
        // LocalLow: the runtime installer's unpacked copies, a toolbar's logs.
        {L"SunJava", {}, {low + L"\\Oracle\\Java\\jre1.8.0_391_x64\\" + tag + L".msi", low + L"\\Sun\\Java\\jdk17.0.9\\" + tag + L".cab",
                          programs64 + L"\\Java\\jre-1.8\\" + tag + L"patch.err"},
         {low + L"\\Sun\\Java\\Deployment\\deployment.properties", programs64 + L"\\Java\\jre-1.8\\bin\\" + tag + L".dll"}},
        {L"uTorrent", {}, {low + L"\\uTorrentBar\\logs\\" + tag + L".txt", programs32 + L"\\uTorrent\\" + tag + L".tmp"},
         {programs32 + L"\\uTorrent\\settings.dat.old", programs32 + L"\\uTorrent\\" + tag + L".exe"},
         {}, {}, {{0, L"Software\\BitTorrent\\uTorrent", L""}}},
        // Program folders: caches, crash dumps, leftovers of updates and logs, beside the downloads in
        // progress, the games' own files, the settings and the program.
        {L"Steam", {}, {steam + L"\\steamapps\\shadercache\\730\\" + tag + L".bin", steam + L"\\package\\steam_client_win32.zip." + tag,
                        steam + L"\\steamapps\\common\\" + tag + L"\\crash.mdmp", steam + L"\\config\\librarycache\\" + tag + L".jpg"},
         {steam + L"\\steamapps\\downloading\\730\\" + tag + L".bin", steam + L"\\steamapps\\common\\" + tag + L"\\game.log",
          steam + L"\\config\\config.vdf"},
         {}, {}, {{0, L"Software\\Valve\\Steam", L""}}},
        {L"OpenOffice", {}, {programs32 + L"\\OpenOffice 4\\program\\" + tag + L".log", roaming + L"\\OpenOffice\\4\\user\\registry\\cache\\" + tag + L".dat"},
         {roaming + L"\\OpenOffice\\4\\user\\registrymodifications.xcu", programs32 + L"\\OpenOffice 4\\program\\" + tag + L".exe"}},
        {L"AimersoftVideoConverter", {}, {programs32 + L"\\Aimersoft\\Video Converter Ultimate\\TempThumbDir\\" + tag + L".jpg",
                                          data + L"\\Aimersoft Video Converter Ultimate\\TempDir\\" + tag},
         {programs32 + L"\\Aimersoft\\Video Converter Ultimate\\" + tag + L".exe",
          programs32 + L"\\Common Files\\Aimersoft\\Aimersoft Helper Compact\\DataDict\\" + tag + L".dat"},
         {}, {}, {{1, L"Software\\Aimersoft", L""}}},
        {L"AdobePremiereProCC", {}, {roaming + L"\\Adobe\\Lumetri\\14.0\\Logs\\" + tag + L".log", roaming + L"\\Adobe\\Premiere Pro\\14.0\\" + tag + L".log"},
         {roaming + L"\\Adobe\\Premiere Pro\\14.0\\Profile-User\\Adobe Premiere Pro Prefs", roaming + L"\\Adobe\\Lumetri\\14.0\\Looks\\" + tag + L".cube"}},
    };

    CheckInEveryFileThatHoldsIt(cases, tag);
}

TEST(CleaningRuleSet, OfficeOcrBurnerImageEditorAndReaderJunkGoesBesideTheKeepers) {
    // Office suites, an OCR suite, a disc burner, an image editor and a PDF reader as today's versions
    // lay them out: recent lists kept as numbered values or under a version's key, caches and logs
    // under ProgramData, LocalLow and the program folder, an app's and a plugin's web view, with the
    // settings, licences, signatures, upload caches and web sign-in state beside them.
    classlib::ScopedOsFacts facts(10, 0, false, true);
    const InstallFolders folders;
    const auto& [tag, roaming, local, low, data, programs32, programs64, docs] = folders;
    for (const auto& folder : {low, data, programs32, docs}) ASSERT_FALSE(testsupport::OnLinuxRoot(folder));
    const std::wstring office = L"Software\\Microsoft\\Office\\", hub = local + L"\\Packages\\Microsoft.MicrosoftOfficeHub_8wekyb3d8bbwe";
    const std::wstring hubView = hub + L"\\LocalState\\EBWebView", abbyy = data + L"\\ABBYY\\FineReader\\16";
    const std::wstring plugins = roaming + L"\\Adobe\\UXP\\PluginsStorage\\PHSP\\26\\Shared\\EBWebView";
    const std::wstring reader = local + L"\\Packages\\AdobeSystemsIncorporated.AdobeReader_ynb6jyjzte8ga";
    const std::wstring readerKey = L"Software\\Adobe\\Acrobat Reader\\DC";
    const std::wstring readerRecent = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
                                      L"SystemAppData\\AdobeSystemsIncorporated.AdobeReader_ynb6jyjzte8ga\\PersistedStorageItemTable\\"
                                      L"MostRecentlyUsed\\" + tag;
    const std::wstring burner = L"Software\\Ashampoo\\Ashampoo Burning Studio 26";

    const std::vector<AppCase> cases = {
        // Today's suite: telemetry, the protection client's logs, the start page's cache, temporary
        // files, where Word left each document; the hub app's caches and temporary folder, never its
        // upload cache, its web sign-in state or its settings hive's logs.
        {L"MSOffice2016", {},
         {local + L"\\Microsoft\\Office\\OTele\\" + tag + L".json", local + L"\\Microsoft\\Office\\DLP\\mip\\logs\\" + tag + L".log",
          local + L"\\Microsoft\\Office\\16.0\\BackstageInAppNavCache\\" + tag + L".json", roaming + L"\\Microsoft\\Office\\" + tag + L".tmp",
          hubView + L"\\Default\\Cache\\Cache_Data\\data_" + tag, hubView + L"\\Crashpad\\reports\\" + tag + L".dmp",
          hub + L"\\TempState\\" + tag},
         {local + L"\\Microsoft\\Office\\16.0\\OfficeFileCache\\" + tag + L".fsd", hubView + L"\\Default\\Network\\Cookies",
          hubView + L"\\Default\\Local Storage\\leveldb\\000003.log", hub + L"\\Settings\\settings.dat.LOG1",
          roaming + L"\\Microsoft\\Templates\\Normal.dotm", docs + L"\\Report.docx"},
         {{0, office + L"16.0\\Word\\Reading Locations\\Document 0", L"File Path"}, {0, office + L"Common", L"FontBmpCache"},
          {0, L"Software\\Microsoft\\OfficeCustomizeWizard\\16.0\\RecentFileList", L"File1"}},
         {{0, office + L"16.0\\Common\\Internet", L"UseRWHlinkNavigation"}, {0, office + L"16.0\\PowerPoint\\RecentAnimationList", L"Item 1"}}},
        // Lists kept as numbered values beside a program's settings.
        {L"MSOffice2007", {}, {}, {docs + L"\\Sales.accdb"},
         {{0, office + L"12.0\\Access\\Settings", L"MRU1"}, {0, office + L"12.0\\Access\\Settings", L"MRUDate1"},
          {0, office + L"12.0\\Visio\\Application", L"LastFile1"}},
         {{0, office + L"12.0\\Access\\Settings", L"Default Database Directory"}, {0, office + L"12.0\\Visio\\Application", L"LastFolder"}}},
        {L"MSOffice2003", {}, {}, {docs + L"\\Letter.doc"},
         {{0, office + L"11.0\\Word", L"FontInfoCache"}, {0, office + L"11.0\\MSE\\FileMRUList", L"File1"},
          {0, office + L"11.0\\Common\\Internet\\Server Cache\\http://intranet/", L"Type"},
          {0, L"Software\\Microsoft\\FrontPage\\Explorer\\FrontPage Explorer\\Recent File List", L"File1"}},
         {{0, office + L"11.0\\MSE", L"LastLoadedSolution"}, {0, office + L"11.0\\Common\\General", L"SymbolMRU"},
          {0, office + L"11.0\\Query\\Data Sources", L"Sales"}}},
        // An OCR suite: the caches and licensing logs of its version under ProgramData beside its
        // licences, the scan tool's logs beside the scanned pages, the logs in the program folder.
        {L"ABBYYFineReader", {},
         {abbyy + L"\\FontCache\\" + tag + L".cache", abbyy + L"\\Licenses\\" + tag + L".log",
          data + L"\\ABBYY\\Bonus.ScreenshotReader\\16\\" + tag + L".thumbnail", local + L"\\ABBYY\\ScanManager\\16\\ScanTwain.txt",
          programs32 + L"\\ABBYY FineReader PDF 16\\" + tag + L".log"},
         {abbyy + L"\\Licenses\\" + tag + L".ABBYY.LocalLicense", local + L"\\ABBYY\\ScanManager\\16\\" + tag + L".bmp",
          programs32 + L"\\ABBYY FineReader PDF 16\\FineReader.cnt", docs + L"\\scan.pdf"},
         {{0, L"Software\\ABBYY\\FineReader\\12.00\\Shell\\Dialogs", L"BatchDialogsMRU"}},
         {{0, L"Software\\ABBYY\\FineReader\\12.00\\Shell\\Dialogs", L"LoadImagePath"},
          {0, L"Software\\ABBYY\\FineReader\\16\\PDFTransformer\\Shell\\Signature", L"SignatureImagePath"}}},
        // A disc burner's recent projects under a key shared by its versions, not the last folder of a dialog.
        {L"AshampooBurningStudio", {}, {roaming + L"\\Ashampoo\\Ashampoo Burning Studio 26\\Logs\\" + tag + L".log"},
         {docs + L"\\holiday.ashprj"},
         {{0, L"Software\\Ashampoo\\common\\Ashampoo Burning Studio\\Recent Projects", L"0"}},
         {{0, burner + L"\\Data Disc Project\\DumpImage", L"ImagePath"}}},
        // An image editor's extension logs and its plugins' web view caches, not their sign-in state.
        {L"AdobePhotoshop", {},
         {roaming + L"\\Adobe\\ExtensibilityLibrary\\Log\\" + tag + L".log", plugins + L"\\Default\\Code Cache\\js\\" + tag,
          plugins + L"\\GrShaderCache\\data_" + tag},
         {plugins + L"\\Default\\Network\\Cookies", plugins + L"\\Default\\Local Storage\\leveldb\\000003.log",
          plugins + L"\\Local State", docs + L"\\poster.psd"},
         {}, {}, {{0, L"Software\\Adobe\\Photoshop", L""}}},
        // A PDF reader: each version's font lists, its user cache and connector icons, the sync
        // client's logs, the store edition's temporary folder and recent files, where each opened
        // document was left; not its certificates, notifications, counters or settings hive's logs.
        {L"AcrobatReader", {},
         {roaming + L"\\Adobe\\Acrobat\\DC\\AdobeSysFnt" + tag + L".lst", local + L"\\Adobe\\Acrobat\\DC\\UserCache" + tag + L".bin",
          low + L"\\Adobe\\Acrobat\\DC\\ConnectorIcons\\" + tag + L".png",
          low + L"\\Adobe\\Acrobat\\DC\\Reader\\Eureka\\AcroCoreSync\\CreativeCloud\\CoreSync\\" + tag + L".log",
          reader + L"\\TempState\\" + tag},
         {roaming + L"\\Adobe\\Acrobat\\DC\\Security\\" + tag + L".lst", roaming + L"\\Adobe\\Acrobat\\DC\\Security\\addressbook.acrodata",
          low + L"\\Adobe\\Acrobat\\DC\\Reader\\DesktopNotification\\NotificationsDB\\NotificationsDB",
          reader + L"\\Settings\\settings.dat.LOG1", docs + L"\\form.pdf"},
         {{0, readerKey + L"\\RememberedViews\\cNoCategoryFiles\\c1", L"tDIText"}, {0, readerRecent, L"Path"}},
         {{0, readerKey + L"\\AVGeneral", L"iNumReaderLaunches"}, {0, readerKey + L"\\AVGeneral\\cRecentToolsList", L"a0"}}},
    };

    CheckInEveryFileThatHoldsIt(cases, tag);
}

TEST(CleaningRuleSet, TodaysVersionsCrashDumpsScanLogsUpdateDownloadsAndNewInstallPlacesAreReached) {
    // What the rules missed of today's installs, the user's own beside it: folders and keys named by
    // the current version or year, crash dumps, scan logs and downloaded updates of applications the
    // rules know, and installs that lie where the presence tests did not look (with the older places
    // absent, so that today's place alone makes the application present).
    classlib::ScopedOsFacts facts(10, 0, false, true);
    const InstallFolders folders;
    [[maybe_unused]] const auto& [tag, roaming, local, low, data, programs32, programs64, docs] = folders;
    for (const auto& folder : {programs32, programs64, docs}) ASSERT_FALSE(testsupport::OnLinuxRoot(folder));
    const std::wstring sketchup = roaming + L"\\SketchUp\\SketchUp 2025", director = L"Software\\CyberLink\\PowerDirector23\\MediaObj";
    const std::wstring reader = L"Software\\Adobe\\Acrobat Reader\\2020", editor = L"Software\\Foxit Software\\Foxit PDF Editor 12.0";
    const std::wstring foxit = roaming + L"\\Foxit Software", sas = roaming + L"\\SUPERAntiSpyware.com\\SUPERAntiSpyware";
    const std::wstring onedrive = local + L"\\Microsoft\\OneDrive", teamspeak = local + L"\\TeamSpeak 3 Client";
    const std::wstring formatFactory = programs32 + L"\\FreeTime\\FormatFactory";

    const std::vector<AppCase> cases = {
        // A folder of the year's version, a key of the version.
        {L"Sketchup", {}, {sketchup + L"\\WebCache\\data_" + tag, sketchup + L"\\WebCache\\debug.log"},
         {sketchup + L"\\WebCache\\Cookies", sketchup + L"\\SketchUp\\PrivatePreferences.json", docs + L"\\house.skp"}},
        {L"CyberLinkPowerDirector", {}, {}, {docs + L"\\holiday.pds"},
         {{0, director + L"\\MediaCache5\\Data5", L"C:\\clip.mp4"}, {0, director + L"\\MediaCache5\\Thumbnail5", L"C:\\clip.mp4"}},
         {{0, director, L"Version"}}},
        {L"AcrobatReader", {}, {}, {docs + L"\\form.pdf"},
         {{0, reader + L"\\RememberedViews\\cNoCategoryFiles\\c1", L"tDIText"}}, {{0, reader + L"\\AVGeneral", L"iNumReaderLaunches"}}},
        // The editor's lists under the key of its version and the installers its updater downloads,
        // not its session, the last folder of its dialog or the form filler's entries.
        {L"FoxitPhantomPDF", {}, {foxit + L"\\Addon\\Foxit PDF Editor\\Install\\FoxitPDFEditor_" + tag + L".exe"},
         {foxit + L"\\Foxit PDF Editor\\FormFiller\\AutoComplete.ds", docs + L"\\contract.pdf"},
         {{0, editor + L"\\MRU\\File MRU", L"Item 1"}, {0, editor + L"\\MRU\\Place MRU", L"Item 1"}},
         {{0, editor + L"\\Preferences\\History\\LastSession", L"Item 1"}, {0, editor + L"\\Preferences\\Others", L"csInitialOpenDir"}}},
        // A downloaded update, scan logs, crash dumps.
        {L"MSOneDrive", {}, {onedrive + L"\\Update\\OneDriveSetup.exe"},
         {onedrive + L"\\OneDriveStandaloneUpdater.exe", onedrive + L"\\settings\\Personal\\global.ini"}},
        {L"SUPERAntiSpyware", {}, {sas + L"\\Logs\\SUPERAntiSpyware Scan Log - " + tag + L".log"},
         {sas + L"\\Quarantine\\" + tag, docs + L"\\notes.txt"}, {}, {}, {{0, L"Software\\SUPERAntiSpyware.com\\SUPERAntiSpyware", L""}}},
        {L"TeamSpeak", {}, {roaming + L"\\TS3Client\\crashdumps\\" + tag + L".dmp"},
         {roaming + L"\\TS3Client\\settings.db", roaming + L"\\TS3Client\\chats\\" + tag + L"\\server.txt"}},
        // Installs where the presence tests did not look: a client for the user alone with its
        // settings beside it, a converter below its maker's folder, a messenger for all users.
        {L"TeamSpeak", {}, {teamspeak + L"\\config\\logs\\ts3client_" + tag + L".log"},
         {teamspeak + L"\\config\\settings.db", teamspeak + L"\\ts3client_win64.exe"}, {}, {}, {},
         {roaming + L"\\TS3Client", programs32 + L"\\TeamSpeak 3 Client", programs64 + L"\\TeamSpeak 3 Client"}},
        {L"FormatFactory", {}, {formatFactory + L"\\" + tag + L"_log.txt"}, {formatFactory + L"\\FormatFactory.exe", docs + L"\\clip.mp4"},
         {}, {}, {}, {programs32 + L"\\FormatFactory", programs64 + L"\\FormatFactory"}},
        {L"Pidgin", {}, {roaming + L"\\.purple\\blist.xml~"},
         {roaming + L"\\.purple\\blist.xml", roaming + L"\\.purple\\logs\\jabber\\me\\friend\\" + tag + L".html"}},
    };

    CheckInEveryFileThatHoldsIt(cases, tag);
}
