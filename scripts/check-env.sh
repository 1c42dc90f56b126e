#!/usr/bin/env bash
# Fails when shipped code reads the environment to switch its behaviour. The programs run with
# administrator rights, and every process of the user sets the variables their starts inherit
# (HKEY_CURRENT_USER\Environment), so a shipped program reads only the system's own folder variables;
# a test sets its seams in its own process or through the test build (tests/hooks).
# Shipped code is every source file outside tests/, bench/, scripts/ and the build folders.
# Prints each read it refuses and ends non-zero when there is one.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here" || exit 2
exec python3 - "$@" <<'PY'
import os, re, sys

# The variables a shipped program may read: the system's own folders.
ALLOWED = {n.lower() for n in [
    "SystemRoot", "windir", "SystemDrive", "ComSpec",
    "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
    "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432",
    "ProgramData", "ALLUSERSPROFILE", "PUBLIC",
    "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP",
]}
# Helpers that read a variable named by their caller: allowed because every name they are given in
# their own file (a literal argument or an entry of the file's table of names) is checked as well.
#   engines/Utilits.cpp         EnvFolder: a program-folder variable for the WoW64 paths
#   engines/IgnoreDirList.cpp   EnvValue: the folder variables of its table
#   engines/RegScanDefine.cpp   EnvValue: the 64-bit program folders
#   public/EnvironmentStrings.cpp  Variable: the folder variables of its table
HELPERS = {
    "engines/Utilits.cpp": "EnvFolder",
    "engines/IgnoreDirList.cpp": "EnvValue",
    "engines/RegScanDefine.cpp": "EnvValue",
    "public/EnvironmentStrings.cpp": "Variable",
}
SKIP = ("tests/", "bench/", "scripts/", "build", ".git/")
READ = re.compile(r"\b(getenv|_wgetenv|getenv_s|_wgetenv_s|_dupenv_s|_wdupenv_s|"
                  r"GetEnvironmentVariable[AW]?)\s*\(\s*(L?\"([^\"]*)\"|[^,()]*)")
LITERAL = re.compile(r'L?"([^"\\]*)"')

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
                if name.lower() not in ALLOWED:
                    bad.append(f"{path}:{line}: {fn} reads {name}")
            elif path not in HELPERS:
                bad.append(f"{path}:{line}: {fn} reads a variable named by {arg}")
        if path in HELPERS:
            helper = HELPERS[path]
            names = re.findall(r"\b" + helper + r'\s*\(\s*L?"([^"]*)"', code)
            table = re.search(r"kVariables\s*\[\s*\]\s*=\s*\{(.*?)\}", code, re.S)
            if table:
                names += LITERAL.findall(table.group(1))
            for n in names:
                if n.lower() not in ALLOWED:
                    bad.append(f"{path}: {helper} is given {n}")

for b in bad:
    print("environment read in shipped code: " + b)
if bad:
    print(f"check-env: {len(bad)} read(s) of the environment that may switch a shipped program")
    sys.exit(1)
print("check-env: shipped code reads only the system's folder variables")
PY
