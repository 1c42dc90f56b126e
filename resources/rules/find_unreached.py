#!/usr/bin/env python3
"""Lists, per application category of the two large rule files, the places that public cleaner lists
name for the application and that no rule of the category reaches.

    python3 find_unreached.py [--facts DIR] [--all] [--only NAME[,NAME...]]

DIR holds the two public lists: winapp2/Winapp2.ini and bleachbit-cleaners/*.xml (default: the
facts folder beside the repository). Places the lists themselves mark as settings, databases or the
user's data (an entry or option about sessions, backups, passwords, chats, settings, or one that
carries a warning), places in another account's registry hive and places of other operating systems
are left out. Places left out on purpose (ON_PURPOSE below) are printed with their reason. --all
prints the reached places too. A place under a folder the lists name by a wildcard that our rules
reach only under versions they name by a year ("SketchUp 2017") counts as reached only when this
year's version is reached too: folders of rules take no wildcards, so each version is a rule.
"""
import argparse
import datetime
import fnmatch
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
RULE_FILES = ["commoncfg.ini", "trashcfg.ini"]

# Folder macros of both lists and of our rules, each to one token.
MACROS = {
    "appdata": "{AD}", "localappdata": "{LAD}", "local_appdata": "{LAD}", "locallowappdata": "{LOW}",
    "local_appdata_low": "{LOW}", "programdata": "{PD}", "commonappdata": "{PD}", "common_appdata": "{PD}",
    "allusersprofile": "{PD}", "programfiles": "{PF}", "programw6432": "{PF}", "programfiles(x86)": "{PF}",
    "commonprogramfiles": "{PF}\\Common Files", "program_files_common": "{PF}\\Common Files",
    "windir": "{WIN}", "systemroot": "{WIN}", "userprofile": "{UP}", "profile": "{UP}", "documents": "{DOCS}",
    "personal": "{DOCS}", "temp": "{TMP}", "tmp": "{TMP}", "systemdrive": "{SD}", "drive": "{SD}",
    "public": "{PUB}", "music": "{UP}\\Music", "pictures": "{UP}\\Pictures", "video": "{UP}\\Videos",
    "ielocalappdata": "{LAD}", "localapp": "{LAD}",
}
SPELLED_OUT = [("{UP}\\appdata\\locallow", "{LOW}"), ("{UP}\\appdata\\local", "{LAD}"), ("{UP}\\appdata\\roaming", "{AD}"),
               ("{LAD}\\temp", "{TMP}")]

# Entry and option names in the lists that say what they take is the user's data or settings.
MARK_WORDS = ["backup", "unsaved", "session", "setting", "preference", "database", "password", "login", "cookie",
              "chat", "message", "conversation", "savegame", "saved game", "licen", "bookmark", "profile", "autofill",
              "form data", "credential", "account"]

# Public entries that share a name with one of our categories but are another program, and entries
# under another name that are ours. Keys are list entry names (without " *"), values category names.
ALIASES = {
    "Adobe Acrobat Reader DC": "AcrobatReader", "Adobe Reader": "AcrobatReader", "Acrobat Reader": "AcrobatReader",
    "Java": "SunJava", "Java Cache": "SunJava", "Daemon Tools Lite": "DaemonTools", "DAEMON Tools": "DaemonTools",
    "Microsoft OneDrive": "MSOneDrive", "OneDrive": "MSOneDrive", "Windows Live Messenger": "WLM",
    "TeamSpeak 3": "TeamSpeak", "TeamSpeak 3 Client": "TeamSpeak", "uTorrent": "uTorrent", "µTorrent": "uTorrent",
    "Malwarebytes": "MalwarebytesAnti-Malware", "Malwarebytes Anti-Malware": "MalwarebytesAnti-Malware",
    "Notepad++": "Notepad++", "Paint.NET": "Paint.net", "Windows Media Player": "WindowsMediaPlayer",
    "VLC Media Player": "VLCMediaPlayer", "vlc": "VLCMediaPlayer", "gimp": "GIMP", "teamviewer": "TeamViewer",
    "winrar": "WinRar", "winzip": "WinZip", "yahoo_messenger": "YahooMessenger", "openoffice": "OpenOffice",
    "silverlight": "MicrosoftSilverlight", "Apple Software Update": "AppleInstallCache",
    "Microsoft Security Essentials": "MESCache", "WPS Office": "KingsoftOffice", "Kingsoft Office": "KingsoftOffice",
    "Sublime Text": "SublimeText", "Sublime Text 3": "SublimeText", "Battle.net": "Battle.net", "Evernote": "Evernote",
    "BlueStacks": "BlueStacks", "BlueStacks 5": "BlueStacks", "iTunes": "iTunes", "Steam": "Steam",
    "Office Picture Manager": "OfficePicture", "Picture Manager": "OfficePicture",
    "Microsoft Office": "MSOffice2016", "microsoft_office": "MSOffice2016",
}

# The user's own folders and another account's profile: no application rule walks them.
USER_FOLDERS = [("{up}\\documents", "in the user's documents"), ("{docs}", "in the user's documents"),
                ("{up}\\pictures", "in the user's pictures"), ("{up}\\videos", "in the user's videos"),
                ("{up}\\music", "in the user's music"), ("{pub}", "in the shared documents"),
                ("{win}\\system32\\config\\systemprofile", "in the system account's profile"),
                ("{win}\\syswow64\\config\\systemprofile", "in the system account's profile")]
# Files that hold a program's data, settings or the user's backups, whatever folder they lie in.
KEEPER_EXTENSIONS = {"db", "db-wal", "db-shm", "sqlite", "sdb", "xml", "ini", "xcu", "dat", "json", "cfg", "conf", "reg", "bak",
                     "benc", "bmk", "mgc", "lic", "key", "roaming"}

