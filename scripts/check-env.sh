#!/usr/bin/env bash
# Fails when shipped code takes anything from the environment. The programs run with administrator
# rights, and every variable of a process is its starter's to set (each process of the user sets what
# its starts inherit, and HKEY_CURRENT_USER\Environment for all of them), so no shipped program reads
# a variable, expands text with the process's variables or asks for the temporary folder they name:
# places come from the one source of places (public/EnvironmentStrings: the token's profile folder,
# known folders' default paths, the machine's values, the system's own environment block); nor does it
# ask the shell for a folder as the user redirected it ("User Shell Folders"). A test sets
# its seams in its own process or through the test build (tests/hooks).
# The same holds for what finds a program or a file through the current folder or PATH (a search by
# name, a start without a program name, a command run through the command interpreter) and for the
# registry reads that expand a stored value with the process's variables.
# Shipped code is every source file outside tests/, bench/, scripts/ and the build folders.
# Prints each read it refuses and ends non-zero when there is one. Before the check, a self-test
# writes a scratch tree with one of every read it knows (and a few that must not count) and fails
# unless the check finds exactly those.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here" || exit 2
exec python3 - "$@" <<'PY'
import os, re, sys, tempfile, shutil

# No variable may be read by name: every one can be set by the process that starts ours (this list
# is empty on purpose; the system's folders are EnvironmentStrings' to give).
ALLOWED_VARIABLES = set()

# The calls that take the process's environment, each allowed only where listed, with why.
CALLS = ("ExpandEnvironmentStrings", "ExpandEnvironmentStringsForUser", "GetEnvironmentStrings",
         "GetTempPath", "GetTempPath2", "SHExpandEnvironmentStrings",
         # the shell's value reads expand an expandable value with the process's variables
         "SHGetValue", "SHQueryValueEx",
         # the current folder is the starter's to set, and a search by name looks there and in PATH
         "GetCurrentDirectory", "SearchPath",
         # a command run through the command interpreter, which COMSPEC and PATH find
         "_wsystem", "_wpopen", "_popen")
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

# The top-level arguments of the call whose "(" is at start.
def arguments(code, start):
    depth, args, cur, i = 0, [], [], start
    while i < len(code):
        c = code[i]
        if c == "(":
            depth += 1
            if depth > 1: cur.append(c)
        elif c == ")":
            depth -= 1
            if depth == 0:
                args.append("".join(cur).strip())
                return args
            cur.append(c)
        elif c == "," and depth == 1:
            args.append("".join(cur).strip()); cur = []
        else:
            cur.append(c)
        i += 1
    return args

# RegGetValue expands an expandable value with the process's variables unless told RRF_NOEXPAND.
REG_GET_VALUE = re.compile(r"\bRegGetValue[AW]?\s*\(")
# A start without a program name (or one that may pass none) searches the current folder and PATH
# for the command line's first word (CreateProcessAsUser takes the token first).
CREATE_PROCESS = re.compile(r"\b(CreateProcess|CreateProcessAsUser)[AW]?\s*\(")
NO_NAME = {"nullptr", "NULL", "0", "L\"\"", "\"\""}
# A routine's address taken (a pointer to it, called later where no check sees the call).
POINTER = re.compile(r"(?:&|=|,|\()\s*(?:::\s*)?(" + "|".join(sorted(CALLS + ("GetEnvironmentVariable", "getenv", "_wgetenv"),
                                                               key=len, reverse=True)) + r")([AW]?)\b(?!\s*\()")
STRING = re.compile(r'L?"(?:[^"\\\n]|\\.)*"')


def scan(tree, allowed_calls, allowed_shell_calls):
    bad = []
    for root, dirs, files in os.walk(tree):
        rel = os.path.relpath(root, tree).replace(os.sep, "/")
        rel = "" if rel == "." else rel + "/"
        dirs[:] = [d for d in dirs if not (rel + d + "/").startswith(SKIP) and not d.startswith(".")]
        for f in files:
            if not f.endswith((".cpp", ".h", ".c", ".hpp", ".cc")):
                continue
            path = rel + f
            text = open(os.path.join(root, f), encoding="utf-8", errors="replace").read()
            bad.extend(scan_text(path, text, allowed_calls, allowed_shell_calls))
    return bad


