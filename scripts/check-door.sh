#!/usr/bin/env bash
# Lists every raw call that deletes, moves, renames, copies, writes by name, links, changes an access
# list or a file's disposition, removes a registry key or value, or starts the registry editor outside
# the one door (public/ChangeDoor.*), tests/ and bench/, and fails on any that is not on the short list
# of exceptions below, each naming the call it allows (text on the call's first line that holds the
# call's name: never a whole file) with why it is safe. A call is found in the code with its comments
# taken out; CreateFileW (and CreateFile2, CreateFileTransacted) counts when it asks for write or delete
# access, makes or truncates a file, or its access cannot be read from the call; so do OpenFile when its
# style deletes, makes or writes, and the C library's opens (_wfopen...) when their mode writes or
# cannot be read; a routine fetched by its name
# (GetProcAddress) or whose address is taken (a pointer to it, called where no check sees the call)
# counts as a call of it. So do a file opened to go when it is closed (FILE_FLAG_DELETE_ON_CLOSE), a
# link made by a reparse point (FSCTL_SET_REPARSE_POINT), a COM object saved to a file by name
# (IPersistFile::Save) and the native create, which makes a file relative to any folder handle. The file-system seam's primitives that act by path (or rename to a path) are the door's
# alone: a call of them elsewhere is a finding too. An exception that no longer matches anything is
# reported, so the list stays honest.
#
# Before the check, a self-test writes a scratch tree with one call of every primitive the check
# knows (and a few that must not count) and fails unless the check finds exactly those.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$here" <<'PY'
import os, re, sys, tempfile, shutil

root = sys.argv[1]
door = {"public/ChangeDoor.cpp", "public/ChangeDoor.h"}
seam = {"public/FileSystemSeam.cpp", "public/FileSystemSeam.h"}
skip_dirs = ("tests/", "bench/", "build", ".git/")

