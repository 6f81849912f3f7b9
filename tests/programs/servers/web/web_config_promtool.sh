#!/bin/sh
# Prometheus's own checker on kestra-web's web configurations: the good ones
# pass and the bad ones fail `promtool check web-config` as they pass and fail
# kestra-web; the refused ones are files the exporters accept and kestra-web
# refuses (kestra-web's stricter rules). Skipped (77) without promtool or openssl.
#   web_config_promtool.sh SOURCE_DIR
set -e
command -v promtool >/dev/null || { echo "promtool not installed (Debian prometheus): skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1/tests/programs/servers/web/make_test_certs.sh" "$dir"
cp "$1"/tests/programs/servers/web/web_configs/*.yml "$dir"
cd "$dir"
failures=0
for file in *.yml; do
  case $file in
    *.bad.yml) expected=refused ;;
    *) expected=accepted ;;
  esac
  if promtool check web-config "$file" >/dev/null 2>&1; then verdict=accepted; else verdict=refused; fi
  if [ "$verdict" != "$expected" ]; then
    echo "$file: $verdict by promtool check web-config, expected $expected"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "promtool check web-config agrees on every file"
exit "$failures"
