#!/usr/bin/env python3
"""Writes the built-in cleaning rule files from one table of categories.

Every category is described once below; the rule files list which categories each of their roots
holds, in order. Run after changing the table: python3 make_rules.py (writes *.cfg.ini here).
"""
import os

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
        f"File|%LOCAL_APPDATA%\\Mozilla\\Firefox|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)(PathMatch=Profiles\\\\.*.default.*\\\\cache2\\\\entries)",
        f"File|%LOCAL_APPDATA%\\Mozilla\\Firefox|(Filter=*.*)(FindInSubFolder=0)(RemoveSubFolder=0)(Exclude=)(PathMatch=Profiles\\\\.*.default.*\\\\jumpListCache)"],
      icon="MozillaFirefox", exists="%APPDATA%\\Mozilla\\Firefox\\Profiles.ini", path="FirFoxTableFile"),
    c("OperaCache", "Opera cache", [f"File|{OPERA_LOCAL}\\Cache|(Filter=*.*){F}"], icon="Opera", exists=OPERA_BASE),
    c("OperaSiteIcon", "Opera site icons", [f"SQL|{OPERA_BASE}\\Favicons|(TableName=favicons)"], icon="Opera", exists=OPERA_BASE),
    c("SafariCache", "Safari cache", [f"File|%LOCAL_APPDATA%\\Apple Computer\\Safari|(Filter=Cache.db;*.cache){F1}"], icon="Safari", exists=SAFARI),
    c("PaleMoonCache", "Pale Moon cache", [f"File|%LOCAL_APPDATA%\\Moonchild Productions\\Pale Moon\\%Path%\\cache2|(Filter=*.*){F}"],
      icon="PaleMoon", exists="%APPDATA%\\Moonchild Productions\\Pale Moon\\profiles.ini", path="PaleMoonTableFile"),
    c("YandexCache", "Yandex Browser cache", YANDEX["Cache"], icon=YANDEX["Icon"], exists=YANDEX["Exists"]),
    c("VivaldiCache", "Vivaldi cache", VIVALDI["Cache"], icon=VIVALDI["Icon"], exists=VIVALDI["Exists"]),
    c("SafariHistory", "Safari history", [f"File|{SAFARI}|(Filter=History.plist;History.db;LastSession.plist){F0}"], icon="Safari", exists=SAFARI),
    c("Flash", "Flash Player cache", [f"File|%APPDATA%\\Macromedia\\Flash Player\\#SharedObjects;%APPDATA%\\Adobe\\Flash Player\\AssetCache|(Filter=*.*){F}"], icon="Flash",
      exists="%APPDATA%\\Macromedia\\Flash Player"),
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
        f"File|%LOCAL_APPDATA%\\Microsoft\\Media Player|(Filter=*.wmdb;*.tmp){F0}"], icon="MediaPlayer"),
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

def app(name, caption, exists, items, rec=1, **kw):
    d = c(name, caption, items, rec=rec, icon=name, exists=exists, **kw)
    d["subtype"] = "Applications"
    return d

