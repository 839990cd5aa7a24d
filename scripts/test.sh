#!/usr/bin/env bash
# The whole test run behind `make test`:
#   1. every test of the normal build (build/), fuzz corpora replayed, every QML file through qmllint;
#   2. when run as root, the live tests again as an unprivileged user;
#   3. the core tests under AddressSanitizer + UndefinedBehaviorSanitizer, built with
#      g++, the compiler of the release (build-asan/);
#   4. a bounded libFuzzer run of each fuzz target, built with clang, whose libFuzzer
#      g++ lacks (build-fuzz/);
#   5. the threaded suites of the core under ThreadSanitizer, built with g++ (build-tsan/).
# Set LANTERNFIG_QUICK=1 to run stage 1 (and 2) only. Stages can also be named:
#   scripts/test.sh tests unprivileged asan fuzz tsan   (the default: all of them)
#
# Every stage says how many tests or targets it ran, and fails when it ran none
# or fewer than the tree holds: a stage that passes empty hides a broken build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${LANTERNFIG_FUZZ_SECONDS:-10}
failed=()
why=()
if (($#)); then
  stages=" $* "
elif [[ "${LANTERNFIG_QUICK:-0}" == 1 ]]; then
  stages=" tests unprivileged "
else
  stages=" tests unprivileged asan fuzz tsan "
fi
for name in $stages; do
  [[ " tests unprivileged asan fuzz tsan " == *" $name "* ]] || { echo "test.sh: no stage '$name'" >&2; exit 2; }
done
wants() { [[ $stages == *" $1 "* ]]; }

# failed_tests DIR: the tests ctest's last run in DIR failed, for the end of the run.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  if [[ -s $list ]]; then
    echo "failed in $1/:"; sed 's/^[0-9]*:/  /' "$list"
  else
    echo "ctest in $1/ failed without a list of failed tests"
  fi
}

# Each heading says how long the run has taken so far: one log gives every stage's cost.
stage() { printf '\n=== %s (%d s into the run) ===\n' "$*" "$SECONDS"; }

if wants tests; then
  stage "tests (build/)"
  ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 --no-tests=error -E '^QmlLint$' \
    || { failed+=("tests"); why+=("$(failed_tests build)"); }
  # The QML lint on its own, so its count of checked files shows (ctest runs it as QmlLint too).
  ./scripts/qmllint.sh || failed+=("qmllint")
fi

if wants unprivileged; then
  stage "live tests as an unprivileged user"
  if [[ $(id -u) -eq 0 ]]; then
    ./scripts/test-unprivileged.sh build || failed+=("unprivileged")
  else
    echo "not run: this run is unprivileged already (the stage needs root to change user)"
  fi
fi

# configure DIR CC CXX CMAKE-ARGS...: a folder configured before with other
# compilers is made anew, so a stage always checks with the compiler it names.
configure() {
  local dir=$1 cc=$2 cxx=$3
  shift 3
  if [[ -f $dir/CMakeCache.txt ]] &&
     ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")" "$dir/CMakeCache.txt"; then
    echo "$dir: configured with another compiler; made anew with $cxx"
    rm -rf "$dir"
  fi
  CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DLANTERNFIG_CORE_ONLY=ON "$@" >/dev/null
}

if wants asan; then
  stage "core under AddressSanitizer and UndefinedBehaviorSanitizer (g++)"
  # g++ 12 destroys twice a capturing lambda or an aggregate made in a
  # statement with co_await; only a g++ build shows it, so this stage builds
  # with the release's compiler.
  configure build-asan gcc g++ -DLANTERNFIG_SANITIZE=address,undefined
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 --no-tests=error \
    || { failed+=("asan"); why+=("$(failed_tests build-asan)"
           "$(python3 scripts/sanitizer-excerpt.py build-asan/Testing/Temporary/LastTest.log)"); }
fi

if wants fuzz; then
  stage "fuzzing, ${fuzz_seconds}s per target (clang)"
  # The targets only, under AddressSanitizer and UndefinedBehaviorSanitizer:
  # the asan stage has run the core's tests, corpora replayed, already.
  configure build-fuzz clang clang++ -DLANTERNFIG_SANITIZE=address,undefined -DLANTERNFIG_FUZZ=ON
  cmake --build build-fuzz -j "$jobs" --target fuzz-targets
  # The targets are counted from the tree (fuzz/<Name>Fuzz.cpp), so a target
  # that was not built, or has no corpus in fuzz/corpus/<Name>/, fails the
  # stage instead of dropping out. A crashing input is kept in
  # build-fuzz/fuzz-artifacts/, the log that names it in build-fuzz/fuzz-logs/.
  fuzz_dir=LanternfigCore/fuzz
  artifacts=build-fuzz/fuzz-artifacts
  logs=build-fuzz/fuzz-logs
  mkdir -p "$artifacts" "$logs"
  shopt -s nullglob
  fuzz_sources=("$fuzz_dir"/*Fuzz.cpp)
  shopt -u nullglob
  fuzzed=0
  for source in "${fuzz_sources[@]}"; do
    name=$(basename "$source" Fuzz.cpp)
    fuzzer=build-fuzz/bin/fuzz-$name
    corpus=$fuzz_dir/corpus/$name
    if [[ ! -x $fuzzer ]]; then
      echo "fuzz-$name: $fuzzer was not built"
      failed+=("fuzz-$name"); continue
    fi
    if [[ ! -d $corpus ]] || [[ -z $(ls -A "$corpus") ]]; then
      echo "fuzz-$name: no corpus in $corpus"
      failed+=("fuzz-$name"); continue
    fi
    scratch=$(mktemp -d)
    if ! cp -r "$corpus/." "$scratch/"; then
      echo "fuzz-$name: copying $corpus to $scratch failed"
      rm -rf "$scratch"; failed+=("fuzz-$name"); continue
    fi
    log=$logs/$name.log
    # -timeout: one input that hangs for 10 s is a finding, not a stalled stage.
    if "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -artifact_prefix="$artifacts/$name-" \
        -print_final_stats=0 "$scratch" >"$log" 2>&1; then
      fuzzed=$((fuzzed + 1))
    else
      tail -40 "$log"
      echo "fuzz-$name failed: whole log in $log, inputs in $artifacts/"
      failed+=("fuzz-$name")
    fi
    rm -rf "$scratch"
  done
  for corpus in "$fuzz_dir"/corpus/*/; do
    name=$(basename "$corpus")
    if [[ ! -f $fuzz_dir/${name}Fuzz.cpp ]]; then
      echo "fuzz: corpus $corpus has no target ${name}Fuzz.cpp"
      failed+=("fuzz-corpus-$name")
    fi
  done
  echo "fuzzing: $fuzzed of ${#fuzz_sources[@]} targets ran clean"
  if ((${#fuzz_sources[@]} == 0)); then
    echo "fuzzing: no fuzz target in $fuzz_dir"
    failed+=("fuzz")
  fi
fi

if wants tsan; then
  stage "threaded suites of the core under ThreadSanitizer (g++)"
  # The suites are listed in LanternfigCore/tests/CMakeLists.txt
  # (threaded_test_suites); every one of them must run at least one test.
  configure build-tsan gcc g++ -DLANTERNFIG_SANITIZE=thread
  cmake --build build-tsan -j "$jobs" --target lanternfig-core-threaded-tests
  # Those that ctest starts on a network of their own run on one here too
  # (LanternfigCore/tests/CMakeLists.txt, private_network_suites).
  suites=build-tsan/threaded-test-suites.txt
  private=$(grep -Fxf build-tsan/private-network-suites.txt "$suites" | sed 's/$/.*/' | paste -sd:)
  shared=$(grep -vFxf build-tsan/private-network-suites.txt "$suites" | sed 's/$/.*/' | paste -sd:)
  rm -f build-tsan/threaded-tests-*.json
  tsan_status=0
  reports=()
  # Each run's output goes to a log: a run that ends early (a report halts it,
  # a crash) says why at the end of the whole run, where a CI log's tail shows it.
  export TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
  for part in private shared; do
    if [[ $part == private ]]; then
      filter=$private; launcher=(build-tsan/bin/lanternfig-private-network)
    else
      filter=$shared; launcher=()
    fi
    [[ -n $filter ]] || continue
    log=build-tsan/threaded-tests-$part.log
    reports+=("build-tsan/threaded-tests-$part.json")
    part_status=0
    "${launcher[@]}" build-tsan/bin/lanternfig-core-threaded-tests --gtest_filter="$filter" \
      --gtest_output="json:${reports[-1]}" >"$log" 2>&1 || part_status=1
    if ((part_status != 0)); then
      tsan_status=1
      why+=("ThreadSanitizer run of the $part suites (whole output in $log):"
            "$(python3 scripts/sanitizer-excerpt.py "$log")")
    fi
  done
  unset TSAN_OPTIONS
  python3 scripts/gtest-report.py "ThreadSanitizer" "${reports[@]}" --suites "$suites" || tsan_status=1
  ((tsan_status == 0)) || failed+=("tsan")
fi

for line in "${why[@]}"; do printf '\n%s' "$line"; done
((${#why[@]} == 0)) || printf '\n'
printf '\ntest.sh: %d s in all\n' "$SECONDS"
if ((${#failed[@]})); then
  printf '\nFAILED: %s\n' "${failed[*]}"
  exit 1
fi
printf '\nAll tests passed.\n'
