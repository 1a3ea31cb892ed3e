#!/usr/bin/env bash
# Builds the libFuzzer flavour with clang and fuzzes.
#   scripts/fuzz.sh buffer_readline_fuzz 180      one target for 180 s, corpus untouched
#   scripts/fuzz.sh --campaign 600 [target...]    each target (all without names) for
#       600 s of processor time, then its grown corpus merged, minimised, into the
#       committed one (seeds kept); findings land in build-fuzz/findings/<target>/ and one row
#       a target in build-fuzz/campaign.txt.
# Long campaigns are run by hand; the ordinary test run replays the corpora.
set -euo pipefail
cd "$(dirname "$0")/.."

# The sanitizer runtime is a shared library here (see CMakeLists.txt), loaded
# as the program's own dependency rather than first of all.
export ASAN_OPTIONS=verify_asan_link_order=0

all_targets() {
  grep -rho --include=CMakeLists.txt 'nb_add_fuzzer([a-z0-9_]*' . | sed 's/nb_add_fuzzer(//' | sort
}

corpus_of() {
  find . -path ./build\* -prune -o -type d -path "*/fuzz/corpus/$1" -print | head -n 1
}

build() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNB_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target "$@"
}

# Runs one target until it has had the given processor seconds (a loaded
# machine stretches the wall time, not the fuzzing), then merges.
campaign_one() {
  local target=$1 budget=$2
  local corpus work findings log used=0 runs=0 execs=0 found=0
  corpus=$(corpus_of "$target")
  work=$(mktemp -d)
  findings=build-fuzz/findings/$target
  log=build-fuzz/logs/$target.log
  mkdir -p "$findings" build-fuzz/logs
  : >"$log"
  local before
  before=$(find "$corpus" -type f | wc -l)
  while ((used < budget)); do
    local left=$((budget - used)) status=0 units
    /usr/bin/time -o "$work.time" -f '%U %S' nice -n 10 "build-fuzz/bin/$target" \
      -max_total_time="$left" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$corpus" 2>>"$log" >/dev/null || status=$?
    used=$((used + $(tail -n 1 "$work.time" | awk '{ printf "%d", $1 + $2 + 0.5 }')))
    units=$(grep -o 'number_of_executed_units: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    execs=$((execs + ${units:-0}))
    runs=$((runs + 1))
    # A finding ends the run; the rest of the budget goes on after it.
    if ((status != 0)); then found=$((found + 1)); fi
    if ((runs > 20)); then break; fi
  done
  # New inputs join the committed ones only where they reach something new;
  # the named seeds stay as they are.
  "build-fuzz/bin/$target" -merge=1 "$corpus" "$work" >>"$log" 2>&1
  rm -rf "$work" "$work.time"
  printf '%-24s %6d %12d %6d %6d %5d\n' "$target" "$used" "$execs" "$before" \
    "$(find "$corpus" -type f | wc -l)" "$(find "$findings" -type f | wc -l)" |
    tee -a build-fuzz/campaign.txt
}

if [ "${1:-}" = --campaign ]; then
  budget=${2:?processor seconds a target}
  shift 2
  targets=("$@")
  if ((${#targets[@]} == 0)); then mapfile -t targets < <(all_targets); fi
  build "${targets[@]}"
  printf '%-24s %6s %12s %6s %6s %5s\n' target cpu_s executions before after finds |
    tee -a build-fuzz/campaign.txt
  for target in "${targets[@]}"; do campaign_one "$target" "$budget"; done
  exit 0
fi

target=${1:?fuzz target name}
seconds=${2:-60}
build "$target"
work=$(mktemp -d)
cp -r "$(corpus_of "$target")"/. "$work"/
"build-fuzz/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$work"