# Categories of one program's versions: a place any of them reaches is reached.
GROUPS = [["MSOffice97", "MSOfficeXP", "MSOffice2003", "MSOffice2007", "MSOffice2010", "MSOffice2013", "MSOffice2016", "Office"],
          ["RealPlayer", "RealPlayerSP", "RealPlayer15", "RealPlayer16", "RealPlayerCloud"],
          ["FoxitReader", "FoxitPhantomPDF"], ["AdobeImageReady7.0", "AdobeImageReadyCS"], ["QQ", "QQImg", "QQRFile"],
          ["PaintShopPro7", "PaintShopPro8", "PaintShopPro9", "PaintShopProX", "PaintShopProXI", "PaintShopProX2",
           "PaintShopProX3", "PaintShopProX4", "PaintShopProX5", "PaintShopProX6"]]

# Places of the lists that our rules leave on purpose, by category and a piece of the place's text.
ON_PURPOSE = [
    ("TeamViewer", "tvchatfilecache.db", "the chat's received-file index (a database of the user's files)"),
    ("TeamViewer", "{WIN}\\system32", "a log in Windows' own system folder, never walked"),
    ("Notepad++", "session.xml", "the session names the unsaved tabs kept in the backup folder"),
    ("Notepad++", "\\backup", "unsaved tabs"),
    ("Skype", "main.db", "the message history"),
    ("Steam", "userdata", "saved games and settings"),
    ("WindowsMediaPlayer", ".wmdb", "the library databases (ratings, play counts, edits)"),
    ("VLCMediaPlayer", "vlc-qt-interface.ini", "the player's settings file (only its .bak copy is junk)"),
    ("VLCMediaPlayer", "\\plugins", "the plugin index in the program folder, rebuilt only with rights the clean does not ask"),
    ("VLCMediaPlayer", "VideoLAN.VLC_paz6r1rewnh0a\\AC", "the app container's web state beside its settings"),
    ("OpenOffice", "registrymodifications.xcu", "the user's settings"),
    ("TeamViewer", "connections_incoming.txt", "the record of who connected to this computer"),
    ("TeamViewer", "{ad}\\teamviewer\\mru", "the user's saved connections"),
    ("WinRar", "{pf}\\winrar\\* (and below)", "the whole program folder (the program and its licence key)"),
    ("WinRar", "virtualstore", "the whole program folder (the program and its licence key)"),
    ("WinRar", "winrar sfx", "every value of a key that is not a list"),
    ("QuickTimePlayer", "favorite movies", "the user's chosen favourites"),
    ("ACDSee", "savedsearches", "the user's saved searches"),
    ("ACDSee", "[lastoptionpagename]", "a setting"),
    ("ACDSee", "[contactsheetfn]", "a setting"),
    ("ACDSee", "[imagemapfn]", "a setting"),
    ("dBpoweramp", "[dmcuserfolderstr]", "the output folder the user chose (a setting)"),
    ("CorelVideoStudioPro", "[working folder]", "a setting"),
    ("Tag&Rename", "[filelistheader]", "a setting"),
    ("XilisoftVideoConverter", "[last_output_dir]", "the output folder the user chose (a setting)"),
    ("XilisoftVideoConverter", "[last_snapshot_dir]", "the output folder the user chose (a setting)"),
    ("XilisoftVideoConverter", "[last_profile", "a setting"),
    ("XilisoftVideoConverter", "[recent_profiles]", "the user's conversion profiles"),
    ("XilisoftVideoConverter", "settings\\output", "a setting"),
    ("7Zip", "[panelpath0]", "the folder the file manager opens in (a setting)"),
    ("MSOffice2016", "officefilecache", "the upload cache that holds edits not yet synced"),
    ("MSOffice2016", "\\onenote\\", "notes not yet synced"),
    ("MSOffice2016", "\\templates\\", "the user's templates (Normal.dotm among them)"),
    ("MSOffice2016", "document building blocks", "the user's building blocks"),
    ("MSOffice2016", "\\uproof\\", "the dictionaries the user builds"),
    ("MSOffice2016", "user mru (every value)", "its lists (File MRU, Place MRU) are reached below it"),
    ("MSOffice2016", "recentnotebooks", "the notebooks the user keeps open"),
    ("MSOffice2016", "trustrecords", "the documents the user chose to trust"),
    ("Steam", "depotcache", "manifests the client needs to update the games"),
    ("UltraEdit", "autorec", "recovery copies of unsaved files"),
    ("FoxitReader", "lastsession", "the session"),
    ("ExpressScribe", "\\done", "finished dictations"),
    ("AshampooBurningStudio", "dialog", "the last folder of each dialog (a key per dialog that is not a list)"),
    ("AshampooBurningStudio", "selectimage", "the last folder of each dialog (a key per dialog that is not a list)"),
    ("AshampooBurningStudio", "dumpimage", "the last folder of each dialog (a key per dialog that is not a list)"),
    ("Paint.net", "{lad}\\paint.net\\* (and below)", "the whole folder, with the program's settings"),
    # Every application category but the burning suite, the OCR suite, Office, the image editor and the PDF reader.
    ("7Zip", "[panelpath1]", "the folder the file manager's second panel opens in (a setting)"),
    ("ACDSee", "\\presets\\", "the preset the user used last (a setting)"),
    ("AdobePremiereProCC", "\\common\\ptx", "a folder of the shared media components not known to hold only junk"),
    ("AimersoftVideoConverter", "\\datadict", "the helper's data dictionary, which it reads at start"),
    ("AIMP3", "!backup", "the previous version's files the updater keeps to roll back"),
    ("BitTorrent", "\\incomplete", "downloads not yet finished (the user's data)"),
    ("BitTorrent", "{low}\\bittorrent\\bittorrent_", "files the lists give only a name for; not taken on a guess"),
    ("uTorrent", "{low}\\utorrent\\utorrent_", "files the lists give only a name for; not taken on a guess"),
    ("uTorrent", "*.bad", "the copy of a damaged settings or resume file, kept to recover from"),
    ("uTorrent", "*.old", "the backups the client recovers its settings and resume files from"),
    ("uTorrent", "[computerid]", "the client's identity (a setting)"),
    ("BlueStacks", "bluestacks-services-updater", "a folder directly in the local application data: not all of it is taken on a guess"),
    ("SunJava", "javasharedresources", "a folder directly in the local application data: not all of it is taken on a guess"),
    ("SunJava", "{sd}\\users\\*", "every account's profile, not only the user's"),
    ("ConnectifyHotspot", "\\portal", "the program's own web pages"),
    ("ConvertXToDVD", "*.rtf", "the program's licence and release notes"),
    ("FreemakeVideoDownloader", "*.txt", "the program's licence and release notes"),
    ("FoxitReader", "release note", "the program's licence and release notes"),
    ("UltraEdit", "{pf}\\idm computer solutions\\ultraedit\\*.txt", "the program's licence and release notes"),
    ("WinRar", "*.diz", "the program's description file"),
    ("MalwarebytesAnti-Malware", "changelog.txt", "the program's release notes"),
    ("CopernicDesktopSearch", "\\searches", "the user's saved searches"),
    ("CyberLinkAudioDirector", "{lad}\\cyberlink\\audiodirector\\*\\* (and below)", "the whole folder of each version, not known to hold only junk"),
    ("CyberLinkPowerDirector", "hanuman", "a key of the editor's engine not known to hold only junk"),
    ("CyberLinkPowerDirector", "oldcachefolder", "where the cache was before the user moved it (a setting)"),
    ("DivXplayer", "[lastbrowsedir]", "the last folder of one dialog, not a list"),
    ("DivXplayer", "[lastbrwoseddir]", "the last folder of one dialog, not a list"),
    ("DivXplayer", "[outputdir]", "the output folder the user chose (a setting)"),
    ("DivXplayer", "\\divx player [", "the player of DivXNetworks, which no install lays out any more"),
    ("DivXplayer", "\\divx4windows [", "the codec's settings of DivXNetworks, which no install lays out any more"),
    ("DVDFab", "regrecord", "the registration records (the licence)"),
    ("DVDFab", "dvdfabcommon", "files of the suite's common part not known to be junk"),
    ("DVDFab", "\\templates\\", "Windows' templates folder, not the suite's"),
    ("DVDFab", "[defaultdir]", "the last folder of one dialog, not a list"),
    ("FastStoneCapture", "[_grbid]", "the program's identity (a setting)"),
    ("FoxitPhantomPDF", "autocomplete.ds", "the form filler's remembered entries (the user's data)"),
    ("FoxitPhantomPDF", "\\startpage\\", "the start page itself"),
    ("FoxitPhantomPDF", "\\cmap\\", "the OCR plugin's character maps (part of the program)"),
    ("FoxitPhantomPDF", "\\preferences\\history", "holds the session of the last run (LastSession)"),
    ("FoxitPhantomPDF", "[csfilesaveplgext]", "a setting"),
    ("FoxitPhantomPDF", "[csinitialopendir]", "the last folder of one dialog, not a list"),
    ("FoxitPhantomPDF", "jsplugins", "the plugins the user enabled (a setting)"),
    ("FoxitPhantomPDF", "commentpanel", "the comment filter the user chose (a setting)"),
    ("FoxitReader", "history.txt", "the start page's own file, not known to be only a list"),
    ("FoxitReader", "{lad}\\foxit reader\\*.txt", "files beside the crash dumps whose use is not known"),
    ("FoxitReader", "{lad}\\foxit reader\\*.zip", "files beside the crash dumps whose use is not known"),
    ("FoxitReader", "networkservice", "the network service account's profile of Windows XP"),
    ("FoxitReader", "[csfilesaveplgext]", "a setting"),
    ("FoxitReader", "[csinitialopendir]", "the last folder of one dialog, not a list"),
    ("Gadu-Gadu", "{win}\\temp", "Windows' own folder, never walked"),
    ("GIMP", "{lad}\\webkit", "a folder programs built on the web engine share, not GIMP's own"),
    ("GIMP", "\\documents", "a file the lists give only a name for; not taken on a guess"),
    ("GomPlayer", "{sd}\\nsispromotion_log.txt", "a file in the drive's root, where no rule reaches"),
    ("WondershareVideoConverter", "{sd}\\logwsvcuupdatehelper.log", "a file in the drive's root, where no rule reaches"),
    ("MalwarebytesAnti-Malware", "{sd}\\malwarebytes", "a folder in the drive's root, where no rule reaches"),
    ("WondershareVideoConverter", "se_tmp", "a folder directly in the roaming application data the lists give only a name for"),
    ("WondershareVideoConverter", "mediaserver\\*.txt", "the media server's files, not known to be logs"),
    ("I2P", "\\netdb", "the router's database of its peers"),
    ("iTunes", "cookies", "the store's sign-in cookies"),
    ("iTunes", "\\ac\\* (and below)", "the app container's web state beside its settings"),
    ("iTunes", "\\settings\\*.log", "the transaction logs of the app's settings store"),
    ("iTunes", "\\helium\\", "the app's registry store and its transaction logs"),
    ("iTunes", "\\desktop\\", "on the user's desktop"),
    ("OpenOffice", "\\desktop\\", "on the user's desktop"),
    ("VLCMediaPlayer", "\\settings\\*.log", "the transaction logs of the app's settings store"),
    ("VLCMediaPlayer", "\\helium\\", "the app's registry store and its transaction logs"),
    ("MailWasherPro", "regex.txt", "the user's filter expressions"),
    ("MailWasherPro", "updatesaiu.txt", "the updater's record, not known to be only a log"),
    ("MalwarebytesAnti-Malware", "regtrans-ms", "the transaction logs of the service's registry hive copies"),
    ("MalwarebytesAnti-Malware", "tm.blf", "the transaction logs of the service's registry hive copies"),
    ("MalwarebytesAnti-Malware", "scanresults", "the scan reports the program shows in its history"),
    ("MalwarebytesAnti-Malware", "igdump", "the graphics driver's dumps, not this program's"),
    ("McAfeeAntiVirus", "agentevents", "events waiting to be sent to the management server"),
    ("McAfeeAntiVirus", "modulecoreservice", "a service's files not known to be logs"),
    ("McAfeeAntiVirus", "\\mpf\\data", "the firewall's data (its rules)"),
    ("McAfeeAntiVirus", "siteadvisor\\*.txt", "text files beside the service's settings, not known to be logs"),
    ("MirandaInstantMessenger", "\\profiles", "the profiles (message history and contacts)"),
    ("MSOneDrive", "{lad}\\microsoft\\onedrive\\logs\\*", "only the log kinds go: the folder also holds the key files that read them"),
    ("MSOneDrive", "\\skydrive\\logs", "the client of Windows 8.1, which no install lays out any more"),
    ("MSOneDrive", "\\windows\\onedrive\\logs", "the client of Windows 8.1, which no install lays out any more"),
    ("MSOneDrive", "{lad}\\onedrive\\cache", "a folder no current client lays out"),
    ("MSOneDrive", "microsoftskydrive", "the store app, which is no longer offered"),
    ("MSOneDrive", "{win}\\system32\\logfiles", "Windows' own logs of the cloud files driver, never walked"),
    ("OpenOffice", "\\user\\*.tmp (and below)", "below the user folder lie the recovery copies of unsaved documents: only its own temporary files go"),
    ("OpenOffice", "program_old", "the previous program files the updater keeps"),
    ("PerfectDisk", "*.txt", "the defragmenter's reports, not known to be only logs"),
    ("Pidgin", "{up}\\recently-used.xbel", "a file in the profile root of toolkit versions Pidgin no longer ships"),
    ("QQ", "{pd}\\tencent files", "the program's shared data, not known to hold only junk"),
    ("RealPlayer", "cookies.txt", "the player's cookies"),
    ("RealPlayer", "realplayer.ste", "the player's state"),
    ("RealPlayer", "\\db\\", "the library database"),
    ("RealPlayer", "_scan", "what the library scan has seen, rebuilt only by a full rescan"),
    ("RealPlayer", "{lad}\\real\\realplayer\\ebwebview\\*", "the web view's state beside its cache"),
    ("RealPlayer", "\\s-*", "files the lists give only a name for; not taken on a guess"),
    ("RealPlayer", "watchfolders (every value)", "the folders the user chose to watch (a setting)"),
    ("SamsungKies", ".ml", "the media library's files"),
    ("SamsungKies", "device error recovery", "what recovers the user's phone after a failed firmware update"),
    ("Sketchup", "-journal", "the journal of a database of the web cache, never taken apart from it"),
    ("Steam", "rld!", "left by unlicensed copies of games, not by Steam"),
    ("Steam", "\\music\\_database", "the music library's database"),
    ("Steam", "\\steamapps\\*.icns", "files inside the installed games, which they may need"),
    ("Steam", "\\steamapps\\*.log", "files inside the installed games, which they may need"),
    ("Steam", "\\steamapps\\*.tmp", "files inside the installed games, which they may need"),
    ("Steam", "\\steamapps\\.ds_store", "files inside the installed games, which they may need"),
    ("Steam", "\\steamapps\\logfile.", "files inside the installed games, which they may need"),
    ("Steam", "\\steamapps\\common\\", "files inside the installed games, which they may need"),
    ("Steam", "\\downloading\\", "downloads in progress, which Steam resumes"),
    ("Steam", "\\workshop\\downloads", "downloads in progress, which Steam resumes"),
    ("TeamViewer", "connections.txt", "the record of the connections this computer made"),
    ("UltraEdit", "ebwebview", "the web view's state beside its cache"),
    ("VirtualDub", "saved filespecs", "the last folder of each dialog (a key per kind of file, not a list)"),
    ("WinRar", "[commentfile]", "a setting"),
    ("WinZip", "registry optimizer\\*\\log*", "files the lists name only by their first letters; not taken on a guess"),
    ("WinZip", "webcache*.jfm", "the flush map of the privacy tool's web-cache database, never taken apart from it"),
    ("XilisoftVideoConverter", "settings.old", "the previous settings, kept to recover from"),
    ("XnView", "[custompath]", "a setting"),
    ("XnView", "[pathbrowser]", "the folder the browser opens in (a setting)"),
    ("XnView", "[list_folder]", "a setting"),
    ("XnView", "[savefolder]", "the output folder the user chose (a setting)"),
    ("MicrosoftSilverlight", "{tmp}\\silverlight", "in the temporary folder, which the temporary files category cleans whole"),
]

