# Sourced by the run, test and bench scripts: a private Wine prefix inside the build folder, a
# persistent wineserver, a virtual display when none is set, and no way to the Linux root.
# Expects BUILD_DIR to be set; CORVANE_PREFIX names another prefix (the test lanes' own).
export WINEPREFIX="${CORVANE_PREFIX:-$BUILD_DIR/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# Wine's menu builder starts a helper for every shortcut a program saves, which then rewrites the
# user's shell-folder values behind the program's back; nothing here needs desktop menu entries.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
export HOME="$BUILD_DIR/home" XDG_DATA_HOME="$BUILD_DIR/home/.local/share" TMPDIR="$BUILD_DIR/tmp"
export XDG_CONFIG_HOME="$BUILD_DIR/home/.config" XDG_CACHE_HOME="$BUILD_DIR/home/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TMPDIR"

# The programs are 64-bit: every "wine" started from here (wine reg, wine regedit, wineboot) is the
# 64-bit loader, even where Debian's wrapper would pick a 32-bit loader this machine cannot start.
mkdir -p "$BUILD_DIR/winebin"
for n in wine wine64 wine-stable; do
  # Written aside and renamed over the old one: test lanes set up side by side while others run wine.
  printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$@"\n' > "$BUILD_DIR/winebin/$n.${BASHPID:-$$}"; chmod +x "$BUILD_DIR/winebin/$n.${BASHPID:-$$}"
  mv -f "$BUILD_DIR/winebin/$n.${BASHPID:-$$}" "$BUILD_DIR/winebin/$n"
done
export PATH="$BUILD_DIR/winebin:$PATH" WINELOADER=/usr/lib/wine/wine64

if [ -z "${DISPLAY:-}" ]; then
  # One virtual display per build folder, chosen from the folder's path so parallel builds do not meet.
  disp=$(( 90 + $(printf '%s' "$BUILD_DIR" | cksum | cut -d' ' -f1) % 400 ))
  if ! xdpyinfo -display ":$disp" >/dev/null 2>&1; then
    Xvfb ":$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    # A loaded machine can take many seconds to bring the display up; windows made before it is
    # up fail, so wait for it and say so when it never comes.
    for _ in $(seq 600); do xdpyinfo -display ":$disp" >/dev/null 2>&1 && break; sleep 0.1; done
    xdpyinfo -display ":$disp" >/dev/null 2>&1 || echo "warning: the virtual display :$disp did not start" >&2
  fi
  export DISPLAY=":$disp"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  # A program that crashes ends with the debugger's report (register dump and backtrace on its
  # error output) instead of waiting for someone to close the crash dialog: SetErrorMode does not
  # keep Wine's debugger from showing it.
  (cd "$WINEPREFIX/drive_c" && wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1) || true
  wineserver -w
fi
# Wine waits up to two seconds for a window manager on every hide of a window it leaves to one (every
# window that was ever active: each dialog, message box and wait box). The virtual displays run no
# window manager, so there windows are left unmanaged and a hide takes as long as under a window
# manager that answers at once, or on Windows; on a desktop with a window manager they are its own.
if xprop -display "$DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  if grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    (cd "$WINEPREFIX/drive_c" && wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1) || true
  fi
elif ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  (cd "$WINEPREFIX/drive_c" && wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1) || true
fi
# The Z: drive maps the Linux root; nothing the programs or tests do may reach it.
rm -f "$WINEPREFIX/dosdevices/z:" "$WINEPREFIX/dosdevices/z::"
# One persistent server per prefix; a later run finds it already up and uses it.
wineserver -p >/dev/null 2>&1 || true
