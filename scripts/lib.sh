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
    npm ci --no-audit --no-fund --loglevel=error
  fi
  npm run --silent build
  cd "$ROOT"
}

build_backend() {
  local shell_flag=ON
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DQUORVEX_SHELL="$shell_flag" -Wno-dev >/dev/null
  ninja -C "$BUILD_DIR" ${QUORVEX_JOBS:+-j "$QUORVEX_JOBS"}
}

build_all() {
  install_deps
  build_frontend
  build_backend
}