# The disc burner, the OCR suite, the office suites, the image editor and the PDF reader.
LAST_FOLDER = "the last folder or file of one dialog (a value per dialog that is not a list)"
COUNTERS = "the program's counters and times of its own prompts (taking them brings its rating, purchase and tip prompts back)"
PALETTE = "the choices last used (symbols, animations, tools or languages: no file names)"
HIVE_LOGS = "the transaction logs of the app's settings hive (settings.dat.LOG1, User.dat.LOG1): taking them can lose its settings"
APP_CONTAINER = "the app container's whole folder, its cookies (the signed-in account) among it; its web cache is the store apps' category's"
WEBVIEW_STATE = ("the web view's state beside its caches: cookies, site and extension storage, service workers, LevelDB files and "
                 "their *.log journals, preloaded components, its version and shutdown records (the pages' sign-in depends on it)")
ON_PURPOSE += [
    ("AshampooBurningStudio", "select", LAST_FOLDER),
    ("AshampooBurningStudio", "browseimagefile", LAST_FOLDER),
    ("AshampooBurningStudio", "moviespage", LAST_FOLDER),
    ("AshampooBurningStudio", "\\logs (every value)", "a key of the program's own that is not known to be a list (it may hold its "
                                                      "logging settings); the log folders themselves are taken"),
    ("AshampooBurningStudio", "\\tempfiles (every value)", "a key of the program's own that is not known to be a list (it may hold "
                                                           "its temporary-folder settings); the temp folders themselves are taken"),
    ("AshampooBurningStudio", "\\unknown project (every value)", "a project kind's key of dialog settings, not a list"),
    ("ABBYYFineReader", "datafile.bin", "a data file of the program whose content is not known (not named a cache or log)"),
    ("ABBYYFineReader", "cacheduserdictionaries", "copies of the dictionaries the user builds"),
    ("ABBYYFineReader", "*.bmp", "pictures of scanned pages, which may not yet be saved elsewhere"),
    ("ABBYYFineReader", "*.cnt", "the help's contents file, part of the program"),
    ("ABBYYFineReader", "\\resource\\", "lists shipped in the program's resource folders (part of the program)"),
    ("ABBYYFineReader", "{sd}\\temp\\fr*", "folders at the drive's root named by a prefix alone (FR*), which other programs' "
                                             "and the user's folders may share"),
    ("ABBYYFineReader", "signature", "the signature the user set up (its picture and certificate)"),
    ("ABBYYFineReader", "[lastwebfoldersnames]", "the web folders the user saves to (addresses the user typed)"),
    ("ABBYYFineReader", "[lastdeleteneedlessextradata]", "a setting (the last choice of a dialog)"),
    ("ABBYYFineReader", "path]", LAST_FOLDER),
    ("ABBYYFineReader", "folder]", LAST_FOLDER),
    ("ABBYYFineReader", "page]", "a setting (the page of a dialog last shown)"),
    ("ABBYYFineReader", "[lasttascenario]", "a setting (the task last chosen)"),
    ("ABBYYFineReader", "language", PALETTE),
    ("ABBYYFineReader", "count]", COUNTERS),
    ("ABBYYFineReader", "[lastuse", COUNTERS),
    ("ABBYYFineReader", "[lastget", COUNTERS),
    ("ABBYYFineReader", "[lastsend", COUNTERS),
    ("MSOffice2016", "\\office\\recent\\*", "the recent folder's other files: its shortcuts (*.lnk), the list itself, are taken"),
    ("MSOffice2016", "powerpoint\\sync\\temp", "the sync's working copies (edits not yet uploaded may wait there)"),
    ("MSOffice2016", "automaticdestinations", "the programs' jump lists, which hold the files the user pinned beside the recent "
                                              "ones (the system's jump-list category takes them on request)"),
    ("MSOffice2016", "{lad}\\microsoft help", "the help viewer of Office 2003 and 2007, which no install of today lays out"),
    ("MSOffice2016", "msoidentitycrl", "the sign-in service's working folder (the account's sign-in state)"),
    ("MSOffice2016", "_8wekyb3d8bbwe\\ac\\", APP_CONTAINER),
    ("MSOffice2016", "_8wekyb3d8bbwe\\localcache", "the app's LocalCache as a whole (its stored state, not only caches)"),
    ("MSOffice2016", "\\settings\\*.log", HIVE_LOGS),
    ("MSOffice2016", "\\helium\\*.log", HIVE_LOGS),
    ("MSOffice2016", "\\ebwebview\\", WEBVIEW_STATE),
    ("MSOffice2016", "{lad}\\packages\\oice_", "the containers of Office's isolated conversion of old files (their whole app "
                                               "container folder, cookies among it)"),
    ("MSOffice2016", "{lad}\\tempoffice", "folders named by a prefix alone (TempOffice*) in the local folder, which no install "
                                          "of today lays out; the name does not tell whose they are"),
    ("MSOffice2016", "{sd}\\propfix.log", "a file at the root of the system drive, which no application rule walks"),
    ("MSOffice2016", "[symbolmru]", PALETTE),
    ("MSOffice2016", "recentanimationlist", PALETTE),
    ("MSOffice2016", "[lastloadedsolution]", "the solution the script editor reopens (a setting)"),
    ("MSOffice2016", "[userwhlinknavigation]", "a setting (how links are opened)"),
    ("MSOffice2016", "officestart\\web\\templates", "the start page's record of online templates, the user's pinned ones among "
                                                     "them (not known to be only a cache)"),
    ("MSOffice2016", "\\8.0\\word\\data", "Word 97's settings (Settings) and its list in one key"),
    ("MSOffice2016", "\\office\\9.0\\", "Office 2000 (9.0), which no category of ours detects and no install of today lays out"),
    ("MSOffice2016", "\\open find (every value)", "the open dialogs' settings (their name lists, File Name MRU, are taken below)"),
    ("MSOffice2016", "\\query\\data sources", "the data sources the user defined for queries"),
    ("AdobePhotoshop", "photoshop elements", "Photoshop Elements, another program (its own category, AdobePhotoshopElements12, "
                                             "carries its rules)"),
    ("AdobePhotoshop", "\\ebwebview\\", WEBVIEW_STATE),
    ("AcrobatReader", "\\collab\\", "documents and folders of the shared reviews the user takes part in"),
    ("AcrobatReader", "eurekareviewdocuments", "copies of the documents of the user's shared reviews"),
    ("AcrobatReader", "{pf}\\common files\\adobe", "lists in the shared Adobe program files folder, which every Adobe program "
                                                   "uses and only an administrator rebuilds"),
    ("AcrobatReader", "shareddataevents", "a record of the reader's shared data whose content is not known (not named a cache or log)"),
    ("AcrobatReader", "\\cookie\\", "the reader's web sign-in cookies"),
    ("AcrobatReader", "\\adobe\\arm\\", "the updater's working folder (downloads it may still install from, and its own state)"),
    ("AcrobatReader", "_ynb6jyjzte8ga\\ac\\", APP_CONTAINER),
    ("AcrobatReader", "\\settings\\*.log", HIVE_LOGS),
    ("AcrobatReader", "\\helium\\*.log", HIVE_LOGS),
    ("AcrobatReader", "\\dc\\search\\", "the search's index of the user's documents (not known to be only a cache)"),
    ("AcrobatReader", "\\reader 9.0\\", "Reader 9's program folder, which no install of today lays out"),
    ("AcrobatReader", "documents and settings\\default user", "the profile new accounts are made from on Windows XP, not the "
                                                               "user's own"),
    ("AcrobatReader", "notificationsdb", "the reader's notifications database"),
    ("AcrobatReader", "syncuploaddir", "files waiting to be uploaded"),
    ("AcrobatReader", "avconversion", "the conversion settings"),
    ("AcrobatReader", "\\cdockables", "the layout of the toolbars and panes (a setting)"),
    ("AcrobatReader", "\\ctoolbars", "the layout of the toolbars and panes (a setting)"),
    ("AcrobatReader", "[inum", COUNTERS),
    ("AcrobatReader", "crecenttoolslist", PALETTE),
    ("AcrobatReader", "shareidentity", "the name and address the user shares documents under"),
    ("AcrobatReader", "[tlastt_reader]", "the updater's time of its last check (a setting of its schedule)"),
    ("AcrobatReader", "adobe synchronizer", "the sync client's settings"),
]
# Words in a place that say it holds the user's work, wherever it lies.
PLACE_WORDS = ["\\backup", "autosave", "autorec", "\\saves", "savegame", "session", "quarantine", "\\userdata\\",
               "\\chats", "\\history\\", "\\archive\\"]


