#!/bin/sh
# The example Prometheus configuration and alert rules of packaging/: promtool
# checks the configuration (with the rule file it names) and the rules, and
# runs the rules' unit tests (alerts_test.yml). Exits 77 (skipped) without
# promtool.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
examples=$here/../../packaging/prometheus
if ! command -v promtool >/dev/null 2>&1; then
  echo "promtool is not installed (Debian's prometheus package; scripts/setup installs it): skipped"
  exit 77
fi
promtool check config "$examples/prometheus.yml"
promtool check rules "$examples/vantorel-alerts.yml"
cd "$here"
promtool test rules alerts_test.yml
