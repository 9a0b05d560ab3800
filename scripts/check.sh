#!/usr/bin/env bash
# Checks the layout of the sources, then builds and tests the project on
# every target:
#   format       every .h and .cpp is laid out as .clang-format says
#   native       Linux release build: tests, and the benchmarks compile
#   package      the native build installed into a temporary prefix, and a
#                small project built and run against it (find_package(zor))
#   native-asan  Linux with AddressSanitizer and UndefinedBehaviorSanitizer: tests
#                (move-to-front built without its AVX2 form, so its list coder
#                is tested too)
#   native-tsan  Linux with ThreadSanitizer: the thread, sync and time tests
#   win64        Windows x86_64 (mingw-w64): tests under wine64
#   win32        Windows i686 (mingw-w64), the shipped programs: build, and
#                check that they are 32-bit console executables
#   fuzz         each libFuzzer harness runs for a short, fixed time, as many
#                at once as there are cores
# Exits non-zero on any failure. Run scripts/setup.sh first on a new machine.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${OS_FUZZ_SECONDS:-20}
passed=0
failed=0
check_start=$SECONDS
stage_start=$SECONDS
stage=""

# Prints how long the stage that ends took, and starts the next one.
stage() {
  [[ -n $stage ]] && echo "time: $stage $((SECONDS - stage_start)) s"
  stage=$1
  stage_start=$SECONDS
}

run_tests() {
  local preset=$1 log
  stage "$preset"
  log=$(mktemp)
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: tests"
  if ctest --preset "$preset" --no-tests=error -j "$(nproc)" 2>&1 | tee "$log"; then :; fi
  local total fails
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  fails=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  total=${total:-0}
  fails=${fails:-1}
  [[ $total -gt 0 ]] || fails=1
  passed=$((passed + total - fails))
  failed=$((failed + fails))
  rm -f "$log"
}

stage format
echo "== format: clang-format --dry-run --Werror"
mapfile -t sources < <(git ls-files '*.h' '*.cpp' 2>/dev/null || find os programs tools tests bench fuzz -name '*.h' -o -name '*.cpp')
if clang-format --dry-run --Werror "${sources[@]}"; then
  passed=$((passed + 1))
else
  echo "format: run clang-format -i on the files named above"
  failed=$((failed + 1))
fi

run_tests native

stage package
echo "== package: install the native build and build a consumer against it"
if bash scripts/package_check.sh build/native; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

run_tests native-asan

stage native-tsan
echo "== native-tsan: the thread, sync and time tests under ThreadSanitizer"
cmake --preset native-tsan >/dev/null
cmake --build --preset native-tsan --target test_thread test_sync test_time
for name in thread sync time; do
  if ctest --preset native-tsan -R "^$name\$" --no-tests=error; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done

run_tests win64

stage win32
echo "== win32: configure and build"
cmake --preset win32 >/dev/null
cmake --build --preset win32
for program in language folderprep; do
  kind=$(file -b "build/win32/programs/$program.exe")
  echo "$program.exe: $kind"
  if [[ $kind == "PE32 executable (console) Intel 80386"* ]]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $program.exe is not a 32-bit console executable" >&2
    failed=$((failed + 1))
  fi
done

stage fuzz
echo "== fuzz: each harness for ${fuzz_seconds}s, $(nproc) at a time"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
fuzz_results=$(mktemp -d)

# Runs one harness for its fixed time; its verdict and output go to files
# named after it in $fuzz_results.
fuzz_one() {
  local harness=$1 name=${1##*/} corpus seeds=()
  corpus=$(mktemp -d)
  # Seeds the build made for this harness, read besides the new corpus.
  if [[ -d build/fuzz/fuzz/corpus/$name ]]; then seeds=("build/fuzz/fuzz/corpus/$name"); fi
  if "$harness" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" \
    >"$fuzz_results/$name.log" 2>&1; then
    echo "$name: $(grep -o 'Done [0-9]* runs' "$fuzz_results/$name.log" || echo done)" >"$fuzz_results/$name.passed"
  else
    touch "$fuzz_results/$name.failed"
  fi
  rm -rf "$corpus"
}

running=0
for harness in build/fuzz/fuzz/fuzz_*; do
  [[ -x $harness && -f $harness ]] || continue
  if ((running >= $(nproc))); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$harness" &
  running=$((running + 1))
done
wait || true
for result in "$fuzz_results"/*.log; do
  name=$(basename "$result" .log)
  if [[ -f $fuzz_results/$name.passed ]]; then
    cat "$fuzz_results/$name.passed"
    passed=$((passed + 1))
  else
    echo "FAILED: $name" >&2
    tail -40 "$result" >&2
    failed=$((failed + 1))
  fi
done
rm -rf "$fuzz_results"

stage ""
echo "time: total $((SECONDS - check_start)) s"
echo
echo "check: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
