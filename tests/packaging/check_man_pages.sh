#!/usr/bin/env bash
# The manual pages as built (ASCII roff) render without a warning, both through
# groff directly and through man as a user reads them; skipped (77) without groff.
set -u
command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }
status=0
for page in "$@"; do
  if grep -q '@[A-Z_]*@' "$page"; then
    echo "$page: a placeholder was not filled in"; status=1
  fi
  if LC_ALL=C grep -q '[^[:print:][:space:]]' "$page"; then
    echo "$page: characters other than ASCII left after preconv"; status=1
  fi
  warnings="$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "groff -ww on $page:"; echo "$warnings"; status=1
  fi
  if command -v man >/dev/null; then
    warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
      echo "man --warnings on $page:"; echo "$warnings"; status=1
    fi
  fi
done
exit $status