# (file, calls, text on the call's first line (it must hold one of the calls' names), why it is safe)
EXCEPTIONS = [
    # --- the foundation library, below the door (it cannot call it) ---
    ("classlib/SysUtils.cpp", "CreateFile", "HANDLE again = CreateFileW(where.data(), DELETE | FILE_READ_ATTRIBUTES",
     "takes back a file that CreateFileForWriting itself made and the write check refused: opened on itself "
     "(no link), and removed only while it is that same empty file (volume, index, size 0)"),
    ("classlib/SysUtils.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(again, FileDispositionInfo",
     "the removal of that same refused new file, through the handle that was compared"),
    ("classlib/SysUtils.cpp", "CreateFile", "HANDLE h = CreateFileW(p.c_str(), access | (empty ? GENERIC_WRITE : 0)",
     "CreateFileForWriting, the foundation's write by name: a link at the name is refused, and the handle is "
     "passed to the program's write check before a byte is written"),
    ("classlib/SysUtils.cpp", "CreateFile", "HANDLE h = CreateFileW(p.c_str(), DELETE, FILE_SHARE_READ",
     "RemoveNameItself: the temporary copy WriteFileBytes made itself (CREATE_NEW) loses its name through a "
     "handle on the object itself (a link as the link)"),
    ("classlib/SysUtils.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(h, FileDispositionInfo, &gone",
     "the removal in RemoveNameItself, through that handle"),
    ("classlib/SysUtils.cpp", "MoveFileEx", "MoveFileExW(temp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING",
     "WriteFileBytes swaps in the temporary copy it made itself (CREATE_NEW, through CreateFileForWriting) "
     "for the file it writes by name"),
    ("classlib/SysUtils.cpp", "DeleteFile", "DeleteFileW(temp.c_str());",
     "WriteFileBytes takes away its own temporary copy when the swap or the write failed"),
    ("classlib/IniFiles.cpp", "MoveFileEx", "MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING",
     "a settings file saved by name: the temporary copy beside it is made new through CreateFileForWriting "
     "(refused through a link) and swapped in; the same foundation library, below the door"),
    ("classlib/IniFiles.cpp", "DeleteFile", "if (!ok) DeleteFileW(temp.c_str());",
     "that temporary copy, its own, taken away when the save failed"),
    ("classlib/Streams.cpp", "CreateFile", "? CreateFileW(fileName.c_str(), access, share",
     "only the read mode opens with CreateFileW; every writing mode goes through CreateFileForWriting"),
    # --- the file-system seam: its primitives act on handles opened on the object itself ---
    ("public/FileSystemSeam.cpp", "CreateFile", "return CreateFileW(LongPathForm(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags",
     "the file-system seam's open of an existing object on itself (never through a link at the name); what "
     "is changed through it is the door's or judged through that very handle"),
    ("public/FileSystemSeam.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(object, FileBasicInfo",
     "SetObjectAttributes: attributes of an object the caller opened on itself and judged"),
    ("public/FileSystemSeam.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(object, FileDispositionInfo",
     "DeleteObject: the delete of an object the caller opened on itself and judged through that handle"),
    ("public/FileSystemSeam.cpp", "NtSetInformationFile", "static const auto setInfo = NtdllProc<SetFn>(\"NtSetInformationFile\")",
     "RenameObject and RenameObjectInto: the rename of an object opened on itself, the latter relative to a "
     "held folder; reached by path only from the door (see the seam check below)"),
    # --- opens that write in a folder held and judged, or no file at all ---
    ("public/OwnFolderAtUse.cpp", "CreateFile", "CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, disposition",
     "a file in our own held folder: refused unless its final path lies directly in the folder's final path; "
     "a file the open made and refused is removed through its handle"),
    ("system/uOwnFolder.cpp", "CreateFile", "CreateFileW(path.c_str(), access, share, nullptr, disposition",
     "the same open in our own held folder for the startup, context-menu and journal callers"),
    ("system/uOwnFolder.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(h, FileDispositionInfo, &gone",
     "the removal of a file that open made in our own held folder and refused, through its own handle"),
    ("engines/StorageSeam.cpp", "CreateFile", "CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE",
     "a disk device (\\\\.\\PhysicalDriveN) for the identify command, no file; nothing is written to it"),
    ("hardware/DiskInfo.cpp", "CreateFile", "return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE",
     "a disk device (\\\\.\\PhysicalDriveN) for SMART commands, no file; nothing is written to it"),
    ("public/PublicFuns.cpp", "CreateFile", "return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING",
     "a probe whether another process holds the file: an existing file opened without sharing and closed "
     "at once, nothing written, nothing made"),
    ("engines/RegScanDefine.cpp", "CreateFile", "CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING",
     "the same probe for the settings file before it is saved; nothing written, nothing made"),
    ("engines/RegBackupRecords.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(h, FileDispositionInfo, &gone",
     "a registry-backup record file the program wrote in its own held folder, removed through the handle "
     "it was written and checked by"),
    # --- the full backup ---
    ("app/dialogs/uBRThread.cpp", "SetSecurityInfo", "SetSecurityInfo(h, SE_FILE_OBJECT",
     "gives that new archive, through its own handle, the administrators-only owner and access list"),
    ("app/dialogs/uBRThread.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(h, FileDispositionInfo, &gone",
     "removes that new archive through its own handle when it could not be made safe or written"),
    ("public/ShellHelpers.cpp", "regedit", "regedit.exe",
     "opens the registry editor for the user to look at a key (no file is imported)"),
    # --- registry removals that are recorded first (or are the program's own keys) ---
    ("public/WowRegistry.cpp", "RegDeleteValue", "LONG rc = RegDeleteValueW(h, valueName.c_str());",
     "WowRegistry::DeleteValue, the registry layer's value removal, through a key opened in the view its "
     "path names; reached by the registry cleaner (after its backup), the trace clean of the values its "
     "rules list, and the re-enabling of the registry tools (a policy value in the user's own hive)"),
    ("engines/RegCleaner.cpp", "RegDeleteValue", "isValue ? RegDeleteValueW(h, name.c_str()) == ERROR_SUCCESS",
     "the registry cleaner's removal of a listed value or key, after the backup with the whole object was "
     "written and flushed (no backup, no removal)"),
    ("engines/SecurityChecks.cpp", "RegDeleteValue", "RegDeleteValueW(key.h, r.ValueName.c_str());",
     "a security check's repair: the value a built-in check names (a fixed key and name of the program's own "
     "table, never one read from outside) is taken away and written again with the table's safe setting"),
    ("engines/OptUtility.cpp", "RegDeleteValue", "if (exists) RegDeleteValueW(key.h, reg.ValueName.c_str());",
     "an optimisation undone on the user's ask: a value of the program's own table set back to the system's "
     "default, which is its absence"),
    ("engines/OptUtility.cpp", "RegDeleteValue", "if (exists && kind != reg.ValueType) RegDeleteValueW(key.h, reg.ValueName.c_str());",
     "the same value of the program's table, removed to be written again with its own type"),
    ("engines/RegBackupRecords.cpp", "RegDeleteValue", "const LONG del = RegDeleteValueW(h, name.c_str());",
     "the program's own record of a registry backup (a value only it writes) removed when the backup goes"),
    ("system/uStartupHelper.cpp", "RegDeleteValue", "const LONG rc = RegDeleteValueW(k, valueName.c_str());",
     "a startup item's value, removed only while it still has the type and bytes its change record (written "
     "and flushed first) holds"),
    ("system/uContextMenuHelper.cpp", "RegDeleteValue", "if (RegDeleteValueW(h, v) == ERROR_SUCCESS)",
     "a context-menu entry's value removed after its change record (a .reg export) was written"),
    ("system/uChangeRecords.cpp", "RegDeleteValue", "RegDeleteValueW(k, SerialValueName(section).c_str());",
     "the change records' own serial value (a name only this program writes)"),
    ("system/uChangeRecords.cpp", "RegDeleteValue", "const LONG rc = RegDeleteValueW(k, name.c_str());",
     "DropOwnValue: a value of the change records' own administrators-only key (the earlier keys once no "
     "record awaits them, the seal key moved aside when the key is made again, a switch reset), by names "
     "only this program writes"),
    ("system/uChangeRecords.cpp", "RegDeleteValue", "rc = RegDeleteValueW(k, value.c_str());",
     "a guarded list of the program's own (\"List <name>\" in the administrators-only key) emptied"),
    ("app/dialogs/uBRThread.cpp", "RegDeleteKeyEx", "RegDeleteKeyExW(loc.Root, (path + L\"\\\\Before\").c_str(), loc.View, 0);",
     "the full restore's own journal key below the product key, dropped once the key it recorded is whole"),
    ("app/dialogs/uBRThread.cpp", "RegDeleteKeyEx", "RegDeleteKeyExW(loc.Root, path.c_str(), loc.View, 0);",
     "the same journal key itself"),
    ("app/dialogs/uBRThread.cpp", "RegDeleteValue", "const LONG d = RegDeleteValueW(key, n.c_str());",
     "a cut-off restore put back: a value the restore added (named in its journal, written and flushed "
     "before the value was) is taken out again, in the key opened without following a link"),
    ("app/dialogs/uBRThread.cpp", "RegDeleteKeyEx", "if (ok && made && subKeys == 0 && values == 0) ok = RegDeleteKeyExW(root, path.c_str(), view, 0)",
     "a key the cut-off restore made (so its journal says) goes again, only while it is still empty"),
    ("system/uChangeRecords.cpp", "SetSecurityInfo", "SetSecurityInfo(guarded, SE_REGISTRY_KEY,",
     "RemakeSealKey: the change records' own key, found open to others, given back the administrators as "
     "owner and their access list through its own handle"),
    ("system/uChangeRecords.cpp", "SetSecurityInfo", "SetSecurityInfo(k, SE_REGISTRY_KEY,",
     "gives the change records' own key, just made, an owner and access list for the administrators through "
     "its own handle"),
    ("app/SystemWork.cpp", "RegDeleteKeyEx", "RegDeleteKeyExW(key, kShredVerb, WowRegistry::WowRegAccess(false) & KEY_WOW64_RES, 0);",
     "removes the program's own shell verb (a key name only this program writes) below the class key it "
     "opened; nothing else is named"),
    # --- stand-ins of outside programs ---
    ("outside/VuskEraser/VuskEraser.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof(info))",
     "the removal of the fillers and trace files it made new itself (relative to a held folder), through the "
     "handles that made them"),
    ("outside/kestrune/KestruneJournal.cpp", "RegDeleteKeyEx", "RegDeleteKeyExW(log, IdName(",
     "the stand-in service's own journal entries (keys only it writes, below its own store): one it could "
     "not write whole, one that fell out of the journal and can put nothing back, one the user removed"),
    ("outside/kestrune/KestruneJournal.cpp", "RegDeleteKeyEx", "RegDeleteKeyExW(w, n.c_str(), KEY_WOW64_64KEY, 0);",
     "its own marks of restored entries that lapsed or were used (keys only it writes)"),
    ("outside/kestrune/KestruneJournal.cpp", "RegDeleteKeyEx", "if (!ok) RegDeleteKeyExW(marks, markName.c_str()",
     "its own mark, made just before, taken back when the restore it marks failed"),
    ("outside/kestrune/KestruneJournal.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(h, FileDispositionInfo, &gone",
     "the stand-in service's own journal file, removed through its own handle"),
    ("outside/kestrune/Kestrune.cpp", "RegDeleteValue", "r = RegDeleteValueW(k, name.c_str());",
     "the stand-in service's own rule store (values only it writes) loses a rule set back to none"),
    ("outside/kestrune/Kestrune.cpp", "RegDeleteValue", ": RegDeleteValueW(k, p.ValueName.c_str());",
     "a protected value put back to absent after its journal entry (with the value's export and hash) was "
     "written: no journal entry, no change"),
    ("outside/kestrune/Kestrune.cpp", "NtDeleteKey", "GetProcAddress(GetModuleHandleW(L\"ntdll.dll\"), \"NtDeleteKey\")",
     "DeleteOpenedKey of the stand-in service: a key it journalled first, removed through its own handle "
     "(opened on itself, never through a registry link)"),
    ("public/WowRegistry.cpp", "NtDeleteKey", "GetProcAddress(GetModuleHandleW(L\"ntdll.dll\"), \"NtDeleteKey\")",
     "DeleteOpenKey, the registry layer's key removal through a key handle opened on itself (a registry "
     "link is not followed); its callers are the registry cleaner and protections, which record first"),
    ("engines/RegCleaner.cpp", "NtDeleteKey", "GetProcAddress(GetModuleHandleW(L\"ntdll.dll\"), \"NtDeleteKey\")",
     "the registry cleaner's removal of a listed key through its own handle, after the backup of the whole "
     "key was written and flushed (no backup, no removal)"),
    ("app/SystemWork.cpp", "RegDeleteTree", "RegDeleteTreeW(key, nullptr);",
     "empties the program's own shell verb key (a name only this program writes) below the class key, "
     "through the handle opened on that verb key"),
    # --- the native create: a name relative to a folder the caller holds and judged ---
    ("public/NtCreateFile.h", "NtCreateFile", "GetProcAddress(ntdll, \"NtCreateFile\")",
     "NtFiles::NtCreate fetches the native create once; each use of it is listed below"),
    ("public/WorkFolder.cpp", "NtFiles::NtCreate", "const auto create = NtCreate();",
     "the work folder makes its files and folders new (FILE_CREATE, never over a name that is there, no "
     "link followed) relative to its held administrators-only folder, and checks where each was made"),
    ("public/DataFolder.cpp", "NtFiles::NtCreate", "const auto create = NtCreate();",
     "OpenChildFolder opens or makes a folder (no file, no data written) relative to the held data "
     "folder, on itself (a link is opened as the link)"),
    ("system/EraserLeftovers.cpp", "NtFiles::NtCreate", "const auto create = NtFiles::NtCreate();",
     "NewFileIn makes a new hidden file (FILE_CREATE, removed when its handle closes) relative to a held "
     "folder and removes it again unless it lies directly there"),
    ("engines/EraseFile.cpp", "NtCreateFile", "GetProcAddress(GetModuleHandleW(L\"ntdll.dll\"), \"NtCreateFile\")",
     "OpenStream opens an existing named stream (FILE_OPEN) relative to the handle of the file the eraser "
     "opened, judged and wipes: the stream of that very file, never a name of its own"),
    # --- hive copies: made in the work folder and handed over as made ---
    ("public/uPubFuns.cpp", "RegSaveKeyEx", "const LONG rc = RegSaveKeyExW(key, fileName.c_str()",
     "SaveHiveFile: the registry defragmenter's hive copy, saved under a free name in the held "
     "administrators-only work folder (the save makes the file new and fails on a name that is there)"),
    ("public/uPubFuns.cpp", "RegReplaceKey", "return RegReplaceKeyW(key, nullptr, newFile.c_str(), oldFile.c_str());",
     "ReplaceHiveFile: hands the system a copy in the administrators-only work folder, just compared by "
     "volume and index with the file the save made; the old hive is named beside its own file"),
    # --- another user's hive mounted for the scan ---
    ("engines/RegScanner.cpp", "RegLoadKey", "if (RegLoadKeyW(HKEY_USERS, u.Sid.c_str(), hive.c_str()) == ERROR_SUCCESS)",
     "LoadUserHives mounts a profile's own hive (NtUser.dat in the folder the machine's profile list names, "
     "expanded from the system's block) under its own SID below HKEY_USERS, only for a profile the user "
     "ticked whose hive is not loaded; no file is made, moved or named by us, and each hive it loaded is "
     "unloaded again when the scan is done"),
    # --- COM objects that save their file by name ---
    ("public/ScheduleTask1.cpp", "IPersistFile::Save", "const HRESULT hr = pf->Save(nullptr, TRUE);",
     "a legacy task saved to its own job file, which the task scheduler names in the system's task folder "
     "(administrators only); no name of ours"),
    ("system/uStartupHelper.cpp", "IPersistFile::Save", "const HRESULT hr = file->Save(nullptr, TRUE);",
     "the same legacy task switched on or off in its own job file in the system's task folder"),
    ("system/uStartupHelper.cpp", "IPersistFile::Save", "SUCCEEDED(persist->Save(stream, TRUE))",
     "ShortcutBytes: the shell link saves itself into a memory stream (IPersistStream), no file; the bytes "
     "are moved into the held Startup folder through the door"),
    ("public/ShellHelpers.cpp", "IPersistFile::Save", "hr = link.file->Save(linkFile.c_str(), TRUE);",
     "SetShortcutIcon rewrites a shortcut by name; no shipped program calls it (only its test)"),
]

