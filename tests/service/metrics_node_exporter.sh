#!/usr/bin/env bash
# The logger's metrics file read by their real consumer: Debian's prometheus-node-exporter,
# started on a free loopback port with only its textfile collector, pointed at a temporary
# folder. A port logs through a pseudo-terminal in a private mount namespace (as in the
# logger's end-to-end run); the scrape must show no textfile error and the port's series with
# the bytes it received. Ends every program it started by its id.
# Usage: metrics_node_exporter.sh <corvessa-logger binary> <pty_feed binary>
set -euo pipefail
program=$(realpath "$1")
pty_feed=$(realpath "$2")
exporter=$(command -v prometheus-node-exporter || true)
if [ -z "$exporter" ]; then
  echo "SKIPPED: prometheus-node-exporter is not installed"
  exit 77
fi
source "$(dirname "$0")/../../scripts/lib/fake-machine.sh"

enter_private_namespace corvessa-metrics "$0" "$@"
work=$CORVESSA_WORK
end_started_programs_on_exit

fail() { echo "FAILED: $*"; [ -f "$work/logger.err" ] && cat "$work/logger.err"; exit 1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DOCUMENTS_DIR=$work/home/Documents
export LOGS_DIRECTORY=$work/logs XDG_RUNTIME_DIR=$work/runtime
unset JOURNAL_STREAM NOTIFY_SOCKET WATCHDOG_USEC RUNTIME_DIRECTORY
mkdir -p "$HOME" "$XDG_DOCUMENTS_DIR" "$LOGS_DIRECTORY" "$XDG_RUNTIME_DIR" "$work/textfile"
settings=$work/settings.toml
cat >"$settings" <<TOML
[ttyL0]
logging = 1
file = "$work/l0.log"
flowctrl = 0
TOML

private_dev "$work/stage"
private_lock_folders
mkfifo "$work/feed"
"$pty_feed" "$work/port0" <"$work/feed" &
pids+=($!)
exec {feed}>"$work/feed"
wait_for 5 test -e "$work/port0" || fail "no pseudo-terminal was made"
pty_node ttyL0 "$work/port0"
fake_tty_class "$work/devices" ttyL0

prom=$work/textfile/corvessa.prom
"$program" --config "$settings" run --metrics-file "$prom" 2>"$work/logger.err" &
pids+=($!)
wait_for 10 grep -q 'corvessa_port_logging{port="ttyL0"} 1' "$prom" 2>/dev/null ||
  fail "no metrics of a logging ttyL0 in $prom"
head -c 1000 /dev/urandom >"$work/sent.bin"
cat "$work/sent.bin" >&"$feed"
# The bytes are no status change: the file shows them at the next 10-second write.
wait_for 15 grep -q 'corvessa_port_received_bytes_total{port="ttyL0"} 1000$' "$prom" ||
  fail "the metrics never showed the 1000 bytes: $(cat "$prom")"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$work/textfile" \
  2>"$work/exporter.err" &
exporter_pid=$!
pids+=($exporter_pid)
scrape() {
  python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
    "http://127.0.0.1:$port/metrics" >"$work/scrape" 2>/dev/null
}
wait_for 10 scrape || fail "node_exporter served nothing: $(cat "$work/exporter.err")"
# Twice: the file is replaced meanwhile, and each scrape must read it whole.
sleep 11
scrape || fail "the second scrape failed"
for line in 'node_textfile_scrape_error 0' \
  'corvessa_port_logging{port="ttyL0"} 1' \
  'corvessa_port_state{port="ttyL0",state="logging"} 1' \
  'corvessa_port_received_bytes_total{port="ttyL0"} 1000' \
  'corvessa_port_written_bytes_total{port="ttyL0"} 1000' \
  'corvessa_port_line_errors_total{kind="framing",port="ttyL0"} 0' \
  'corvessa_port_silence_alarms_total{port="ttyL0"} 0'; do
  grep -qxF "$line" "$work/scrape" || fail "node_exporter does not serve: $line
$(grep -E '^(corvessa|node_textfile)' "$work/scrape")"
done
grep -q '^corvessa_start_time_seconds [0-9.e+]*$' "$work/scrape" || fail "no start time served"
kill "$exporter_pid"
echo "metrics: node_exporter read the logger's file without error and serves its series"