def canon_folder(text):
    """A folder or file path with its leading macro as a token, backslashes, lower case, no trailing slash."""
    t = text.strip().replace("/", "\\")
    t = re.sub(r"\$\$(\w+)\$\$", r"%\1%", t)
    t = re.sub(r"\$\{([\w()]+)\}|\$([A-Za-z_]\w*)", lambda m: "%" + (m.group(1) or m.group(2)) + "%", t)

    def sub(m):
        return MACROS.get(m.group(1).lower(), m.group(0))
    t = re.sub(r"%([\w()]+)%", sub, t).lower()
    for long, short in SPELLED_OUT:
        if t == long.lower() or t.startswith(long.lower() + "\\"):
            t = short + t[len(long):]
    t = t.lower()
    while t.endswith("\\"):
        t = t[:-1]
    return re.sub(r"\\+", r"\\", t)


def canon_key(text):
    t = text.strip().replace("/", "\\")
    for long, short in (("HKEY_CURRENT_USER", "HKCU"), ("HKEY_LOCAL_MACHINE", "HKLM"), ("HKEY_USERS", "HKU"),
                        ("HKEY_CLASSES_ROOT", "HKCR")):
        if t.upper().startswith(long):
            t = short + t[len(long):]
    t = re.sub(r"(?i)^HKLM\\Software\\Wow6432Node\\", r"HKLM\\Software\\", t)
    return t.rstrip("\\").lower()


