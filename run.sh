#!/usr/bin/env bash
# Builds what is stale and starts Quorvane: the desktop program, or with --web the page for a
# browser, each with the local cloud backend beside it; both stop when the program ends.
set -euo pipefail
cd "$(dirname "$0")"

web=false
port=8787
prepare=true
program_args=()
while (($#)); do
  case "$1" in
    --web) web=true ;;
    --port) port="$2"; shift ;;
    --no-build) prepare=false ;;
    -h|--help) echo "usage: ./run.sh [--web [--port N]] [--no-build] [quorvane://...]"; exit 0 ;;
    --*) echo "unknown option: $1" >&2; exit 2 ;;
    *) program_args+=("$1") ;;
  esac
  shift
done

if $prepare; then
  tools/ensure-deps.sh
  tools/build.sh >/dev/null
fi

if ! $web && [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found, so the desktop program cannot open its window." >&2
  echo "Run ./run.sh --web to use Quorvane in a browser instead." >&2
  exit 1
fi

source tools/local-cloud.sh
program_pid=""
finish() {
  if [[ -n "$program_pid" ]]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  local_cloud_stop
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A second ./run.sh (another --web, or a desktop launch that hands its link to the window already
# open) uses the backend the first one runs.
$web && cloud_redirect_urls+=",http://127.0.0.1:$port"
local_cloud_up

if $web; then
  build/quorvane-web --port "$port" 9>&- &
else
  if [[ $EUID -eq 0 ]]; then
    # The web view's sandbox refuses to run as root.
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  build/quorvane "${program_args[@]}" 9>&- &
fi
# Waiting in the background lets Ctrl-C and a stop request end the program and the backend at once.
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
