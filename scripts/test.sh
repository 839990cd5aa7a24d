#!/usr/bin/env bash
# The whole test run behind `make test`:
#   1. the release tree built (build/), then every test of it, fuzz corpora replayed,
#      every QML file through qmllint;
#   2. when run as root, the live tests again as an unprivileged user;
#   3. the core tests under AddressSanitizer + UndefinedBehaviorSanitizer, built with
#      g++, the compiler of the release (build-asan/);
#   4. a bounded libFuzzer run of each fuzz target, built with clang, whose libFuzzer
#      g++ lacks (build-fuzz/);
#   5. the threaded suites of the core under ThreadSanitizer, built with g++ (build-tsan/).
# Set LANTERNFIG_QUICK=1 to run stage 1 (and 2) only. Stages can also be named:
#   scripts/test.sh tests unprivileged asan fuzz tsan   (the default: all of them)
#
# The instrumented trees of stages 3 to 5 are built in the background, one after
# the other, while the stages before them test: see background_builds below.
# The run ends with a table of where its time went.
#
# Every stage says how many tests or targets it ran, and fails when it ran none
# or fewer than the tree holds: a stage that passes empty hides a broken build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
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

# Each heading says how long the run has taken so far, and every step's wall
# time goes into the table printed at the end: one log gives every stage's cost.
stage() { printf '\n=== %s (%d s into the run) ===\n' "$*" "$SECONDS"; }
timings=()
# took LABEL START: LABEL took from START (a value of SECONDS) until now.
took() { timings+=("$(printf '%-62s %6d' "$1" $((SECONDS - $2)))"); }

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

# build_tree NAME: configures and builds the instrumented tree of stage NAME,
# just what that stage runs.
build_tree() {
  case $1 in
    asan)
      # g++ 12 destroys twice a capturing lambda or an aggregate made in a
      # statement with co_await; only a g++ build shows it, so this stage
      # builds with the release's compiler.
      configure build-asan gcc g++ -DLANTERNFIG_SANITIZE=address,undefined
      cmake --build build-asan -j "$jobs" ;;
    fuzz)
      configure build-fuzz clang clang++ -DLANTERNFIG_SANITIZE=address,undefined -DLANTERNFIG_FUZZ=ON
      cmake --build build-fuzz -j "$jobs" --target fuzz-targets ;;
    tsan)
      configure build-tsan gcc g++ -DLANTERNFIG_SANITIZE=thread
      cmake --build build-tsan -j "$jobs" --target lanternfig-core-threaded-tests ;;
  esac
}

# The instrumented trees build one after the other in the background, at the
# idle scheduling class, from the start of the first stage that tests: most of
# a test stage is waiting (on servers, time-outs, child programs, an X server),
# and the builds take only the processor time the tests leave. A stage that
# needs its tree waits for it; the build then has the machine to itself.
# Each build's output goes to build-logs/NAME.log; when it ends, a line
# "STATUS START END" (SECONDS values) goes to $marks/NAME.
marks=$(mktemp -d)
logs=build-logs
background=""
trees=()
for tree in asan fuzz tsan; do wants "$tree" && trees+=("$tree"); done

background_builds() {
  local tree start status
  # Children inherit the class: the compilers run idle too. Where the class
  # cannot be had, the lowest priority is the next best thing.
  chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
  ionice -c 3 -p "$BASHPID" >/dev/null 2>&1 || true
  for tree in "$@"; do
    start=$SECONDS
    status=0
    build_tree "$tree" >"$logs/$tree.log" 2>&1 || status=$?
    echo "$status $start $SECONDS" >"$marks/$tree.part"
    mv "$marks/$tree.part" "$marks/$tree"
  done
}

