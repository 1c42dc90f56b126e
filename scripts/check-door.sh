#!/usr/bin/env bash
# Lists every raw call that deletes, moves, copies, writes by name, changes an access list, removes a
# registry tree or starts the registry editor outside the one door (public/ChangeDoor.*), tests/ and
# bench/, and fails on any that is not on the short list of exceptions below, each with why it is
# safe. A call is found in the code with its comments taken out; CreateFileW counts when it asks for
# write or delete access, makes or truncates a file, or its access cannot be read from the call.
# An exception that no longer matches anything is reported, so the list stays honest.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$here" <<'PY'
import os, re, sys

root = sys.argv[1]
door = {"public/ChangeDoor.cpp", "public/ChangeDoor.h"}
skip_dirs = ("tests/", "bench/", "build", ".git/")

# (file, calls, text on the call's line ("" for any), why it is safe)
EXCEPTIONS = [
    ("classlib/SysUtils.cpp", "CreateFile|MoveFileEx|DeleteFile", "",
     "the foundation's write by name (CreateFileForWriting, WriteFileBytes): a link at the name is refused, "
     "the handle is passed to the program's write check before a byte is written, and a file the open made "
     "is taken away again only while it is that same empty file; the temporary copy it swaps in is one "
     "it made itself (CREATE_NEW). The library lies below the door and cannot call it."),
    ("classlib/IniFiles.cpp", "MoveFileEx|DeleteFile", "temp",
     "a settings file saved by name: the temporary copy beside it is written through CreateFileForWriting "
     "(refused through a link) and swapped in; the same foundation library, below the door"),
    ("classlib/Streams.cpp", "CreateFile", "? CreateFileW(fileName.c_str(), access, share",
     "only the read mode opens with CreateFileW; every writing mode goes through CreateFileForWriting"),
    ("public/FileSystemSeam.cpp", "CreateFile", "OPEN_EXISTING, flags",
     "the file-system seam's open of an existing object on itself (never through a link at the name); the "
     "changes made through it are the door's or judged through that very handle"),
    ("public/OwnFolderAtUse.cpp", "CreateFile", "access | FILE_READ_ATTRIBUTES, share, nullptr, disposition",
     "a file in our own held folder: refused unless its final path lies directly in the folder's final path; "
     "a file the open made and refused is removed through its handle"),
    ("system/uOwnFolder.cpp", "CreateFile", "access, share, nullptr, disposition",
     "the same open in our own held folder for the startup, context-menu and journal callers"),
    ("engines/StorageSeam.cpp", "CreateFile", "devicePath.c_str(), GENERIC_READ | GENERIC_WRITE",
     "a disk device (\\\\.\\PhysicalDriveN) for the identify command, no file; nothing is written to it"),
    ("hardware/DiskInfo.cpp", "CreateFile", "GENERIC_READ | GENERIC_WRITE",
     "a disk device (\\\\.\\PhysicalDriveN) for SMART commands, no file; nothing is written to it"),
    ("public/PublicFuns.cpp", "CreateFile", "GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING",
     "a probe whether another process holds the file: an existing file opened without sharing and closed "
     "at once, nothing written, nothing made"),
    ("engines/RegScanDefine.cpp", "CreateFile", "GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING",
     "the same probe for the settings file before it is saved; nothing written, nothing made"),
    ("app/SystemWork.cpp", "RegDeleteTree", "RegDeleteTreeW(key, nullptr)",
     "removes the program's own shell verb (a key name only this program writes) below the class key it "
     "opened; nothing else is named"),
    ("public/ShellHelpers.cpp", "regedit", "regedit.exe",
     "opens the registry editor for the user to look at a key (no file is imported)"),
    ("engines/RegExport.cpp", "regedit", "regedit.exe",
     "opens the registry editor for the user to look at a key (no file is imported)"),
    ("outside/VuskEraser/VuskEraser.cpp", "CreateFile", "",
     "the stand-in wiping library fills free space with files it makes itself (CREATE_NEW) in a folder it "
     "made on the volume being wiped, and removes those files and that folder through their handles"),
]

CALLS = ["DeleteFile", "MoveFileEx", "MoveFileWithProgress", "MoveFile", "RemoveDirectory", "CopyFileEx",
         "CopyFile", "SHFileOperation", "SetFileSecurity", "SetNamedSecurityInfo", "RegDeleteTree", "CreateFile"]
call_re = re.compile(r"(?<![\w.>:])(?:::)?\s*(" + "|".join(CALLS) + r")(W|A)?\s*\(")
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


def create_writes(args):
    if len(args) < 5: return "its arguments cannot be read"
    access = set(re.findall(r"[A-Za-z_][A-Za-z_0-9]*|\b0u?\b", args[1]))
    unknown = access - read_only
    if unknown: return "access " + " | ".join(sorted(unknown))
    disposition = set(re.findall(r"[A-Z_]+", args[4]))
    if disposition & writing_disposition: return "disposition " + " | ".join(sorted(disposition & writing_disposition))
    if not disposition: return "disposition not known"
    return None


found, used = [], set()
for dirpath, dirnames, filenames in os.walk(root):
    rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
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
        hits = []
        for m in call_re.finditer(code):
            call = m.group(1) + (m.group(2) or "")
            base = m.group(1)
            if base == "CreateFile":
                why = create_writes(arguments(code, m.end() - 1))
                if not why: continue
                call += " (" + why + ")"
            hits.append((code.count("\n", 0, m.start(1)) + 1, base, call))
        for m in regedit_re.finditer(code):
            hits.append((code.count("\n", 0, m.start()) + 1, "regedit", "a start of the registry editor " + m.group(0)))
        for line, base, call in hits:
            text = lines[line - 1]
            ok = False
            for k, (f_, c_, needle, _) in enumerate(EXCEPTIONS):
                if f_ == rel and base in c_.split("|") and needle in text:
                    used.add(k); ok = True
            if not ok: found.append(f"{rel}:{line}: {call}: {text.strip()}")

# An exception that matches nothing any more is reported (a call was routed through the door
# meanwhile): take it off the list.
stale = [e for k, e in enumerate(EXCEPTIONS) if k not in used]
for line in found: print("outside the door: " + line)
for e in stale: print(f"warning: exception matches nothing any more: {e[0]} {e[1]} \"{e[2]}\"")
if found:
    print(f"door check: {len(found)} raw call(s) outside the door")
    sys.exit(1)
print(f"door check: no raw call outside the door ({len(EXCEPTIONS)} commented exceptions)")
PY
