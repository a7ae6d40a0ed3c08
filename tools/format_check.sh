#!/usr/bin/env bash
# Format check: every tracked C and C++ file must read as clang-format (Debian's clang-format, 14)
# writes it with the repository's .clang-format. Lists the files that differ and fails when any
# does; `tools/format_check.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format check: clang-format is missing (tools/setup.sh)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.inl')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over all files; each difference is reported as "file:line:col: error: code should be
# clang-formatted".
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1 >/dev/null || true)
mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "format check: ${#bad[@]} files differ from clang-format's layout (tools/format_check.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format check: ${#files[@]} files as clang-format writes them"
