# Sourced by the Wine scripts: the environment of the tests' private prefix.
# Usage: . wine-env.sh PREFIX
velmo_prefix=$1
# A display is used only when a test asks for one, and then in a prefix of
# its own: the display mode sticks to a prefix's wineserver.
if [ -n "${VELMO_TEST_DISPLAY:-}" ]; then
  export DISPLAY=$VELMO_TEST_DISPLAY
  velmo_prefix=$velmo_prefix-display
else
  unset DISPLAY WAYLAND_DISPLAY
fi
export WINEPREFIX=$velmo_prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
VELMO_WINE=/usr/lib/wine/wine64
[ -x "$VELMO_WINE" ] || VELMO_WINE=$(command -v wine64 || command -v wine)
export WINELOADER=$VELMO_WINE

# Creates the prefix once; concurrent callers wait for the first one.
velmo_ensure_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$VELMO_WINE" wineboot --init >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
}