CALLS = ["DeleteFile", "MoveFileEx", "MoveFileWithProgress", "MoveFileTransacted", "MoveFile", "RemoveDirectory",
         "CopyFileEx", "CopyFile2", "CopyFile", "SHFileOperation", "SetFileSecurity", "SetNamedSecurityInfo",
         "SetSecurityInfo", "SetKernelObjectSecurity", "SetUserObjectSecurity", "RegDeleteTree", "RegDeleteKeyEx",
         "RegDeleteKeyValue", "RegDeleteKey", "RegDeleteValue", "SHDeleteKey", "SHDeleteEmptyKey", "SHDeleteValue",
         "SHDeleteOrphanKey", "CreateHardLink", "CreateSymbolicLink", "ReplaceFile", "SetFileInformationByHandle",
         "NtSetInformationFile", "ZwSetInformationFile", "NtDeleteFile", "ZwDeleteFile", "NtDeleteKey", "ZwDeleteKey",
         "NtSetSecurityObject", "_wremove", "_wrename", "_wunlink", "_unlink", "_tremove", "_trename",
         # the profile calls write a settings file in place, by its name (through a link or a second name)
         "WritePrivateProfileString", "WritePrivateProfileSection", "WritePrivateProfileStruct",
         # a file written by name by another's routine: a hive saved or restored, a download, a stream
         "RegSaveKeyEx", "RegSaveKey", "RegRestoreKey", "RegReplaceKey", "URLDownloadToFile",
         "SHCreateStreamOnFileEx", "SHCreateStreamOnFile", "CopyFileTransacted", "SetFileAttributes",
         # the native create, by a name relative to any folder handle
         "NtCreateFile", "ZwCreateFile", "NtOpenFile", "ZwOpenFile",
         # the transacted twins of the removals and of the open for writing
         "DeleteFileTransacted", "RemoveDirectoryTransacted", "CreateFileTransacted",
         # a file changed in place by name: encrypted, given another short name
         "EncryptFile", "SetFileShortName",
         # a hive file mounted, a key copied whole, a key's access list, a folder made a mount point
         # and a drive letter made to lead anywhere
         "RegLoadKey", "RegCopyTree", "RegSetKeySecurity", "SetVolumeMountPoint", "DefineDosDevice",
         # the old open by name (it deletes, makes or writes as its style says) and the C library's
         "OpenFile", "_wfopen_s", "_wfopen", "_wfsopen", "fopen_s", "fopen", "_fsopen",
         "CreateFile2", "CreateFile"]
