#!/usr/bin/env bash
# What help2man reads as quelt-fwupgrade's help: the program's --help, each command's
# usage with its arguments and options from the command's own --help, and the exit
# statuses. Made from the parser's output alone, the manual page cannot fall behind it.
# Usage: help-for-manpage.sh PROGRAM --help | --version
set -euo pipefail
program=$1
shift
[ "${1-}" = --help ] || exec "$program" "$@"

help=$("$program" --help)
# help2man makes a section of a "*Name*" line; "Options:" is one of its own.
page=$(sed -e '/^Exit status:$/,$d' -e 's/^Commands:$/*Commands*/' <<<"$help")
for command in $(sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help"); do
  own=$("$program" "$command" --help)
  # Every command repeats -h and the exit statuses; the page lists them once.
  entries=$(sed -e '/^Exit status:$/,$d' <<<"$own" | grep -v -e '^  -h,--help ' | grep '^  ' || true)
  # A usage line ending in ":" above indented lines is a sub-heading to help2man.
  [ -z "$entries" ] || page+=$'\n\n'"$(sed -n 's/^Usage: //p' <<<"$own"):"$'\n'"$entries"
done
page+=$'\n\n'$(sed -n '/^Exit status:$/,$p' <<<"$help" | sed '1s/.*/*Exit status*/')
printf '%s\n' "$page"
