#!/usr/bin/env python3
"""Writes the built-in cleaning rule files from one table of categories.

Every category is described once below; the rule files list which categories each of their roots
holds, in order. Run after changing the table: python3 make_rules.py (writes *.cfg.ini here).
"""
import datetime
import os

# Versions named by a year reach up to the one named after next year (such versions come out in the
# autumn before their year). Folders and keys of a rule take no wildcards: each version is a rule.
THIS_YEAR = datetime.date.today().year

def years_to_today(first):
    return range(first, THIS_YEAR + 2)

def yearly_versions_to_today(first, year_of_first):
    """Version numbers that go up by one each year, from the first up to this year's."""
    return range(first, first + THIS_YEAR - year_of_first + 1)

F = "(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)"
F0 = "(FindInSubFolder=0)(RemoveSubFolder=0)(Exclude=)"
F1 = "(FindInSubFolder=1)(RemoveSubFolder=0)(Exclude=)"
CHROMIUM = "%LOCAL_APPDATA%\\{0}\\User Data\\Default"

PATHS = """[FirFoxTableFile]
Type=Ini
IniFile=%APPDATA%\\Mozilla\\Firefox\\Profiles.ini
Section=Profile0
Ident=Path

[PaleMoonTableFile]
Type=Ini
IniFile=%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini
Section=Profile0
Ident=Path

[JavaCacheFolder]
Type=Reg
RootKey=HKEY_CURRENT_USER
Key=Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders
Value=Local AppData
"""

CHROMIUM_CACHES = ["Cache", "Code Cache", "GPUCache", "Media Cache"]
CHROMIUM_PROFILES = ["Default", "Profile [0-9]+"]

def chromium_cache_match():
    """The cache folders of every profile ("Default", "Profile 1", "Profile 2", ...) and the folders
    below them. Written as plain alternatives: the rule reader ends an option at its first ")", so a
    PathMatch expression holds no brackets."""
    branches = []
    for profile in CHROMIUM_PROFILES:
        for cache in CHROMIUM_CACHES:
            for end in ("$", "\\\\"):
                branches.append(f"\\\\User Data\\\\{profile}\\\\{cache}{end}")
    return "|".join(branches)

GECKO_CACHES = ["cache2", "jumpListCache", "OfflineCache", "startupCache", "thumbnails"]

def gecko_cache_match():
    """The cache folders of every profile below a Gecko browser's local folder and the folders
    below them (no brackets: see chromium_cache_match)."""
    branches = []
    for cache in GECKO_CACHES:
        for end in ("$", "\\\\"):
            branches.append(f"\\\\Profiles\\\\[^\\\\]+\\\\{cache}{end}")
    return "|".join(branches)

def chromium(vendor_path, name):
    base = CHROMIUM.format(vendor_path)
    user_data = f"%LOCAL_APPDATA%\\{vendor_path}\\User Data"
    return {
        "Cache": [f"File|{user_data}|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)(PathMatch={chromium_cache_match()})"],
        "History": [f"SQL|{base}\\History|(TableName=urls)", f"SQL|{base}\\History|(TableName=visits)"],
        "Downloads": [f"SQL|{base}\\History|(TableName=downloads)"],
        "Form": [f"SQL|{base}\\Web Data|(TableName=autofill)"],
        "Pass": [f"SQL|{base}\\Login Data|(TableName=logins)"],
        "Session": [f"File|{base}\\Sessions;{base}\\Session Storage|(Filter=*.*){F}",
                    f"File|{base}|(Filter=Current Session;Current Tabs;Last Session;Last Tabs){F0}"],
        "Storage": [f"File|{base}\\Local Storage|(Filter=*.*){F}"],
        "Cookies": [f"SQL|{base}\\Cookies|(TableName=cookies)", f"SQL|{base}\\Network\\Cookies|(TableName=cookies)"],
        "Exists": f"%LOCAL_APPDATA%\\{vendor_path}\\User Data",
        "Icon": name,
    }

EDGE_BASE = CHROMIUM.format("Microsoft\\Edge")
YANDEX_BASE = CHROMIUM.format("Yandex\\YandexBrowser")
CHROME = chromium("Google\\Chrome", "GoogleChrome")
EDGE = chromium("Microsoft\\Edge", "MicrosoftEdge")
YANDEX = chromium("Yandex\\YandexBrowser", "YandexBrowser")
VIVALDI = chromium("Vivaldi", "Vivaldi")
OPERA_BASE = "%APPDATA%\\Opera Software\\Opera Stable"
OPERA_LOCAL = "%LOCAL_APPDATA%\\Opera Software\\Opera Stable"
FF = "%APPDATA%\\Mozilla\\Firefox\\%Path%"
PM = "%APPDATA%\\Moonchild Productions\\Pale Moon\\%Path%"
SAFARI = "%APPDATA%\\Apple Computer\\Safari"
WMP = "%LOCAL_APPDATA%\\Microsoft\\Media Player"
MEDIA_APP = "%LOCAL_APPDATA%\\Packages\\Microsoft.ZuneMusic_8wekyb3d8bbwe"
# The player's cache folders ("Art Cache", "Transcoded Files Cache") and what lies below them.
WMP_CACHES = "\\\\Media Player\\\\[^\\\\]*Cache$|\\\\Media Player\\\\[^\\\\]*Cache\\\\"

def c(name, caption, items, rec=1, icon="", exists=None, path=None, ctype=None, extra=None):
    return dict(name=name, caption=caption, items=items, rec=rec, icon=icon, exists=exists, path=path,
                ctype=ctype, extra=extra or [])

