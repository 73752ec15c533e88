# Shared by scripts/run and scripts/test: install what is missing, then build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUORVEX_BUILD_DIR:-$ROOT/build}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
  local missing=() pkg
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg// /}"
    [ -n "$pkg" ] || continue
    # A Node.js that is already on the machine (any origin) is kept.
    if [ "$pkg" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    if [ "$pkg" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done < "$ROOT/scripts/deps"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# The front end's generated command and record types (src/api/*.gen.ts) are committed; the back
# end's build regenerates them from the manifest and the C++ records.
build_frontend() {
  cd "$ROOT/frontend"
  # Install exactly the locked versions when the lock changed since the last install.
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error || { cd "$ROOT"; return 1; }
  fi
  # `bundle` makes dist/ without the type check (scripts/test checks the types with the other
  # front-end checks, later); anything else is the full `npm run build`.
  if [ "${1:-}" = bundle ]; then
    npx --no-install vite build --logLevel warn || { cd "$ROOT"; return 1; }
  else
    npm run --silent build || { cd "$ROOT"; return 1; }
  fi
  cd "$ROOT"
}

# Precompiled headers pay with few compiles at once and cost with many: on the CI's kind of
# machine (a virtual machine where a page fault is dear) every compile maps the 125 MB header
# anew, and at eight at once the modules built a fifth slower with it than without, at two at
# once a sixth faster. QUORVEX_PCH=ON or OFF overrides the choice.
use_pch() {
  local jobs=${QUORVEX_JOBS:-$(nproc)}
  case "${QUORVEX_PCH:-}" in
    ON) return 0 ;;
    OFF) return 1 ;;
  esac
  [ "$jobs" -le 4 ]
}
no_pch_flag() {
  if use_pch; then echo "-DCMAKE_DISABLE_PRECOMPILE_HEADERS=OFF"; else echo "-DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON"; fi
}

# `build_backend nobench` leaves the benches out (QUORVEX_BENCH=ON in the environment keeps them).
build_backend() {
  local shell_flag=ON bench=ON
  [ "${1:-}" != nobench ] || bench=${QUORVEX_BENCH:-OFF}
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DQUORVEX_SHELL="$shell_flag" -DQUORVEX_BENCH="$bench" "$(no_pch_flag)" \
    -Wno-dev >/dev/null &&
    ninja -C "$BUILD_DIR" ${QUORVEX_JOBS:+-j "$QUORVEX_JOBS"}
}

build_all() {
  install_deps
  build_frontend
  build_backend
}

# The second C++ build, with AddressSanitizer and UBSan: only quorvex-web and the named suites
# (`<name>_tests`) with what they link. Its directory is $SANITIZE_DIR. With clang it is also the
# build of the libFuzzer targets (tests/fuzz), which link the same objects; without clang it is
# built with g++ and the fuzz targets are left out. It is configured with the desktop shell, which
# it does not build, so that its compile commands (which clang-tidy reads) hold the shell's too.
SANITIZE_DIR="${QUORVEX_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
have_clang() { command -v clang++ >/dev/null 2>&1; }
# Its configuration and generated headers (the command tables, the settings): all that
# clang-tidy needs of it, so that the check can start before the build itself has compiled a unit.
configure_sanitize() {
  local compilers=() fuzz=OFF generated
  if have_clang; then
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fuzz=ON
  fi
  cmake -S "$ROOT" -B "$SANITIZE_DIR" -G Ninja "${compilers[@]}" -DQUORVEX_SANITIZE=ON -DQUORVEX_FUZZ=$fuzz \
    -DQUORVEX_SHELL=ON -DQUORVEX_BENCH=OFF "$(no_pch_flag)" -Wno-dev >/dev/null || return 1
  generated=$(ninja -C "$SANITIZE_DIR" -t targets all | awk -F': ' '$1 ~ /^generated\/.*\.h$/ { print $1 }') || return 1
  [ -z "$generated" ] || ninja -C "$SANITIZE_DIR" --quiet ${QUORVEX_JOBS:+-j "$QUORVEX_JOBS"} $generated
}
# The build itself, once configure_sanitize has run.
build_sanitize() {
  local fuzzers=()
  have_clang && fuzzers=(quorvex_fuzzers)
  ninja -C "$SANITIZE_DIR" ${QUORVEX_JOBS:+-j "$QUORVEX_JOBS"} quorvex-web "${@/%/_tests}" "${fuzzers[@]}"
}

# clang-tidy (the checks of .clang-tidy at the top) over every source of the modules in src/, with
# the compile commands of the sanitizer build, which configure_sanitize must have made (its
# compiler is clang, and the generated headers are there). Prints the findings and fails on any;
# without clang-tidy it says so and passes.
run_tidy() {
  if ! command -v clang-tidy >/dev/null 2>&1; then
    echo "clang-tidy is not installed: clang-tidy skipped"
    return 0
  fi
  python3 "$ROOT/scripts/tidy.py" "$ROOT" "$SANITIZE_DIR" "${QUORVEX_JOBS:-$(nproc)}"
}

