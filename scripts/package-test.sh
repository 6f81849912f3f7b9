#!/usr/bin/env bash
# Builds the Debian package from a built tree (default build/) and tries it on
# this machine: lintian, installing it, the installed agent, kestra-upsd and
# kestra-web started by hand as the package's user, their units judged by systemd-analyze,
# its man pages rendered by man, and a purge that leaves nothing behind. Needs root, and
# refuses to run where the package is installed already or its data root
# exists, since the purge deletes that.
#   ./scripts/package-test.sh [BUILD_TREE]
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$KESTRA_ROOT/build}
data_root=/var/lib/kestra
user=kestra

fail() { echo "package test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (it installs and purges the package)"
if dpkg -s kestra >/dev/null 2>&1 || [ -e "$data_root" ]; then
  fail "kestra is installed or $data_root exists here; not touching them"
fi

work=$(mktemp -d)
agent=
upsd=
web=
cleanup() {
  [ -z "$agent" ] || kill "$agent" 2>/dev/null || true
  [ -z "$upsd" ] || kill "$upsd" 2>/dev/null || true
  [ -z "$web" ] || kill "$web" 2>/dev/null || true
  dpkg --purge kestra >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

deb=$("$KESTRA_ROOT/scripts/package.sh" "$build" | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
echo "package test: $deb"
# Its files, compared whole with the list of what it must hold.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { line = $1 " " $2; for (i = 6; i <= NF; ++i) line = line " " $i; print line }' |
  sed 's| \./| /|' | LC_ALL=C sort -k3 >"$work/files.txt"
# kestra-upsd's files come with the program only, while a tree may lack it.
with_upsd=$([ -x "$build/kestra-upsd" ] && echo yes || echo no)
grep -v '^#' "$KESTRA_ROOT/packaging/package-files.txt" |
  if [ "$with_upsd" = yes ]; then cat; else grep -v upsd; fi >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/files.txt" ||
  fail "the package's files differ from packaging/package-files.txt"
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian reports errors"; }
grep -v 'running with root privileges' "$work/lintian" || true

dpkg -i "$deb" >/dev/null

[ "$(kestra-agent --version)" = "kestra-agent $version" ] || fail "kestra-agent --version: $(kestra-agent --version)"
[ "$(kestra-sim --version)" = "kestra-sim $version" ] || fail "kestra-sim --version: $(kestra-sim --version)"
getent passwd "$user" >/dev/null || fail "no user $user"
[ "$(stat -c %U:%G "$data_root")" = "$user:$user" ] || fail "$data_root is not owned by $user"

as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)  # execs: its pid is the program's

# Starts a program as the package's user in the background, its standard
# error in LOG, on a free port from FIRST on (PORT in its arguments): a port
# that is taken makes it end at once with status 1, so try the next. Sets
# started_pid and started_port.
#   start_on_free_port LOG FIRST PROGRAM ARGUMENT...
start_on_free_port() {
  local log=$1 first=$2 candidate
  shift 2
  for candidate in $(seq "$first" 7 $((first + 100))); do
    "${as_user[@]}" "${@//PORT/$candidate}" 2>"$log" &
    started_pid=$!
    started_port=$candidate
    sleep 0.3
    kill -0 "$started_pid" 2>/dev/null && return 0
  done
  started_pid=
  return 1
}

# The installed agent, started by hand as the package's user on a free port.
start_on_free_port "$work/agent.log" $((20000 + $$ % 5000)) /usr/sbin/kestra-agent PORT ||
  fail "the agent found no free port: $(cat "$work/agent.log")"
agent=$started_pid
port=$started_port
table="$data_root/$port/DisData.Dat"
for _ in $(seq 50); do
  [ "$(stat -c %s "$table" 2>/dev/null || echo 0)" = 5120 ] && break
  sleep 0.1
done
# The installed tools against it: a command taken, its table shown.
printf '127.0.0.2\r\n' | "${as_user[@]}" tee "$data_root/$port/IPList.txt" >/dev/null
"${as_user[@]}" kestra-cmd --timeout 5 "$data_root/$port" reload-lists 2>"$work/cmd.log" ||
  fail "kestra-cmd: $(cat "$work/cmd.log")"
kestra-status "$data_root/$port" >"$work/status" || fail "kestra-status failed"
grep -q '127\.0\.0\.2' "$work/status" || fail "kestra-status does not show the listed unit: $(cat "$work/status")"

# kestra-upsd as the package's user on the agent's folder and a free port,
# with the installed users file (of no user, for root and the group only).
# It lists the agent's unit to upsc, when nut-client is here.
if [ "$with_upsd" = yes ]; then
  [ "$(stat -c '%U:%G %a' /etc/kestra/upsd.users)" = "root:$user 640" ] ||
    fail "/etc/kestra/upsd.users is $(stat -c '%U:%G %a' /etc/kestra/upsd.users), not root:$user 640"
  start_on_free_port "$work/upsd.log" $((25000 + $$ % 5000)) /usr/bin/kestra-upsd --listen 127.0.0.1:PORT \
    "$data_root/$port/" || fail "kestra-upsd found no free port: $(cat "$work/upsd.log")"
  upsd=$started_pid
  upsd_port=$started_port
  if command -v upsc >/dev/null; then
    upsc -l "127.0.0.1:$upsd_port" >"$work/upsc" 2>"$work/upsc.err" || fail "upsc -l: $(cat "$work/upsc.err")"
    grep -qx '127\.0\.0\.2' "$work/upsc" || fail "upsc -l does not list the agent's unit: $(cat "$work/upsc")"
  else
    echo "package test: no upsc (nut-client): kestra-upsd's listing not tried"
  fi
  kill -TERM "$upsd"
  wait "$upsd" || fail "kestra-upsd ended with status $?: $(cat "$work/upsd.log")"
  upsd=
fi

# kestra-web as the package's user on the agent's folder and a free port: it
# reads the folder, which is for the group kestra only.
start_on_free_port "$work/web.log" $((30000 + $$ % 5000)) /usr/bin/kestra-web --listen 127.0.0.1:PORT \
  "$data_root/$port/" || fail "kestra-web found no free port: $(cat "$work/web.log")"
web=$started_pid
if command -v curl >/dev/null; then
  curl -sf "http://127.0.0.1:$started_port/metrics" >"$work/metrics" || fail "kestra-web: no /metrics"
  grep -qx "kestra_folder_up{folder=\"$port\"} 1" "$work/metrics" ||
    fail "kestra-web cannot read the agent's folder: $(grep kestra_folder_up "$work/metrics"; cat "$work/web.log")"
else
  echo "package test: no curl: kestra-web's metrics not read"
fi
kill -TERM "$web"
wait "$web" || fail "kestra-web ended with status $?: $(cat "$work/web.log")"
web=

kill -TERM "$agent"
wait "$agent" || fail "the agent ended with status $?: $(cat "$work/agent.log")"
agent=
[ "$(stat -c %s "$table" 2>/dev/null || echo 0)" = 5120 ] || fail "no $table: $(cat "$work/agent.log")"
[ "$(stat -c %U "$data_root/$port")" = "$user" ] || fail "$data_root/$port is not the agent user's"
# It found UserPath.dat and English.txt beside the program behind the link,
# and said nothing but its start lines and the reload kestra-cmd asked for.
grep -q "data root \"$data_root/\"" "$work/agent.log" || fail "the agent did not take $data_root/: $(cat "$work/agent.log")"
grep -q 'language file "/usr/lib/kestra/English.txt"' "$work/agent.log" ||
  fail "the agent did not read /usr/lib/kestra/English.txt: $(cat "$work/agent.log")"
! grep -v -E 'kestra-agent: (kestra-agent [0-9.]+: UDP port |monitoring starts: |Cmdbuffer\.Dat code 1: )' "$work/agent.log" ||
  fail "the agent reported: $(cat "$work/agent.log")"

# The units, as systemd itself judges them (offline: no running systemd needed).
services=("kestra-agent@$port.service" kestra-web.service)
[ "$with_upsd" = no ] || services+=(kestra-upsd.service)
for service in "${services[@]}"; do
  systemd-analyze verify "$service" || fail "systemd-analyze verify $service"
  cp "/usr/lib/systemd/system/${service/@$port/@}" "$work/$service"
  systemd-analyze security --offline=true --threshold=20 "$work/$service" >"$work/security" ||
    { cat "$work/security"; fail "$service's exposure is above 2.0"; }
  grep 'Overall exposure' "$work/security"
done

# Every man page of the package renders without a warning (taken from the
# package itself: a minimal system may be set to install no man pages).
dpkg-deb -x "$deb" "$work/unpacked"
pages=("$work"/unpacked/usr/share/man/man*/*)
expected_pages=$(grep -c ' /usr/share/man/' "$work/expected.txt")
[ "${#pages[@]}" -eq "$expected_pages" ] || fail "not $expected_pages man pages: ${pages[*]}"
for page in "${pages[@]}"; do
  MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err" >/dev/null
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man warns about ${page#"$work"/unpacked}"; }
done

# An enabled instance, then the purge: no file of the package, no data root,
# no enabling link and no file of the package's user remain. The user stays,
# as Debian keeps system users.
for service in "${services[@]}"; do systemctl enable "$service" >/dev/null 2>&1; done
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./\(.*[^/]\)$|/\1|p' >"$work/files"
dpkg --purge kestra >/dev/null
left=$(while read -r file; do [ ! -e "$file" ] && [ ! -L "$file" ] || echo "$file"; done <"$work/files")
left+=$(find /etc/kestra "$data_root" /usr/lib/kestra 2>/dev/null || true)
left+=$(find /etc/systemd/system -name 'kestra-agent@*' -o -name 'kestra-upsd*' -o -name 'kestra-web*' 2>/dev/null || true)
left+=$(find /etc /var /tmp /run -xdev -user "$user" 2>/dev/null || true)
[ -z "$left" ] || fail "left behind after the purge: $left"
echo "package test: passed (installed, ran on port $port, purged)"