# Counted only as their arguments say (see hits_in): the opens for writing or removal.
OPENS = ("CreateFile", "CreateFile2", "CreateFileTransacted", "OpenFile", "_wfopen_s", "_wfopen", "_wfsopen",
         "fopen_s", "fopen", "_fsopen")
call_re = re.compile(r"(?<![\w.>:])(::)?\s*(" + "|".join(CALLS) + r")(W|A)?\s*\(")
# A function of the file's own that bears a system routine's plain name (no "W"/"A", no "::") is
# defined or declared in it (a class's member too): its calls there are the file's own.
own_re = re.compile(r"^[ \t]*(?:static\s+|inline\s+)*(?!(?:return|else|case|throw|co_return|new|delete|goto|do)\b)[A-Za-z_][\w:<>]*[\s*&]+(?:[A-Za-z_]\w*::)*(" + "|".join(CALLS) + r")\s*\(", re.M)
# A routine fetched by its name ("NtSetInformationFile" given to GetProcAddress) is a call of it.
named_re = re.compile(r'"(' + "|".join(c for c in CALLS if c not in OPENS) + r')(W|A)?"')
# A routine's address taken (&DeleteFileW, a pointer variable given DeleteFileW, an argument): a call
# of it that no check sees where it is made. The plain name (no "W"/"A") counts only after "&".
pointer_re = re.compile(r"(?:(&)\s*|(?:=|,|\(|return\b)\s*)(?:::\s*)?(" + "|".join(CALLS) + r")(W|A)?\b(?!\s*[\w(])")
# The native create as the shared header hands it out (NtFiles::NtCreate()).
ntcreate_re = re.compile(r"(?<![\w.>])(?:NtFiles::)?NtCreate\s*\(\s*\)(?!\s*\{)")
# A file opened to be deleted when its last handle goes, and a reparse point (a link) set on a file.
flag_re = re.compile(r"\b(FILE_FLAG_DELETE_ON_CLOSE|FSCTL_SET_REPARSE_POINT(?:_EX)?)\b")
# IPersistFile::Save(name, remember): a COM object writes a file by the name given.
persist_re = re.compile(r"(?:->|\.)\s*Save\s*\(")
stdfs_re = re.compile(r"\b(?:std::)?(?:filesystem|fs)::(remove_all|remove|rename|copy_file|copy|create_hard_link|"
                      r"create_symlink|create_directory_symlink|resize_file|permissions)\s*\(")
