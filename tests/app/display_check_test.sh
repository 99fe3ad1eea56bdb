#!/usr/bin/env bash
# The check ./run makes before it starts the window, in each environment it may meet: with a
# display, or a Qt platform that needs none, it passes silently; without, it fails with one
# line on standard error that says so and gives the logger's commands, and prints nothing else.
# Usage: display_check_test.sh <scripts/display-check> <corvessa-logger binary>
set -uo pipefail
check=$1 logger=$2
work=$(mktemp -d /tmp/corvessa-display.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# expected exit status | environment (besides PATH and the temporary HOME and XDG folders)
cases=(
  "1|"
  "1|DISPLAY="
  "1|WAYLAND_DISPLAY="
  "1|QT_QPA_PLATFORM=xcb"
  "1|QT_QPA_PLATFORM=wayland;xcb"
  "0|DISPLAY=:0"
  "0|WAYLAND_DISPLAY=wayland-0"
  "0|DISPLAY= WAYLAND_DISPLAY=wayland-0"
  "0|QT_QPA_PLATFORM=offscreen"
  "0|QT_QPA_PLATFORM=vnc"
)
for entry in "${cases[@]}"; do
  expected=${entry%%|*}
  read -ra environment <<<"${entry#*|}"
  status=0
  env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DOCUMENTS_DIR="$work/home/Documents" "${environment[@]}" \
    "$check" "$logger" >"$work/out" 2>"$work/err" || status=$?
  what="with '${entry#*|}'"
  [ $status -eq "$expected" ] || fail "$what: exit $status, expected $expected"
  [ ! -s "$work/out" ] || fail "$what: printed on standard output: $(cat "$work/out")"
  if [ "$expected" -eq 0 ]; then
    [ ! -s "$work/err" ] || fail "$what: said something: $(cat "$work/err")"
    continue
  fi
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line: $(cat "$work/err")"
  grep -q '^No display (neither DISPLAY nor WAYLAND_DISPLAY is set)' "$work/err" ||
    fail "$what: does not say the display is missing: $(cat "$work/err")"
  grep -qF "'$logger list' shows the ports" "$work/err" ||
    fail "$what: does not give the command for the port list: $(cat "$work/err")"
done

# The command the advice gives works where there is no display.
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  "$logger" --help >"$work/help" 2>&1 || fail "'$logger --help' fails: $(cat "$work/help")"
grep -q 'corvessa-logger \[--config FILE\] list' "$work/help" ||
  fail "'$logger --help' does not show the list command"

[ $failures -eq 0 ] && echo "display check: ${#cases[@]} environments as expected"
exit $((failures > 0))