def words(text):
    return re.findall(r"[a-z0-9]+", text.lower().replace("+", "p").replace("&", "and"))


# --- our rules ------------------------------------------------------------------------------------

def read_ini(path):
    sections, current = {}, None
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
            elif current is not None and "=" in line and not line.startswith(";"):
                k, v = line.split("=", 1)
                current[k] = v
    return sections


def option(line, name):
    m = re.search(r"\(" + name + r"=(.*?)\)(?=\(|$)", line)
    return m.group(1) if m else None


class Category:
    def __init__(self, name, caption):
        self.name, self.caption = name, caption
        self.files, self.regs, self.presence = [], [], []

    def add_line(self, line):
        kind, rest = line.split("|", 1)
        where, opts = rest.split("|", 1) if "|" in rest else (rest, "")
        kind = kind.lower()
        if kind == "file":
            masks = [m.lower() for m in (option(opts, "Filter") or "").split(";") if m]
            match = option(opts, "PathMatch")
            for folder in where.split(";"):
                if folder:
                    self.files.append(dict(folder=canon_folder(folder), masks=masks, sub=option(opts, "FindInSubFolder") == "1",
                                           match=match))
        elif kind in ("regvalue", "regkey"):
            expr = re.search(r'\(RegExpr="(.*?)"\)', opts)
            expr = expr.group(1) if expr else None
            self.regs.append(dict(key=canon_key(where), is_key=kind == "regkey",
                                  names=[n.lower() for n in (option(opts, "ValueList") or option(opts, "KeyList") or "").split(";") if n],
                                  expr=None if expr in (None, "*") else expr, sub=option(opts, "FindInSubKey") == "1"))