CATS = [
    # --- system junk
    c("LogFile", "Windows log files", [
        f"File|%windir%|(Filter=*.log;*.lo_;*.old)(FindInSubFolder=0)(RemoveSubFolder=0)(Exclude=setupact.log;setuperr.log)",
        f"File|%windir%\\Logs;%windir%\\Debug;%windir%\\Panther|(Filter=*.log;*.etl;*.txt){F1}",
        f"File|%windir%\\System32\\LogFiles|(Filter=*.log;*.etl){F1}"], icon="LogFiles"),
    c("IISLog", "IIS log files", [f"File|%windir%\\System32\\LogFiles\\W3SVC1;%SystemDrive%\\inetpub\\logs\\LogFiles|(Filter=*.log){F1}"],
      icon="LogFiles", exists="%SystemDrive%\\inetpub"),
    c("ThumbCache", "Thumbnail cache", [
        f"File|%LOCAL_APPDATA%\\Microsoft\\Windows\\Explorer|(Filter=thumbcache_*.db;iconcache_*.db){F0}",
        f"File|%userprofile%|(Filter=Thumbs.db){F0}"], icon="ThumbCache", exists="winvistaup"),
    c("RemoteDesktop", "Remote desktop cache", [f"File|%LOCAL_APPDATA%\\Microsoft\\Terminal Server Client\\Cache|(Filter=*.bmc;*.bin){F0}"], icon="RemoteDesktop"),
    c("FontCache", "Font cache", [f"File|%windir%\\ServiceProfiles\\LocalService\\AppData\\Local|(Filter=FontCache*.dat){F0}"], rec=0, icon="FontCache", exists="win7up"),
    c("MetroCache", "Windows Store app cache", [f"File|%LOCAL_APPDATA%\\Packages|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=0)(Exclude=)(PathMatch=.*\\\\AC\\\\INetCache)"], icon="MetroCache", exists="win8up"),
    c("WindowsSysCache", "Windows system cache", [f"File|%windir%\\SoftwareDistribution\\DeliveryOptimization\\Cache|(Filter=*.*){F}"], rec=0, icon="SysCache", exists="win10"),
    c("WinInstallerCache", "Windows Installer temporary files", [f"File|%windir%\\Installer\\$PatchCache$\\Managed|(Filter=*.*){F}"], rec=0, icon="Installer"),
    c("WinSxsBackup", "Component store backup", [f"File|%windir%\\WinSxS\\Backup|(Filter=*.*){F0}"], rec=0, icon="Installer", exists="winvistaup"),
    c("DownloadedPatch", "Downloaded Windows updates", [f"File|%windir%\\SoftwareDistribution\\Download|(Filter=*.*){F}"], icon="Update"),
    c("Prefetch", "Prefetch data", [f"File|%windir%\\Prefetch|(Filter=*.pf){F0}"], rec=0, icon="Prefetch"),
    c("Recyclebin", "Recycle Bin", ["RecycleBin"], icon="RecycleBin"),
    c("SysTemp", "Windows temporary files", [f"File|%windir%\\Temp|(Filter=*.*){F}"], icon="Temp"),
    c("UserTemp", "User temporary files", [f"File|%temp%;%LOCAL_APPDATA%\\Temp|(Filter=*.*){F}"], icon="Temp"),
    c("Dump", "Memory dumps", [
        f"File|%windir%\\Minidump;%LOCAL_APPDATA%\\CrashDumps|(Filter=*.dmp;*.mdmp){F0}",
        f"File|%windir%|(Filter=MEMORY.DMP){F0}"], icon="Dump"),
    c("ErrorReport", "Windows error reports", [
        f"File|%programdata%\\Microsoft\\Windows\\WER\\ReportArchive;%programdata%\\Microsoft\\Windows\\WER\\ReportQueue|(Filter=*.*){F}",
        f"File|%LOCAL_APPDATA%\\Microsoft\\Windows\\WER\\ReportArchive;%LOCAL_APPDATA%\\Microsoft\\Windows\\WER\\ReportQueue|(Filter=*.*){F}"], icon="ErrorReport"),
    c("InvalidLnk", "Invalid shortcuts", [
        "Lnk|%desktopdirectory%;%common_desktopdirectory%|(Filter=*.lnk)(FindInSubFolder=0)(RemoveSubFolder=0)(Exclude=)"], icon="Shortcut"),
    c("InvalidStartMenu", "Invalid start menu entries", ["StartMenu"], icon="StartMenu"),
    c("InvalidScTask", "Invalid scheduled tasks", ["ScheduleTask"], rec=0, icon="Task"),
    c("Office", "Office temporary files", [f"File|%APPDATA%\\Microsoft\\Office\\Recent|(Filter=*.lnk){F0}",
                                           f"File|%drive%\\MSOCache\\|(Filter=*.tmp){F1}"], icon="Office"),
    # --- browser caches
    c("IECahce", "Internet Explorer cache", ["IECache|(Type=IECache;IEImages;IEMoive;IEFile)"], icon="InternetExplorer"),
    c("MSEdgeCache", "Microsoft Edge cache", EDGE["Cache"], icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("ChromeCache", "Google Chrome cache", CHROME["Cache"], icon=CHROME["Icon"], exists=CHROME["Exists"]),
    c("FireFoxCache", "Mozilla Firefox cache", [
        f"File|{FF}\\Cache;%LOCAL_APPDATA%\\Mozilla\\Firefox\\%Path%\\Cache|(Filter=*.*){F}",
        f"File|%LOCAL_APPDATA%\\Mozilla\\Firefox|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)(PathMatch={gecko_cache_match()})"],
      icon="MozillaFirefox", exists="%APPDATA%\\Mozilla\\Firefox\\Profiles.ini", path="FirFoxTableFile"),
    c("OperaCache", "Opera cache", [f"File|{OPERA_LOCAL}\\Cache|(Filter=*.*){F}"], icon="Opera", exists=OPERA_BASE),
    c("OperaSiteIcon", "Opera site icons", [f"SQL|{OPERA_BASE}\\Favicons|(TableName=favicons)"], icon="Opera", exists=OPERA_BASE),
    c("SafariCache", "Safari cache", [f"File|%LOCAL_APPDATA%\\Apple Computer\\Safari|(Filter=Cache.db;*.cache){F1}"], icon="Safari", exists=SAFARI),
    c("PaleMoonCache", "Pale Moon cache", [
        f"File|%LOCAL_APPDATA%\\Moonchild Productions\\Pale Moon\\%Path%\\cache2|(Filter=*.*){F}",
        f"File|%LOCAL_APPDATA%\\Moonchild Productions\\Pale Moon|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)(PathMatch={gecko_cache_match()})"],
      icon="PaleMoon", exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("YandexCache", "Yandex Browser cache", YANDEX["Cache"], icon=YANDEX["Icon"], exists=YANDEX["Exists"]),
    c("VivaldiCache", "Vivaldi cache", VIVALDI["Cache"], icon=VIVALDI["Icon"], exists=VIVALDI["Exists"]),
    c("SafariHistory", "Safari history", [f"File|{SAFARI}|(Filter=History.plist;History.db;LastSession.plist){F0}"], icon="Safari", exists=SAFARI),
    c("Flash", "Flash Player cache", [f"File|%APPDATA%\\Adobe\\Flash Player\\AssetCache|(Filter=*.*){F}"], rec=0, icon="Flash",
      exists="%APPDATA%\\Adobe\\Flash Player"),
    # --- Windows traces
    c("RunStartMenu", "Run in Start Menu", ['RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU|(RegExpr="*")']),
    c("Recentdocuments", "Recent documents", [
        f"File|%recent%|(Filter=*.lnk){F0}",
        'RegKey|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs|(RegExpr="*")(ShowValues=1)',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs|(RegExpr="*")']),
    c("ExplorerMRU", "Explorer history lists", [
        'RegKey|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU|(FindInSubKey=1)(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\LastVisitedPidlMRU|(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\TypedPaths|(RegExpr="(?i)url[\\d]+")']),
    c("TraryNotify", "Notification area history", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\TrayNotify|(ValueList=IconStreams;PastIconsStream)'], rec=0),
    c("SearchList", "Search history", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery|(RegExpr="*")',
        'RegKey|HKEY_CURRENT_USER\\Software\\Microsoft\\Search Assistant\\ACMru|(KeyList=5001;5603;5604;5647)(RemoveSelf=0)']),
    c("Networkmapping", "Network drive history", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Map Network Drive MRU|(RegExpr="*")'], rec=0),
    c("JumpList", "Jump lists", [f"File|%APPDATA%\\Microsoft\\Windows\\Recent\\AutomaticDestinations;%APPDATA%\\Microsoft\\Windows\\Recent\\CustomDestinations|(Filter=*.automaticDestinations-ms;*.customDestinations-ms){F0}"],
      exists="win7up"),
    # --- Internet traces
    c("IEHistory", "Internet Explorer history", ["IECache|(Type=IEUrl)"], icon="InternetExplorer"),
    c("IEAddressBarHistory", "Internet Explorer address bar history", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedURLs|(RegExpr="(?i)url[\\d]+")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedURLsTime|(RegExpr="*")'], icon="InternetExplorer"),
    c("IEForm", "Internet Explorer form data", [], icon="InternetExplorer", ctype="IEForm"),
    c("IEPass", "Internet Explorer saved passwords", [], rec=0, icon="InternetExplorer", ctype="IEPass"),
    c("LastDownloadDir", "Last download folder", ['RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main|(ValueList=Save Directory;Default Download Directory)'],
      rec=0, icon="InternetExplorer"),
    c("MSEdgeHistory", "Microsoft Edge history", EDGE["History"], icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("MSEdgeDownloadHistory", "Microsoft Edge download history", EDGE["Downloads"], icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("MSEdgeRecentlyTypedURLs", "Microsoft Edge typed addresses", [f"SQL|{EDGE_BASE}\\History|(TableName=keyword_search_terms)"], icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("MSEdgeSavedFormInformation", "Microsoft Edge form data", EDGE["Form"], icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("MSEdgeSavedPasswords", "Microsoft Edge saved passwords", EDGE["Pass"], rec=0, icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("MSEdgeSession", "Microsoft Edge session", EDGE["Session"], rec=0, icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("Chromelocalstorage", "Google Chrome local storage", CHROME["Storage"], rec=0, icon=CHROME["Icon"], exists=CHROME["Exists"]),
    c("ChromeForm", "Google Chrome form data", CHROME["Form"], icon=CHROME["Icon"], exists=CHROME["Exists"]),
    c("ChromePass", "Google Chrome saved passwords", CHROME["Pass"], rec=0, icon=CHROME["Icon"], exists=CHROME["Exists"]),
    c("ChromeSession", "Google Chrome session", CHROME["Session"], rec=0, icon=CHROME["Icon"], exists=CHROME["Exists"]),
    c("FireFoxForm", "Mozilla Firefox form data", [f"SQL|{FF}\\formhistory.sqlite|(TableName=moz_formhistory)"], icon="MozillaFirefox",
      exists="%APPDATA%\\Mozilla\\Firefox\\Profiles.ini", path="FirFoxTableFile"),
    c("FireFoxPass", "Mozilla Firefox saved passwords", [f"File|{FF}|(Filter=logins.json;key4.db;signons.sqlite){F0}"], rec=0, icon="MozillaFirefox",
      exists="%APPDATA%\\Mozilla\\Firefox\\Profiles.ini", path="FirFoxTableFile"),
    c("FireFoxOther", "Mozilla Firefox history and session", [
        f'SQL|{FF}\\places.sqlite|(TableName=moz_places)(Condition="where id not in (select fk from moz_bookmarks where fk is not null)")',
        f"File|{FF}|(Filter=sessionstore.jsonlz4;sessionstore.js;downloads.rdf){F0}",
        f"File|{FF}\\sessionstore-backups|(Filter=*.*){F0}"], rec=0, icon="MozillaFirefox",
      exists="%APPDATA%\\Mozilla\\Firefox\\Profiles.ini", path="FirFoxTableFile"),
    c("OperaHistory", "Opera history", [f"SQL|{OPERA_BASE}\\History|(TableName=urls)"], icon="Opera", exists=OPERA_BASE),
    c("OperaSessions", "Opera sessions", [f"File|{OPERA_BASE}\\Sessions|(Filter=*.*){F0}"], rec=0, icon="Opera", exists=OPERA_BASE),
    c("OperaURLHistory", "Opera typed addresses", [f"File|{OPERA_BASE}|(Filter=typed_history.xml;global_history.dat){F0}"], icon="Opera", exists=OPERA_BASE),
    c("OperaPassword", "Opera saved passwords", [f"File|%APPDATA%\\Opera\\Opera|(Filter=wand.dat){F0}"], rec=0, icon="Opera", exists=OPERA_BASE),
    c("SafariPass", "Safari saved passwords", [f"File|{SAFARI}|(Filter=keychain.plist){F0}"], rec=0, icon="Safari", exists=SAFARI),
    c("PaleMoonHistory", "Pale Moon history", [f'SQL|{PM}\\places.sqlite|(TableName=moz_places)(Condition="where id not in (select fk from moz_bookmarks where fk is not null)")'],
      icon="PaleMoon", exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("PaleMoonDownloadHistory", "Pale Moon download history", [f"File|{PM}|(Filter==2history url;downloads.rdf){F0}"],
      icon="PaleMoon", exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("PaleMoonSession", "Pale Moon session", [f"File|{PM}|(Filter=sessionstore.js;sessionstore.bak){F0}"], rec=0,
      icon="PaleMoon", exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("PaleMoonSitePreferences", "Pale Moon site preferences", [f"SQL|{PM}\\content-prefs.sqlite|(TableName=prefs)"], rec=0,
      icon="PaleMoon", exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("PaleMoonSavedFormInformation", "Pale Moon form data", [f"SQL|{PM}\\formhistory.sqlite|(TableName=moz_formhistory)"],
      icon="PaleMoon", exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("YandexLocalstorage", "Yandex Browser local storage", YANDEX["Storage"], rec=0, icon=YANDEX["Icon"], exists=YANDEX["Exists"]),
    c("YandexForm", "Yandex Browser form data", YANDEX["Form"], icon=YANDEX["Icon"], exists=YANDEX["Exists"]),
    c("Yandexpass", "Yandex Browser saved passwords", [f"SQL|{YANDEX_BASE}\\Ya Passman Data|(TableName=logins)"], rec=0, icon=YANDEX["Icon"], exists=YANDEX["Exists"]),
    c("YandexSession", "Yandex Browser session", YANDEX["Session"], rec=0, icon=YANDEX["Icon"], exists=YANDEX["Exists"]),
    c("Vivaldilocalstorage", "Vivaldi local storage", VIVALDI["Storage"], rec=0, icon=VIVALDI["Icon"], exists=VIVALDI["Exists"]),
    c("VivaldiForm", "Vivaldi form data", VIVALDI["Form"], icon=VIVALDI["Icon"], exists=VIVALDI["Exists"]),
    c("VivaldiSavedpasswords", "Vivaldi saved passwords", VIVALDI["Pass"], rec=0, icon=VIVALDI["Icon"], exists=VIVALDI["Exists"]),
    c("VivaldiSession", "Vivaldi session", VIVALDI["Session"], rec=0, icon=VIVALDI["Icon"], exists=VIVALDI["Exists"]),
    # --- Windows components
    c("WindowsMediaPlayer", "Windows Media Player", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList|(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\MediaPlayer\\Player\\RecentURLList|(RegExpr="*")',
        # The library databases (*.wmdb) beside them hold ratings, play counts and the user's edits.
        f"File|{WMP}|(Filter=*.tmp){F0}",
        f"File|{WMP}|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)(PathMatch={WMP_CACHES})",
        # The player app of Windows 10 and later: its artwork cache and temporary state, not the
        # library databases in its local state.
        f"File|{MEDIA_APP}\\LocalState\\ImageCache;{MEDIA_APP}\\TempState|(Filter=*.*){F}"], icon="MediaPlayer"),
    c("WindowsWordpad", "WordPad recent files", ['RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Wordpad\\Recent File List|(RegExpr="*")'], icon="Wordpad"),
    c("WindowsDefender", "Windows Defender history", [f"File|%programdata%\\Microsoft\\Windows Defender\\Scans\\History\\Results|(Filter=*.*){F}"], rec=0, icon="Defender",
      exists="%programdata%\\Microsoft\\Windows Defender"),
    c("WindowsPaint", "Paint recent files", ['RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Paint\\Recent File List|(RegExpr="*")'], icon="Paint"),
    # --- cookies
    c("IECookies", "Internet Explorer cookies", ["IECache|(Type=IECookies)"], rec=0, icon="InternetExplorer"),
    c("DOMStoreCookies", "Internet Explorer DOM storage", [f"File|%LOCAL_APPDATA_LOW%\\Microsoft\\Internet Explorer\\DOMStore|(Filter=*.xml){F}"], rec=0, icon="InternetExplorer",
      exists="%programfiles%\\Internet Explorer\\iexplore.exe"),
    c("MSEdgeCookies", "Microsoft Edge cookies", EDGE["Cookies"], rec=0, icon=EDGE["Icon"], exists=EDGE["Exists"]),
    c("ChromeCookies", "Google Chrome cookies", CHROME["Cookies"], rec=0, icon=CHROME["Icon"], exists=CHROME["Exists"]),
    c("FireFoxCookies", "Mozilla Firefox cookies", [f"SQL|{FF}\\cookies.sqlite|(TableName=moz_cookies)"], rec=0, icon="MozillaFirefox",
      exists="%APPDATA%\\Mozilla\\Firefox\\Profiles.ini", path="FirFoxTableFile"),
    c("OperaCookies", "Opera cookies", [f"SQL|{OPERA_BASE}\\Cookies|(TableName=cookies)", f"SQL|{OPERA_BASE}\\Network\\Cookies|(TableName=cookies)"], rec=0, icon="Opera", exists=OPERA_BASE),
    c("SafariCookies", "Safari cookies", [f"File|{SAFARI}\\Cookies|(Filter=*.binarycookies;*.plist){F0}"], rec=0, icon="Safari", exists=SAFARI),
    c("PaleMoonCookies", "Pale Moon cookies", [f"SQL|{PM}\\cookies.sqlite|(TableName=moz_cookies)"], rec=0, icon="PaleMoon",
      exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("YandexCookies", "Yandex Browser cookies", YANDEX["Cookies"], rec=0, icon=YANDEX["Icon"], exists=YANDEX["Exists"]),
    c("VivaldiCookies", "Vivaldi cookies", VIVALDI["Cookies"], rec=0, icon=VIVALDI["Icon"], exists=VIVALDI["Exists"]),
    c("AdobeFlash", "Flash Player cookies", [f"File|%APPDATA%\\Macromedia\\Flash Player\\#SharedObjects|(Filter=*.sol){F}"], rec=0, icon="Flash",
      exists="%APPDATA%\\Macromedia\\Flash Player"),
]

# ---------------------------------------------------------------------------------------------------
# Applications. One line per category: name, caption, presence tests, item lines written short:
#   ("f", folder, masks)       the named files directly in the folder
#   ("s", folder, masks)       the named files in the folder and below it
#   ("w", folder)              everything in one of the application's own cache, log or temp folders
#   ("v", key, expr)           the values of a key whose names match (RegExpr; "*" all)
#   ("n", key, names)          the named values of a key (ValueList)
#   ("k", key, names)          below the key, the values of every subkey of these names (recent lists)
#   ("nv", key, names)         the named values of the key and of every key below it (a list kept
#                              under a version's key: "...\18.0\Studio\18.0")
#   ("vs", key, expr)          the values whose names match of the key and of every key below it
#   ("m", folder, pathmatch)   everything in the folders below the folder that the expression matches
#   ("mf", folder, pathmatch, masks)  the named files directly in the folders below the folder that the
#                              expression matches (a version's or a scanner's own folder)
# Keys may begin with HKCU or HKLM. Presence: a folder or file, or a key ending in "(reg)"; a folder
# under %programfiles% is also looked for under the 64-bit program folder.

def _reg(k):
    for short, full in (("HKCU\\", "HKEY_CURRENT_USER\\"), ("HKLM\\", "HKEY_LOCAL_MACHINE\\")):
        if k.startswith(short):
            return full + k[len(short):]
    return k

def _item(t):
    kind = t[0]
    if kind == "f":
        return f"File|{t[1]}|(Filter={t[2]}){F0}"
    if kind == "s":
        return f"File|{t[1]}|(Filter={t[2]}){F1}"
    if kind == "w":
        return f"File|{t[1]}|(Filter=*.*){F}"
    if kind == "m":
        return f"File|{t[1]}|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)(PathMatch={t[2]})"
    if kind == "mf":
        return f"File|{t[1]}|(Filter={t[3]})(FindInSubFolder=0)(RemoveSubFolder=0)(Exclude=)(PathMatch={t[2]})"
    if kind == "v":
        return f'RegValue|{_reg(t[1])}|(RegExpr="{t[2]}")'
    if kind == "n":
        return f"RegValue|{_reg(t[1])}|(ValueList={t[2]})"
    if kind == "k":
        return f"RegKey|{_reg(t[1])}|(FindInSubKey=1)(KeyList={t[2]})(ShowValues=1)"
    if kind == "nv":
        return f"RegValue|{_reg(t[1])}|(FindInSubKey=1)(ValueList={t[2]})"
    if kind == "vs":
        return f'RegValue|{_reg(t[1])}|(FindInSubKey=1)(RegExpr="{t[2]}")'
    raise ValueError(t)

HKLM_SOFTWARE = "HKEY_LOCAL_MACHINE\\SOFTWARE\\"

def _views(key):
    """A machine-wide key of a 32-bit program lies in the 32-bit registry view on 64-bit Windows:
    the key and its twin there."""
    key = _reg(key)
    if key.upper().startswith(HKLM_SOFTWARE) and not key.upper().startswith(HKLM_SOFTWARE + "WOW6432NODE"):
        return [key, HKLM_SOFTWARE + "Wow6432Node\\" + key[len(HKLM_SOFTWARE):]]
    return [key]

def _items(t):
    if t[0] in ("v", "n", "k", "nv", "vs"):
        return [_item((t[0], k) + tuple(t[2:])) for k in _views(t[1])]
    return [_item(t)]

def _exists(e):
    out = []
    for x in ([e] if isinstance(e, str) else list(e)):
        if x.endswith("(reg)"):
            out += [k + "(reg)" for k in _views(x[:-len("(reg)")])]
            continue
        out.append(x)
        if x.lower().startswith("%programfiles%\\"):
            out.append("%ProgramW6432%" + x[len("%programfiles%"):])
    return out

def a(name, caption, exists, *items, rec=0, path=None):
    tests = _exists(exists)
    d = c(name, caption, [line for t in items for line in _items(t)], rec=rec, icon=name, path=path,
          exists=tests[0] if len(tests) == 1 else None,
          extra=[] if len(tests) == 1 else [f"Exists{i}={x}" for i, x in enumerate(tests)])
    d["subtype"] = "Applications"
    return d

# The recent lists of every program of a version: files, places, templates, the script editor's
# files, projects and solutions, and the help's searches.
OFFICE_LISTS = ("File MRU;Place MRU;Recent File List;Recent Files;File Name MRU;Recent Templates;FileMRUList;ProjectMRUList;"
                "SolutionMRUList;MRU Query")
OFFICE_RECENT = ("f", r"%APPDATA%\Microsoft\Office\Recent", "*.lnk")

def office(name, caption, version, *more):
    key = rf"HKCU\Software\Microsoft\Office\{version}"
    # Where Word reopens each recently read document: a list of the documents by their paths.
    return a(name, caption, key + "(reg)", ("k", key, OFFICE_LISTS), OFFICE_RECENT,
             ("vs", rf"{key}\Word\Reading Locations", "*"), *more)

def paintshop(name, caption, version, folder):
    key = rf"HKCU\Software\{folder}\{version}"
    return a(name, caption, key + "(reg)", ("k", key, "Recent File List;MRU"),
             ("w", rf"%LOCAL_APPDATA%\Corel PaintShop Pro\{version}\Cache"),
             ("s", rf"%APPDATA%\{folder}\{version}", "*.log;*.tmp"))

ELECTRON_CACHE_NAMES = ["Cache", "Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache", "GrShaderCache",
                        "ShaderCache", "Crashpad\\\\reports"]
# What an embedded web view's data folder ("EBWebView") holds of junk: the caches of the folder and
# of its profile, crash reports, metrics and traces. Its cookies, site storage, service workers and
# databases beside them are the state of the pages the program shows (a signed-in account among it).
WEBVIEW_JUNK_NAMES = ["[^\\\\]*[Cc]ache[^\\\\]*", "Default\\\\[^\\\\]*[Cc]ache[^\\\\]*", "Crashpad", "Crash Reports",
                      "[^\\\\]*BrowserMetrics[^\\\\]*", "Local Traces", "Default\\\\WebRTC Logs"]

def electron_caches(app, names=ELECTRON_CACHE_NAMES):
    """The cache folders (and crash reports) that a program built on a browser engine keeps directly in
    its own folder, and the folders below them; its settings, logins and data beside them stay."""
    name = app.replace(".", "\\.").replace("+", "\\+")
    return "|".join(f"\\\\{name}\\\\{cache}{end}" for cache in names for end in ("$", "\\\\"))

WEBVIEW_JUNK = electron_caches("EBWebView", WEBVIEW_JUNK_NAMES)

def cyberlink_media_cache(product, versions):
    """The thumbnails and media facts a CyberLink editor caches in the registry key of each version."""
    return [("v", rf"HKCU\Software\CyberLink\{product}{v}\MediaObj\MediaCache5\{kind}", "*")
            for v in versions for kind in ("Data5", "Thumbnail5")]

PF = "%programfiles%"
VLC_STORE = "VideoLAN.VLC_paz6r1rewnh0a"
OFFICE_HUB = "Microsoft.MicrosoftOfficeHub_8wekyb3d8bbwe"
READER_STORE = "AdobeSystemsIncorporated.AdobeReader_ynb6jyjzte8ga"
SKYPE_STORE = "Microsoft.SkypeApp_kzf8qxf38zg5c"
ITUNES_STORE = "AppleInc.iTunes_nzyj5cx40ttqa"
# The list of recently used files that the toolkit of several open-source programs keeps.
GTK_RECENT = ("f", "%LOCAL_APPDATA%", "recently-used.xbel")
ONEDRIVE_LOGS = "*.odl;*.odlgz;*.log;*.aodl"
OPENOFFICE_CONFIG_CACHE = r"\\user\\registry\\cache$|\\user\\registry\\cache\\"
# The temporary folders ("TempDir", "TempThumbDir", ...) of the video converters of one maker's family.
CONVERTER_TEMP_DIRS = r"\\Temp[^\\]*Dir$|\\Temp[^\\]*Dir\\"
PHANTOM_VERSIONS = ("6.0", "7.0", "8.0", "9.0")
# The editor's versions after PhantomPDF 9, each with a key of its own.
FOXIT_EDITOR_VERSIONS = ("10.0", "11.0", "12.0", "13.0")
PREMIERE_COMPONENT_LOGS = "|".join(
    rf"\\{folder}\\[^\\]+\\Logs{end}" for folder in ("DVAAudioFilterScan", "DynamicLinkManager", "dynamiclinkmediaserver", "GPUSniffer",
                                                 "Lumetri", "Team Projects Local Hub") for end in ("$", "\\\\")) + r"|\\ExtensibilityLibrary\\Log$"
JAVA_INSTALLER_COPIES = r"\\Java\\jre[^\\]*$|\\Java\\jre[^\\]*\\|\\Java\\jdk[^\\]*$|\\Java\\jdk[^\\]*\\"
AD, LAD, LOW, PD = "%APPDATA%", "%LOCAL_APPDATA%", "%LOCAL_APPDATA_LOW%", "%programdata%"

APPS = [
    # The clip gallery's searches.
    office("MSOffice97", "Microsoft Office 97", "8.0", ("v", r"HKCU\Software\Microsoft\ClipArt Gallery\2.0\MRUDescription", "*")),
    office("MSOfficeXP", "Microsoft Office XP", "10.0"),
    # The font caches of Word and Excel, the cache of what each web server offers, the web editor's lists.
    office("MSOffice2003", "Microsoft Office 2003", "11.0", ("n", r"HKCU\Software\Microsoft\Office\11.0\Word", "FontInfoCache"),
           ("n", r"HKCU\Software\Microsoft\Office\11.0\Excel", "FontInfoCache"),
           ("vs", r"HKCU\Software\Microsoft\Office\11.0\Common\Internet\Server Cache", "*"),
           ("k", r"HKCU\Software\Microsoft\FrontPage",
            "Recently Used URLs;Recent File List;Recently Created Servers;Recent Page List;Recent Web List")),
    # The database's and the drawing program's recent lists, kept as numbered values beside settings.
    office("MSOffice2007", "Microsoft Office 2007", "12.0", ("v", r"HKCU\Software\Microsoft\Office\12.0\Access\Settings", "^MRU[0-9]+$|^MRUDate[0-9]+$"),
           ("v", r"HKCU\Software\Microsoft\Office\12.0\Visio\Application", "^LastFile[0-9]+$")),
    office("MSOffice2010", "Microsoft Office 2010", "14.0"),
    office("MSOffice2013", "Microsoft Office 2013", "15.0", ("w", rf"{LAD}\Microsoft\Office\15.0\WebServiceCache")),
    # Today's suite: diagnostics, telemetry waiting to be sent, logs of the protection client, caches of
    # the start page's navigation, temporary files, the font cache, the deployment tool's recent list;
    # the hub app's caches, temporary folder and its web view's caches (its state and settings stay).
    office("MSOffice2016", "Microsoft Office 2016", "16.0", ("w", rf"{LAD}\Microsoft\Office\16.0\WebServiceCache"),
           ("w", rf"{LAD}\Microsoft\Office\OffDiag"), ("w", rf"{LAD}\Microsoft\Office\OTele"),
           ("w", rf"{LAD}\Microsoft\Office\DLP\mip\logs"),
           ("m", rf"{LAD}\Microsoft\Office", r"\\Office\\[^\\]+\\BackstageInAppNavCache$|\\Office\\[^\\]+\\BackstageInAppNavCache\\"),
           ("s", rf"{AD}\Microsoft\Office", "*.tmp"), ("n", r"HKCU\Software\Microsoft\Office\Common", "FontBmpCache"),
           ("k", r"HKCU\Software\Microsoft\OfficeCustomizeWizard", "RecentFileList"),
           ("m", rf"{LAD}\Packages\{OFFICE_HUB}\LocalState\AppData\Local\Office", r"\\WebServiceCache$|\\WebServiceCache\\"),
           ("w", rf"{LAD}\Packages\{OFFICE_HUB}\LocalState\Cache"), ("w", rf"{LAD}\Packages\{OFFICE_HUB}\TempState"),
           ("m", rf"{LAD}\Packages\{OFFICE_HUB}\LocalState\EBWebView", WEBVIEW_JUNK)),
    a("OfficePicture", "Microsoft Office Picture Manager", rf"{LAD}\Microsoft\OIS", ("w", rf"{LAD}\Microsoft\OIS\OISCache"),
      ("k", r"HKCU\Software\Microsoft\Office\12.0\OIS", "Recent File List"), ("k", r"HKCU\Software\Microsoft\Office\14.0\OIS", "Recent File List")),
    a("MSN", "MSN Messenger", rf"{PF}\MSN Messenger", ("f", rf"{LAD}\Microsoft\MSN Messenger", "*.log;*.tmp"),
      ("w", rf"{LAD}\Microsoft\MSN Messenger\Cache")),
    a("AcrobatReader", "Adobe Reader", [r"HKCU\Software\Adobe\Acrobat Reader(reg)", r"HKLM\Software\Adobe\Acrobat Reader(reg)"],
      ("k", r"HKCU\Software\Adobe\Acrobat Reader", "cRecentFiles;cRecentFolders"),
      ("m", rf"{LAD}\Adobe\Acrobat", r"\\Cache$|\\Cache\\"), ("s", rf"{AD}\Adobe\Acrobat", "*.log"),
      ("w", rf"{LAD}\Adobe\AcroCef\DC\Acrobat\Cache"), ("w", rf"{AD}\Adobe\Acrobat\DC\Security\CRLCache"),
      ("w", rf"{LAD}\Adobe\Acrobat\DC\ToolsSearchCacheRdr"),
      # The reader of today runs sandboxed and keeps its web cache and sync logs under LocalLow.
      ("w", rf"{LOW}\Adobe\AcroCef\DC\Acrobat\Cache"), ("f", rf"{LOW}\Adobe\Acrobat\DC\Reader\Synchronizer", "*log.txt"),
      ("w", rf"{LAD}\Adobe\Acrobat\DC\ThumbCache"),
      # The font and colour caches the reader rebuilds at its next start.
      ("f", rf"{LAD}\Adobe\TypeSupport", "*.lst"), ("f", rf"{LAD}\Adobe\TypeSpt", "*.lst"), ("f", rf"{LAD}\Adobe\Color", "*.lst"),
      # Each version's font lists and user cache, the forms' recent list, the service lookups it
      # caches, the messages and connector icons it downloads, the sync client's logs.
      ("mf", rf"{AD}\Adobe\Acrobat", r"\\Acrobat\\[^\\]+$", "*.lst;UserCache.bin"),
      ("mf", rf"{AD}\Adobe\Acrobat", r"\\Acrobat\\[^\\]+\\AcroForm$", "MRUFormsList"),
      ("f", rf"{LAD}\Adobe\Acrobat\DC", "DCAPIDiscoveryCacheReader;UserCache*.bin"),
      ("f", rf"{LOW}\Adobe\Acrobat\DC", "ReaderMessages"), ("w", rf"{LOW}\Adobe\Acrobat\DC\ConnectorIcons"),
      ("f", rf"{LOW}\Adobe\Acrobat\DC\Reader\Eureka\AcroCoreSync\CreativeCloud\CoreSync", "*.log"),
      # Where each opened document was left (a list of the documents by their paths), the icon cache.
      # The classic tracks beside the continuous one ("DC") keep theirs under a key named by their year.
      *[("vs", rf"HKCU\Software\Adobe\Acrobat Reader\{v}\RememberedViews\cNoCategoryFiles", "*")
        for v in ("DC", "11.0", *map(str, years_to_today(2015)))],
      ("vs", r"HKCU\Software\Adobe\Acrobat Reader\DC\AVConnector\cIconCache", "*"),
      # The store edition: its temporary folder and the files it opened last.
      ("w", rf"{LAD}\Packages\{READER_STORE}\TempState"),
      ("vs", r"HKCU\Software\Classes\Local Settings\Software\Microsoft\Windows\CurrentVersion\AppModel\SystemAppData"
             rf"\{READER_STORE}\PersistedStorageItemTable\MostRecentlyUsed", "*")),
    a("WinZip", "WinZip", [r"HKCU\Software\Nico Mak Computing\WinZip(reg)", rf"{LAD}\WinZipPrivacyProtector"],
      ("v", r"HKCU\Software\Nico Mak Computing\WinZip\filemenu", "*"),
      ("v", r"HKCU\Software\Nico Mak Computing\WinZip\extract", r"(?i)extract\d+"),
      ("vs", r"HKCU\Software\Nico Mak Computing\WinZip\Mru", "*"),
      ("f", rf"{PD}\WinZip", "*.log"), ("w", rf"{LAD}\WinZip\WinZip Update Notifier\Log"),
      ("w", rf"{LAD}\Nico Mak Computing\WinZip Update Notifier\Log"),
      ("f", rf"{LAD}\WinZipPrivacyProtector", "*.log;*.tmp;log.rtf;report.txt")),
    # The licence key (rarreg.key) lies in the program folder beside its temporary files.
    a("WinRar", "WinRAR", r"HKCU\Software\WinRAR(reg)", ("v", r"HKCU\Software\WinRAR\ArcHistory", "*"),
      ("vs", r"HKCU\Software\WinRAR\DialogEditHistory", "*"), ("n", r"HKCU\Software\WinRAR\General", "LastFolder"),
      ("s", rf"{PF}\WinRAR", "*.tmp")),
    a("YahooMessenger", "Yahoo! Messenger", r"HKCU\Software\Yahoo\Pager(reg)", ("w", rf"{PF}\Yahoo!\Messenger\Cache"),
      ("w", rf"{PF}\Yahoo!\Messenger\logs"), ("f", rf"{LAD}\Yahoo\Y!Msgr", "merlin.log;merlin.log.old")),
    a("WLM", "Windows Live Messenger", rf"{LAD}\Microsoft\Windows Live", ("w", rf"{LAD}\Microsoft\Windows Live\.cache")),
    a("SunJava", "Java cache", [rf"{LOW}\Sun\Java", rf"{AD}\Sun\Java", rf"{PD}\Oracle\Java", rf"{LOW}\Oracle\Java"], ("w", rf"{LOW}\Sun\Java\Deployment\cache"),
      ("w", rf"{AD}\Sun\Java\Deployment\cache"), ("f", rf"{LOW}\Sun\Java\Deployment\log", "*.log;*.trace"),
      ("w", rf"{AD}\Sun\Java\Deployment\SystemCache"), ("w", rf"{PD}\Oracle\Java\installcache"),
      ("w", rf"{LOW}\Sun\Java\Deployment\tmp"), ("w", rf"{LOW}\Sun\Java\Deployment\SystemCache"),
      ("w", rf"{LAD}\Sun\Java\Deployment\cache"), ("w", rf"{PD}\Oracle\Java\.oracle_jre_usage"),
      # The online installer unpacks each runtime it installs into a folder of the version.
      *[("m", folder, JAVA_INSTALLER_COPIES) for folder in (rf"{LOW}\Sun\Java", rf"{LOW}\Oracle\Java", rf"{AD}\Sun\Java")],
      ("s", rf"{PF}\Java", "*patch.err")),
    a("7Zip", "7-Zip", [r"HKCU\Software\7-Zip(reg)", r"HKCU\Software\7-Zip-Zstandard(reg)"],
      *[t for key in (r"HKCU\Software\7-Zip", r"HKCU\Software\7-Zip-Zstandard") for t in (
          ("n", rf"{key}\Compression", "ArcHistory"), ("n", rf"{key}\Extraction", "PathHistory"),
          ("n", rf"{key}\FM", "CopyHistory;FolderHistory"), ("v", rf"{key}\Compression\ArcHistory", "*"),
          ("v", rf"{key}\Extraction\PathHistory", "*"))]),
    a("GoogleEarth", "Google Earth", rf"{LOW}\Google\GoogleEarth", ("f", rf"{LOW}\Google\GoogleEarth", "dbCache.dat;dbCache.dat.index"),
      ("s", rf"{LOW}\Google\GoogleEarth", "*.log;*.tmp"), ("w", rf"{LOW}\Google\GoogleEarth\Cache"),
      ("m", rf"{LOW}\Google\GoogleEarth", r"\\GoogleEarth\\unified_cache_leveldb_[^\\]*$|\\GoogleEarth\\unified_cache_leveldb_[^\\]*\\"),
      ("f", rf"{PF}\Google\Google Earth Pro\client", "*.log"), ("f", rf"{PF}\Google\GoogleEarth\client", "*.log")),
    a("DaemonTools", "DAEMON Tools", [r"HKCU\Software\Disc Soft(reg)", r"HKCU\Software\DT Soft(reg)"],
      # ImgList.dat is the image catalog the user builds: it stays.
      *[("w", rf"{root}\DAEMON Tools {ed}\{sub}") for ed in ("Lite", "Pro", "Ultra") for root, sub in ((AD, "Cache"), (PD, "Temp"))],
      *[("n", rf"HKCU\Software\Disc Soft\DAEMON Tools {ed}\GuiNamespace", "MountFolder") for ed in ("Lite", "Pro", "Ultra")],
      ("n", r"HKCU\Software\DT Soft\DAEMON Tools Pro\GuiNamespace", "MountFolder")),
    # The ".old" copies beside a torrent client's settings and resume files are the backups it recovers
    # from; the older generations, logs and crash dumps are junk.
    a("BitTorrent", "BitTorrent", [rf"{AD}\BitTorrent", r"HKCU\Software\BitTorrent\BitTorrent(reg)"],
      ("f", rf"{AD}\BitTorrent", "*.older;*.log;*.dmp"), ("f", rf"{AD}\BitTorrent\ie", "*.tmp"),
      ("s", rf"{AD}\BitTorrent\updates", "*.exe")),
    a("AdobePhotoshop", "Adobe Photoshop", r"HKCU\Software\Adobe\Photoshop(reg)",
      ("m", rf"{AD}\Adobe", r"\\Adobe Photoshop [^\\]+\\CrashLogs|\\Adobe Photoshop [^\\]+\\web-cache-temp"),
      ("m", rf"{AD}\Adobe", r"\\Adobe Photoshop [^\\]+\\Logs$"),
      # The error logs beside the settings, and the caches directly in each version's folder.
      ("s", rf"{AD}\Adobe", "PSErrorLog.txt;sniffer-*.txt"),
      ("m", rf"{AD}\Adobe", r"\\Adobe Photoshop [^\\]+\\[^\\]*Cache$|\\Adobe Photoshop [^\\]+\\[^\\]*Cache\\"),
      ("m", rf"{AD}\Adobe\GPUSniffer", r"\\GPUSniffer\\[^\\]+\\logs$"),
      ("f", rf"{LAD}\Adobe\TypeSupport", "AdobeFnt*.lst"), ("f", rf"{LAD}\Adobe\Color", "ACECache*.lst"),
      # The extension library's logs, and the caches and crash reports of the plugins' web view.
      ("w", rf"{AD}\Adobe\ExtensibilityLibrary\Log"), ("m", rf"{AD}\Adobe\UXP\PluginsStorage\PHSP", WEBVIEW_JUNK)),
    a("PDFCreator", "PDFCreator", [rf"{PF}\PDFCreator", rf"{LAD}\pdfforge\PDFCreator"], ("w", rf"{LAD}\PDFCreator\Temp"),
      ("f", rf"{LAD}\PDFCreator", "*.log"), ("f", rf"{LAD}\pdfforge\PDFCreator", "PDFCreatorHistory.json"),
      ("f", rf"{PF}\PDFCreator", "SetupLog.txt"), ("n", r"HKCU\Software\PDFCreator\Program", "LastsaveDirectory"),
      ("f", rf"{AD}\pdfforge\Images2PDF", "print*-*.log"), ("s", rf"{AD}\pdfforge\Images2PDF\tmp", "*.prnt")),
    a("PDFArchitect", "PDF Architect", [rf"{AD}\PDF Architect", rf"{AD}\pdfforge_gmbh"], ("w", rf"{AD}\PDF Architect\Logs"),
      ("m", rf"{AD}\pdfforge_gmbh", r"\\minidump$|\\minidump\\")),
    a("AppleInstallCache", "Apple installer cache", rf"{LAD}\Apple Software Update", ("f", rf"{LAD}\Apple Software Update", "*.msi"),
      ("w", rf"{LAD}\Apple Software Update\DistCache"), ("w", rf"{LAD}\Apple\Apple Software Update")),
    a("MESCache", "Microsoft Essentials cache", rf"{PD}\Microsoft\Microsoft Antimalware", ("w", rf"{PD}\Microsoft\Microsoft Antimalware\Support"),
      ("w", rf"{PD}\Microsoft\Microsoft Antimalware\Scans\History\Results")),
    # Its backup folders and *.bak files are the user's document backups.
    a("KingsoftOffice", "Kingsoft Office", [r"HKCU\Software\Kingsoft(reg)", rf"{AD}\Kingsoft\office6"], ("s", rf"{AD}\Kingsoft\office6", "*.log"),
      ("m", rf"{LAD}\Kingsoft", r"\\cache\\http"), ("w", rf"{LAD}\Kingsoft\WPS Cloud Files\UserData\Default\WebCache"),
      ("m", rf"{AD}\Kingsoft", r"\\update\\log$|\\log\\setup$|\\officespace\\log$"),
      ("s", rf"{PF}\Kingsoft\Kingsoft Office", "*.log")),
    a("UltraEdit", "UltraEdit", r"HKCU\Software\IDM Computer Solutions\UltraEdit(reg)", ("w", rf"{AD}\IDMComp\Common\Logs"),
      ("k", r"HKCU\Software\IDM Computer Solutions\UltraEdit", "Recent File List;Recent Projects")),
    a("UltraISO", "UltraISO", r"HKCU\Software\EasyBoot Systems\UltraISO(reg)", ("n", r"HKCU\Software\EasyBoot Systems\UltraISO\5.0", "OpenFolder;LogFile")),
    a("Skype", "Skype", [rf"{AD}\Skype", rf"{AD}\Microsoft\Skype for Desktop", rf"{LAD}\Packages\{SKYPE_STORE}"],
      ("m", rf"{AD}\Microsoft\Skype for Desktop", electron_caches("Skype for Desktop")),
      ("m", rf"{LAD}\Packages\{SKYPE_STORE}\LocalCache\Roaming\Microsoft\Skype for Store", electron_caches("Skype for Store"))),
    a("uTorrent", "uTorrent", [rf"{AD}\uTorrent", r"HKCU\Software\BitTorrent\uTorrent(reg)", rf"{AD}\uTorrent Web"],
      ("f", rf"{AD}\uTorrent", "*.older;*.log;*.dmp"), ("f", rf"{AD}\uTorrent\updates", "*.exe"),
      ("f", rf"{AD}\uTorrent Web", "*.log"), ("w", rf"{AD}\uTorrent Web\crashdumps"),
      ("f", rf"{LAD}\BitTorrentHelper", "*.log"), ("w", rf"{LAD}\BitTorrentHelper\crashdumps"),
      ("f", rf"{PF}\uTorrent", "*.tmp"), ("f", rf"{LOW}\uTorrentBar\logs", "*")),
    a("MicrosoftSilverlight", "Microsoft Silverlight", [rf"{PF}\Microsoft Silverlight", rf"{LOW}\Microsoft\Silverlight"],
      ("w", rf"{LOW}\Microsoft\Silverlight\is"), ("w", rf"{LAD}\Microsoft\Silverlight\is")),
    a("VLCMediaPlayer", "VLC media player", [rf"{AD}\vlc", rf"{LAD}\Packages\{VLC_STORE}"],
      ("f", rf"{AD}\vlc", "vlc-qt-interface.ini.bak;*.cache-3;ml.xspf.tmp*"),
      ("w", rf"{AD}\vlc\art"), ("m", rf"{AD}\vlc", r"\\vlc\\crashdump"), ("f", rf"{AD}\vlc", "crashdump"),
      ("f", rf"{LAD}\Packages\{VLC_STORE}\LocalState", "*log.txt"),
      ("w", rf"{LAD}\Packages\{VLC_STORE}\LocalState\videoThumbs"), ("w", rf"{LAD}\Packages\{VLC_STORE}\TempState")),
    a("CorelVideoStudioPro", "Corel VideoStudio Pro", r"HKCU\Software\Ulead Systems\Corel VideoStudio Pro(reg)",
      ("k", r"HKCU\Software\Ulead Systems\Corel VideoStudio Pro", "HerRFL"), ("s", rf"{AD}\Corel\Corel VideoStudio Pro", "*.log")),
    a("QuickTimePlayer", "QuickTime Player", r"HKLM\Software\Apple Computer, Inc.\QuickTime(reg)",
      ("k", r"HKLM\Software\Apple Computer, Inc.\QuickTime", "Recent Movies"), ("w", rf"{LOW}\Apple Computer\QuickTime\downloads")),
    a("TeamViewer", "TeamViewer", [rf"{PF}\TeamViewer", rf"{AD}\TeamViewer", r"HKCU\Software\TeamViewer(reg)"],
      ("s", rf"{PF}\TeamViewer", "*.log;*.tmp"), ("f", rf"{AD}\TeamViewer", "*.log;*.mdmp"),
      ("nv", r"HKCU\Software\TeamViewer", "Last_Machine_Connections"),
      ("m", rf"{LAD}\TeamViewer", r"\\TeamViewer\\[^\\]*Cache$|\\TeamViewer\\[^\\]*Cache\\")),
    # A machine-wide install keeps its own logs in the program folder.
    a("MSOneDrive", "Microsoft OneDrive", [rf"{LAD}\Microsoft\OneDrive", rf"{PF}\Microsoft OneDrive"],
      *[("s", folder, ONEDRIVE_LOGS) for folder in (rf"{LAD}\Microsoft\OneDrive\logs", rf"{LAD}\Microsoft\OneDrive\setup\logs",
                                                  rf"{PF}\Microsoft OneDrive\setup\logs", rf"{PF}\Microsoft OneDrive\UpdaterService\logs",
                                                  rf"{PF}\Microsoft OneDrive\FileSyncHelper\logs")],
      ("f", rf"{PF}\Microsoft OneDrive\setup\logs", "*"), ("w", rf"{LAD}\Microsoft\OneDrive\setup\logs"),
      # The setup the client downloads to update itself (the updater beside the folder stays).
      ("f", rf"{LAD}\Microsoft\OneDrive\Update", "*.exe")),
    a("RealVNC", "RealVNC", [r"HKCU\Software\RealVNC(reg)", rf"{LAD}\RealVNC"], ("f", rf"{LAD}\RealVNC", "*.log"),
      ("v", r"HKCU\Software\RealVNC\vncviewer\MRU", "*")),
    a("OpenOffice", "OpenOffice", [rf"{AD}\OpenOffice", rf"{AD}\OpenOffice.org", rf"{AD}\OpenOffice.org2"],
      ("m", rf"{AD}\OpenOffice", r"\\user\\temp$|\\user\\temp\\|\\user\\config\\imagecache"),
      ("s", rf"{AD}\OpenOffice", "*.log"), ("f", rf"{AD}\OpenOffice\4\user", "*.tmp"),
      *[("m", folder, OPENOFFICE_CONFIG_CACHE) for folder in (rf"{AD}\OpenOffice", rf"{AD}\OpenOffice.org", rf"{AD}\OpenOffice.org2")],
      ("s", rf"{PF}\OpenOffice 4\program", "*.log"),
      ("f", rf"{PF}\OpenOffice 4\share\uno_packages\cache\uno_packages", "*.log;*.tmp;log.txt")),
    a("OxygenXMLEditor", "Oxygen XML Editor", rf"{AD}\com.oxygenxml", ("s", rf"{AD}\com.oxygenxml", "*.log"),
      ("s", rf"{PF}\Oxygen XML Editor", "*.log")),
    a("AOLInstantMessenger", "AOL Instant Messenger", [r"HKCU\Software\America Online\AOL Instant Messenger(reg)", rf"{LAD}\AIM"],
      ("f", rf"{LAD}\AIM", "*.log;*.tmp"), ("w", rf"{LAD}\AIM\Cache")),
    a("CamfrogVideoChat", "Camfrog Video Chat", r"HKCU\Software\Camfrog(reg)", ("s", rf"{AD}\Camfrog", "*.log"),
      ("w", rf"{AD}\Camfrog\Cache")),
    a("MirandaInstantMessenger", "Miranda IM", [rf"{PF}\Miranda IM", rf"{AD}\Miranda"], ("s", rf"{AD}\Miranda", "*.log.txt;netlog.txt;*.tmp"),
      ("w", rf"{AD}\Miranda\AvatarCache")),
    # An install for all users writes no key of the user's: the data folder tells that it is used.
    a("Pidgin", "Pidgin", [r"HKCU\Software\Pidgin(reg)", rf"{AD}\.purple"], ("f", rf"{AD}\.purple", "*.xml~")),
    a("ooVoo", "ooVoo", rf"{AD}\ooVoo Details", ("s", rf"{AD}\ooVoo Details", "*.log"), ("w", rf"{AD}\ooVoo Details\Cache")),
    a("TeamSpeak", "TeamSpeak", [rf"{PF}\TeamSpeak 3 Client\ts3client_win32.exe", rf"{PF}\TeamSpeak 3 Client\ts3client_win64.exe",
                                 rf"{AD}\TS3Client", r"HKCU\Software\TeamSpeak 3 Client(reg)",
                                 # An install for the user alone, which may keep its settings beside the program.
                                 rf"{LAD}\TeamSpeak 3 Client"],
      ("f", rf"{AD}\TS3Client\logs", "*.log"), ("w", rf"{AD}\TS3Client\cache"),
      ("f", rf"{LAD}\TeamSpeak 3 Client\config\logs", "*"), ("f", rf"{PF}\TeamSpeak 3 Client\config\logs", "*"),
      ("f", rf"{AD}\TS3Client\crashdumps", "*.dmp")),
    a("VentriloClient", "Ventrilo client", r"HKCU\Software\Ventrilo(reg)", ("f", rf"{AD}\Ventrilo", "*.log")),
    a("VentriloServer", "Ventrilo server", rf"{PF}\Ventrilo Server", ("f", rf"{PF}\Ventrilo Server", "*.log")),
    a("MySpaceIM", "MySpaceIM", rf"{AD}\MySpace\IM", ("s", rf"{AD}\MySpace\IM", "*.log"), ("w", rf"{AD}\MySpace\IM\Cache")),
    a("AcronisTrueImage", "Acronis True Image", rf"{PD}\Acronis", ("s", rf"{PD}\Acronis\TrueImageHome\Logs", "*.log"),
      ("f", rf"{PD}\Acronis\Infrastructure\Logs", "*.log")),
    a("Tango", "Tango", rf"{LAD}\TangoMe", ("s", rf"{LAD}\TangoMe", "*.log"), ("w", rf"{LAD}\TangoMe\Cache")),
    a("Tag&Rename", "Tag&Rename", [r"HKCU\Software\Softpointer\Tag&Rename(reg)", r"HKCU\Software\Softpointer\Tag&Rename3(reg)",
                                   r"HKCU\Software\Softpointer\Tag&Rename2(reg)"],
      ("n", r"HKCU\Software\Softpointer\Tag&Rename2\Config", "FCurrentFolder;FHistoryList"),
      ("n", r"HKCU\Software\Softpointer\Tag&Rename\Config", "FCurrentFolder;FHistoryList"),
      ("n", r"HKCU\Software\Softpointer\Tag&Rename3\Config", "FCurrentFolder;FHistoryList")),
    # Today's versions install below the maker's folder.
    a("FormatFactory", "Format Factory", [rf"{PF}\FormatFactory", rf"{PF}\FreeTime\FormatFactory"],
      ("f", rf"{PF}\FormatFactory", "*log.txt"), ("f", rf"{PF}\FreeTime\FormatFactory", "*log.txt")),
    a("VirtualDJ", "VirtualDJ", r"HKCU\Software\VirtualDJ(reg)", ("f", r"%personal%\VirtualDJ", "Crashguard report.txt"),
      ("w", r"%personal%\VirtualDJ\Cache")),
    a("NitroPDFReader", "Nitro PDF Reader", [r"HKCU\Software\Nitro PDF\Reader(reg)", rf"{AD}\Nitro\Reader"],
      ("s", rf"{AD}\Nitro\Reader", "*Log.txt;NitroPDFHistory.dat"), ("k", r"HKCU\Software\Nitro PDF\Reader", "Recent File List")),
    a("NitroPro", "Nitro Pro", [r"HKCU\Software\Nitro PDF\Professional(reg)", rf"{AD}\Nitro\Pro"],
      ("s", rf"{AD}\Nitro\Pro", "*Log.txt;NitroPDFHistory.dat"), ("k", r"HKCU\Software\Nitro PDF\Professional", "Recent File List")),
    a("StardockWindowBlinds", "Stardock WindowBlinds", rf"{PF}\Stardock\WindowBlinds", ("s", rf"{PD}\Stardock\WindowBlinds", "*.log"),
      ("w", rf"{LAD}\Stardock\WindowBlinds\Cache")),
    a("AimersoftVideoConverter", "Aimersoft Video Converter", r"HKLM\Software\Aimersoft(reg)",
      ("w", rf"{AD}\Aimersoft Video Converter Ultimate\Temp"), ("m", rf"{PD}\Aimersoft", r"Logs$|Logs\\"),
      ("f", rf"{PF}\Common Files\Aimersoft\Aimersoft Helper Compact", "ASHelper*.exe_temp"),
      ("w", rf"{PF}\Common Files\Aimersoft\Aimersoft Helper Compact\Log"),
      ("w", rf"{PF}\Common Files\Aimersoft\Aimersoft Helper Compact\Temp"), ("f", rf"{LAD}\Aimersoft\ASHelper", "*.exe.tmp"),
      ("m", rf"{PD}\Aimersoft Video Converter Ultimate", CONVERTER_TEMP_DIRS), ("w", rf"{PF}\Aimersoft\Video Converter Ultimate\Log"),
      ("m", rf"{PF}\Aimersoft", r"\\Video Converter[^\\]*\\TempThumbDir$|\\Video Converter[^\\]*\\TempThumbDir\\")),
    a("WondershareVideoConverter", "Wondershare Video Converter", r"HKLM\Software\Wondershare(reg)",
      ("m", rf"{PD}\Wondershare", r"\\Log$|\\Logs$|\\Log\\|\\Logs\\"), ("w", rf"{AD}\Wondershare\Video Converter Ultimate\Temp"),
      ("m", rf"{PF}\Wondershare", r"\\Video Converter[^\\]*\\Log$|\\Video Converter[^\\]*\\Log\\"),
      ("m", rf"{PF}\Wondershare", r"\\Video Converter[^\\]*\\Transfer\\MultimediaLibs\\Log$"),
      *[("m", folder, CONVERTER_TEMP_DIRS) for folder in (rf"{PD}\Wondershare Video Converter Ultimate",
                                                          rf"{PF}\Wondershare Video Converter Ultimate")],
      ("w", rf"{PF}\Wondershare Video Converter Ultimate\Log")),
    a("SyncBackFree", "SyncBack Free", r"HKCU\Software\2BrightSparks\SyncBackFree(reg)", ("w", rf"{LAD}\2BrightSparks\SyncBackFree\Logs")),
    a("Picasa", "Picasa", rf"{LAD}\Google\Picasa2", ("f", rf"{LAD}\Google\Picasa2", "*.log;*.tmp"), ("w", rf"{LAD}\Google\Picasa2\temp"),
      ("w", rf"{LAD}\Google\Picasa2\runtime")),
    # Sublime Text's session file holds the unsaved buffers of its hot exit: only its caches go.
    a("SublimeText", "Sublime Text", [rf"{AD}\Sublime Text 3", rf"{AD}\Sublime Text", rf"{LAD}\Sublime Text"],
      ("w", rf"{AD}\Sublime Text 3\Cache"), ("w", rf"{LAD}\Sublime Text 3\Cache"), ("w", rf"{LAD}\Sublime Text\Cache")),
    a("TheBat", "The Bat!", r"HKCU\Software\RIT\The Bat!(reg)", ("w", rf"{AD}\The Bat!\cache"), ("s", rf"{AD}\The Bat!", "*.log")),
    a("HandBrake", "HandBrake", [rf"{AD}\HandBrake", rf"{PF}\HandBrake"], ("w", rf"{AD}\HandBrake\logs"), ("s", rf"{AD}\HandBrake\HandBrake", "*.tmp"),
      ("f", rf"{PF}\HandBrake", "*.stackdump")),
    a("PhotodexProShowProducer", "Photodex ProShow Producer", rf"{AD}\Photodex\ProShow Producer",
      ("f", rf"{AD}\Photodex\ProShow Producer", "*.log;*.tmp"), ("w", rf"{AD}\Photodex\ProShow Producer\Cache")),
    a("NVIDIAInstallFiles", "NVIDIA installer files", "%SystemDrive%\\NVIDIA", ("w", r"%drive%\NVIDIA\DisplayDriver")),
    a("SonyVegasPro", "Sony Vegas Pro", [r"HKLM\Software\Sony Creative Software\Vegas Pro(reg)", rf"{LAD}\Sony\Vegas Pro"],
      ("s", rf"{LAD}\Sony\Vegas Pro", "*.log"), ("f", rf"{AD}\Sony", "*.log")),
    a("ConnectifyHotspot", "Connectify Hotspot", r"HKLM\Software\Connectify(reg)", ("f", rf"{PD}\Connectify\cache", "*.cache;*.runtime;*.time"),
      ("w", rf"{PF}\Connectify\Installer")),
    a("ExpressScribe", "Express Scribe", r"HKCU\Software\NCH Software\Scribe(reg)", ("v", r"HKCU\Software\NCH Software\Scribe\Settings", r"(?i)recent.*"),
      ("w", rf"{AD}\NCH Software\Scribe\Temp"), ("w", rf"{AD}\NCH Software\Scribe\Logs")),
    a("SamsungKies", "Samsung Kies", rf"{AD}\Samsung\Kies", ("s", rf"{AD}\Samsung\Kies", "*.log"), ("w", rf"{LAD}\Samsung\Kies\Cache"),
      ("f", rf"{PD}\Samsung\Kies", "KiesAirMessage.log")),
    a("dBpoweramp", "dBpoweramp", r"HKCU\Software\Illustrate\dBpoweramp(reg)", ("f", rf"{AD}\dBpoweramp", "*.bin"),
      ("v", r"HKCU\Software\Illustrate\dBpoweramp", r"(?i)dMCLastFolder\d+"), ("n", r"HKCU\Software\Illustrate\dBpoweramp", "LastAccessedFolder")),
    a("KMPlayer", "KMPlayer", r"HKCU\Software\KMPlayer(reg)", ("k", r"HKCU\Software\KMPlayer", "RecentFiles"),
      ("w", rf"{AD}\KMPlayer\Thumbnail")),
    a("KantarisMediaPlayer", "Kantaris media player", rf"{AD}\Kantaris", ("s", rf"{AD}\Kantaris", "*.log"), ("w", rf"{AD}\Kantaris\art")),
    a("ABBYYFineReader", "ABBYY FineReader", r"HKCU\Software\ABBYY\FineReader(reg)",
      ("m", rf"{LAD}\ABBYY\FineReader", r"\\Dumps$"), ("s", rf"{LAD}\ABBYY\FineReader", "SendToWorkFiles.txt"),
      ("m", rf"{PD}\ABBYY\FineReader", r"\\Dumps$"),
      ("k", r"HKCU\Software\ABBYY\FineReader", "RecentFileList;RecentBatchList;RecentCompareList;RecentPdfList"),
      # The batch dialogs' recent list, the caches and licensing logs of each version beside its
      # licences, the screenshot tool's thumbnails, the scan tool's logs, the logs in the program folder.
      ("nv", r"HKCU\Software\ABBYY\FineReader", "BatchDialogsMRU"),
      ("m", rf"{PD}\ABBYY\FineReader", r"\\FineReader\\[^\\]+\\[^\\]*[Cc]ache$|\\FineReader\\[^\\]+\\[^\\]*[Cc]ache\\|"
                                        r"\\FineReader\\[^\\]+\\[^\\]+\\[^\\]*[Cc]ache$|\\FineReader\\[^\\]+\\[^\\]+\\[^\\]*[Cc]ache\\"),
      ("mf", rf"{PD}\ABBYY\FineReader", r"\\FineReader\\[^\\]+\\Licenses$", "*.log"),
      ("s", rf"{PD}\ABBYY\Bonus.ScreenshotReader", "*.thumbnail"),
      ("mf", rf"{LAD}\ABBYY\ScanManager", r"\\ScanManager\\[^\\]+$", "ScanTwain.txt;ScanWia.txt"),
      *[("f", rf"{PF}\ABBYY FineReader {v}", "*.log") for v in ("12", "14", "15", "PDF 15", "PDF 16")]),
    a("McAfeeAntiVirus", "McAfee AntiVirus", rf"{PD}\McAfee", ("s", rf"{PD}\McAfee\MCLOGS", "*.log;*.bak"), ("f", rf"{PD}\McAfee\Jcm", "*.tmp"),
      ("f", rf"{PD}\McAfee\MSC\Logs", "*.log"), ("s", rf"{PD}\McAfee\SiteAdvisor", "*.log;*.tmp"), ("f", rf"{PD}\McAfee\MPF", "*.tmp"),
      ("w", rf"{PD}\McAfee\AMCore\DatReputation\Logs"), ("f", rf"{PD}\McAfee\Uninstall.exe", "log.txt"),
      ("w", rf"{PD}\McAfee\Update"), ("f", rf"{PD}\McAfee\VirusScan\Data", "*.log;*.old"), ("w", rf"{PD}\McAfee\VirusScan\Logs")),
    a("Paint.net", "Paint.NET", r"HKCU\Software\paint.net(reg)", ("v", r"HKCU\Software\paint.net", r"(?i)File\.MostRecent\..*"),
      ("n", r"HKCU\Software\paint.net", "LastFileDialogDirectory"), ("w", rf"{AD}\CustomBrushesMini\ThumbCache")),
    a("AdobeAir", "Adobe AIR", rf"{LAD}\Adobe\AIR", ("w", rf"{LAD}\Adobe\AIR\logs")),
    a("Evernote", "Evernote", [rf"{LOW}\Evernote", rf"{LAD}\Evernote", rf"{AD}\Evernote"], ("w", rf"{LOW}\Evernote\Evernote\Logs"),
      ("w", rf"{LAD}\Evernote\Evernote\Updates"), ("s", rf"{LAD}\Evernote\Evernote\Logs", "*.log;*.txt"),
      ("w", rf"{AD}\Evernote\logs"), ("m", rf"{AD}\Evernote", electron_caches("Evernote")),
      ("f", rf"{LAD}\Evernote\Evernote\AutoUpdate", "*.exe")),
    a("Sketchup", "SketchUp", [r"HKCU\Software\SketchUp(reg)", rf"{AD}\SketchUp"], ("m", rf"{AD}\SketchUp", r"\\WebCache\\Cache|\\WebCache\\GPUCache"),
      ("s", rf"{AD}\SketchUp", "~*.tmp"), ("s", rf"{LAD}\SketchUp", "*log-sketchup.txt"),
      ("k", r"HKCU\Software\SketchUp", "Recent File List"),
      *[("s", rf"{AD}\SketchUp\SketchUp {year}\WebCache", "data_*;f_*;index;Visited Links;debug.log;log;*.old")
        for year in years_to_today(2013)],
      ("f", rf"{AD}\Trimble Connect for SketchUp\Logs", "*")),
    a("CDBurnerXP", "CDBurnerXP", r"HKCU\Software\Canneverbe Limited\CDBurnerXP(reg)", ("f", rf"{AD}\Canneverbe Limited\CDBurnerXP", "*.log")),
    a("DirectoryOpus", "Directory Opus", r"HKLM\Software\GPSoftware\Directory Opus(reg)", ("w", rf"{AD}\GPSoftware\Directory Opus\Logs"),
      ("w", rf"{LAD}\GPSoftware\Directory Opus\Thumbnail Cache"), ("w", rf"{AD}\GPSoftware\Directory Opus\Icon Cache Roaming")),
    a("GomPlayer", "GOM Player", r"HKCU\Software\GRETECH\GomPlayer(reg)", ("n", r"HKCU\Software\GRETECH\GomPlayer\OPTION", "sRecentPLFolder;sRecentFiles"),
      ("f", rf"{AD}\GRETECH\GomPlayer", "*.log")),
    a("MailWasherPro", "MailWasher Pro", rf"{AD}\Firetrust\MailWasher", ("w", rf"{AD}\Firetrust\MailWasher\logs"),
      ("s", rf"{AD}\Firetrust\MailWasher", "log_*"), ("w", rf"{AD}\Firetrust\MailWasher\Cache")),
    a("FoxitPhantomPDF", "Foxit PhantomPDF", [r"HKCU\Software\Foxit Software\Foxit PhantomPDF(reg)", rf"{AD}\Foxit Software\Foxit PDF Editor",
                                               *[rf"HKCU\Software\Foxit Software\Foxit PhantomPDF {v}(reg)" for v in PHANTOM_VERSIONS],
                                               *[rf"HKCU\Software\Foxit Software\Foxit PDF Editor {v}(reg)" for v in FOXIT_EDITOR_VERSIONS]],
      ("k", r"HKCU\Software\Foxit Software\Foxit PhantomPDF", "Recent File List;MRU"), ("w", rf"{AD}\Foxit Software\Foxit PDF Creator\Creator-Log"),
      ("w", rf"{AD}\Foxit Software\Foxit PDF Editor\Cache"), ("m", rf"{PD}\Foxit Software\Foxit PDF Editor", r"\\Log$|\\Log\\"),
      *[("k", rf"HKCU\Software\Foxit Software\Foxit PhantomPDF {v}", "RecentFiles;Recent File List;File MRU;Place MRU") for v in PHANTOM_VERSIONS],
      *[("k", rf"HKCU\Software\Foxit Software\Foxit PDF Editor {v}", "Recent File List;File MRU;Place MRU") for v in FOXIT_EDITOR_VERSIONS],
      # The installers its updater downloads.
      ("w", rf"{AD}\Foxit Software\Addon\Foxit PDF Editor\Install"),
      ("n", r"HKCU\Software\Foxit Software Company\Foxit PDF Editor", "Recent File List"),
      ("f", rf"{AD}\Foxit Software\RMS", "fxrms_log.txt"), ("f", rf"{LAD}\Foxit PhantomPDF", "*.log"),
      ("f", rf"{LAD}\Foxit PhantomPDF\MsiLog", "*.log"), ("f", rf"{PF}\Foxit Software\Foxit PhantomPDF\Foxit PDF IFilter\Log", "*")),
    a("Gadu-Gadu", "Gadu-Gadu", r"HKCU\Software\Gadu-Gadu(reg)", ("s", rf"{AD}\GG", "*.log"), ("w", rf"{AD}\GG\cache")),
    a("Anonymizer", "Anonymizer", rf"{PF}\Anonymizer", ("s", rf"{AD}\Anonymizer", "*.log"), ("f", rf"{PF}\Anonymizer", "*.log")),
    a("InkScape", "Inkscape", [rf"{AD}\inkscape", r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\inkscape.exe(reg)"],
      ("s", rf"{AD}\inkscape", "*.log"), ("w", rf"{LAD}\inkscape\cache"), GTK_RECENT),
    a("DVDFab", "DVDFab", r"HKCU\Software\DVDFab(reg)", ("m", rf"{AD}\DVDFab", r"\\SceneData$|\\SceneData\\|\\Log$"),
      # The web engine's caches of the suite and the advertisements its player downloads.
      ("m", rf"{LAD}\DVDFab", r"\\QtWebEngine\\Default\\Cache$|\\QtWebEngine\\Default\\Cache\\|\\QtWebEngine\\Default\\GPUCache$|\\QtWebEngine\\Default\\GPUCache\\"),
      ("f", rf"{LAD}\DVDFab\QtWebEngine\Default\Service Worker\Database", "LOG;LOG.old"),
      *[("m", rf"{AD}\DVDFab Player {v}", r"\\Advertis[^\\]*$|\\Advertis[^\\]*\\") for v in (5, 6)],
      ("f", rf"{AD}\LiveUpdate", "*.log"), ("n", r"HKCU\Software\FabPlayer", "DefaultFile")),
    a("CopernicDesktopSearch", "Copernic Desktop Search", [rf"{AD}\Copernic", rf"{LAD}\Copernic"],
      ("m", rf"{AD}\Copernic", r"\\DesktopSearch[^\\]*\\Logs"), ("m", rf"{LAD}\Copernic", r"\\DesktopSearch[^\\]*\\Logs"),
      ("k", r"HKCU\Software\Copernic", "SearchHistory")),
    a("4Sync", "4Sync", r"HKCU\Software\4Sync(reg)", ("f", rf"{AD}\4Sync", "*.log")),
    a("UniversalExtractor", "Universal Extractor", r"HKCU\Software\UniExtract(reg)", ("v", r"HKCU\Software\UniExtract\Directory", "*"),
      ("v", r"HKCU\Software\UniExtract\File", "*")),
    a("DivXplayer", "DivX Player", [r"HKCU\Software\DivX(reg)", rf"{AD}\DivX"], ("w", rf"{AD}\DivX\DMS\logs"), ("s", rf"{PD}\DivX", "*.log"),
      ("s", rf"{AD}\DivX", "Font Cache.*"),
      ("n", r"HKCU\Software\DivX\Settings\Player\PlayerState", "LastOpenFileLocation"),
      ("k", r"HKCU\Software\DivX\DivXPlayer", "Recent Files"),
      # The web player's list of the videos it played.
      ("v", r"HKCU\Software\DivX\Settings\WebPlayer", r"(?i)cacheEntry\d+"),
      ("v", r"HKCU\Software\DivXNetworks\DivXBrowserPlugin", r"(?i)cacheEntry\d+")),
    a("CyberLinkAudioDirector", "CyberLink AudioDirector", r"HKCU\Software\CyberLink(reg)",
      ("m", rf"{AD}\CyberLink", r"\\AudioDirector[^\\]*\\Log$|\\AudioDirector[^\\]*\\Temp$"),
      *cyberlink_media_cache("AudioDirector", yearly_versions_to_today(4, 2013))),
    a("CyberLinkPowerDirector", "CyberLink PowerDirector", r"HKCU\Software\CyberLink(reg)",
      ("m", rf"{AD}\CyberLink", r"\\PowerDirector[^\\]*\\Log$|\\PowerDirector[^\\]*\\Temp$"),
      ("m", rf"{AD}\CyberLink", r"\\PowerDirector\\[^\\]+\\PhotoTmp$|\\PowerDirector\\[^\\]+\\PhotoTmp\\|\\PowerDirector\\[^\\]+\\Waveforms$|\\PowerDirector\\[^\\]+\\Waveforms\\"),
      *cyberlink_media_cache("PowerDirector", yearly_versions_to_today(10, 2011))),
    a("CyberLinkPhotoDirector", "CyberLink PhotoDirector", r"HKCU\Software\CyberLink(reg)",
      ("m", rf"{AD}\CyberLink", r"\\PhotoDirector[^\\]*\\Log$|\\PhotoDirector[^\\]*\\Temp$")),
    a("AlZip", "ALZip", rf"{AD}\ESTsoft\ALZip", ("f", rf"{AD}\ESTsoft\ALZip", "extraction_history.db;*.log")),
    a("RegEditX", "RegEditX", r"HKCU\Software\DC\RegEditX(reg)", ("v", r"HKCU\Software\DC\RegEditX", r"(?i)LastKey|History\d*")),
    a("Notepad++", "Notepad++", [rf"{AD}\Notepad++", r"HKLM\Software\Notepad++(reg)"], ("f", rf"{AD}\Notepad++", "*.log"),
      ("w", rf"{AD}\Notepad++\plugins\config\plugin_install_temp")),
    a("AkelPad", "AkelPad", r"HKCU\Software\Akelsoft\AkelPad(reg)", ("v", r"HKCU\Software\Akelsoft\AkelPad\Recent", "*"),
      ("v", r"HKCU\Software\Akelsoft\AkelPad\Search", "*")),
    a("PhotoScape", "PhotoScape", rf"{AD}\PhotoScape", ("f", rf"{AD}\PhotoScape", "*.log;*.tmp"), ("w", rf"{AD}\PhotoScape\Cache")),
    a("BlueStacks", "BlueStacks", [rf"{PD}\BlueStacks", rf"{AD}\bluestacks-services", rf"{PD}\BlueStacks_nxt"],
      ("f", rf"{LAD}\BlueStacks", "*.log"), ("s", rf"{PD}\BlueStacks\Logs", "*.log"),
      ("m", rf"{AD}\bluestacks-services", r"Cache$|Cache\\"), ("s", rf"{PD}\BlueStacks_nxt\Logs", "*.log"),
      ("w", rf"{PD}\BlueStacks_nxt\Dumps"), ("s", rf"{PD}\BlueStacks\Engine", "*.log"), ("w", rf"{PD}\BlueStacks\CefData\Cache"),
      ("f", rf"{LAD}\BlueStacksSetup", "BlueStacksInstaller*.exe"), ("w", rf"{LAD}\HD-Player\cache"),
      ("f", rf"{PD}\BlueStacksSetup", "*.apk")),
    a("ManyCam", "ManyCam", [r"HKCU\Software\ManyCam(reg)", rf"{AD}\ManyCam"], ("w", rf"{AD}\ManyCam\Logs"), ("s", rf"{LAD}\ManyCam", "*.log"),
      ("w", rf"{AD}\ManyCam\Settings\MoviesThumbnails"), ("w", rf"{LAD}\ManyCam\cache\gallery"),
      ("w", rf"{LAD}\Visicom Media\ManyCam\cache\QtWebEngine\Default\Cache")),
    a("XnView", "XnView", [rf"{AD}\XnView", rf"{AD}\XnViewMP", r"HKCU\Software\XnView(reg)"], ("f", rf"{AD}\XnView", "*.tmp"),
      ("f", rf"{AD}\XnView\cache", "*.db"), ("f", rf"{AD}\XnViewMP", "Thumb.db;*.tmp"),
      ("v", r"HKCU\Software\XnView\Start", r"(?i)(File|Dir)Name_\d+"),
      ("n", r"HKCU\Software\XnView\XnViewMP\Start", "RecentFiles;History")),
    a("FastStoneImageViewer", "FastStone Image Viewer", [rf"{LAD}\FastStone\FSIV", rf"{AD}\FastStone\FSIV",
      r"HKLM\Software\FastStone Image Viewer(reg)"], ("f", rf"{LAD}\FastStone\FSIV", "FSViewer.db"), ("f", rf"{AD}\FastStone\FSIV", "FSViewer.db")),
    a("FastStoneCapture", "FastStone Capture", [r"HKCU\Software\FastStone Capture(reg)", rf"{AD}\FastStone\FSC"],
      ("f", rf"{AD}\FastStone\FSC", "*.bak"), ("w", rf"{LAD}\FastStone\FSC\EditWith"), ("w", rf"{LAD}\FastStone\FSC\Email"),
      ("f", rf"{LAD}\FastStone\FSC\FTP", "*"),
      *[("n", key, "_LastClipPlayed;_LastRecordingFileName") for key in (r"HKCU\Software\FastStone",
                                                                      r"HKCU\Software\FastStone\App.FSRecorder\Global")]),
    a("QQ", "Tencent QQ", r"HKCU\Software\Tencent\QQ(reg)", ("s", rf"{AD}\Tencent\QQ\Misc", "*.log"),
      ("s", rf"{AD}\Tencent\QQ\Temp\TempFile", "*.tmp"), ("w", rf"{AD}\Tencent\Logs")),
    a("QQImg", "Tencent QQ picture cache", rf"{AD}\Tencent\QQ", ("w", rf"{AD}\Tencent\QQ\WebkitCache"), ("w", rf"{AD}\Tencent\QQ\ImgCache")),
    a("QQRFile", "Tencent QQ received-file cache", rf"{AD}\Tencent\QQ", ("s", rf"{AD}\Tencent\QQ\Temp\TempFile", "*.tmp")),
    a("AIMP3", "AIMP", rf"{AD}\AIMP", ("s", rf"{AD}\AIMP", "*.log"), ("w", rf"{AD}\AIMP\Temp")),
    a("GIMP", "GIMP", [rf"{AD}\GIMP", rf"{LAD}\GIMP", rf"{PF}\GIMP 2\bin\gimp-2.10.exe", rf"{PF}\GIMP 3\bin\gimp-3.0.exe"],
      ("m", rf"{AD}\GIMP", r"\\GIMP\\[^\\]+\\tmp$|\\GIMP\\[^\\]+\\tmp\\"),
      ("m", rf"{LAD}\GIMP", r"\\GIMP\\[^\\]+\\tmp$|\\GIMP\\[^\\]+\\tmp\\|\\GIMP\\[^\\]+\\CrashLog$|\\GIMP\\[^\\]+\\CrashLog\\"),
      GTK_RECENT,
      # Versions up to 2.8 kept their folder in the profile; the toolkit's thumbnails lie there too.
      *[("w", rf"%USERPROFILE%\.gimp-{v}\tmp") for v in ("2.4", "2.6", "2.8")], ("w", r"%USERPROFILE%\.thumbnails\normal")),
    a("VSOBlu-rayConverterUltimate", "VSO Blu-ray Converter Ultimate", r"HKCU\Software\VSO\Blu-ray Converter(reg)",
      ("s", rf"{AD}\VSO\Blu-ray Converter", "*.log"), ("w", rf"{LAD}\VSO\Blu-ray Converter\Temp")),
    a("VSODVDConverterUltimate", "VSO DVD Converter Ultimate", r"HKCU\Software\VSO\DVD Converter(reg)",
      ("s", rf"{AD}\VSO\DVD Converter", "*.log"), ("w", rf"{LAD}\VSO\DVD Converter\Temp")),
    a("FreemakeVideoConverter", "Freemake Video Converter", rf"{PD}\Freemake\FreemakeVideoConverter",
      ("w", rf"{PD}\Freemake\FreemakeUtilsService\ErrorReports\Logs"), ("f", rf"{AD}\Freemake\FreemakeVideoConverter", "*.log"),
      ("f", rf"{PF}\Freemake", "dotNet*.exe")),
    a("FreemakeVideoDownloader", "Freemake Video Downloader", r"HKCU\Software\Freemake\FreemakeVideoDownloader(reg)",
      ("f", rf"{AD}\Freemake\FreemakeVideoDownloader", "*.log"), ("w", rf"{AD}\Freemake\FreemakeVideoDownloader\Temp")),
    a("FreemakeAudioConverter", "Freemake Audio Converter", rf"{PD}\Freemake\FreemakeAudioConverter",
      ("f", rf"{AD}\Freemake\FreemakeAudioConverter", "*.log"), ("w", rf"{AD}\Freemake\FreemakeAudioConverter\Temp")),
    a("ConvertXToDVD", "ConvertXtoDVD", r"HKCU\Software\VSO\ConvertXtoDVD(reg)", ("s", rf"{PF}\VSO\ConvertX", "*.log"),
      ("s", rf"{AD}\VSO\ConvertXtoDVD", "*.log")),
    a("I2P", "I2P", [rf"{AD}\I2P", rf"{PF}\i2p"], ("w", rf"{AD}\I2P\eepsite\logs"), ("f", rf"{PF}\i2p", "*.log"), ("w", rf"{PF}\i2p\eepsite\logs"), ("f", rf"{AD}\I2P", "*.log")),
    a("CoffeeCupHTMLEditor", "CoffeeCup HTML Editor", r"HKCU\Software\CoffeeCup Software(reg)",
      ("v", r"HKCU\Software\CoffeeCup Software\HTML Editor\Settings\MRU", "*"), ("w", rf"{AD}\CoffeeCup Software\Temp")),
    a("AnyVideoConverterUltimate", "Any Video Converter Ultimate", r"HKCU\Software\AnvSoft(reg)",
      ("s", rf"{AD}\AnvSoft\Any Video Converter Ultimate", "*.log"), ("w", rf"{AD}\AnvSoft\Any Video Converter Ultimate\thumbs")),
    a("FoxitReader", "Foxit Reader", [r"HKCU\Software\Foxit Software\Foxit Reader(reg)", r"HKCU\Software\Foxit Software\Foxit PDF Reader(reg)",
                                       *[rf"HKCU\Software\Foxit Software\Foxit Reader {v}(reg)" for v in ("7.0", "8.0", "9.0")]],
      ("k", r"HKCU\Software\Foxit Software\Foxit Reader", "Recent File List"),
      ("k", r"HKCU\Software\Foxit Software\Foxit PDF Reader", "Recent File List;File MRU;Place MRU"),
      # Versions 7 to 9 keep their lists under a key of their version: 7 its values in "MRU", the later
      # ones in lists below it.
      ("k", r"HKCU\Software\Foxit Software\Foxit Reader 7.0", "MRU"),
      *[("k", rf"HKCU\Software\Foxit Software\Foxit Reader {v}", "File MRU;Place MRU") for v in ("8.0", "9.0")],
      ("w", rf"{PD}\Foxit Software\Foxit PDF Reader\FoxitSensor\Log"),
      ("m", rf"{PD}\Foxit Software", r"\\Foxit[^\\]*Reader\\Foxit Service\\Log$|\\Foxit[^\\]*Reader\\Foxit Service\\Log\\"),
      ("f", rf"{AD}\Foxit Software\Foxit Reader\Foxit Cloud", "FoxitCloud.log"), ("f", rf"{LAD}\Foxit Reader", "*_old.dmp"),
      ("f", rf"{AD}\Foxit Software\Foxit Reader\Foxit Cloud\DownloadCache", "*.cache"),
      ("f", rf"{AD}\Foxit Software\Foxit Reader\Foxit Cloud\FileIDCache", "*.fcd"),
      ("m", rf"{AD}\Foxit Software\Foxit Reader", r"\\StartPage[^\\]*\\Advertisement$|\\StartPage[^\\]*\\Advertisement\\"),
      ("s", rf"{PD}\Foxit Software", "*.log")),
    a("GoZilla", "Go!Zilla", r"HKCU\Software\Aureate\Go!Zilla(reg)", ("f", rf"{PF}\Go!Zilla", "*.log;*.tmp")),
    a("MagicISO", "MagicISO", r"HKCU\Software\MagicISO(reg)", ("v", r"HKCU\Software\MagicISO\RecentFiles", "*"),
      ("f", rf"{AD}\MagicISO", "*.log;*.tmp")),
    # The player's library lies in its own folder with the logs of its database: only the artwork cache.
    a("Zune", "Zune", rf"{LAD}\Microsoft\Zune", ("w", rf"{LAD}\Microsoft\Zune\Art Cache")),
    a("BreezeBrowserPro", "BreezeBrowser Pro", r"HKCU\Software\Breeze Systems\BreezeBrowser(reg)",
      ("w", rf"{AD}\BreezeSys\BreezeBrowser\Cache"), ("f", rf"{AD}\BreezeSys\BreezeBrowser", "*.log")),
    a("PerfectDisk", "PerfectDisk", r"HKCU\Software\Raxco\PerfectDisk(reg)", ("s", rf"{PD}\Raxco\PerfectDisk", "*.log;PDBootLog")),
    a("PowerISO", "PowerISO", r"HKCU\Software\PowerISO(reg)", ("w", rf"{AD}\PowerISO\Upgrade"), ("f", rf"{PF}\PowerISO", "*.tmp"),
      ("v", r"HKCU\Software\PowerISO\SCDEmu", r"(?i)ImageName\d+")),
    a("CamtasiaStudio", "Camtasia Studio", r"HKCU\Software\TechSmith\Camtasia Studio(reg)", ("w", rf"{AD}\TechSmith\CamtasiaStudio\Logs"),
      ("nv", r"HKCU\Software\TechSmith\Camtasia Studio", "ExportAsZipMru;FileSaveAsMru;MRUImportFolder;MRUOpenProjectFolder;RecentRecordingsMru;lstLastSaveDir"),
      ("s", rf"{LAD}\TechSmith\Camtasia Studio", "tblog.log"),
      ("w", rf"{LAD}\TechSmith\Logs"),
      ("m", rf"{PD}\TechSmith", r"\\Camtasia Studio [^\\]+\\Library [^\\]+\\Temp$|\\Camtasia Studio [^\\]+\\Library [^\\]+\\Temp\\")),
    a("ACDSee", "ACDSee", r"HKCU\Software\ACD Systems(reg)", ("w", rf"{LAD}\ACD Systems\GeoTag\Cache"),
      ("nv", r"HKCU\Software\ACD Systems", "HistMCFDestFolder;HistPaths;OnlineHistPaths;OpenFolder"),
      ("m", rf"{LAD}\ACD Systems", r"\\Cache$|\\Cache\\"), ("w", rf"{LAD}\ACD Systems\ICMCache"), ("w", rf"{LAD}\ACD Systems\Logs")),
    a("YahooToolbar", "Yahoo! Toolbar", r"HKCU\Software\Yahoo\Companion(reg)", ("v", r"HKCU\Software\Yahoo\Companion\SearchHistory", "*"),
      ("w", rf"{LOW}\Yahoo\Companion\cache")),
    a("AdvancedSearchbar", "Advanced Searchbar", r"HKCU\Software\AdvancedSearchbar(reg)", ("v", r"HKCU\Software\AdvancedSearchbar\History", "*")),
    a("WinLiveToolbar", "Windows Live Toolbar", r"HKCU\Software\Microsoft\Windows Live Toolbar(reg)",
      ("v", r"HKCU\Software\Microsoft\Windows Live Toolbar\SearchHistory", "*")),
    a("GoogleToolbar", "Google Toolbar", r"HKCU\Software\Google\NavClient(reg)", ("v", r"HKCU\Software\Google\NavClient\1.1\History", "*"),
      ("w", rf"{LOW}\Google\Google Toolbar\Cache")),
    a("GoogleDeskbar", "Google Deskbar", r"HKCU\Software\Google\Deskbar(reg)", ("v", r"HKCU\Software\Google\Deskbar\Search History", "*")),
    a("GoogleCalendar", "Google Calendar Sync", rf"{LAD}\Google\Google Calendar Sync", ("s", rf"{LAD}\Google\Google Calendar Sync\logs", "*.log;*.txt")),
    a("GoogleTalk", "Google Talk", r"HKCU\Software\Google\Google Talk(reg)", ("w", rf"{LAD}\Google\Google Talk\avatars"),
      ("s", rf"{LAD}\Google\Google Talk", "*.log")),
    a("MSSearchHelper", "Windows Search helper history", r"HKCU\Software\Microsoft\Search Assistant(reg)",
      ("v", r"HKCU\Software\Microsoft\Search Assistant\ACMru\5001", "*"), ("v", r"HKCU\Software\Microsoft\Search Assistant\ACMru\5603", "*")),
    a("NoteXpad", "NoteXpad", r"HKCU\Software\NoteXpad(reg)", ("v", r"HKCU\Software\NoteXpad\Recent", "*")),
    a("Ditto", "Ditto", rf"{AD}\Ditto", ("f", rf"{AD}\Ditto", "*.log;*.tmp")),
    a("Pando", "Pando", rf"{AD}\Pando Networks", ("s", rf"{AD}\Pando Networks", "*.log")),
    a("Last.FM", "Last.fm", rf"{LAD}\Last.fm", ("f", rf"{LAD}\Last.fm", "*_recent_tracks.xml;*.log"), ("w", rf"{LAD}\Last.fm\Client\cache")),
    a("FeedDemon", "FeedDemon", rf"{LAD}\FeedDemon", ("w", rf"{LAD}\FeedDemon\v1\Cache"), ("s", rf"{LAD}\FeedDemon", "*.log")),
    a("WinDiff", "WinDiff", r"HKCU\Software\Microsoft\WinDiff(reg)", ("v", r"HKCU\Software\Microsoft\WinDiff", r"(?i)(Left|Right)File\d*|LastDir")),
    a("CompareIt", "Compare It!", r"HKCU\Software\Grigsoft\Compare It!(reg)", ("v", r"HKCU\Software\Grigsoft\Compare It!\Recent", "*")),
    a("ExamDiff", "ExamDiff", r"HKCU\Software\PrestoSoft\ExamDiff(reg)", ("v", r"HKCU\Software\PrestoSoft\ExamDiff\Recent Files", "*"),
      ("v", r"HKCU\Software\PrestoSoft\ExamDiff Pro\Recent Sessions", "*"),
      ("k", r"HKCU\Software\PrestoSoft\ExamDiff Pro", "Recent Binary Find Strings;Recent Left Merged Files;Recent Right Merged Files;Recent Center Merged Files")),
    a("AshampooBurningStudio", "Ashampoo Burning Studio", r"HKCU\Software\Ashampoo(reg)",
      ("m", rf"{AD}\Ashampoo", r"\\Ashampoo Burning Studio[^\\]*\\Logs$|\\Ashampoo Burning Studio[^\\]*\\temp$"),
      ("v", r"HKCU\Software\Ashampoo\common\Ashampoo Burning Studio\Recent Projects", "*")),
    None,  # Flash (the Flash Player cache above)
    a("Battle.net", "Battle.net", r"HKCU\Software\Blizzard Entertainment\Battle.net(reg)", ("w", rf"{AD}\Battle.net\Telemetry"),
      ("w", rf"{LAD}\Battle.net\Errors"), ("m", rf"{LAD}\Battle.net", r"\\Battle\.net\\[^\\]*Caches?$|\\Battle\.net\\[^\\]*Caches?\\"),
      ("w", rf"{LAD}\Battle.net\Logs"), ("w", rf"{LAD}\Blizzard Entertainment\Battle.net\Cache"), ("s", rf"{PD}\Battle.net", "*.log"),
      # The agent's and setup's log folders of every version, beside its product database.
      ("m", rf"{PD}\Battle.net", r"\\Logs$|\\Logs\\"), ("w", rf"{PD}\Battle.net\Telemetry"),
      ("w", rf"{PD}\Blizzard Entertainment\Battle.net\Cache"), ("w", rf"{LAD}\Blizzard Entertainment\Telemetry"),
      ("s", rf"{LAD}\Blizzard Entertainment\System Survey", "*.log;log.txt"),
      ("w", rf"{PD}\Battle.net_components\battlenet_helpersvc\Logs"), ("f", rf"{PF}\Blizzard App\Logs", "*.log"),
      ("m", rf"{PD}\Battle.net\Agent\data", r"\\data\\[^\\]*cache$|\\data\\[^\\]*cache\\")),
    a("Thunder", "Thunder", r"HKLM\SOFTWARE\Thunder Network\ThunderOem(reg)", ("s", rf"{PD}\Thunder Network\Thunder\Profiles", "*.log;*.tmp")),
    a("QIHU360TotalSecurity", "360 Total Security", rf"{PF}\360\Total Security", ("s", rf"{PF}\360\Total Security\Log", "*.log"),
      ("s", rf"{AD}\360TotalSecurity", "*.log")),
    a("TencentQQGame", "Tencent QQ Game", r"HKCU\Software\Tencent\QQGame(reg)", ("s", rf"{PF}\Tencent\QQGame\Log", "*.log"),
      ("w", rf"{AD}\Tencent\QQGame\Cache")),
    a("ThunderXMP", "Thunder media player", r"HKLM\SOFTWARE\Thunder Network\Xmp(reg)", ("w", rf"{AD}\Thunder Network\Xmp\ImageCache")),
    a("DriveTheLife", "Drive The Life", rf"{PF}\DTLSoft", ("s", rf"{PF}\DTLSoft", "*.log"), ("w", rf"{AD}\DTLSoft\Temp")),
    a("AdobeFireworks", "Adobe Fireworks", rf"{AD}\Adobe\Fireworks CS6", ("w", rf"{AD}\Adobe\Fireworks CS6\Cache"),
      ("k", r"HKCU\Software\Adobe\Fireworks", "Recent File List")),
    a("AdobeImageReady7.0", "Adobe ImageReady 7.0", r"HKCU\Software\Adobe\ImageReady\7.0(reg)",
      ("v", r"HKCU\Software\Adobe\ImageReady\7.0\Recent Files", "*"), ("s", rf"{AD}\Adobe\ImageReady\7.0", "*.log")),
    a("AdobeImageReadyCS", "Adobe ImageReady CS", r"HKCU\Software\Adobe\ImageReady\8.0(reg)",
      ("v", r"HKCU\Software\Adobe\ImageReady\8.0\Recent Files", "*"), ("s", rf"{AD}\Adobe\ImageReady\CS", "*.log")),
    a("AdobePhotoshopElements12", "Adobe Photoshop Elements 12", r"HKCU\Software\Adobe\Photoshop Elements\12.0(reg)",
      ("k", r"HKCU\Software\Adobe\Photoshop Elements\12.0", "Elements MRU"), ("s", rf"{AD}\Adobe\Photoshop Elements\12.0", "*.log")),
    a("AdobeIllustrator", "Adobe Illustrator", r"HKCU\Software\Adobe\Adobe Illustrator(reg)", ("f", rf"{AD}\Adobe\GUDE", "*.log"),
      ("m", rf"{AD}\Adobe\Logs", r"\\Adobe Illustrator")),
    a("AdobeDreamweaver", "Adobe Dreamweaver", [r"HKCU\Software\Adobe\Dreamweaver(reg)", r"HKCU\Software\Adobe\Dreamweaver CS6(reg)"],
      ("k", r"HKCU\Software\Adobe\Dreamweaver CS6", "Recent File List"),
      ("k", r"HKCU\Software\Adobe\Dreamweaver", "Recent File List"), ("v", r"HKCU\Software\Adobe\MediaBrowser\MRU\Dreamweaver\FileList", "*")),
    a("AdobePremiereProCC", "Adobe Premiere Pro CC", rf"{AD}\Adobe\Premiere Pro", ("m", rf"{AD}\Adobe\Premiere Pro", r"\\Logs$"),
      ("w", rf"{AD}\Adobe\Common\Media Cache Files"), ("w", rf"{AD}\Adobe\Common\Media Cache"),
      ("m", rf"{AD}\Adobe", PREMIERE_COMPONENT_LOGS), ("s", rf"{AD}\Adobe\dynamiclinkmediaserver", "*.log"),
      ("s", rf"{AD}\Adobe\Premiere Pro", "*.log")),
    a("AdobePremiereElements12", "Adobe Premiere Elements 12", r"HKCU\Software\Adobe\Premiere Elements\12.0(reg)",
      ("k", r"HKCU\Software\Adobe\Premiere Elements\12.0", "MRUDocuments"), ("w", rf"{AD}\Adobe\Premiere Elements\12.0\logs")),
    a("AcrobatDistiller10", "Adobe Acrobat Distiller X", r"HKCU\Software\Adobe\Acrobat Distiller\10.0(reg)",
      ("f", rf"{AD}\Adobe\Acrobat\Distiller10", "*.log"), ("w", rf"{LAD}\Adobe\Acrobat\Distiller10\Cache")),
    a("RealPlayer", "RealPlayer", rf"{AD}\Real\RealPlayer", ("f", rf"{AD}\Real\RealPlayer", "RealPlayer-log.txt;ctd.dat"),
      ("w", rf"{AD}\Real\RealPlayer\Temp"), ("w", rf"{AD}\Real\RealPlayer\ErrorLogs"), ("w", rf"{AD}\Real\RealPlayer\History"),
      ("w", rf"{AD}\Real\RealPlayer\ThumbsCache"), ("w", rf"{AD}\Real\RPDS\Cache"), ("w", rf"{AD}\Real\Update\Temp"),
      ("f", rf"{AD}\Real\Update", "update-log.txt"), ("w", rf"{LAD}\Real\RealPlayer\EBWebView\Default\Cache"),
      ("w", rf"{LAD}\Real\RealPlayer\EBWebView\Default\Code Cache"), ("s", rf"{AD}\Real\RealPlayer\WatchFolders", "*.log"),
      *[("f", rf"{folder}\Content\Images", "*.jpg") for folder in (rf"{LAD}\Real\RealPlayer", rf"{PD}\Real\RPDS", rf"{PD}\RPDS")],
      ("f", rf"{PD}\Real\RealPlayer", "*-log.txt"), ("f", rf"{PD}\Real\RPDS\Logs", "*.log*"),
      ("f", rf"{PD}\Real\Update_OB", "realplayer-log.txt"), ("f", rf"{PF}\Real\RealPlayer\RPDS", "install.log")),
    a("RealPlayerSP", "RealPlayer SP", r"HKCU\Software\RealNetworks\RealPlayer\14.0(reg)",
      ("k", r"HKCU\Software\RealNetworks\RealPlayer\14.0\Preferences", "MostRecentClips"), ("w", rf"{AD}\Real\RealPlayer SP\Temp")),
    a("RealPlayer15", "RealPlayer 15", r"HKCU\Software\RealNetworks\RealPlayer\15.0(reg)",
      ("k", r"HKCU\Software\RealNetworks\RealPlayer\15.0\Preferences", "MostRecentClips")),
    a("RealPlayer16", "RealPlayer 16", r"HKCU\Software\RealNetworks\RealPlayer\16.0(reg)",
      ("k", r"HKCU\Software\RealNetworks\RealPlayer\16.0\Preferences", "MostRecentClips")),
    a("RealPlayerCloud", "RealPlayer Cloud", rf"{AD}\Real\RealPlayer Cloud", ("w", rf"{AD}\Real\RealPlayer Cloud\ErrorLogs"),
      ("w", rf"{LAD}\Real\RealPlayer Cloud\Cache")),
    a("AVIPreview", "AVI Preview", r"HKCU\Software\AVIPreview(reg)", ("v", r"HKCU\Software\AVIPreview\Recent", "*")),
    a("Steam", "Steam", r"HKCU\Software\Valve\Steam(reg)", ("s", rf"{PF}\Steam\logs", "*.*"), ("s", rf"{PF}\Steam\dumps", "*.*"),
      ("w", rf"{PF}\Steam\appcache\httpcache"), ("w", rf"{LAD}\Steam\htmlcache"), ("f", rf"{PF}\Steam", "*.log;*.old"),
      ("s", rf"{PF}\Steam\bin\cef", "debug.log"), ("w", rf"{PF}\Steam\tenfoot\config\httpcache"),
      ("m", rf"{PF}\Steam\config", r"\\config\\[^\\]*cache$|\\config\\[^\\]*cache\\"), ("w", rf"{PF}\Steam\tenfoot\config\images\web"),
      ("w", rf"{PF}\Steam\vr\runtime\logs"), ("w", rf"{AD}\SteamVR\logs"), ("f", rf"{PF}\Common Files\Steam", "*_log.txt"),
      ("s", rf"{PF}\Steam\steamapps", "*.dmp;*.mdmp"), ("w", rf"{PF}\Steam\steamapps\temp"), ("w", rf"{PF}\Steam\steamapps\shadercache"),
      ("w", rf"{PF}\Steam\steamapps\workshop\temp"), ("f", rf"{PF}\Steam\package", "*.zip.*")),
    a("Xfire", "Xfire", rf"{PF}\Xfire", ("s", rf"{PF}\Xfire", "*.log"), ("w", rf"{PF}\Xfire\cache")),
    a("XMLSpy", "Altova XMLSpy", r"HKCU\Software\Altova\XMLSpy(reg)", ("k", r"HKCU\Software\Altova\XMLSpy", "Recent File List;Recent Project List")),
    a("SWiSH", "SWiSH Max", r"HKCU\Software\SWiSH(reg)", ("k", r"HKCU\Software\SWiSH", "Recent File List")),
    paintshop("PaintShopPro7", "Paint Shop Pro 7", "7", r"Jasc\Paint Shop Pro"),
    paintshop("PaintShopPro8", "Paint Shop Pro 8", "8", r"Jasc\Paint Shop Pro"),
    paintshop("PaintShopPro9", "Paint Shop Pro 9", "9", r"Jasc\Paint Shop Pro"),
    paintshop("PaintShopProX", "Paint Shop Pro X", "10", r"Corel\Paint Shop Pro"),
    paintshop("PaintShopProXI", "Paint Shop Pro XI", "11", r"Corel\Paint Shop Pro"),
    paintshop("PaintShopProX2", "Paint Shop Pro X2", "12", r"Corel\Paint Shop Pro"),
    paintshop("PaintShopProX3", "PaintShop Photo Pro X3", "13", r"Corel\PaintShop Photo Pro"),
    paintshop("PaintShopProX4", "PaintShop Pro X4", "14", r"Corel\PaintShop Pro"),
    paintshop("PaintShopProX5", "PaintShop Pro X5", "15", r"Corel\PaintShop Pro"),
    paintshop("PaintShopProX6", "PaintShop Pro X6", "16", r"Corel\PaintShop Pro"),
    a("LogMeIn", "LogMeIn", rf"{PF}\LogMeIn", ("s", rf"{PD}\LogMeIn", "*.log"), ("f", rf"{PF}\LogMeIn", "*.log")),
    a("WinPatrol", "WinPatrol", rf"{PF}\BillP Studios\WinPatrol", ("f", rf"{PF}\BillP Studios\WinPatrol", "*.log;*.tmp")),
    a("VirtualCloneDrive", "Virtual CloneDrive", r"HKCU\Software\Elaborate Bytes\VirtualCloneDrive(reg)",
      ("v", r"HKCU\Software\Elaborate Bytes\VirtualCloneDrive", r"(?i)ImageHistory\d*|LastImage\d*")),
    a("CloneCD", "CloneCD", r"HKCU\Software\Elaborate Bytes\CloneCD(reg)", ("v", r"HKCU\Software\Elaborate Bytes\CloneCD", r"(?i)LastImage\d*|.*Path.*History.*"),
      ("f", rf"{PF}\Elaborate Bytes\CloneCD", "*.log")),
    a("ImgBurn", "ImgBurn", rf"{AD}\ImgBurn", ("f", rf"{AD}\ImgBurn\Log Files", "*.log"),
      ("n", r"HKCU\Software\ImgBurn", "ISOREAD_RecentFiles_Destination;ISOREAD_RecentFolders_Destination")),
    a("IZArc", "IZArc", r"HKCU\Software\IZArc(reg)", ("v", r"HKCU\Software\IZArc\Recent", "*"), ("f", rf"{AD}\IZArc", "*.log")),
    a("TUGZip", "TUGZip", r"HKCU\Software\TUGZip(reg)", ("v", r"HKCU\Software\TUGZip\Recent", "*"), ("v", r"HKCU\Software\TUGZip\Extract", r"(?i)History\d*")),
    a("SUPERAntiSpyware", "SUPERAntiSpyware", [r"HKCU\Software\SUPERAntiSpyware.com\SUPERAntiSpyware(reg)", rf"{PF}\SUPERAntiSpyware"],
      ("f", rf"{PD}\SUPERAntiSpyware.com\SUPERAntiSpyware\Applogs", "*.dmp;*.log;*.zip"),
      ("f", rf"{AD}\SUPERAntiSpyware.com\SUPERAntiSpyware\Logs", "*.log"), ("f", rf"{PF}\SUPERAntiSpyware", "*.tmp"),
      ("f", rf"{PD}\!SASCORE\Applogs", "*.dmp")),
    a("SpywareTerminator", "Spyware Terminator", rf"{PF}\Spyware Terminator", ("w", rf"{PF}\Spyware Terminator\logs"),
      ("f", rf"{PF}\Spyware Terminator", "*.log")),
    a("MalwarebytesAnti-Malware", "Malwarebytes", [rf"{PD}\Malwarebytes", r"HKLM\Software\Malwarebytes(reg)"],
      ("f", rf"{PD}\Malwarebytes\MBAMService\logs", "*"), ("w", rf"{PD}\Malwarebytes\MBAMService\tmp"),
      ("f", rf"{PD}\Malwarebytes\Malwarebytes Anti-Malware\Logs", "*"),
      ("f", rf"{AD}\Malwarebytes\Malwarebytes Anti-Malware\Logs", "*"),
      ("f", rf"{PD}\Malwarebytes\Malwarebytes Anti-Malware", "mbam-setup.exe"), ("w", rf"{LAD}\mbam\Cache\qmlcache"),
      ("f", rf"{PF}\Malwarebytes Anti-Exploit", "mbae-uninstall.log"),
      # The service's own logs beside its settings, quarantine and registry hive copies.
      ("f", rf"{PD}\Malwarebytes\MBAMService", "*.log"), ("f", rf"{PD}\Malwarebytes Anti-Exploit", "*.log"),
      ("w", rf"{LAD}\CrashDumps\Malwarebytes")),
    a("iTunes", "iTunes", [rf"{AD}\Apple Computer\iTunes", rf"{LAD}\Packages\{ITUNES_STORE}"],
      ("w", rf"{LAD}\Apple Computer\iTunes\SubscriptionPlayCache"), ("w", rf"{LAD}\Apple Computer\iTunes\Album Artwork\Cache"),
      ("f", rf"{AD}\Apple Computer\iTunes", "*.log"), ("w", rf"{AD}\Apple Computer\Logs"),
      ("w", rf"{LAD}\Packages\{ITUNES_STORE}\LocalCache\Roaming\Apple Computer\Logs"), ("w", rf"{LAD}\Packages\{ITUNES_STORE}\TempState"),
      # Downloaded device software updates; the device backups lie elsewhere and stay.
      ("f", rf"{AD}\Apple Computer\iTunes", "*.ipsw;*.ipcc"),
      ("w", rf"{LAD}\Packages\{ITUNES_STORE}\LocalCache\Local\Microsoft\Windows\Caches"),
      ("w", rf"{LAD}\Packages\{ITUNES_STORE}\LocalCache\LocalLow\Microsoft\CryptnetUrlCache"), ("w", rf"{PD}\Apple Computer\iTunes\iPhone Temporary Files")),
    a("QQPCMgr", "Tencent PC Manager", rf"{PF}\Tencent\QQPCMgr", ("s", rf"{PF}\Tencent\QQPCMgr", "*.log"), ("w", rf"{PD}\Tencent\QQPCMgr\Temp")),
    a("BaiduYunGuanjia", "Baidu cloud manager", rf"{AD}\baidu\BaiduYunGuanjia", ("w", rf"{AD}\baidu\BaiduYunGuanjia\logs"),
      ("w", rf"{AD}\baidu\BaiduYunGuanjia\cache")),
    a("YY", "YY voice", rf"{AD}\duowan\yy", ("w", rf"{AD}\duowan\yy\log"), ("w", rf"{AD}\duowan\yy\cache")),
    a("RegEdit", "Registry Editor last key", "%windir%\\regedit.exe", ("v", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Applets\Regedit", "LastKey")),
    a("GameExplorer", "Game Explorer cache", ["winvistaup", r"%LocalAppData%\Microsoft\Windows\GameExplorer"],
      ("w", rf"{LAD}\Microsoft\Windows\GameExplorer")),
    a("VirtualDub", "VirtualDub", r"HKCU\Software\VirtualDub.org\VirtualDub(reg)", ("v", r"HKCU\Software\VirtualDub.org\VirtualDub\MRU List", "*")),
    a("TextPad", "TextPad", r"HKCU\Software\Helios\TextPad(reg)", ("k", r"HKCU\Software\Helios\TextPad", "Recent File List;Recent Workspace List")),
    a("WindowsMovieMaker", "Windows Movie Maker", r"HKCU\Software\Microsoft\Windows Live\Movie Maker(reg)",
      ("v", r"HKCU\Software\Microsoft\Windows Live\Movie Maker\MRU", "*"), ("w", rf"{LAD}\Microsoft\Movie Maker\Cache")),
    a("FreshDownload", "FreshDownload", r"HKCU\Software\FreshDevices\FreshDownload(reg)", ("f", rf"{AD}\FreshDownload", "*.log;*.tmp")),
    a("PKZip", "PKZIP", rf"{PF}\PKWARE\PKZIPW", ("f", rf"{PF}\PKWARE\PKZIPW", "*.log"), ("v", r"HKCU\Software\PKWARE\PKZIP70\History", "*")),
    a("PicoZip", "PicoZip", r"HKCU\Software\Acubix\PicoZip(reg)", ("v", r"HKCU\Software\Acubix\PicoZip\Recent", "*")),
    a("ZipMagic", "ZipMagic", r"HKCU\Software\Mijenix\ZipMagic(reg)", ("v", r"HKCU\Software\Mijenix\ZipMagic\Recent", "*")),
    a("AceHTML", "AceHTML", r"HKCU\Software\Visicom Media\AceHTML(reg)", ("k", r"HKCU\Software\Visicom Media\AceHTML", "Recent File List")),
    a("EwidoAnti-Malware", "ewido anti-malware", rf"{PF}\ewido anti-malware", ("s", rf"{PF}\ewido anti-malware\reports", "*.txt;*.log")),
    a("AVGAnti-Spyware", "AVG Anti-Spyware", rf"{PF}\Grisoft\AVG Anti-Spyware 7.5", ("s", rf"{PF}\Grisoft\AVG Anti-Spyware 7.5\Reports", "*.txt;*.log")),
    # The last output and profile choices are settings: only the folders files were taken from.
    a("XilisoftVideoConverter", "Xilisoft Video Converter", [r"HKCU\Software\Xilisoft\Video Converter Ultimate(reg)",
                                                             r"HKCU\Software\Xilisoft\Video Converter Platinum(reg)"],
      *[("n", rf"HKCU\Software\Xilisoft\Video Converter {ed}\Settings", "last_imported_dir;last_openfile_dir;last_openpicture_dir;LastOpenSoundFileFolder")
        for ed in ("Ultimate", "Platinum")], ("s", rf"{AD}\Xilisoft\Video Converter Ultimate", "*.log")),
]
APPS = [d for d in APPS if d is not None]

BY_NAME = {d["name"]: d for d in CATS + APPS}

ROOTS = {
    "SystemClean": ("Trash", "SystemClean", "Windows junk", 0),
    "InternetClean": ("Trash", "InternetClean", "Browser junk", 1),
    "Media": ("Trash", "Media", "Media junk", 1),
    "SystemTrace": ("Trace", "SystemTrace", "Windows traces", 2),
    "InternetTrace": ("Trace", "InternetTrace", "Browser traces", 3),
    "WindowsComponents": ("Trace", "WindowsComponents", "Windows components", 4),
    "Cookies": ("Cookies", "Cookies", "Cookies", 5),
    "OtherApps": ("applications", "OtherApps", "Applications", 6),
    "PrivacyClean": ("Trace", "PrivacyClean", "Privacy traces", 3),
}

COMMON_APPS = ['MSOffice97', 'MSOfficeXP', 'MSOffice2003', 'MSOffice2007', 'MSOffice2010', 'MSOffice2013', 'MSOffice2016', 'OfficePicture', 'AcrobatReader', 'WinZip', 'WinRar', 'YahooMessenger', 'WLM', 'SunJava', '7Zip', 'GoogleEarth', 'DaemonTools', 'BitTorrent', 'AdobePhotoshop', 'PDFCreator', 'PDFArchitect', 'AppleInstallCache', 'MESCache', 'KingsoftOffice', 'UltraEdit', 'UltraISO', 'Skype', 'uTorrent', 'MicrosoftSilverlight', 'VLCMediaPlayer', 'CorelVideoStudioPro', 'QuickTimePlayer', 'TeamViewer', 'MSOneDrive', 'RealVNC', 'OpenOffice', 'OxygenXMLEditor', 'AOLInstantMessenger', 'CamfrogVideoChat', 'MirandaInstantMessenger', 'Pidgin', 'ooVoo', 'TeamSpeak', 'VentriloClient', 'VentriloServer', 'MySpaceIM', 'AcronisTrueImage', 'Tango', 'Tag&Rename', 'FormatFactory', 'VirtualDJ', 'NitroPDFReader', 'NitroPro', 'StardockWindowBlinds', 'AimersoftVideoConverter', 'WondershareVideoConverter', 'SyncBackFree', 'Picasa', 'SublimeText', 'TheBat', 'HandBrake', 'PhotodexProShowProducer', 'NVIDIAInstallFiles', 'SonyVegasPro', 'ConnectifyHotspot', 'ExpressScribe', 'SamsungKies', 'dBpoweramp', 'KMPlayer', 'KantarisMediaPlayer', 'ABBYYFineReader', 'McAfeeAntiVirus', 'Paint.net', 'AdobeAir', 'Evernote', 'Sketchup', 'CDBurnerXP', 'DirectoryOpus', 'GomPlayer', 'MailWasherPro', 'FoxitPhantomPDF', 'Gadu-Gadu', 'Anonymizer', 'InkScape', 'DVDFab', 'CopernicDesktopSearch', '4Sync', 'UniversalExtractor', 'DivXplayer', 'CyberLinkAudioDirector', 'CyberLinkPowerDirector', 'CyberLinkPhotoDirector', 'AlZip', 'RegEditX', 'Notepad++', 'AkelPad', 'PhotoScape', 'BlueStacks', 'ManyCam', 'XnView', 'FastStoneImageViewer', 'FastStoneCapture', 'QQ', 'QQImg', 'QQRFile', 'AIMP3', 'GIMP', 'VSOBlu-rayConverterUltimate', 'VSODVDConverterUltimate', 'FreemakeVideoConverter', 'FreemakeVideoDownloader', 'FreemakeAudioConverter', 'ConvertXToDVD', 'I2P', 'CoffeeCupHTMLEditor', 'AnyVideoConverterUltimate', 'FoxitReader', 'GoZilla', 'MagicISO', 'Zune', 'BreezeBrowserPro', 'PerfectDisk', 'PowerISO', 'CamtasiaStudio', 'ACDSee', 'YahooToolbar', 'AdvancedSearchbar', 'WinLiveToolbar', 'GoogleToolbar', 'GoogleDeskbar', 'GoogleCalendar', 'GoogleTalk', 'MSSearchHelper', 'NoteXpad', 'Ditto', 'Pando', 'Last.FM', 'FeedDemon', 'WinDiff', 'CompareIt', 'ExamDiff', 'AshampooBurningStudio', 'Flash', 'Battle.net', 'Thunder', 'QIHU360TotalSecurity', 'TencentQQGame', 'ThunderXMP', 'DriveTheLife', 'AdobeFireworks', 'AdobeImageReady7.0', 'AdobeImageReadyCS', 'AdobePhotoshopElements12', 'AdobeIllustrator', 'AdobeDreamweaver', 'AdobePremiereProCC', 'AdobePremiereElements12', 'AcrobatDistiller10', 'RealPlayer', 'RealPlayerSP', 'RealPlayer15', 'RealPlayer16', 'RealPlayerCloud', 'AVIPreview', 'Steam', 'Xfire', 'XMLSpy', 'SWiSH', 'PaintShopPro7', 'PaintShopPro8', 'PaintShopPro9', 'PaintShopProX', 'PaintShopProXI', 'PaintShopProX2', 'PaintShopProX3', 'PaintShopProX4', 'PaintShopProX5', 'PaintShopProX6', 'LogMeIn', 'WinPatrol', 'VirtualCloneDrive', 'CloneCD', 'ImgBurn', 'IZArc', 'TUGZip', 'SUPERAntiSpyware', 'SpywareTerminator', 'MalwarebytesAnti-Malware', 'iTunes', 'QQPCMgr', 'BaiduYunGuanjia', 'YY', 'RegEdit', 'GameExplorer', 'VirtualDub', 'TextPad', 'WindowsMovieMaker', 'FreshDownload', 'PKZip', 'PicoZip', 'ZipMagic', 'AceHTML', 'EwidoAnti-Malware', 'AVGAnti-Spyware', 'XilisoftVideoConverter']
TRASH_APPS = ['MSOffice97', 'MSOfficeXP', 'MSOffice2003', 'MSOffice2007', 'MSOffice2010', 'MSOffice2013', 'MSOffice2016', 'OfficePicture', 'MSN', 'AcrobatReader', 'WinZip', 'WinRar', 'YahooMessenger', 'SunJava', '7Zip', 'GoogleEarth', 'DaemonTools', 'BitTorrent', 'AdobePhotoshop', 'PDFCreator', 'PDFArchitect', 'AppleInstallCache', 'MESCache', 'KingsoftOffice', 'UltraEdit', 'UltraISO', 'Skype', 'uTorrent', 'MicrosoftSilverlight', 'VLCMediaPlayer', 'CorelVideoStudioPro', 'QuickTimePlayer', 'TeamViewer', 'MSOneDrive', 'RealVNC', 'OpenOffice', 'OxygenXMLEditor', 'AOLInstantMessenger', 'CamfrogVideoChat', 'MirandaInstantMessenger', 'Pidgin', 'ooVoo', 'TeamSpeak', 'VentriloClient', 'VentriloServer', 'MySpaceIM', 'AcronisTrueImage', 'Tango', 'Tag&Rename', 'FormatFactory', 'VirtualDJ', 'NitroPDFReader', 'NitroPro', 'StardockWindowBlinds', 'AimersoftVideoConverter', 'WondershareVideoConverter', 'SyncBackFree', 'Picasa', 'SublimeText', 'TheBat', 'HandBrake', 'PhotodexProShowProducer', 'NVIDIAInstallFiles', 'SonyVegasPro', 'ConnectifyHotspot', 'ExpressScribe', 'SamsungKies', 'dBpoweramp', 'KMPlayer', 'KantarisMediaPlayer', 'ABBYYFineReader', 'McAfeeAntiVirus', 'Paint.net', 'AdobeAir', 'Evernote', 'Sketchup', 'CDBurnerXP', 'DirectoryOpus', 'GomPlayer', 'MailWasherPro', 'FoxitPhantomPDF', 'Gadu-Gadu', 'Anonymizer', 'InkScape', 'DVDFab', 'CopernicDesktopSearch', '4Sync', 'UniversalExtractor', 'DivXplayer', 'CyberLinkAudioDirector', 'CyberLinkPowerDirector', 'CyberLinkPhotoDirector', 'AlZip', 'RegEditX', 'Notepad++', 'AkelPad', 'PhotoScape', 'BlueStacks', 'ManyCam', 'XnView', 'FastStoneImageViewer', 'FastStoneCapture', 'QQ', 'AIMP3', 'GIMP', 'VSOBlu-rayConverterUltimate', 'VSODVDConverterUltimate', 'FreemakeVideoConverter', 'FreemakeVideoDownloader', 'FreemakeAudioConverter', 'ConvertXToDVD', 'I2P', 'CoffeeCupHTMLEditor', 'AnyVideoConverterUltimate', 'FoxitReader', 'GoZilla', 'MagicISO', 'Zune', 'BreezeBrowserPro', 'PerfectDisk', 'PowerISO', 'CamtasiaStudio', 'ACDSee', 'YahooToolbar', 'AdvancedSearchbar', 'WinLiveToolbar', 'GoogleToolbar', 'GoogleDeskbar', 'GoogleCalendar', 'GoogleTalk', 'MSSearchHelper', 'NoteXpad', 'Ditto', 'Pando', 'Last.FM', 'FeedDemon', 'WinDiff', 'CompareIt', 'ExamDiff', 'AshampooBurningStudio', 'Battle.net', 'Thunder', 'QIHU360TotalSecurity', 'TencentQQGame', 'ThunderXMP', 'DriveTheLife', 'AdobeFireworks', 'AdobeImageReady7.0', 'AdobeImageReadyCS', 'AdobePhotoshopElements12', 'AdobeIllustrator', 'AdobeDreamweaver', 'AdobePremiereProCC', 'AdobePremiereElements12', 'AcrobatDistiller10', 'RealPlayer', 'RealPlayerSP', 'RealPlayer15', 'RealPlayer16', 'RealPlayerCloud', 'AVIPreview', 'Steam', 'Xfire', 'XMLSpy', 'SWiSH', 'PaintShopPro7', 'PaintShopPro8', 'PaintShopPro9', 'PaintShopProX', 'PaintShopProXI', 'PaintShopProX2', 'PaintShopProX3', 'PaintShopProX4', 'PaintShopProX5', 'PaintShopProX6', 'LogMeIn', 'WinPatrol', 'VirtualCloneDrive', 'CloneCD', 'ImgBurn', 'IZArc', 'TUGZip', 'SUPERAntiSpyware', 'SpywareTerminator', 'MalwarebytesAnti-Malware', 'iTunes', 'QQPCMgr', 'BaiduYunGuanjia', 'YY', 'RegEdit', 'GameExplorer', 'VirtualDub', 'TextPad', 'WindowsMovieMaker', 'FreshDownload', 'PKZip', 'PicoZip', 'ZipMagic', 'AceHTML', 'EwidoAnti-Malware', 'AVGAnti-Spyware', 'XilisoftVideoConverter']

FILES = {
    "commoncfg.ini": [
        ("SystemClean", ["LogFile", "IISLog", "ThumbCache", "RemoteDesktop", "FontCache", "MetroCache", "WindowsSysCache",
                         "WinInstallerCache", "WinSxsBackup", "DownloadedPatch", "Prefetch", "Recyclebin", "SysTemp",
                         "UserTemp", "Dump", "ErrorReport", "InvalidLnk", "InvalidStartMenu", "InvalidScTask"]),
        ("InternetClean", ["IECahce", "MSEdgeCache", "ChromeCache", "FireFoxCache", "OperaCache", "OperaSiteIcon",
                           "SafariCache", "PaleMoonCache", "YandexCache", "VivaldiCache"]),
        ("SystemTrace", ["RunStartMenu", "Recentdocuments", "ExplorerMRU", "TraryNotify", "SearchList", "Networkmapping", "JumpList"]),
        ("InternetTrace", ["IEHistory", "IEAddressBarHistory", "IEForm", "IEPass", "LastDownloadDir", "MSEdgeHistory",
                           "MSEdgeDownloadHistory", "MSEdgeRecentlyTypedURLs", "MSEdgeSavedFormInformation",
                           "MSEdgeSavedPasswords", "MSEdgeSession", "Chromelocalstorage", "ChromeForm", "ChromePass",
                           "ChromeSession", "FireFoxForm", "FireFoxPass", "FireFoxOther", "OperaHistory", "OperaSessions",
                           "OperaURLHistory", "OperaPassword", "SafariHistory", "SafariPass", "PaleMoonHistory",
                           "PaleMoonDownloadHistory", "PaleMoonSession", "PaleMoonSitePreferences",
                           "PaleMoonSavedFormInformation", "YandexLocalstorage", "YandexForm", "Yandexpass", "YandexSession",
                           "Vivaldilocalstorage", "VivaldiForm", "VivaldiSavedpasswords", "VivaldiSession"]),
        ("WindowsComponents", ["WindowsMediaPlayer", "WindowsWordpad", "WindowsDefender", "WindowsPaint"]),
        ("Cookies", ["IECookies", "DOMStoreCookies", "MSEdgeCookies", "ChromeCookies", "FireFoxCookies", "OperaCookies",
                     "SafariCookies", "PaleMoonCookies", "YandexCookies", "VivaldiCookies", "AdobeFlash"]),
        ("OtherApps", COMMON_APPS),
    ],
    "trashcfg.ini": [
        ("SystemClean", ["SysTemp", "UserTemp", "InvalidLnk", "ThumbCache", "Dump", "ErrorReport", "DownloadedPatch", "LogFile",
                         "RemoteDesktop", "FontCache", "InvalidStartMenu", "MetroCache", "WinInstallerCache", "WinSxsBackup",
                         "Office", "WindowsSysCache", "InvalidScTask"]),
        ("InternetClean", ["IECahce", "ChromeCache", "FireFoxCache", "SafariCache", "SafariHistory", "OperaCache",
                           "OperaSiteIcon", "PaleMoonCache", "MSEdgeCache", "YandexCache", "VivaldiCache"]),
        ("Media", ["Flash"]),
        ("WindowsComponents", ["WindowsMediaPlayer", "WindowsWordpad", "WindowsDefender", "WindowsPaint"]),
        ("OtherApps", TRASH_APPS),
    ],
    "tracecfg.ini": [("SystemTrace", ["RunStartMenu", "Recentdocuments", "ExplorerMRU", "IEAddressBarHistory"])],
}
# The daily notice's own rules: the checkup's junk roots and its trace root, category for category, so
# the totals the notice shows are what the checkup cleans after its "Clean Now"; the applications
# root is carried as data (its type never counts).
FILES["noticecfg.ini"] = [(root, dict(FILES["trashcfg.ini"])[root]) for root in ("SystemClean", "InternetClean")] + \
                         [("SystemTrace", dict(FILES["tracecfg.ini"])["SystemTrace"]), ("OtherApps", TRASH_APPS)]
# Root types that differ per file: the trash file's components and applications are traces.
TYPE_OVERRIDE = {("trashcfg.ini", "WindowsComponents"): "Trace", ("trashcfg.ini", "OtherApps"): "Trace"}
# Default ticks that differ per file: the trash file's browser junk is ticked as a whole by the checkup
# and the silent clean, and a browser's history and last session are not junk.
REC_OVERRIDE = {("trashcfg.ini", "SafariHistory"): 0, ("noticecfg.ini", "SafariHistory"): 0}

PRIVACY = [
    c("ViewedImg", "Recently viewed pictures", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs\\.jpg|(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs\\.png|(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs\\.bmp|(RegExpr="*")']),
    c("WatchedVideo", "Recently watched videos", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList|(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\MediaPlayer\\Player\\RecentURLList|(RegExpr="*")']),
    c("AccessFiles", "Recently opened files", [f"File|%recent%|(Filter=*.lnk){F0}"]),
    c("VisitedWeb", "History of visited pages", ["IECache|(Type=IEUrl)"]),
]
def section(name, d):
    out = [f"[{name}]"]
    if d["icon"]:
        out.append(f"icon={d['icon']}")
    out.append(f"TranName={d['name']}")
    out.append(f"DefaultName={d['caption']}")
    if d.get("subtype"):
        out.append(f"subtype={d['subtype']}")
        out.append(f"DefTypeName=Applications")
    if d["exists"]:
        out.append(f"Exists={d['exists']}")
    out += d["extra"]
    if d["path"]:
        out.append(f"Path={d['path']}")
    if d["ctype"]:
        out.append(f"Type={d['ctype']}")
    out.append(f"Recommended={d['rec']}")
    for i, item in enumerate(d["items"]):
        out.append(f"Item{i}={item}")
    return out

def write(fname, roots, cats_by_name, header=None):
    lines = ["; Built-in cleaning rules. Written by make_rules.py from its category table; edit the table.", ""]
    if header:
        lines += header + [""]
    for i, (root, names) in enumerate(roots):
        rtype, tran, caption, image = ROOTS[root]
        rtype = TYPE_OVERRIDE.get((fname, root), rtype)
        lines += [f"[Root{i}]", f"Name={root}", f"Type={rtype}", f"TranName={tran}", f"DefaultName={caption}", f"Image={image}", ""]
    lines += PATHS.splitlines() + [""]
    for root, names in roots:
        for j, n in enumerate(names):
            d = dict(cats_by_name[n])
            d["rec"] = REC_OVERRIDE.get((fname, n), d["rec"])
            lines += section(f"{root}{j}", d) + [""]
    text = "\r\n".join(lines) + "\r\n"
    text.encode("ascii")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), fname), "w", newline="") as f:
        f.write(text)

for fname, roots in FILES.items():
    write(fname, roots, BY_NAME)
write("privacycfg.ini", [("PrivacyClean", [d["name"] for d in PRIVACY])], {d["name"]: d for d in PRIVACY})

# The privacy eraser page's rules: one category with one internet-cache finder.
def write_pcfg():
    lines = ["; Built-in cleaning rules. Written by make_rules.py; edit it there.", "",
             "[Root]", "count=1", "",
             "[Root0]", "Name=PrivacyClean", "Type=Trace", "TranName=TypePrivacyClean", "DefaultName=Privacy Clean",
             "Image=0", "Count=1", "",
             "[PrivacyClean0]", "TranName=PriveacyAll",
             'DefaultName="Protect your privacy by erasing personal tracking data"', "Recommended=1",
             "Item0=IECache|(Type=IEFile,IEUrl,IEImages,IEMoive)", ""]
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pcfg.ini"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")

write_pcfg()
