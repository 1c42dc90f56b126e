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
# name, a start without a program name or by a bare one, a DLL loaded by a name without a folder, a
# relative name made full, a temporary file made in the current folder, a command run through the
# command interpreter) and for the registry reads that expand a stored value with the process's variables.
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
         "_wsystem", "_wpopen", "_popen",
         # a search along PATH (and the current folder), and a start of a command line whose program
         # is looked for there
         "PathFindOnPath", "WinExec")
ALLOWED_CALLS = {
    # The system information page shows the session as the user sees it; nothing is written,
    # removed or judged through these.
    ("public/uOperatingSystem.cpp", "ExpandEnvironmentStrings"): "shows REG_EXPAND_SZ values of the system information",
    ("public/uOperatingSystem.cpp", "GetTempPath"): "shows the user's temporary folder on the system information page "
        "(systems before version 5 only); no file is made there: the programs make theirs in their work folder",
    ("public/uSoftUtils.cpp", "GetEnvironmentStrings"): "lists the process's variables on the system information page",
    # DLLs loaded by a name without a folder. Every program calls SetDefaultDllDirectories
    # (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) first thing, so such a name is looked for in the program's
    # folder and the system folder only, never in the current folder or PATH.
    ("public/WowRegistry.cpp", "LoadLibrary"): "kernel32.dll, a known DLL of the system: in every process before "
        "any code runs (GetModuleHandle finds it first), mapped from the system folder only",
    ("app/FrmKQMainProtocol.cpp", "LoadLibrary"): "user32.dll, a known DLL of the system, already loaded in every "
        "window program and mapped from the system folder only",
    ("public/PublicFuns.cpp", "LoadLibrary"): "BindProc, whose one caller names ntdll, in every process before any "
        "code runs (GetModuleHandle finds it; it is never searched for)",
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
# A name the system looks for in the current folder (and PATH): a relative name made full, a temporary
# file made in the current folder, a program started by its bare name (ShellExecute's third argument),
# a DLL loaded by a name without a folder (LoadLibraryEx only without a LOAD_LIBRARY_SEARCH_ folder).
NAMED = re.compile(r"(?<![\w.>])(GetFullPathName|GetTempFileName|ShellExecute|LoadLibraryEx|LoadLibrary)[AW]?\s*\(")
LEADING_LITERAL = re.compile(r'(?:std::wstring\s*\(\s*)?L?"((?:[^"\\\n]|\\.)*)"')
TEMP_DIRECTORY = re.compile(r"\btemp_directory_path\s*\(")


def is_absolute(text):
    # The text of a literal as written in the source ("\\" for one backslash).
    return re.match(r"[A-Za-z]:(\\\\|/)|(\\\\){2}|//", text) is not None


def named_fault(call, args):
    # Why the call looks in the current folder (or PATH), or None.
    at = 2 if call == "ShellExecute" else 0
    if len(args) <= at: return "its arguments cannot be read"
    arg = args[at].strip()
    lit = LEADING_LITERAL.match(arg)
    if call in ("GetFullPathName", "GetTempFileName"):
        if lit and not is_absolute(lit.group(1)):
            return ("makes a relative name full from the current folder" if call == "GetFullPathName"
                    else "makes its file in the current folder")
        return None
    # (With LOAD_WITH_ALTERED_SEARCH_PATH it is reported as that.)
    if call == "LoadLibraryEx" and (len(args) < 3 or re.search(r"LOAD_LIBRARY_SEARCH_|LOAD_WITH_ALTERED_SEARCH_PATH", args[2])):
        return None
    bare = lambda text: not re.search(r"\\\\|/|:", text)
    if lit and bare(lit.group(1)):
        return "of a bare name searches the current folder and PATH"
    if call.startswith("LoadLibrary") and not lit and not any(not bare(t) for t in LEADING_LITERAL.findall(arg)):
        return "of a name that may be bare searches the current folder and PATH"
    return None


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
    # Comments go (a block comment keeps its line breaks); strings and characters stay whole, so a "//"
    # in an address is no comment.
    code = re.sub(r"""("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')|//[^\n]*|/\*.*?\*/""",
                  lambda m: m.group(1) or "\n" * m.group(0).count("\n"), text, flags=re.S)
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
    for m in NAMED.finditer(bare):
        if (path, m.group(1)) in allowed_calls or (path, m.group(1).replace("Ex", "")) in allowed_calls:
            continue
        why = named_fault(m.group(1), arguments(code, m.end() - 1))
        if why:
            bad.append(f"{path}:{line_of(m.start())}: {m.group(1)} {why}")
    for m in TEMP_DIRECTORY.finditer(bare):
        bad.append(f"{path}:{line_of(m.start())}: temp_directory_path takes the folder TMP or TEMP names")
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
        "p.cpp": 'void f(wchar_t* b) { GetFullPathNameW(L"config.ini", 260, b, nullptr); }',
        "q.cpp": "auto f() { return std::filesystem::temp_directory_path(); }",
        "r.cpp": 'void f() { ShellExecuteW(nullptr, L"open", L"notepad.exe", nullptr, nullptr, SW_SHOW); }',
        "s.cpp": "void f(wchar_t* b) { PathFindOnPathW(b, nullptr); }",
        "t.cpp": 'void f(wchar_t* b) { GetTempFileNameW(L".", L"cv", 0, b); }',
        "u.cpp": 'void f() { WinExec("cmd /c x", SW_HIDE); }',
        "v.cpp": 'void f() { LoadLibraryW(L"version.dll"); }',
        "w.cpp": "void f(const std::wstring& n) { LoadLibraryW(n.c_str()); }",
        "wa.cpp": 'void f() { LoadLibraryExW(L"version.dll", nullptr, 0); }',
    }
    must_not = {
        "x.cpp": "// getenv(\"TEMP\"); GetCurrentDirectoryW(260, b);\n"
                 'void f(wchar_t* b, DWORD n) { RegGetValueW(HKEY_LOCAL_MACHINE, L"k", L"v", RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, b, &n); }',
        "y.cpp": "void f(const std::wstring& p, wchar_t* c, STARTUPINFOW* s, PROCESS_INFORMATION* pi) {\n"
                 "    CreateProcessW(p.c_str(), c, nullptr, nullptr, FALSE, 0, nullptr, nullptr, s, pi); }",
        "z.cpp": 'void f(PWSTR* p) { SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT_PATH, nullptr, p); Log(L"SearchPathW(x) and GetTempPathW, getenv"); }',
        "full.cpp": "void f(wchar_t* b, const std::wstring& p, const std::wstring& folder, const std::wstring& system) {\n"
                    "    GetFullPathNameW(p.c_str(), 260, b, nullptr); GetFullPathNameW(L\"C:\\\\x.ini\", 260, b, nullptr);\n"
                    "    GetTempFileNameW(folder.c_str(), L\"cv\", 0, b); GetTempFileNameW(L\"\\\\\\\\server\\\\s\", L\"cv\", 0, b);\n"
                    "    ShellExecuteW(nullptr, L\"open\", L\"https://example.com/\", nullptr, nullptr, SW_SHOW);\n"
                    "    ShellExecuteW(nullptr, L\"open\", L\"C:\\\\Windows\\\\notepad.exe\", nullptr, nullptr, SW_SHOW);\n"
                    "    shell->ShellExecute(file, args, dir, verb, show);\n"
                    "    LoadLibraryW((system + L\"\\\\rasapi32.dll\").c_str());\n"
                    "    LoadLibraryExW(L\"dwmapi.dll\", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }",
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