start_background_builds() {
  ((${#trees[@]})) && [[ -z $background ]] || return 0
  mkdir -p "$logs"
  # A process group of its own, so that an interrupted run stops every
  # compiler it started.
  set -m
  background_builds "${trees[@]}" </dev/null &
  background=$!
  set +m
}

stop_background_builds() {
  [[ -z $background ]] || kill -- "-$background" 2>/dev/null || true
  rm -rf "$marks"
}
trap stop_background_builds EXIT
# A signal ends the run, and with it (through EXIT) the builds; without these
# a SIGINT that only this shell got would leave it waiting on.
trap 'exit 130' INT
trap 'exit 143' TERM

# await_tree NAME: waits for the background build of NAME; says how it went
# and returns its status.
await_tree() {
  local tree=$1 start=$SECONDS mark=$marks/$1 status begun ended
  start_background_builds
  while [[ ! -f $mark ]]; do
    if ! kill -0 "$background" 2>/dev/null; then
      echo "the background builds ended before build-$tree was built"
      return 1
    fi
    sleep 1
  done
  took "$tree: waiting for build-$tree" "$start"
  read -r status begun ended <"$mark"
  timings+=("$(printf '%-62s %6d' "build-$tree (from $begun s to $ended s into the run)" $((ended - begun)))")
  if ((status != 0)); then
    tail -40 "$logs/$tree.log"
    echo "build-$tree failed: whole log in $logs/$tree.log"
    return 1
  fi
  echo "build-$tree built in $((ended - begun)) s (whole log in $logs/$tree.log)"
}

if wants tests || wants unprivileged; then
  stage "build (build/)"
  start=$SECONDS
  BUILD_DIR=build JOBS=$jobs ./scripts/build.sh || { took "build (build/)" "$start"; echo "test.sh: the build failed"; exit 1; }
  took "build (build/)" "$start"
fi

if wants tests; then
  start_background_builds
  stage "tests (build/)"
  start=$SECONDS
  ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 --no-tests=error -E '^QmlLint$' \
    || { failed+=("tests"); why+=("$(failed_tests build)"); }
  # The QML lint on its own, so its count of checked files shows (ctest runs it as QmlLint too).
  ./scripts/qmllint.sh || failed+=("qmllint")
  took "tests" "$start"
fi

if wants unprivileged; then
  start_background_builds
  stage "live tests as an unprivileged user"
  start=$SECONDS
  if [[ $(id -u) -eq 0 ]]; then
    ./scripts/test-unprivileged.sh build || failed+=("unprivileged")
  else
    echo "not run: this run is unprivileged already (the stage needs root to change user)"
  fi
  took "unprivileged" "$start"
fi

if wants asan; then
  stage "core under AddressSanitizer and UndefinedBehaviorSanitizer (g++)"
  if await_tree asan; then
    start=$SECONDS
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 --no-tests=error \
      || { failed+=("asan"); why+=("$(failed_tests build-asan)"
             "$(python3 scripts/sanitizer-excerpt.py build-asan/Testing/Temporary/LastTest.log)"); }
    took "asan: tests" "$start"
  else
    failed+=("asan-build")
  fi
fi

# fuzz_target SOURCE: a bounded libFuzzer run of the target of SOURCE on a
# copy of its corpus; prints why when it fails.
fuzz_target() {
  local source=$1 name fuzzer corpus scratch log
  name=$(basename "$source" Fuzz.cpp)
  fuzzer=build-fuzz/bin/fuzz-$name
  corpus=$fuzz_dir/corpus/$name
  if [[ ! -x $fuzzer ]]; then
    echo "fuzz-$name: $fuzzer was not built"; return 1
  fi
  if [[ ! -d $corpus ]] || [[ -z $(ls -A "$corpus") ]]; then
    echo "fuzz-$name: no corpus in $corpus"; return 1
  fi
  scratch=$(mktemp -d)
  if ! cp -r "$corpus/." "$scratch/"; then
    echo "fuzz-$name: copying $corpus to $scratch failed"
    rm -rf "$scratch"; return 1
  fi
  log=$fuzz_logs/$name.log
  # -timeout: one input that hangs for 10 s is a finding, not a stalled stage;
  # timeout(1) ends a run that hangs where libFuzzer's own watch cannot see.
  local limit=$((fuzz_seconds + 120)) status=0
  timeout -s KILL "$limit" "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 \
    -artifact_prefix="$artifacts/$name-" -print_final_stats=0 "$scratch" >"$log" 2>&1 || status=$?
  if ((status == 0)); then
    rm -rf "$scratch"; return 0
  fi
  tail -40 "$log"
  ((status != 137)) || echo "fuzz-$name: TIMED OUT, still running after $limit s"
  echo "fuzz-$name failed: whole log in $log, inputs in $artifacts/"
  rm -rf "$scratch"; return 1
}

if wants fuzz; then
  stage "fuzzing, ${fuzz_seconds}s per target, $jobs at a time (clang)"
  if await_tree fuzz; then
    start=$SECONDS
    # The targets only, under AddressSanitizer and UndefinedBehaviorSanitizer:
    # the asan stage has run the core's tests, corpora replayed, already.
    # The targets are counted from the tree (fuzz/<Name>Fuzz.cpp), so a target
    # that was not built, or has no corpus in fuzz/corpus/<Name>/, fails the
    # stage instead of dropping out. A crashing input is kept in
    # build-fuzz/fuzz-artifacts/, the log that names it in build-fuzz/fuzz-logs/.
    # Each run is one process on one processor, so as many run at once as the
    # machine has processors; what each prints waits in a file until it ends.
    fuzz_dir=LanternfigCore/fuzz
    artifacts=build-fuzz/fuzz-artifacts
    fuzz_logs=build-fuzz/fuzz-logs
    results=$(mktemp -d)
    mkdir -p "$artifacts" "$fuzz_logs"
    shopt -s nullglob
    fuzz_sources=("$fuzz_dir"/*Fuzz.cpp)
    shopt -u nullglob
    running=()
    for source in "${fuzz_sources[@]}"; do
      while ((${#running[@]} >= jobs)); do
        wait -n "${running[@]}" || true
        still=()
        for pid in "${running[@]}"; do kill -0 "$pid" 2>/dev/null && still+=("$pid"); done
        running=("${still[@]}")
      done
      name=$(basename "$source" Fuzz.cpp)
      { status=0; fuzz_target "$source" >"$results/$name.out" 2>&1 || status=$?; echo "$status" >"$results/$name"; } &
      running+=($!)
    done
    ((${#running[@]} == 0)) || wait "${running[@]}" || true
    fuzzed=0
    for source in "${fuzz_sources[@]}"; do
      name=$(basename "$source" Fuzz.cpp)
      cat "$results/$name.out" 2>/dev/null || true
      if [[ $(cat "$results/$name" 2>/dev/null) == 0 ]]; then
        fuzzed=$((fuzzed + 1))
      else
        failed+=("fuzz-$name")
      fi
    done
    rm -rf "$results"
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
    took "fuzz: fuzzing" "$start"
  else
    failed+=("fuzz-build")
  fi
fi

if wants tsan; then
  stage "threaded suites of the core under ThreadSanitizer (g++)"
  if await_tree tsan; then
    start=$SECONDS
    # The suites are listed in LanternfigCore/tests/CMakeLists.txt
    # (threaded_test_suites); every one of them must run at least one test.
    # Those that ctest starts on a network of their own run on one here too
    # (LanternfigCore/tests/CMakeLists.txt, private_network_suites).
    suites=build-tsan/threaded-test-suites.txt
    rm -f build-tsan/threaded-tests-*.json build-tsan/threaded-tests-*.log
    tsan_status=0
    reports=()
    # Each part runs in as many groups of suites as the machine has
    # processors, side by side: a run under ThreadSanitizer keeps about one
    # processor busy. (Suites are dealt out by name, not with GoogleTest's
    # sharding variables: tests that run the binary again for one suite
    # would pass those on, and their run would shrink to its share.) Each
    # group's output goes to a log: a group that ends early (a report halts
    # it, a crash) says why at the end of the whole run, where a CI log's
    # tail shows it.
    export TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
    for part in private shared; do
      if [[ $part == private ]]; then
        list=$(grep -Fxf build-tsan/private-network-suites.txt "$suites" || true)
        launcher=(build-tsan/bin/lanternfig-private-network)
      else
        list=$(grep -vFxf build-tsan/private-network-suites.txt "$suites" || true)
        launcher=()
      fi
      groups=()
      for ((group = 0; group < jobs; group++)); do
        filter=$(awk -v n="$jobs" -v g="$group" 'NF && (NR - 1) % n == g { print $0 ".*" }' <<<"$list" | paste -sd:)
        [[ -n $filter ]] || continue
        log=build-tsan/threaded-tests-$part-$group.log
        reports+=("build-tsan/threaded-tests-$part-$group.json")
        # Each test has the first stage's time limit: one that passes it
        # ends its group's run, named here and in the log.
        python3 scripts/gtest-bounded.py --limit 300 --log "$log" -- \
          "${launcher[@]}" build-tsan/bin/lanternfig-core-threaded-tests --gtest_filter="$filter" \
          --gtest_output="json:${reports[-1]}" &
        groups+=("$!:$log")
      done
      for entry in "${groups[@]}"; do
        if ! wait "${entry%%:*}"; then
          tsan_status=1
          log=${entry#*:}
          why+=("ThreadSanitizer run of some $part suites (whole output in $log):"
                "$(python3 scripts/sanitizer-excerpt.py "$log")")
        fi
      done
    done
    unset TSAN_OPTIONS
    python3 scripts/gtest-report.py "ThreadSanitizer" "${reports[@]}" --suites "$suites" || tsan_status=1
    ((tsan_status == 0)) || failed+=("tsan")
    took "tsan: tests" "$start"
  else
    failed+=("tsan-build")
  fi
fi

for line in "${why[@]}"; do printf '\n%s' "$line"; done
((${#why[@]} == 0)) || printf '\n'
printf '\nWhere the time went (wall seconds; the instrumented builds ran in the background):\n'
for row in "${timings[@]}"; do printf '  %s\n' "$row"; done
printf '  %-62s %6d\n' "in all ($jobs processors)" "$SECONDS"
if ((${#failed[@]})); then
  printf '\nFAILED: %s\n' "${failed[*]}"
  exit 1
fi
printf '\nAll tests passed.\n'
