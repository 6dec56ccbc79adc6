#!/usr/bin/env bash
# Formats the tree's C++ files (*.cpp and *.h) with the project's
# .clang-format:
#   bash scripts/format.sh           rewrites those that differ, in place
#   bash scripts/format.sh --check   changes nothing: names each file that
#                                    differs and exits 1 if any does (CI)
# The files are those git knows of (tracked, or new and not ignored), so the
# build folders are left out; outside a git checkout, every such file but
# those under build*/, demo/ and out/. clang-format is installed when missing.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
CHECK=0
case "${1:-}" in
    "") ;;
    --check) CHECK=1 ;;
    *) echo "format.sh: the one option is --check, not $1" >&2; exit 2 ;;
esac

if ! command -v clang-format >/dev/null 2>&1; then trw_apt_install clang-format; fi

cd "$ROOT"
FILES=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' f; do
        # A file deleted but not yet committed is still listed.
        if [ -f "$f" ]; then FILES+=("$f"); fi
    done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -zu)
else
    while IFS= read -r -d '' f; do FILES+=("${f#./}"); done < <(
        find . \( -path './build*' -o -path './demo' -o -path './out' -o -path './.git' \) -prune -o \
            -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
fi
if ((${#FILES[@]} == 0)); then
    echo "format.sh: no C++ files found under $ROOT" >&2
    exit 1
fi

if ((CHECK == 0)); then
    clang-format -i --style=file "${FILES[@]}"
    echo "format.sh: ${#FILES[@]} files formatted ($(clang-format --version))"
    exit 0
fi

LOG="$(mktemp)"
trap 'rm -f "$LOG"' EXIT
if clang-format --dry-run -Werror --style=file "${FILES[@]}" 2>"$LOG"; then
    echo "format.sh: ${#FILES[@]} files as .clang-format has them ($(clang-format --version))"
    exit 0
fi
differ="$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' "$LOG" | sort -u)"
if [ -z "$differ" ]; then
    # Not a difference: clang-format itself failed (a missing file, a bad
    # .clang-format).
    cat "$LOG" >&2
    echo "format.sh: clang-format failed" >&2
    exit 1
fi
echo "$differ"
echo "format.sh: $(wc -l <<<"$differ") of ${#FILES[@]} files differ from .clang-format" \
    "($(clang-format --version)); bash scripts/format.sh formats them" >&2
exit 1
