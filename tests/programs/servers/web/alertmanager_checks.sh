#!/bin/sh
# Alertmanager's own tool on the example configuration of kestra-web's
# alerts: valid as shipped, with its inhibit rules, and every alert of the
# rules file, whatever its labels, reaching the example receiver. Skipped
# (77) where Alertmanager is not installed.
#   alertmanager_checks.sh SOURCE_DIR
set -e
command -v amtool >/dev/null || { echo "amtool not installed (Debian prometheus-alertmanager): skipped"; exit 77; }
config="$1/programs/servers/web/kestra-alertmanager.yml"
checked=$(amtool check-config "$config")
echo "$checked"
echo "$checked" | grep -q "SUCCESS"
echo "$checked" | grep -q " - 3 inhibit rules"
for alert in $(sed -n 's/^ *- alert: //p' "$1/programs/servers/web/kestra-alerts.yml"); do
  amtool config routes test --config.file="$config" --verify.receivers=kestra-webhook \
    site=hq instance=ups-hq.example.net:9612 folder=2602 index=3 alertname="$alert" 2>/dev/null
done
