#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, runs the installed vantorel
# --version and --help, then runs it window-less for a few seconds against
# the installed bobsim as a user whose binary folder is read-only: its
# Parameters.txt and event log must land in the user's XDG data folder, the
# data log in the working directory, and commands must have gone out.
#   test_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test_install: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
bin="$work/root/usr/bin"
share="$work/root/usr/share"
for f in "$bin/vantorel" "$bin/bobsim" "$share/applications/vantorel.desktop" \
         "$share/icons/hicolor/scalable/apps/vantorel.svg" \
         "$share/metainfo/io.github.vantorel.vantorel.metainfo.xml" \
         "$share/man/man1/vantorel.1.gz" \
         "$share/doc/vantorel/examples/vantorel-headless.service" \
         "$share/doc/vantorel/examples/prometheus.yml" "$share/doc/vantorel/examples/vantorel-alerts.yml"; do
  [ -e "$f" ] || fail "not installed: ${f#"$work"/root}"
done

version=$("$bin/vantorel" --version)
[[ $version == "vantorel "* ]] || fail "--version printed: $version"
"$bin/vantorel" --help | grep -q -- "--headless" || fail "--help does not list --headless"
[ -z "$(ls -A "$bin" | grep -v -e '^vantorel$' -e '^bobsim$' -e '^vantorel-report$')" ] || fail "--help or --version wrote files"

# A user who cannot write the binary folder: nobody when run as root (root
# writes anywhere), else the folder is made read-only.
home="$work/home"
run="$work/run"
mkdir -p "$home" "$run"
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$home" "$run"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod a-w "$bin"
fi

"$bin/bobsim" --bind 127.0.0.63 --port 8888 --stats --params "$work/eeprom.txt" >"$work/sim.out" 2>&1 &
sim=$!
sleep 0.5
(cd "$run" && env -i HOME="$home" PATH=/usr/bin:/bin VANTOREL_ARDUINO_IP=127.0.0.63 \
   "${as_user[@]}" "$bin/vantorel" --headless --duration 4) || fail "the headless run failed"
kill -INT "$sim"
wait "$sim" || true
sim=

data="$home/.local/share/vantorel"
[ -d "$data" ] || fail "no $data"
event=$(ls "$data"/*.event 2>/dev/null | head -n 1)
[ -n "$event" ] || fail "no event log in $data"
grep -q "Parameters: $data/Parameters.txt" "$event" || fail "the event log does not say where Parameters.txt is"
grep -q "Talk On" "$event" || fail "no Talk On in the event log"
ls "$run"/*.log >/dev/null 2>&1 || fail "no data log in the working directory"
ls "$bin" | grep -q -e '\.event$' -e '\.log$' && fail "files written beside the installed program"
intervals=$(sed -n 's/.*(\([0-9]*\) intervals).*/\1/p' "$work/sim.out")
[ "${intervals:-0}" -ge 10 ] || fail "bobsim saw ${intervals:-no} command intervals: $(cat "$work/sim.out")"

# Started from the desktop's menu, the working directory is the home folder:
# the data log and the recording go to the data folder, and the event log
# says so.
"$bin/bobsim" --bind 127.0.0.63 --port 8888 --params "$work/eeprom.txt" >/dev/null 2>&1 &
sim=$!
sleep 0.5
(cd "$home" && env -i HOME="$home" PATH=/usr/bin:/bin VANTOREL_ARDUINO_IP=127.0.0.63 \
   "${as_user[@]}" "$bin/vantorel" --headless --duration 2) || fail "the headless run in the home folder failed"
kill -INT "$sim"
wait "$sim" || true
sim=
menuEvent=$(ls -t "$data"/*.event | head -n 1)
ls "$home"/*.log "$home"/*.rec >/dev/null 2>&1 && fail "logs written loose in the home folder"
# (Both runs may fall in one minute and so share an event log: the last
# lines are this run's.)
menuLog=$(sed -n 's/.*Data log: //p' "$menuEvent" | tail -n 1)
[[ $menuLog == "$data/"*.log ]] || fail "the event log names the data log as '$menuLog', not in $data"
[ -s "$menuLog" ] || fail "no data log $menuLog"
sed -n 's/.*Recording: //p' "$menuEvent" | tail -n 1 | grep -q "^$data/" || fail "the event log does not name the recording in $data"

echo "test_install: installed, --version '$version', headless run wrote $event and sent $((intervals + 1)) commands"
