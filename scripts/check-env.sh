#!/usr/bin/env bash
# Fails when shipped code takes anything from the environment. The programs run with administrator
# rights, and every variable of a process is its starter's to set (each process of the user sets what
# its starts inherit, and HKEY_CURRENT_USER\Environment for all of them), so no shipped program reads
# a variable, expands text with the process's variables or asks for the temporary folder they name:
# places come from the one source of places (public/EnvironmentStrings: the token's profile folder,
# known folders' default paths, the machine's values, the system's own environment block); nor does it
# ask the shell for a folder as the user redirected it ("User Shell Folders"). A test sets
# its seams in its own process or through the test build (tests/hooks).
# Shipped code is every source file outside tests/, bench/, scripts/ and the build folders.
# Prints each read it refuses and ends non-zero when there is one.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here" || exit 2
exec python3 - "$@" <<'PY'
import os, re, sys

# No variable may be read by name: every one can be set by the process that starts ours (this list
# is empty on purpose; the system's folders are EnvironmentStrings' to give).
ALLOWED_VARIABLES = set()

# The calls that take the process's environment, each allowed only where listed, with why.
CALLS = ("ExpandEnvironmentStrings", "ExpandEnvironmentStringsForUser", "GetEnvironmentStrings",
         "GetTempPath", "GetTempPath2")
ALLOWED_CALLS = {
    # The system information page shows the session as the user sees it; nothing is written,
    # removed or judged through these.
    ("public/uOperatingSystem.cpp", "ExpandEnvironmentStrings"): "shows REG_EXPAND_SZ values of the system information",
    ("public/uOperatingSystem.cpp", "GetTempPath"): "shows the user's temporary folder on the system information page "
        "(systems before version 5 only); no file is made there: the programs make theirs in their work folder",
    ("public/uSoftUtils.cpp", "GetEnvironmentStrings"): "lists the process's variables on the system information page",
}

# The shell's folder lookups that follow the user's redirection of a folder ("User Shell Folders",
# written by any process of the user): a known folder is asked for its default path
# (KF_FLAG_DEFAULT_PATH), as the one source of places does; each other use is listed with why.
SHELL_CALLS = ("SHGetSpecialFolderPath", "SHGetSpecialFolderLocation", "SHGetFolderPath", "SHGetFolderPathAndSubDir",
               "SHGetFolderLocation", "SHGetKnownFolderPath", "SHGetKnownFolderIDList", "SHGetKnownFolderItem")
ALLOWED_SHELL_CALLS = {
    # The machine's folders: their places are the administrators' to set (HKEY_LOCAL_MACHINE), no user's.
    ("public/PublicFuns.cpp", "SHGetKnownFolderPath"): "the 64- and 32-bit program folders",
    ("engines/SysCleaner.cpp", "SHGetKnownFolderPath"): "ProgramData and Public, to tell places any user can write",
    ("engines/BrowserCacheFinder.cpp", "SHGetFolderPath"): "the program folder, for the browser's version",
    # Only ever narrows: the user's folders where the user moved them are added to the folders the
    # shredder refuses, beside their default places; nothing is scanned or removed there.
    ("engines/IgnoreDirList.cpp", "SHGetKnownFolderPath"): "the user's moved folders, only added to the shredder's protected list",
}

SKIP = ("tests/", "bench/", "scripts/", "build", ".git/")
READ = re.compile(r"\b(getenv|_wgetenv|getenv_s|_wgetenv_s|_dupenv_s|_wdupenv_s|"
                  r"GetEnvironmentVariable[AW]?)\s*\(\s*(L?\"([^\"]*)\"|[^,()]*)")
CALL = re.compile(r"\b(" + "|".join(sorted(CALLS, key=len, reverse=True)) + r")[AW]?\s*\(")
LITERAL = re.compile(r'L?"([^"\\]*)"')
SHELL_CALL = re.compile(r"\b(" + "|".join(sorted(SHELL_CALLS, key=len, reverse=True)) + r")[AW]?\s*\(")

bad = []
for root, dirs, files in os.walk("."):
    rel = os.path.relpath(root, ".").replace(os.sep, "/")
    rel = "" if rel == "." else rel + "/"
    dirs[:] = [d for d in dirs if not (rel + d + "/").startswith(SKIP) and not d.startswith(".")]
    for f in files:
        if not f.endswith((".cpp", ".h", ".c", ".hpp", ".cc")):
            continue
        path = rel + f
        text = open(path, encoding="utf-8", errors="replace").read()
        code = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
        for m in READ.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            fn, arg, name = m.group(1), m.group(2), m.group(3)
            # getenv_s and the _dupenv_s family take the name as their last argument.
            if fn.endswith(("_s",)):
                call = code[m.start():code.find(")", m.start()) + 1]
                lits = LITERAL.findall(call)
                name = lits[-1] if lits else None
            if name is not None:
                if name.lower() not in ALLOWED_VARIABLES:
                    bad.append(f"{path}:{line}: {fn} reads {name}")
            else:
                bad.append(f"{path}:{line}: {fn} reads a variable named by {arg.strip()}")
        for m in SHELL_CALL.finditer(code):
            if (path, m.group(1)) in ALLOWED_SHELL_CALLS:
                continue
            # The call's arguments (to its closing parenthesis) ask for the default path.
            depth, end = 0, m.end() - 1
            while end < len(code):
                depth += {"(": 1, ")": -1}.get(code[end], 0)
                if depth == 0:
                    break
                end += 1
            if m.group(1).startswith("SHGetKnownFolder") and "KF_FLAG_DEFAULT_PATH" in code[m.end():end]:
                continue
            line = code.count("\n", 0, m.start()) + 1
            bad.append(f"{path}:{line}: {m.group(1)} follows the user's redirection of a shell folder")
        # A DLL loaded by its full path with the alternate search looks for what it needs in the
        # current folder and the folders of PATH, both its starter's to set (PublicFuns::LoadLibraryAt
        # takes them from the DLL's folder and the system folder only).
        for m in re.finditer(r"\bLOAD_WITH_ALTERED_SEARCH_PATH\b", code):
            line = code.count("\n", 0, m.start()) + 1
            bad.append(f"{path}:{line}: LOAD_WITH_ALTERED_SEARCH_PATH searches the current folder and PATH")
        for m in CALL.finditer(code):
            if (path, m.group(1)) in ALLOWED_CALLS:
                continue
            line = code.count("\n", 0, m.start()) + 1
            bad.append(f"{path}:{line}: {m.group(1)} takes the process's environment")

for b in bad:
    print("environment read in shipped code: " + b)
if bad:
    print(f"check-env: {len(bad)} read(s) of the environment that may switch a shipped program")
    sys.exit(1)
print("check-env: shipped code reads no variable its starter can set (" +
      str(len(ALLOWED_CALLS) + len(ALLOWED_SHELL_CALLS)) + " listed uses of the environment and the shell's folders, each with why)")
PY