fileop_re = re.compile(r"\b(IFileOperation|CLSID_FileOperation)\b")
# The seam's primitives that act by path, or rename to a name: the door's alone.
seam_re = re.compile(r"\bFileSystemSeam::(RemoveName|WipeOpened|RenameObjectInto|RenameObject)\s*\(")
regedit_re = re.compile(r'"[^"\n]*regedit\.exe[^"\n]*"', re.I)
read_only = {"GENERIC_READ", "GENERIC_EXECUTE", "FILE_READ_ATTRIBUTES", "FILE_READ_DATA", "FILE_READ_EA",
             "READ_CONTROL", "SYNCHRONIZE", "FILE_LIST_DIRECTORY", "FILE_TRAVERSE", "FILE_EXECUTE",
             "STANDARD_RIGHTS_READ", "0", "0u"}
writing_disposition = {"CREATE_ALWAYS", "CREATE_NEW", "OPEN_ALWAYS", "TRUNCATE_EXISTING"}

def strip_comments(text):
    # Comments become blanks (line breaks kept); strings stay (a started program is named in one).
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i)); i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j])); i = j
        elif c == '"' or (c == "'" ):
            q = c; j = i + 1
            while j < n and text[j] != q and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1]); i = j + 1
        else:
            out.append(c); i += 1
    return "".join(out)