APPS = [
    app("MSOffice2010", "Microsoft Office 2010", "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\14.0(reg)", [
        'RegKey|HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\14.0|(FindInSubKey=1)(KeyList=File MRU;Place MRU)(ShowValues=1)',
        f"File|%APPDATA%\\Microsoft\\Office\\Recent|(Filter=*.lnk){F0}"]),
    app("MSOffice2016", "Microsoft Office 2016", "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\16.0(reg)", [
        'RegKey|HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\16.0|(FindInSubKey=1)(KeyList=File MRU;Place MRU)(ShowValues=1)',
        f"File|%LOCAL_APPDATA%\\Microsoft\\Office\\16.0\\OfficeFileCache|(Filter=*.*){F}"]),
    app("AcrobatReader", "Adobe Reader", "HKEY_CURRENT_USER\\Software\\Adobe\\Acrobat Reader(reg)", [
        'RegKey|HKEY_CURRENT_USER\\Software\\Adobe\\Acrobat Reader|(FindInSubKey=1)(KeyList=cRecentFiles;cRecentFolders)',
        f"File|%LOCAL_APPDATA%\\Adobe\\Acrobat|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=0)(Exclude=)(PathMatch=\\\\Cache$)"]),
    app("WinZip", "WinZip", "HKEY_CURRENT_USER\\Software\\Nico Mak Computing\\WinZip(reg)", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Nico Mak Computing\\WinZip\\filemenu|(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\Nico Mak Computing\\WinZip\\extract|(RegExpr="(?i)extract\\d+")']),
    app("WinRar", "WinRAR", "HKEY_CURRENT_USER\\Software\\WinRAR(reg)", [
        'RegValue|HKEY_CURRENT_USER\\Software\\WinRAR\\ArcHistory|(RegExpr="*")',
        'RegValue|HKEY_CURRENT_USER\\Software\\WinRAR\\DialogEditHistory\\ExtrPath|(RegExpr="*")']),
    app("SunJava", "Java cache", "%LOCAL_APPDATA_LOW%\\Sun\\Java", [f"File|%LOCAL_APPDATA_LOW%\\Sun\\Java\\Deployment\\cache|(Filter=*.*){F}"],
        path="JavaCacheFolder"),
    app("7Zip", "7-Zip", "HKEY_CURRENT_USER\\Software\\7-Zip(reg)", [
        'RegValue|HKEY_CURRENT_USER\\Software\\7-Zip\\Compression|(ValueList=ArcHistory)',
        'RegValue|HKEY_CURRENT_USER\\Software\\7-Zip\\Extraction|(ValueList=PathHistory)',
        'RegValue|HKEY_CURRENT_USER\\Software\\7-Zip\\FM|(ValueList=CopyHistory;FolderHistory)']),
    app("GoogleEarth", "Google Earth", "%LOCAL_APPDATA_LOW%\\Google\\GoogleEarth", [f"File|%LOCAL_APPDATA_LOW%\\Google\\GoogleEarth|(Filter=dbCache.dat;dbCache.dat.index){F0}"]),
    app("Skype", "Skype", "%APPDATA%\\Skype", [f"File|%APPDATA%\\Skype|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=0)(Exclude=)(PathMatch=\\\\chatsync\\\\|\\\\media_messaging\\\\)"], rec=0),
    app("uTorrent", "uTorrent", "%APPDATA%\\uTorrent", [f"File|%APPDATA%\\uTorrent|(Filter=*.old;dht.dat.old;*.torrent.old){F0}"]),
    app("BitTorrent", "BitTorrent", "%APPDATA%\\BitTorrent", [f"File|%APPDATA%\\BitTorrent|(Filter=*.old){F0}"]),
    app("VLCMediaPlayer", "VLC media player", "%APPDATA%\\vlc", [f"File|%APPDATA%\\vlc|(Filter=vlc-qt-interface.ini.bak;*.dat){F0}",
                                                                   f"File|%APPDATA%\\vlc\\art|(Filter=*.*){F}"]),
    app("TeamViewer", "TeamViewer", "%programfiles%\\TeamViewer", [f"File|%programfiles%\\TeamViewer|(Filter=*.log){F0}",
                                                                     f"File|%APPDATA%\\TeamViewer|(Filter=*.log){F0}"]),
    app("MSOneDrive", "Microsoft OneDrive", "%LOCAL_APPDATA%\\Microsoft\\OneDrive", [f"File|%LOCAL_APPDATA%\\Microsoft\\OneDrive\\logs|(Filter=*.odl;*.odlgz;*.log){F1}"]),
    app("Notepad++", "Notepad++", "%APPDATA%\\Notepad++", [f"File|%APPDATA%\\Notepad++\\backup|(Filter=*.*){F0}",
                                                            f"File|%APPDATA%\\Notepad++|(Filter=session.xml){F0}"], rec=0),
    app("GIMP", "GIMP", "%APPDATA%\\GIMP", [f"File|%APPDATA%\\GIMP\\2.10\\tmp;%LOCAL_APPDATA%\\GIMP\\2.10\\thumbnails|(Filter=*.*){F}"],
        extra=["Exists0=%programfiles%\\GIMP 2\\bin\\gimp-2.10.exe"]),
    app("Steam", "Steam", "HKEY_CURRENT_USER\\Software\\Valve\\Steam(reg)", [f"File|%programfiles%\\Steam\\logs;%programfiles%\\Steam\\dumps|(Filter=*.*){F1}",
                                                                             f"File|%programfiles%\\Steam\\appcache\\httpcache|(Filter=*.*){F}"]),
    app("iTunes", "iTunes", "%APPDATA%\\Apple Computer\\iTunes", [f"File|%LOCAL_APPDATA%\\Apple Computer\\iTunes\\SubscriptionPlayCache|(Filter=*.*){F}"]),
    app("Paint.net", "Paint.NET", "HKEY_CURRENT_USER\\Software\\paint.net(reg)", ['RegValue|HKEY_CURRENT_USER\\Software\\paint.net|(RegExpr="(?i)File\\.MostRecent\\..*")']),
    app("PDFCreator", "PDFCreator", "%programfiles%\\PDFCreator", [f"File|%LOCAL_APPDATA%\\PDFCreator\\Temp|(Filter=*.*){F}"]),
    app("FoxitReader", "Foxit Reader", "HKEY_CURRENT_USER\\Software\\Foxit Software\\Foxit Reader(reg)", [
        'RegKey|HKEY_CURRENT_USER\\Software\\Foxit Software\\Foxit Reader|(FindInSubKey=1)(KeyList=Recent File List)(ShowValues=1)']),
    app("XnView", "XnView", "%APPDATA%\\XnView", [f"File|%APPDATA%\\XnView|(Filter=XnView.db;*.tmp){F0}"]),
    app("FastStoneImageViewer", "FastStone Image Viewer", "%LOCAL_APPDATA%\\FastStone\\FSIV", [f"File|%LOCAL_APPDATA%\\FastStone\\FSIV|(Filter=*.db){F0}"]),
    app("AIMP3", "AIMP", "%APPDATA%\\AIMP", [f"File|%APPDATA%\\AIMP|(Filter=*.log){F1}"]),
    app("ImgBurn", "ImgBurn", "%APPDATA%\\ImgBurn", [f"File|%APPDATA%\\ImgBurn\\Log Files|(Filter=*.log){F0}"]),
    app("MalwarebytesAnti-Malware", "Malwarebytes", "%programdata%\\Malwarebytes", [f"File|%programdata%\\Malwarebytes\\MBAMService\\logs|(Filter=*.log){F0}"]),
    app("SublimeText", "Sublime Text", "%APPDATA%\\Sublime Text 3", [f"File|%APPDATA%\\Sublime Text 3\\Cache|(Filter=*.*){F}",
                                                                    f"File|%APPDATA%\\Sublime Text 3\\Local|(Filter=Session.sublime_session){F0}"], rec=0),
    app("HandBrake", "HandBrake", "%APPDATA%\\HandBrake", [f"File|%APPDATA%\\HandBrake\\logs|(Filter=*.txt){F0}"]),
    app("NVIDIAInstallFiles", "NVIDIA installer files", "%SystemDrive%\\NVIDIA", [f"File|%drive%\\NVIDIA\\DisplayDriver|(Filter=*.*){F}"], rec=0),
    app("Thunder", "Thunder", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Thunder Network\\ThunderOem(reg)", [f"File|%programdata%\\Thunder Network\\Thunder\\Profiles|(Filter=*.log;*.tmp){F1}"]),
    app("ThunderXMP", "Thunder Media Player", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Thunder Network\\Xmp(reg)", [f"File|%APPDATA%\\Thunder Network\\Xmp\\ImageCache|(Filter=*.*){F}"]),
    app("TeamSpeak", "TeamSpeak", None, [f"File|%APPDATA%\\TS3Client\\logs|(Filter=*.log){F0}"],
        extra=["Exists0=%ProgramFiles%\\TeamSpeak 3 Client\\ts3client_win32.exe", "Exists1=%APPDATA%\\TS3Client"]),
    app("GameExplorer", "Game Explorer cache", None, [f"File|%LOCAL_APPDATA%\\Microsoft\\Windows\\GameExplorer|(Filter=*.*){F}"],
        extra=["Exists0=winvistaup", "Exists1=%LocalAppData%\\Microsoft\\Windows\\GameExplorer"], rec=0),
    app("RegEdit", "Registry Editor last key", "%windir%\\regedit.exe", [
        'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit|(RegExpr="LastKey")']),
]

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

APP_NAMES = [d["name"] for d in APPS]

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
        ("OtherApps", APP_NAMES),
    ],
    "trashcfg.ini": [
        ("SystemClean", ["SysTemp", "UserTemp", "InvalidLnk", "ThumbCache", "Dump", "ErrorReport", "DownloadedPatch", "LogFile",
                         "RemoteDesktop", "FontCache", "InvalidStartMenu", "MetroCache", "WinInstallerCache", "WinSxsBackup",
                         "Office", "WindowsSysCache", "InvalidScTask"]),
        ("InternetClean", ["IECahce", "ChromeCache", "FireFoxCache", "SafariCache", "SafariHistory", "OperaCache",
                           "OperaSiteIcon", "PaleMoonCache", "MSEdgeCache", "YandexCache", "VivaldiCache"]),
        ("Media", ["Flash"]),
        ("WindowsComponents", ["WindowsMediaPlayer", "WindowsWordpad", "WindowsDefender", "WindowsPaint"]),
        ("OtherApps", APP_NAMES),
    ],
    "tracecfg.ini": [("SystemTrace", ["RunStartMenu", "Recentdocuments", "ExplorerMRU", "IEAddressBarHistory"])],
}
# Root types that differ per file: the trash file's components and applications are traces.
TYPE_OVERRIDE = {("trashcfg.ini", "WindowsComponents"): "Trace", ("trashcfg.ini", "OtherApps"): "Trace"}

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
PCFG_ALL = c("PriveacyAll", "All privacy traces", ["IECache|(Type=IEUrl;IECookies;IEFile)", f"File|%recent%|(Filter=*.lnk){F0}",
                                                    'RegValue|HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU|(RegExpr="*")'])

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
            lines += section(f"{root}{j}", cats_by_name[n]) + [""]
    text = "\r\n".join(lines) + "\r\n"
    text.encode("ascii")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), fname), "w", newline="") as f:
        f.write(text)

for fname, roots in FILES.items():
    write(fname, roots, BY_NAME)
write("privacycfg.ini", [("PrivacyClean", [d["name"] for d in PRIVACY])], {d["name"]: d for d in PRIVACY})
write("pcfg.ini", [("PrivacyClean", ["PriveacyAll"])], {"PriveacyAll": PCFG_ALL}, header=["[Root]", "count=1"])
