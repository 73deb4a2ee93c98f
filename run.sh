#!/usr/bin/env bash
# Builds what is stale and starts Quorvane: the desktop program, or with --web the page for a browser.
set -euo pipefail
cd "$(dirname "$0")"

web=false
port=8787
program_args=()
while (($#)); do
  case "$1" in
    --web) web=true ;;
    --port) port="$2"; shift ;;
    -h|--help) echo "usage: ./run.sh [--web [--port N]] [quorvane://...]"; exit 0 ;;
    --*) echo "unknown option: $1" >&2; exit 2 ;;
    *) program_args+=("$1") ;;
  esac
  shift
done

tools/ensure-deps.sh
tools/build.sh >/dev/null

if $web; then
  exec build/quorvane-web --port "$port"
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found, so the desktop program cannot open its window." >&2
  echo "Run ./run.sh --web to use Quorvane in a browser instead." >&2
  exit 1
fi
if [[ $EUID -eq 0 ]]; then
  # The web view's sandbox refuses to run as root.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/quorvane "${program_args[@]}"
