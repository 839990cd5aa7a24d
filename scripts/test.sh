#!/usr/bin/env bash
# The whole test run behind `make test`:
#   1. every test of the normal build (build/), fuzz corpora replayed;
#   2. when run as root, the live tests again as an unprivileged user;
#   3. the core tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang),
#      plus a bounded libFuzzer run of each fuzz target;
#   4. the concurrency tests of the core under ThreadSanitizer.
# Set LANTERNFIG_QUICK=1 to run stage 1 (and 2) only.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${LANTERNFIG_FUZZ_SECONDS:-10}
failed=()

stage() { printf '\n=== %s ===\n' "$*"; }

stage "tests (build/)"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 || failed+=("tests")

if [[ $(id -u) -eq 0 ]]; then
  stage "live tests as an unprivileged user"
  ./scripts/test-unprivileged.sh build || failed+=("unprivileged")
fi

if [[ "${LANTERNFIG_QUICK:-0}" != 1 ]]; then
  stage "core under AddressSanitizer and UndefinedBehaviorSanitizer"
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DLANTERNFIG_CORE_ONLY=ON -DLANTERNFIG_SANITIZE=address,undefined -DLANTERNFIG_FUZZ=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 || failed+=("asan")

  stage "fuzzing, ${fuzz_seconds}s per target"
  for fuzzer in build-asan/bin/fuzz-*; do
    [[ -x "$fuzzer" ]] || continue
    name=${fuzzer##*/fuzz-}
    scratch=$(mktemp -d)
    cp -r "LanternfigCore/fuzz/corpus/$name/." "$scratch/" 2>/dev/null || true
    if ! "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$scratch" >"$scratch.log" 2>&1; then
      tail -40 "$scratch.log"
      failed+=("fuzz-$name")
    fi
    rm -rf "$scratch" "$scratch.log"
  done

  stage "core concurrency tests under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DLANTERNFIG_CORE_ONLY=ON -DLANTERNFIG_SANITIZE=thread >/dev/null
  cmake --build build-tsan -j "$jobs" --target lanternfig-core-concurrency-tests
  TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/lanternfig-core-concurrency-tests --gtest_filter='*Concurrency*' \
    --gtest_brief=1 || failed+=("tsan")
fi

if ((${#failed[@]})); then
  printf '\nFAILED: %s\n' "${failed[*]}"
  exit 1
fi
printf '\nAll tests passed.\n'