def our_categories():
    cats = {}
    for fname in RULE_FILES:
        ini = read_ini(os.path.join(HERE, fname))
        for name, s in ini.items():
            if s.get("subtype") != "Applications":
                continue
            cat = cats.get(s["TranName"])
            if cat is None:
                cat = cats[s["TranName"]] = Category(s["TranName"], s.get("DefaultName", ""))
                for k, v in s.items():
                    if re.fullmatch(r"Exists\d*", k):
                        cat.presence.append(v)
                for i in range(1000):
                    if f"Item{i}" not in s:
                        break
                    cat.add_line(s[f"Item{i}"])
    return cats


def mask_hit(masks, name):
    return any(m in ("*", "*.*") or fnmatch.fnmatchcase(name, m) for m in masks)


def file_reached(cat, folder, name):
    for r in cat.files:
        base = r["folder"]
        if folder != base and not (folder.startswith(base + "\\") and (r["sub"] or r["match"])):
            continue
        if r["match"]:
            # Our matches run on whole folders; the token stands for the real folder above it.
            if not re.search(r["match"], folder, re.IGNORECASE):
                continue
            # Without subfolders the walk stops at the first folder that matches: one above the
            # place that matches already hides it.
            if not r["sub"] and any(re.search(r["match"], folder[:i], re.IGNORECASE)
                                    for i in range(len(base), len(folder)) if folder[i] == "\\"):
                continue
        if mask_hit(r["masks"], name):
            return True
    return False


