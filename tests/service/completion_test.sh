#!/usr/bin/env bash
# The bash completion of corvessa-logger, sourced into this shell and asked as bash asks it:
#  1. commands, the options of each command, the values of each option (written after a space,
#     after "=" as bash splits it, or as one word), log files, and the ports a logger on the
#     PATH lists (the settings file named on the line passed on to it);
#  2. every option and value it offers is one the real logger takes, and every option of the
#     logger's --help is offered;
#  3. with no logger to ask, the ports of /sys/class/tty that have a device (in a private mount
#     namespace whose /sys/class/tty is fake; skipped without root).
# Usage: completion_test.sh <completion file> <corvessa-logger binary>
set -uo pipefail
completion=$(realpath "$1") logger=$(realpath "$2")
fake_machine=$(realpath "$(dirname "$0")/../../scripts/lib/fake-machine.sh")
work=$(mktemp -d /tmp/corvessa-completion.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DOCUMENTS_DIR=$work/home/Documents
mkdir -p "$HOME" "$work/bin" "$work/files" && touch "$work/files/capture.txt" "$work/files/cat.log"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A stand-in logger whose list shows fixed ports, or, given --config FILE, the ports in FILE.
cat >"$work/bin/corvessa-logger" <<'EOF'
#!/usr/bin/env bash
[ "$1" = --config ] && { [ "$3" = list ] && printf '%s\tfrom the file\n' $(cat "$2"); exit; }
[ "$1" = list ] && printf '%s\t-\t-\tnot stored\t9600 8N1\t/tmp/x\tnot logging\n' ttyS0 ttyUSB0 ttyACM0
EOF
chmod +x "$work/bin/corvessa-logger"
echo ttyAMA0 ttyAMA1 >"$work/other-ports"
PATH=$work/bin:$PATH

source "$completion"
complete -p corvessa-logger 2>/dev/null | grep -q -- '-F _corvessa_logger' ||
  fail "sourcing it does not register the completion of corvessa-logger"

# complete WORD...: the replies, sorted, for the last word.
complete_words() {
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
  _corvessa_logger
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}
# complete_line LINE: as bash splits LINE with "=" among its word breaks; a line that ends
# in a space completes an empty word.
complete_line() {
  local words
  read -ra words <<<"${1//=/ = }"
  [[ $1 == *" " ]] && words+=("")
  complete_words "${words[@]}"
}

# line | the replies expected
cases=(
  "corvessa-logger |disable doctor enable list run show status"
  "corvessa-logger st|status"
  "corvessa-logger status --|--config"
  "corvessa-logger status |"
  "corvessa-logger e|enable"
  "corvessa-logger d|disable doctor"
  "corvessa-logger doctor --|--config"
  "corvessa-logger doctor ttyS0 ttyU|ttyUSB0"
  "corvessa-logger --|--config --help --version"
  "corvessa-logger list --|--config"
  "corvessa-logger show --|--from --hex --to"
  "corvessa-logger enable ttyUSB0 --pa|--parity"
  "corvessa-logger enable ttyUSB0 --parity |even mark none odd space"
  "corvessa-logger enable ttyUSB0 --parity=o|odd"
  "corvessa-logger enable ttyUSB0 --parity=|even mark none odd space"
  "corvessa-logger enable ttyUSB0 --data-bits |5 6 7 8"
  "corvessa-logger enable ttyUSB0 --stop-bits |1 1.5 2"
  "corvessa-logger enable ttyUSB0 --baud 9600 --flow |hardware none xonxoff"
  "corvessa-logger enable ttyUSB0 --baud 11|115200"
  "corvessa-logger enable ttyUSB0 --timestamps=on --rotate-daily o|off on"
  "corvessa-logger enable ttyUSB0 --silence |10m 2h 90s off"
  "corvessa-logger enable ttyUSB0 --reopen-on-silence |off on"
  "corvessa-logger run --metrics-file ca|capture.txt cat.log"
  "corvessa-logger enable ttyUSB0 --rotate-size |"
  "corvessa-logger enable ttyUSB0 --file ca|capture.txt cat.log"
  "corvessa-logger show c|capture.txt cat.log"
  "corvessa-logger enable |ttyACM0 ttyS0 ttyUSB0"
  "corvessa-logger disable ttyU|ttyUSB0"
  "corvessa-logger enable --baud 9600 tty|ttyACM0 ttyS0 ttyUSB0"
  "corvessa-logger --config $work/other-ports enable |ttyAMA0 ttyAMA1"
  "corvessa-logger --config=$work/other-ports disable ttyAMA1|ttyAMA1"
  "corvessa-logger enable ttyUSB0 |"
  "corvessa-logger list |"
)
cd "$work/files" || exit 1
for entry in "${cases[@]}"; do
  line=${entry%%|*} expected=${entry#*|}
  got=$(complete_line "$line")
  [ "$got" = "$expected" ] || fail "'$line': offers '$got', expected '$expected'"
done
# Where "=" is no word break, "--parity=o" is one word and its replies keep the option.
got=$(complete_words corvessa-logger enable ttyUSB0 --parity=o)
[ "$got" = "--parity=odd" ] || fail "'--parity=o' as one word: offers '$got', expected '--parity=odd'"

# 2. What it offers, against the real logger.
help=$("$logger" --help)
offered=$(complete_line "corvessa-logger --"; complete_line "corvessa-logger enable ttyX --";
  complete_line "corvessa-logger show --"; complete_line "corvessa-logger run --")
for option in $(grep -o -- '--[a-z-]*' <<<"$help" | LC_ALL=C sort -u); do
  grep -qw -- "$option" <<<"$offered" || fail "$option of --help is not offered"
done
for option in $(complete_line "corvessa-logger enable ttyX --"); do
  [ "$option" = --config ] && continue
  grep -q -- "$option" <<<"$help" || fail "$option is offered but not in the logger's --help"
  values=$(complete_line "corvessa-logger enable ttyX $option ")
  [ "$option" = --file ] && values=capture.txt
  for value in $values; do
    "$logger" --config "$work/settings.toml" enable ttyFAKE0 "$option" "$value" \
      >"$work/enable.log" 2>&1 || fail "the logger refuses $option $value: $(cat "$work/enable.log")"
  done
done

# 3. No logger on the PATH: the ports of /sys/class/tty with a device behind them.
if [ "$(id -u)" -eq 0 ]; then
  sysfs_ports=$(unshare --mount --propagation unchanged bash -c '
    source "$1"; source "$2"
    mount --make-rprivate / 2>/dev/null   # not where the root is no mount point (a chroot)
    findmnt -n -o PROPAGATION --target /sys | grep -q "^private" || exit 77
    fake_tty_class "$3/devices" ttyS4 ttyUSB3
    mkdir /sys/class/tty/tty1   # a console: no device behind it
    PATH=/usr/bin:/bin
    COMP_WORDS=(corvessa-logger enable "") COMP_CWORD=2 COMPREPLY=()
    _corvessa_logger
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
  ' sysfs-case "$fake_machine" "$completion" "$work")
  status=$?
  if [ $status -eq 77 ]; then
    echo "SKIPPED (ports from /sys/class/tty): /sys cannot be made private here"
  elif [ "$sysfs_ports" != "ttyS4 ttyUSB3" ]; then
    fail "with no logger to ask: offers '$sysfs_ports', expected 'ttyS4 ttyUSB3'"
  fi
else
  echo "SKIPPED (ports from /sys/class/tty): needs root for a private mount namespace"
fi

[ $failures -eq 0 ] && echo "completion: ${#cases[@]} lines and the logger's own options as expected"
exit $((failures > 0))
