#!/usr/bin/env bash
# Lints every QML file of the tree with qmllint (ctest runs it as `QmlLint`).
# Fails on any finding qmllint counts as a warning, when qmllint is missing,
# and when it found no file to check; says how many files it checked.
#
# The views' own modules (Lanternfig.Style, .Rows, .Panel, .Companion, .Widget)
# are registered from C++ at run time, so qmllint has no description of their
# types: the checks that need one (imports, unqualified names, types,
# properties, required properties, aliases) are off until those modules are
# built with qt_add_qml_module. What stays on: syntax, signal handler
# parameters, deprecated Qt types and properties, inheritance cycles, `with`.
set -euo pipefail
cd "$(dirname "$0")/.."
qmllint=${QMLLINT:-}
if [[ -z $qmllint ]]; then
  for candidate in /usr/lib/qt6/bin/qmllint "$(command -v qmllint6 || true)" "$(command -v qmllint || true)"; do
    if [[ -n $candidate && -x $candidate ]]; then qmllint=$candidate; break; fi
  done
fi
[[ -n $qmllint ]] || { echo "qmllint: not found (scripts/install-deps.sh installs it)" >&2; exit 1; }

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.qml' 2>/dev/null \
                     || find . -name '*.qml' -not -path './build*')
# Only files that exist in the working tree (a deleted file may still be listed).
existing=()
for file in "${files[@]}"; do [[ -f $file ]] && existing+=("$file"); done
if ((${#existing[@]} == 0)); then
  echo "qmllint: no QML file found to check" >&2
  exit 1
fi

status=0
"$qmllint" --import disable --unqualified disable --type disable --property disable --required disable \
  --alias disable --unused-imports disable "${existing[@]}" || status=$?
echo "qmllint: ${#existing[@]} files checked"
if ((status != 0)); then
  echo "qmllint: findings above (exit status $status)" >&2
  exit 1
fi