def reg_reached(cat, key, value):
    parent, _, last = key.rpartition("\\")
    for r in cat.regs:
        k = r["key"]
        if r["is_key"]:
            if last in r["names"] and (parent == k or (r["sub"] and parent.startswith(k + "\\"))):
                return True
            continue
        if key != k and not (r["sub"] and key.startswith(k + "\\")):
            continue
        if value is None:
            if not r["names"] and not r["expr"]:
                return True
        elif (r["names"] and value.lower() in r["names"]) or (not r["names"] and (not r["expr"] or re.search(r["expr"], value, re.I))):
            return True
    return False


# --- the public lists -----------------------------------------------------------------------------

class Place:
    def __init__(self, source, entry, kind, where, what=None, recurse=False, marked=None):
        self.source, self.entry, self.kind, self.where, self.what, self.recurse, self.marked = source, entry, kind, where, what, recurse, marked

    def text(self):
        if self.kind == "file":
            return f"{self.where}\\{self.what}" + (" (and below)" if self.recurse else "")
        return self.where + (f" [{self.what}]" if self.what else " (every value)")


def marked_by_name(name):
    low = name.lower()
    for w in MARK_WORDS:
        if w in low:
            return f"the list marks it as user data or settings (\"{w}\")"
    return None


def winapp2_entries(path):
    entries, current = [], None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = dict(name=line[1:-1].rstrip(" *"), keys=[])
                entries.append(current)
            elif current is not None and "=" in line and not line.startswith(";"):
                k, v = line.split("=", 1)
                current["keys"].append((re.sub(r"\d+$", "", k), v))
    out = []
    for e in entries:
        mark = marked_by_name(e["name"])
        if any(k == "Warning" for k, _ in e["keys"]):
            mark = mark or "the list warns that it takes settings"
        places, detect = [], []
        for k, v in e["keys"]:
            if k == "FileKey":
                parts = v.split("|")
                folder, masks = canon_folder(parts[0]), parts[1] if len(parts) > 1 else "*"
                flags = [p.upper() for p in parts[2:]]
                for m in masks.split(";"):
                    if m:
                        places.append(Place("winapp2", e["name"], "file", folder, m.lower(),
                                            "RECURSE" in flags or "REMOVESELF" in flags, mark))
            elif k == "RegKey":
                key, _, value = v.partition("|")
                places.append(Place("winapp2", e["name"], "reg", canon_key(key), value or None, False, mark))
            elif k in ("Detect", "DetectFile"):
                detect.append(canon_key(v) if k == "Detect" else canon_folder(v))
        out.append(dict(name=e["name"], places=places, detect=detect))
    return out


def bleachbit_entries(folder):
    out = []
    for fname in sorted(os.listdir(folder)):
        if not fname.endswith(".xml"):
            continue
        root = ET.parse(os.path.join(folder, fname)).getroot()
        label = root.findtext("label") or root.get("id")
        variables = {}
        for var in root.findall("var"):
            vals = [v.text for v in var.findall("value") if v.get("os") in (None, "windows")]
            if vals:
                variables[var.get("name")] = vals
        places = []
        for opt in root.findall("option"):
            mark = marked_by_name(opt.get("id", "") + " " + (opt.findtext("label") or ""))
            if opt.find("warning") is not None:
                mark = mark or "the list warns about it"
            for act in opt.findall("action"):
                if act.get("os") not in (None, "windows"):
                    continue
                paths = [act.get("path", "")]
                for name, vals in variables.items():
                    paths = [p.replace(f"$${name}$$", v) for p in paths for v in vals]
                for p in paths:
                    if not p or p.startswith(("~", "/", "$XDG", "$HOME")):
                        continue
                    cmd, search = act.get("command"), act.get("search")
                    if cmd == "winreg":
                        places.append(Place("bleachbit", label, "reg", canon_key(p), act.get("name"), False, mark))
                    elif cmd == "delete":
                        c = canon_folder(p)
                        if search in ("walk.files", "walk.all", "walk.top"):
                            places.append(Place("bleachbit", label, "file", c, "*", search != "walk.top", mark))
                        else:
                            folder_part, _, name = c.rpartition("\\")
                            places.append(Place("bleachbit", label, "file", folder_part, name, False, mark))
        out.append(dict(name=label, places=places, detect=[], file=fname[:-4]))
    return out


# --- matching -------------------------------------------------------------------------------------

def entry_category(entry, cats, by_words):
    for n in (entry["name"], entry.get("file", "")):
        if n in ALIASES and ALIASES[n] in cats:
            return cats[ALIASES[n]]
    ew = words(entry["name"])
    best, best_len = None, 0
    for cw, cat in by_words:
        if cw and ew[:len(cw)] == cw and len(cw) > best_len:
            best, best_len = cat, len(cw)
    if best is not None:
        return best
    # By presence: only a test that one category alone makes (a vendor's key is shared by its programs).
    hits = set()
    for d in entry["detect"]:
        for cat in cats.values():
            for p in cat.presence:
                low = p.lower()
                if low.endswith("(reg)") and canon_key(low[:-5]) == d or canon_folder(low) == d:
                    hits.add(cat.name)
    return cats[hits.pop()] if len(hits) == 1 else None


def samples(pattern):
    """Real names a wildcard pattern stands for: one with a made-up piece for each wildcard, one with
    a lone wildcard as a version ("4") and the others left out ("OpenOffice*" as "OpenOffice")."""
    parts = pattern.split("\\")
    plain = "\\".join("4" if p == "*" else p.replace("*", "").replace("?", "a") for p in parts)
    return [re.sub(r"\*$", "", pattern).replace("*", " 1").replace("?", "a"), plain]


def named_heads(cat, where):
    """Folders a wildcard stands for whose leading part one of our rules names (an edition or version
    folder, "...\\Video Converter Ultimate" for "...\\Video Converter*"), the rest made up."""
    parts, out = where.split("\\"), []
    for r in cat.files:
        depth = r["folder"].count("\\") + 1
        head = "\\".join(parts[:depth])
        if depth < len(parts) and "*" in head and fnmatch.fnmatchcase(r["folder"], head):
            out += [r["folder"] + "\\" + rest for rest in samples("\\".join(parts[depth:]))]
    return out