def scan_text(path, text, allowed_calls, allowed_shell_calls):
    bad = []
    code = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
    # The same code with every string's text blanked: a name in a message is no call.
    bare = STRING.sub(lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', code)
    line_of = lambda at: code.count("\n", 0, at) + 1
    for m in READ.finditer(code):
        line = line_of(m.start())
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
        if (path, m.group(1)) in allowed_shell_calls:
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
        bad.append(f"{path}:{line_of(m.start())}: {m.group(1)} follows the user's redirection of a shell folder")
    # A DLL loaded by its full path with the alternate search looks for what it needs in the
    # current folder and the folders of PATH, both its starter's to set (PublicFuns::LoadLibraryAt
    # takes them from the DLL's folder and the system folder only).
    for m in re.finditer(r"\bLOAD_WITH_ALTERED_SEARCH_PATH\b", code):
        bad.append(f"{path}:{line_of(m.start())}: LOAD_WITH_ALTERED_SEARCH_PATH searches the current folder and PATH")
    for m in CALL.finditer(bare):
        if (path, m.group(1)) in allowed_calls:
            continue
        bad.append(f"{path}:{line_of(m.start())}: {m.group(1)} takes the process's environment (its variables or its current folder)")
    for m in REG_GET_VALUE.finditer(bare):
        args = arguments(code, m.end() - 1)
        if len(args) < 4 or "RRF_NOEXPAND" not in args[3]:
            bad.append(f"{path}:{line_of(m.start())}: RegGetValue without RRF_NOEXPAND expands with the process's variables")
    for m in CREATE_PROCESS.finditer(bare):
        args = arguments(code, m.end() - 1)
        at = 1 if m.group(1) == "CreateProcessAsUser" else 0
        if len(args) <= at or args[at].strip() in NO_NAME or re.search(r"\b(nullptr|NULL)\b", args[at]):
            bad.append(f"{path}:{line_of(m.start())}: {m.group(1)} without a program name searches the current folder and PATH")
    for m in POINTER.finditer(bare):
        if (path, m.group(1)) in allowed_calls:
            continue
        bad.append(f"{path}:{line_of(m.start())}: the address of {m.group(1)}{m.group(2)} is taken (a call no check sees)")
    return bad


def self_test():
    # One scratch file per read (and a few texts that must not count): each must be found once.
    must = {
        "a.cpp": 'void f() { getenv("TEMP"); }',
        "b.cpp": "void f(wchar_t* b) { GetTempPathW(260, b); }",
        "c.cpp": 'void f(wchar_t* b) { ExpandEnvironmentStringsW(L"%TEMP%", b, 260); }',
        "d.cpp": "void f(wchar_t* b) { SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, b); }",
        "e.cpp": "void f() { LoadLibraryExW(L\"x.dll\", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH); }",
        "f.cpp": 'void f(wchar_t* b, DWORD n) { RegGetValueW(HKEY_LOCAL_MACHINE, L"k", L"v", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, b, &n); }',
        "g.cpp": 'void f(void* b, DWORD n) { SHGetValueW(HKEY_CURRENT_USER, L"k", L"v", nullptr, b, &n); }',
        "h.cpp": 'void f(wchar_t* b) { SHExpandEnvironmentStringsW(L"%PATH%", b, 260); }',
        "i.cpp": 'void f(wchar_t* b) { SearchPathW(nullptr, L"cmd.exe", nullptr, 260, b, nullptr); }',
        "j.cpp": "void f(wchar_t* c, STARTUPINFOW* s, PROCESS_INFORMATION* p) {\n"
                 "    CreateProcessW(nullptr, c, nullptr, nullptr, FALSE, 0, nullptr, nullptr, s, p);\n}",
        "k.cpp": "void f(wchar_t* c, STARTUPINFOW* s, PROCESS_INFORMATION* p) { CreateProcessW(NULL, c, 0, 0, 0, 0, 0, 0, s, p); }",
        "ka.cpp": "void f(const std::wstring& a, wchar_t* c, STARTUPINFOW* s, PROCESS_INFORMATION* p) {\n"
                  "    CreateProcessW(a.empty() ? nullptr : a.c_str(), c, 0, 0, 0, 0, 0, 0, s, p); }",
        "l.cpp": "auto read = &GetEnvironmentVariableW;",
        "m.cpp": "DWORD (WINAPI *read)(LPCWSTR, LPWSTR, DWORD) = GetEnvironmentVariableW;",
        "n.cpp": "void f(wchar_t* b) { GetCurrentDirectoryW(260, b); }",
        "o.cpp": 'void f() { _wsystem(L"cmd /c x"); }',
    }
    must_not = {
        "x.cpp": "// getenv(\"TEMP\"); GetCurrentDirectoryW(260, b);\n"
                 'void f(wchar_t* b, DWORD n) { RegGetValueW(HKEY_LOCAL_MACHINE, L"k", L"v", RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, b, &n); }',
        "y.cpp": "void f(const std::wstring& p, wchar_t* c, STARTUPINFOW* s, PROCESS_INFORMATION* pi) {\n"
                 "    CreateProcessW(p.c_str(), c, nullptr, nullptr, FALSE, 0, nullptr, nullptr, s, pi); }",
        "z.cpp": 'void f(PWSTR* p) { SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT_PATH, nullptr, p); Log(L"SearchPathW(x) and GetTempPathW, getenv"); }',
    }
    scratch = tempfile.mkdtemp(prefix="check-env-")
    faults = []
    try:
        for name, text in list(must.items()) + list(must_not.items()):
            with open(os.path.join(scratch, name), "w") as f:
                f.write(text + "\n")
        found = scan(scratch, {}, {})
        for name in must:
            n = sum(1 for x in found if x.startswith(name + ":"))
            if n != 1:
                faults.append(f"self-test: {name} ({must[name]}) found {n} time(s), not once")
        for name in must_not:
            for x in found:
                if x.startswith(name + ":"):
                    faults.append("self-test: counted what is no read of the environment: " + x)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return faults


faults = self_test()
for f in faults:
    print("check-env: " + f)
bad = scan(".", ALLOWED_CALLS, ALLOWED_SHELL_CALLS)
for b in bad:
    print("environment read in shipped code: " + b)
if bad or faults:
    print(f"check-env: {len(bad)} read(s) of the environment that may switch a shipped program, "
          f"{len(faults)} fault(s) of the check")
    sys.exit(1)
print("check-env: shipped code reads no variable its starter can set (" +
      str(len(ALLOWED_CALLS) + len(ALLOWED_SHELL_CALLS)) + " listed uses of the environment and the shell's folders, each with why)")
PY
