#!/bin/sh
# The man page renders without a warning and carries the product's version.
#   man_page_test.sh PAGE VERSION
# Exits 77 (skipped) where man is not installed.
page=$1 version=$2
command -v man >/dev/null 2>&1 || { echo "man is not installed"; exit 77; }
grep -q "^\.TH TARVO[-A-Z]* 1 .*\"tarvo $version\"" "$page" ||
  { echo "the man page does not name tarvo $version"; exit 1; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
