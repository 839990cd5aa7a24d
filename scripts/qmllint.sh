#!/usr/bin/env bash
# Lints every QML file of the tree with qmllint (ctest runs it as `QmlLint`).
# Fails on any finding qmllint counts as a warning, when qmllint is missing,
# and when it found no file to check; says how many files it checked.
#
# Usage: scripts/qmllint.sh [QML_DIR], QML_DIR being the build's folder of
# QML modules (default build/qml): the views' own modules (Lanternfig.Style,
# .Rows, .Panel, ...) are described there (qmldir, type descriptions), so
# every check runs, imports, names, types, properties, required properties
# and aliases included. Build first: without the descriptions it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
qml_dir=${1:-build/qml}
if [[ ! -f $qml_dir/Lanternfig/Style/qmldir ]]; then
  echo "qmllint: no QML modules in $qml_dir (build first, or pass the build's qml folder)" >&2
  exit 1
fi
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

# One of Qt 6.4's findings is wrong, and is held back: unqualified access
# (reported as info, not failing). Qt 6.4 has no way to declare a delegate
# bound to its document (`pragma ComponentBehavior` came with 6.5), so it
# reports every use of the document's ids inside a delegate, which is how QML
# delegates reach their view.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
"$qmllint" -I "$qml_dir" --unqualified info --json "$report" "${existing[@]}" || status=$?
[[ -s $report ]] || { echo "qmllint: no report (exit status $status)" >&2; exit 1; }
echo "qmllint: ${#existing[@]} files checked"
python3 - "$report" <<'PY' 
import json, os, sys

findings = infos = 0
for entry in json.load(open(sys.argv[1]))["files"]:
    name = os.path.relpath(entry["filename"])
    for warning in entry["warnings"]:
        if warning["type"] == "info":
            infos += 1
            continue
        where = f"{name}:{warning['line']}:{warning['column']}" if "line" in warning else name
        print(f"{where}: {warning['type']}: {warning['message']}")
        findings += 1
print(f"qmllint: {findings} findings, {infos} infos (unqualified names in delegates)")
sys.exit(1 if findings else 0)
PY