def one_level_match(folder, pattern):
    """A folder our rules name that a wildcard pattern of the lists stands for, a wildcard standing
    for part of one folder's name ("Office\\*" is "Office\\16.0", not "Office\\16.0\\WebServiceCache")."""
    return re.fullmatch(re.escape(pattern).replace(r"\*", r"[^\\]*").replace(r"\?", r"[^\\]"), folder) is not None


YEAR = re.compile(r"(?<![0-9])(?:19|20)[0-9]{2}(?![0-9])")
THIS_YEAR = datetime.date.today().year
# Places reached only under versions our rules name by their year, with the folder of this year's
# version that no rule reaches.
OLD_VERSIONS_ONLY = {}


def this_years(pattern, folder):
    """The folder with this year where a wildcard of the pattern stands for a year in its name
    ("SketchUp 2017" for "SketchUp*"), or None."""
    pattern_parts, out, changed = pattern.split("\\"), [], False
    for i, part in enumerate(folder.split("\\")):
        if i < len(pattern_parts) and "*" in pattern_parts[i] and YEAR.search(part) and fnmatch.fnmatchcase(part, pattern_parts[i]):
            part, changed = YEAR.sub(str(THIS_YEAR), part), True
        out.append(part)
    return "\\".join(out) if changed else None


def reached(cat, p, cats=None):
    group = next((g for g in GROUPS if cat.name in g), [cat.name]) if cats else [cat.name]
    if cats and len(group) > 1:
        return any(reached(cats[n], p) for n in group if n in cats)
    if p.kind == "reg":
        return reg_reached(cat, p.where, p.what)

    def hit(folder):
        return any(file_reached(cat, folder, name) and (not p.recurse or file_reached(cat, folder + "\\sub", name))
                   for name in samples(p.what) if name)
    # The folder a wildcard stands for: a made-up one, or one our rules name (a version or edition).
    made_up = samples(p.where)
    if any(hit(f) for f in made_up):
        return True
    named = [r["folder"] for r in cat.files if "*" in p.where and one_level_match(r["folder"], p.where)]
    hits = [f for f in named + named_heads(cat, p.where) if hit(f)]
    # Reached only under versions named by their year: this year's version must be reached as well.
    todays = [t for t in (this_years(p.where, f) for f in hits) if t]
    if todays and not any(hit(t) for t in todays):
        OLD_VERSIONS_ONLY[id(p)] = todays[0]
        return False
    return bool(hits)


def left_out(cat, p):
    """Why a place the category does not reach stays unreached, or None."""
    if p.marked:
        return p.marked
    if p.kind == "reg" and not (p.where.startswith("hkcu\\") or p.where.startswith("hklm\\")):
        return "another account's or the class hive"
    if p.kind == "file" and not p.where.startswith("{"):
        return "a place of another operating system or an unknown folder"
    text = p.text().lower()
    for name, piece, reason in ON_PURPOSE:
        if name == cat.name and piece.lower() in text:
            return reason
    for w in PLACE_WORDS:
        if w in text:
            return f"the user's work by its place (\"{w.strip(chr(92))}\")"
    if p.kind == "file":
        for folder, reason in USER_FOLDERS:
            if p.where == folder or p.where.startswith(folder + "\\"):
                return reason
        ext = p.what.rpartition(".")[2] if "." in p.what else ""
        if ext.rstrip("*") in KEEPER_EXTENSIONS:
            return f"a database, settings or backup file by its kind (*.{ext})"
    for name, piece, reason in ON_PURPOSE:
        if name == cat.name and piece.lower() in text:
            return reason
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--facts", default=os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "facts")))
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    cats = our_categories()
    by_words = [(words(c.caption), c) for c in cats.values()] + [(words(c.name), c) for c in cats.values()]
    entries = winapp2_entries(os.path.join(args.facts, "winapp2", "Winapp2.ini"))
    entries += bleachbit_entries(os.path.join(args.facts, "bleachbit-cleaners"))
    per_cat = {}
    for e in entries:
        cat = entry_category(e, cats, by_words)
        if cat is not None:
            per_cat.setdefault(cat.name, []).append(e)
    only = set(filter(None, args.only.split(",")))
    totals = dict(places=0, reached=0, unreached=0, left=0)
    for name in sorted(cats, key=str.lower):
        if only and name not in only:
            continue
        cat = cats[name]
        rows, seen = [], set()
        for e in per_cat.get(name, []):
            for p in e["places"]:
                key = (p.kind, p.text().lower())
                if key in seen:
                    continue
                seen.add(key)
                hit = reached(cat, p, cats)
                why = left_out(cat, p)
                if hit:
                    # A place the lists mark as the user's data that a rule of ours takes is shown.
                    state = "REACHED, MARKED: " + p.marked if p.marked else "reached"
                else:
                    state = "left out: " + why if why else "NOT REACHED"
                    if not why and id(p) in OLD_VERSIONS_ONLY:
                        state += f" (only under the versions the rules name; not {OLD_VERSIONS_ONLY[id(p)]})"
                rows.append((state, p))
        if not rows:
            continue
        counts = dict(places=len(rows), reached=sum(r[0] == "reached" for r in rows),
                      unreached=sum(r[0].startswith("NOT REACHED") for r in rows), left=sum(r[0].startswith("left") for r in rows))
        counts["reached"] += sum(r[0].startswith("REACHED") for r in rows)
        for k in totals:
            totals[k] += counts[k]
        names = sorted({e["name"] for e in per_cat[name]})
        print(f"{name} ({'; '.join(names)}): {counts['places']} places, {counts['reached']} reached, "
              f"{counts['unreached']} not reached, {counts['left']} left out")
        for state, p in rows:
            if state != "reached" or args.all:
                print(f"    {state}: {p.text()}")
    print(f"Total: {len(per_cat) if not only else len(only)} categories with places in the lists; {totals['places']} places, "
          f"{totals['reached']} reached, {totals['unreached']} not reached, {totals['left']} left out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
