#!/bin/sh
# Prometheus's own tool on what kestra-web gives it: the example alerting
# rules (checked, and their tests of each alert firing and clearing) and the
# golden /metrics text. Skipped (77) where Prometheus is not installed.
#   promtool_checks.sh SOURCE_DIR
set -e
command -v promtool >/dev/null || { echo "promtool not installed (Debian prometheus): skipped"; exit 77; }
cd "$1/tests/programs/servers/web"
promtool check rules ../../../../programs/servers/web/kestra-alerts.yml
promtool test rules alerts_test.yml
# check metrics prints its findings and exits non-zero on any.
promtool check metrics < metrics.golden
echo "promtool check metrics: nothing to report"