def blank_strings(code):
    # The code with each string's text blanked (same length): a name in a message is no call.
    return re.sub(r'"(?:[^"\\\n]|\\.)*"', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', code)


def arguments(text, start):
    # The top-level arguments of the call whose "(" is at start.
    depth, args, cur, i = 0, [], [], start
    while i < len(text):
        c = text[i]
        if c == "(":
            depth += 1
            if depth > 1: cur.append(c)
        elif c == ")":
            depth -= 1
            if depth == 0:
                args.append("".join(cur).strip()); return args
            cur.append(c)
        elif c == "," and depth == 1:
            args.append("".join(cur).strip()); cur = []
        elif c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            cur.append(text[i:j + 1]); i = j
        else:
            cur.append(c)
        i += 1
    return args


def create_writes(args, at=4):
    if len(args) <= at: return "its arguments cannot be read"
    access = set(re.findall(r"[A-Za-z_][A-Za-z_0-9]*|\b0u?\b", args[1]))
    unknown = access - read_only
    if unknown: return "access " + " | ".join(sorted(unknown))
    disposition = set(re.findall(r"[A-Z_]+", args[at]))
    if disposition & writing_disposition: return "disposition " + " | ".join(sorted(disposition & writing_disposition))
    if not disposition: return "disposition not known"
    return None


def open_file_writes(args):
    # OpenFile(name, &buffer, style): its style deletes, makes or opens for writing.
    if len(args) != 3: return None if len(args) > 3 else "its arguments cannot be read"
    style = set(re.findall(r"\bOF_[A-Z_]+\b", args[2]))
    if not style: return "style cannot be read"
    writing = style & {"OF_DELETE", "OF_CREATE", "OF_WRITE", "OF_READWRITE"}
    return "style " + " | ".join(sorted(writing)) if writing else None


def fopen_writes(base, args):
    # The C library's opens: a mode that writes, appends or updates ("w", "a", "+"), or one not written
    # out as a literal, is a write by name.
    at = {"_wfopen_s": 2, "fopen_s": 2}.get(base, 1)
    if len(args) <= at: return "its arguments cannot be read"
    mode = re.fullmatch(r'L?"([^"\\]*)"', args[at].strip())
    if not mode: return "mode cannot be read"
    return "mode \"" + mode.group(1) + "\"" if re.search(r"[wa+]", mode.group(1)) else None


def line_of(code, at):
    return code.count("\n", 0, at) + 1


def hits_in(code):
    # (line, base name, what was found) of every call in the code (comments already taken out).
    hits = []
    own = {m.group(1) for m in own_re.finditer(code)}
    for m in call_re.finditer(code):
        call = m.group(2) + (m.group(3) or "")
        base = m.group(2)
        if base in own and not m.group(1) and not m.group(3): continue
        if base in OPENS:
            args = arguments(code, m.end() - 1)
            if base == "OpenFile": why = open_file_writes(args)
            elif base in ("CreateFile", "CreateFile2", "CreateFileTransacted"):
                # CreateFile2 takes the disposition fourth.
                why = create_writes(args, 3 if base == "CreateFile2" else 4)
            else: why = fopen_writes(base, args)
            if not why: continue
            call += " (" + why + ")"
        hits.append((line_of(code, m.start(2)), base, call))
    bare = blank_strings(code)
    for m in pointer_re.finditer(bare):
        base, suffix = m.group(2), m.group(3) or ""
        if not suffix and not m.group(1): continue
        if base in own and not suffix: continue
        hits.append((line_of(code, m.start(2)), base, "the address of " + base + suffix + " taken"))
    for m in ntcreate_re.finditer(bare):
        hits.append((line_of(code, m.start()), "NtFiles::NtCreate", "the native create (NtFiles::NtCreate)"))
    for m in flag_re.finditer(bare):
        hits.append((line_of(code, m.start()), m.group(1), m.group(1)))
    for m in persist_re.finditer(bare):
        args = arguments(code, m.end() - 1)
        if len(args) == 2 and args[1] in ("TRUE", "FALSE", "true", "false"):
            hits.append((line_of(code, m.start()), "IPersistFile::Save", "IPersistFile::Save(" + args[0] + ", " + args[1] + ")"))
    for m in named_re.finditer(code):
        hits.append((line_of(code, m.start()), m.group(1), "fetched by name " + m.group(0)))
    for m in stdfs_re.finditer(code):
        hits.append((line_of(code, m.start()), "std::filesystem::" + m.group(1), "std::filesystem::" + m.group(1)))
    for m in fileop_re.finditer(code):
        hits.append((line_of(code, m.start()), "IFileOperation", m.group(1)))
    for m in regedit_re.finditer(code):
        hits.append((line_of(code, m.start()), "regedit", "a start of the registry editor " + m.group(0)))
    return hits


def scan(tree, exceptions):
    found, used = [], set()
    for dirpath, dirnames, filenames in os.walk(tree):
        rel_dir = os.path.relpath(dirpath, tree).replace(os.sep, "/")
        rel_dir = "" if rel_dir == "." else rel_dir + "/"
        dirnames[:] = [d for d in dirnames if not (rel_dir + d + "/").startswith(skip_dirs) and not d.startswith("build")]
        for name in filenames:
            if not name.endswith((".cpp", ".h", ".c", ".hpp", ".cc")): continue
            rel = rel_dir + name
            if rel in door: continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                raw = f.read()
            code = strip_comments(raw)
            lines = raw.split("\n")
            hits = hits_in(code)
            if rel not in seam:
                for m in seam_re.finditer(code):
                    hits.append((line_of(code, m.start()), "FileSystemSeam::" + m.group(1),
                                 "the seam's FileSystemSeam::" + m.group(1) + " (the door's alone)"))
            for line, base, call in hits:
                text = lines[line - 1]
                ok = False
                for k, (f_, c_, needle, _) in enumerate(exceptions):
                    if f_ == rel and base in c_.split("|") and needle and needle in text:
                        used.add(k); ok = True
                if not ok: found.append(f"{rel}:{line}: {call}: {text.strip()}")
    return found, used


def exception_faults(exceptions):
    # Every exception names the call it allows: text on the call's line that holds the call's name.
    faults = []
    for f_, c_, needle, why in exceptions:
        names = c_.split("|")
        if not needle or not any(n in needle or n.split("::")[-1] in needle for n in names):
            faults.append(f"exception for {f_} ({c_}) does not name its call: \"{needle}\"")
        if not why.strip():
            faults.append(f"exception for {f_} ({c_}) says not why it is safe")
    return faults


def self_test():
    # One scratch file per primitive (and a few texts that must not count): the check must find each
    # primitive once and nothing else.
    must = {
        "a.cpp": "void f(HANDLE h, void* i) { SetFileInformationByHandle(h, FileDispositionInfo, i, 4); }",
        "b.cpp": 'auto p = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile");',
        "c.cpp": "void f(HANDLE h) { NtSetInformationFile(h, 0, 0, 0, 10); }",
        "d.cpp": "void f(HANDLE h) { SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, 0, 0, 0, 0); }",
        "e.cpp": "void f(HANDLE h, PSECURITY_DESCRIPTOR s) { SetKernelObjectSecurity(h, 4, s); }",
        "f.cpp": 'void f(HKEY k) { RegDeleteKeyW(k, L"x"); }',
        "g.cpp": 'void f(HKEY k) { RegDeleteKeyExW(k, L"x", KEY_WOW64_64KEY, 0); }',
        "h.cpp": 'void f(HKEY k) { RegDeleteValueW(k, L"x"); }',
        "i.cpp": 'void f(HKEY k) { SHDeleteKeyW(k, L"x"); }',
        "j.cpp": 'void f() { CreateHardLinkW(L"a", L"b", nullptr); }',
        "k.cpp": 'void f() { ReplaceFileW(L"a", L"b", nullptr, 0, nullptr, nullptr); }',
        "l.cpp": 'void f() { _wremove(L"a"); }',
        "m.cpp": 'void f() { _wrename(L"a", L"b"); }',
        "n.cpp": 'void f() { std::filesystem::remove(L"a"); }',
        "o.cpp": 'void f() { std::filesystem::rename(L"a", L"b"); }',
        "p.cpp": "void f() { IFileOperation* op = nullptr; }",
        "q.cpp": 'void f() { FileSystemSeam::RemoveName(L"a"); }',
        "r.cpp": "void f(const std::wstring& p) { FileSystemSeam::WipeOpened(h, facts, folder, p, n, steps, state); }",
        "s.cpp": "void f(HANDLE h) { FileSystemSeam::RenameObject(h, L\"C:\\\\x\"); }",
        "t.cpp": 'void f() { DeleteFileW(L"a"); }',
        "u.cpp": 'void f() { namespace fs = std::filesystem; fs::remove_all(L"a"); }',
        "v.cpp": 'void f(HKEY k) { RegDeleteTreeW(k, nullptr); }',
        "w.cpp": 'void f() { MoveFileExW(L"a", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }',
        "z.cpp": 'bool f() {\n    return DeleteFileW(L"a");\n}',
        "za.cpp": 'void f(const wchar_t* n) { WritePrivateProfileStringW(L"General", L"k", L"1", n); }',
        "zb.cpp": 'HANDLE f() { return CreateFileW(L"a", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr); }',
        "zc.cpp": 'void f(IPersistFile* p) { p->Save(L"C:\\\\x.lnk", TRUE); }',
        "zd.cpp": 'void f(HKEY k) { RegSaveKeyExW(k, L"a", nullptr, REG_LATEST_FORMAT); }',
        "ze.cpp": 'void f(HKEY k) { RegRestoreKeyW(k, L"a", 0); }',
        "zf.cpp": 'void f() { SetFileAttributesW(L"a", FILE_ATTRIBUTE_NORMAL); }',
        "zg.cpp": 'void f() { URLDownloadToFileW(nullptr, L"http://x/a", L"a", 0, nullptr); }',
        "zh.cpp": 'void f(IStream** s) { SHCreateStreamOnFileEx(L"a", STGM_CREATE | STGM_WRITE, 0, TRUE, nullptr, s); }',
        "zi.cpp": 'HANDLE f() { return CreateFile2(L"a", GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr); }',
        "zj.cpp": "void f(HANDLE* h, OBJECT_ATTRIBUTES* a, IO_STATUS_BLOCK* i) { NtCreateFile(h, GENERIC_WRITE, a, i, nullptr, 0, 0, 2, 0, nullptr, 0); }",
        "zk.cpp": "void f(HANDLE* h, OBJECT_ATTRIBUTES* a, IO_STATUS_BLOCK* i) { NtOpenFile(h, DELETE, a, i, 0, 0); }",
        "zl.cpp": "void f(HANDLE h, void* b, DWORD n) { DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, b, n, nullptr, 0, nullptr, nullptr); }",
        "zm.cpp": "auto gone = &DeleteFileW;",
        "zn.cpp": "BOOL (WINAPI *gone)(LPCWSTR) = DeleteFileW;",
        "zo.cpp": 'void f() { CopyFileTransactedW(L"a", L"b", nullptr, nullptr, nullptr, 0, nullptr); }',
        "zp.cpp": "void f(HANDLE* h, OBJECT_ATTRIBUTES* a, IO_STATUS_BLOCK* i) { const auto create = NtFiles::NtCreate(); }",
        "zq.cpp": "void f(HANDLE* h, OBJECT_ATTRIBUTES* a, IO_STATUS_BLOCK* i) { ZwCreateFile(h, GENERIC_WRITE, a, i, nullptr, 0, 0, 2, 0, nullptr, 0); }",
        "zr.cpp": 'void f(OFSTRUCT* o) { OpenFile("a", o, OF_DELETE); }',
        "zs.cpp": 'void f(HANDLE t) { DeleteFileTransactedW(L"a", t); }',
        "zt.cpp": 'void f(HANDLE t) { RemoveDirectoryTransactedW(L"a", t); }',
        "zu.cpp": 'HANDLE f(HANDLE t) { return CreateFileTransactedW(L"a", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr, t, nullptr, nullptr); }',
        "zv.cpp": 'FILE* f() { return _wfopen(L"a", L"wb"); }',
        "zw.cpp": 'void f() { EncryptFileW(L"a"); }',
        "zx.cpp": 'void f(HANDLE h) { SetFileShortNameW(h, L"A~1"); }',
        "zy.cpp": 'void f() { RegLoadKeyW(HKEY_USERS, L"S-1-5-21-1", L"C:\\u\\NtUser.dat"); }',
        "zz.cpp": 'void f(HKEY a, HKEY b) { RegCopyTreeW(a, nullptr, b); }',
        "zza.cpp": "void f(HKEY k, PSECURITY_DESCRIPTOR s) { RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, s); }",
        "zzb.cpp": 'void f() { SetVolumeMountPointW(L"C:\\m\\", L"\\\\?\\Volume{1}\\"); }',
        "zzc.cpp": 'void f() { DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"Q:", L"\\??\\C:\\x"); }',
        "zzd.cpp": 'void f(OFSTRUCT* o, UINT style) { OpenFile("a", o, style); }',
        "zze.cpp": 'void f(FILE** s, const wchar_t* m) { _wfopen_s(s, L"a", m); }',
        "zzf.cpp": 'FILE* f() { return _wfsopen(L"a", L"a+", _SH_DENYNO); }',
        "zzg.cpp": 'HANDLE f(HANDLE t) { return CreateFileTransactedW(L"a", GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr, t, nullptr, nullptr); }',
    }
    must_not = {
        "x.cpp": "// SetFileInformationByHandle(h, FileDispositionInfo, i, 4); RegDeleteValueW(k, L\"x\");\n"
                 "/* _wremove(L\"a\"); */ void f() { std::remove(v.begin(), v.end(), 0); }",
        "y.cpp": "HANDLE h = CreateFileW(p, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);",
        "own.cpp": "bool ReplaceFile(const std::wstring& t, const std::string& b) { return true; }\nbool g() { return ReplaceFile(L\"a\", \"b\"); }",
        "reads.cpp": 'HANDLE f() { return CreateFile2(L"a", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr); }\n'
                     'void g(TIniFile& ini, IPersistFile* p) { ini.Save(); p->IsDirty(); Log(L"DeleteFileW failed"); }\n'
                     "inline NtCreateFileFn NtCreate() { return nullptr; }",
        "opens.cpp": 'void f(OFSTRUCT* o, FILE** s) { OpenFile("a", o, OF_READ | OF_SHARE_DENY_NONE); _wfopen(L"a", L"rb");\n'
                     '    _wfopen_s(s, L"a", L"r"); own.OpenFile(L"a", GENERIC_WRITE, 0, CREATE_NEW); }\n'
                     'HANDLE f(HANDLE t) { return CreateFileTransactedW(L"a", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr, t, nullptr, nullptr); }\n'
                     "HANDLE OpenFile(const std::wstring& name, DWORD access, DWORD share, DWORD disposition) const;",
        "member.cpp": "HANDLE TFolder::OpenFile(const std::wstring& p, DWORD a, DWORD s) const { return nullptr; }\n"
                      "void TFolder::g() { OpenFile(p, DELETE, FILE_SHARE_READ); }",
        "public/ChangeDoor.cpp": 'void f(HANDLE h) { FileSystemSeam::RenameObject(h, L"x"); DeleteFileW(L"a"); }',
    }
    scratch = tempfile.mkdtemp(prefix="check-door-")
    faults = []
    try:
        for name, text in list(must.items()) + list(must_not.items()):
            path = os.path.join(scratch, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f: f.write(text + "\n")
        found, _ = scan(scratch, [])
        for name in must:
            n = sum(1 for x in found if x.startswith(name + ":"))
            if n != 1: faults.append(f"self-test: {name} ({must[name]}) found {n} time(s), not once")
        for name in must_not:
            for x in found:
                if x.startswith(name + ":"): faults.append("self-test: counted what is no call outside the door: " + x)
        # An exception without the call's text (a whole file) is refused.
        if not exception_faults([("a.cpp", "SetFileInformationByHandle", "", "why")]):
            faults.append("self-test: an exception that names no call was taken")
        found, _ = scan(scratch, [("a.cpp", "SetFileInformationByHandle", "SetFileInformationByHandle(h, FileDispositionInfo", "why")])
        if any(x.startswith("a.cpp:") for x in found): faults.append("self-test: a named exception did not allow its call")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return faults


faults = self_test() + exception_faults(EXCEPTIONS)
for f in faults: print("door check: " + f)
found, used = scan(root, EXCEPTIONS)
# An exception that matches nothing any more is reported (a call was routed through the door
# meanwhile): take it off the list.
stale = [e for k, e in enumerate(EXCEPTIONS) if k not in used]
for line in found: print("outside the door: " + line)
for e in stale: print(f"warning: exception matches nothing any more: {e[0]} {e[1]} \"{e[2]}\"")
if found or faults:
    print(f"door check: {len(found)} raw call(s) outside the door, {len(faults)} fault(s) of the check")
    sys.exit(1)
print(f"door check: no raw call outside the door ({len(EXCEPTIONS)} commented exceptions)")
PY