# Wall time per phase: `phase NAME command...` runs the command, notes its time and status, and
# returns its status; print_phases prints the table.
#
# `phase_start NAME command...` runs a phase in the background instead, at the lowest CPU priority
# so that the phases in front keep the cores they use (PHASE_NICE=0 keeps it at theirs), with its
# output kept in a log;
# `phase_wait NAME` waits for it, prints its log and returns its status. A build so started uses
# the cores the test phases leave idle.
PHASE_ROWS=()
PHASES_START=$EPOCHREALTIME
declare -A PHASE_PIDS=() PHASE_STARTS=() PHASE_LOGS=()
#
# CPU time is the user and system time of the processes a phase ran and waited for: bash's `times`
# counts it for the children a shell has reaped, so a phase's figure is the difference of its
# shell's count before and after (a background phase counts inside its own subshell).
CPU_TIMES_FILE=$(mktemp "${TMPDIR:-/tmp}/quorvex-times.XXXXXX")
# Sets CHILDREN_CPU to the seconds so far. `times` must run in this shell itself, never in a
# subshell (a pipe, $(...)), which counts no children of its own yet.
children_cpu() {
  local line
  times >"$CPU_TIMES_FILE"
  { read -r _; read -r line; } <"$CPU_TIMES_FILE"
  # "0m12.345s 0m1.234s": minutes and seconds of user and of system time.
  CHILDREN_CPU=$(awk -v t="$line" 'BEGIN { split(t, f, /[ ms]+/); print f[1] * 60 + f[2] + f[3] * 60 + f[4] }')
}
phase_note() {
  PHASE_ROWS+=("$1|$(awk -v a="$2" -v b="${4:-$EPOCHREALTIME}" 'BEGIN { printf "%.1f", b - a }')|$3|$5")
}
# Sets BACKGROUND_CPU to the CPU time of the background phases whose subshell bash has reaped. Bash
# reaps a background job as soon as it ends, so its time joins the count of whatever phase is
# running then; that phase takes it off again (it is the background phase's own row).
background_cpu() {
  local name end cpu total=0
  for name in "${!PHASE_PIDS[@]}"; do
    kill -0 "${PHASE_PIDS[$name]}" 2>/dev/null && continue
    [ -s "${PHASE_LOGS[$name]}.end" ] || continue
    read -r end cpu <"${PHASE_LOGS[$name]}.end"
    total=$(awk -v a="$total" -v b="${cpu:-0}" 'BEGIN { print a + b }')
  done
  BACKGROUND_CPU=$total
}
phase() {
  local name=$1 start=$EPOCHREALTIME rc=0 cpu background
  shift
  echo "== $name"
  children_cpu
  background_cpu
  cpu=$CHILDREN_CPU background=$BACKGROUND_CPU
  "$@" || rc=$?
  children_cpu
  background_cpu
  phase_note "$name" "$start" "$rc" "$EPOCHREALTIME" \
    "$(awk -v a="$cpu" -v b="$CHILDREN_CPU" -v c="$background" -v d="$BACKGROUND_CPU" 'BEGIN { printf "%.1f", (b - a) - (d - c) }')"
  return $rc
}
phase_start() {
  local name=$1 log
  shift
  log=$(mktemp "${TMPDIR:-/tmp}/quorvex-phase.XXXXXX")
  echo "== $name (in the background)"
  PHASE_STARTS[$name]=$EPOCHREALTIME
  PHASE_LOGS[$name]=$log
  # A shell function cannot run under `nice`: the subshell lowers its own priority, which what it
  # starts inherits.
  # Its end is noted when it ends: the run may wait for it much later.
  (renice -n "${PHASE_NICE:-19}" -p "$BASHPID" >/dev/null; rc=0; "$@" || rc=$?; children_cpu; echo "$EPOCHREALTIME $CHILDREN_CPU" >"$log.end"; exit $rc) >"$log" 2>&1 &
  PHASE_PIDS[$name]=$!
}
phase_wait() {
  local name=$1 rc=0
  wait "${PHASE_PIDS[$name]}" || rc=$?
  echo "== $name (finished)"
  cat "${PHASE_LOGS[$name]}"
  local end=$EPOCHREALTIME cpu=""
  [ -s "${PHASE_LOGS[$name]}.end" ] && read -r end cpu <"${PHASE_LOGS[$name]}.end"
  rm -f "${PHASE_LOGS[$name]}" "${PHASE_LOGS[$name]}.end"
  phase_note "$name (in the background)" "${PHASE_STARTS[$name]}" "$rc" "$end" "${cpu:+$(printf '%.1f' "$cpu")}"
  return $rc
}
# Ends every background phase still running, with what it started (a build's compilers, the
# checker's runs): a run that stops early leaves nothing working behind it.
kill_tree() {
  local child children
  children=$(pgrep -P "$1" || true)
  kill "$1" 2>/dev/null || true
  for child in $children; do kill_tree "$child"; done
}
# Only the jobs this shell has not reaped yet: a finished phase's pid may be another process's now.
stop_background() {
  local pid
  for pid in $(jobs -p); do kill_tree "$pid"; done
}
# Background phases overlap others, so the total is the run's own wall time, not their sum; the CPU
# total is every phase's, and the load average beside it says how busy the machine was.
print_phases() {
  local row name secs rc cpu width=5 total_cpu
  for row in "${PHASE_ROWS[@]}"; do
    name=${row%%|*}
    [ ${#name} -le $width ] || width=${#name}
  done
  echo
  printf '%-*s %9s %9s  %s\n' "$width" "phase" "wall (s)" "CPU (s)" "result"
  for row in "${PHASE_ROWS[@]}"; do
    IFS='|' read -r name secs rc cpu <<<"$row"
    printf '%-*s %9s %9s  %s\n' "$width" "$name" "$secs" "${cpu:--}" "$([ "$rc" = 0 ] && echo ok || echo "failed ($rc)")"
  done
  total_cpu=$(printf '%s\n' "${PHASE_ROWS[@]}" | awk -F'|' '{ s += $4 } END { printf "%.1f", s }')
  printf '%-*s %9s %9s  on %s cores, load average %s\n' "$width" "total" \
    "$(awk -v a="$PHASES_START" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')" "$total_cpu" "$(nproc)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}
