#!/usr/bin/env bash
# Runs one test in a scratch folder of its own: HOME, the XDG folders and TMPDIR point inside
# it, so no test touches the real home, desktop or /tmp. With --gui the test gets a private
# Xvfb display (started with -displayfd, so parallel tests never race for a display number).
# A hung test is ended and named (see tvx_register_test in cmake/TvxHelpers.cmake): a test
# function may run --function-limit seconds (Qt Test's watchdog, and the Qt Quick Test runners'
# own, read QTEST_FUNCTION_TIMEOUT), and tvx-hang-watch.py ends a suite that gives no test result
# for 240 s longer than that.
# With --gui-fs-check <shim> <judge> <allow-list> (a GUI suite, TVX_GUI_FS_CHECK) the shim is
# preloaded into the test and, through its environment, into every program it starts: each
# records the calls a file system can hold that its GUI thread makes once its first window is up
# (TVX_SHIM_GUI_FS_LOG). At the end the judge leaves out the test's own calls and the allowed
# places (tests/support/GuiThreadCalls.h) and fails the suite on the rest, each with its stacks.
# With --gui-fs-pending as well (a suite named in TVX_GUI_FS_PENDING, whose known places still wait
# for their mend) the judge prints what it found and the suite's result stays the test's own.
set -u
gui=0
function_limit=600
fs_shim=""
fs_judge=""
fs_allow=""
fs_pending=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --gui) gui=1; shift ;;
    --function-limit) function_limit="$2"; shift 2 ;;
    --gui-fs-check) fs_shim="$2"; fs_judge="$3"; fs_allow="$4"; shift 4 ;;
    --gui-fs-pending) fs_pending=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

base="${TVX_SCRATCH_BASE:-${TMPDIR:-/tmp}/tvx-test-scratch}"
mkdir -p "$base"
name="$(basename "$1")"
scratch="$(mktemp -d "$base/${name}.XXXXXX")"
export TVX_TEST_SCRATCH="$scratch"
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
export TMPDIR="$scratch/tmp"
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
# Tests never reach a user's desktop configuration or a sound card.
unset XDG_DATA_DIRS XDG_CONFIG_DIRS DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORMTHEME=""
export LIBGL_ALWAYS_SOFTWARE=1
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.qpa.xcb.warning=false}"

xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  if [[ "${TVX_KEEP_SCRATCH:-0}" != 1 ]]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

if [[ $gui == 1 ]]; then
  fifo="$scratch/xvfb.display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  read -r -t 30 display <"$fifo" || true
  if [[ -z "$display" ]]; then
    echo "tvx-test-run: Xvfb did not start" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$display"
  export QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM="${TVX_HEADLESS_PLATFORM:-offscreen}"
fi

# A manual stretch for a far slower machine (TVX_TEST_TIME_SCALE, see the README); a limit set by
# hand in QTEST_FUNCTION_TIMEOUT (milliseconds) holds as it is.
if [[ -z "${QTEST_FUNCTION_TIMEOUT:-}" ]]; then
  QTEST_FUNCTION_TIMEOUT="$(awk -v s="$function_limit" -v k="${TVX_TEST_TIME_SCALE:-1}" \
    'BEGIN { if (k + 0 < 1) k = 1; if (k > 50) k = 50; printf "%d", s * 1000 * k }')"
fi
export QTEST_FUNCTION_TIMEOUT
# Qt's watchdog asks gdb for the stacks before it ends the test, which takes a while on a busy
# machine: the silence that ends a suite leaves it that time.
silence=$((QTEST_FUNCTION_TIMEOUT / 1000 + 240))

cd "$scratch"
recorded=()
fs_log="$scratch/gui-thread-files.log"
if [[ -n "$fs_shim" ]]; then
  # The programs' own files are the system's, as where they are installed: each executable, the
  # ffmpeg programs and the web engine's library it would ship beside itself or among its private
  # libraries (their build folder is not: it holds the scratch homes). Code the QML engine compiles has no unwind information, so the documents are
  # interpreted, or a stack through them would end there.
  program_files=""
  for exe in "$1" ${TVX_APP_EXE:+"$TVX_APP_EXE"}; do
    exe="$(readlink -f "$exe")"
    dir="$(dirname "$exe")"
    program_files="$program_files${program_files:+:}$exe:$dir/ffmpeg:$dir/libminiblink.so"
    if [[ -n "${TVX_PRIVATE_LIBDIR_FROM_BINDIR:-}" ]]; then
      program_files="$program_files:$(realpath -m "$dir/$TVX_PRIVATE_LIBDIR_FROM_BINDIR/libminiblink.so")"
    fi
  done
  recorded=(env "LD_PRELOAD=$fs_shim${LD_PRELOAD:+ $LD_PRELOAD}" "TVX_SHIM_GUI_FS_LOG=$fs_log"
    "TVX_SHIM_GUI_FS_PROGRAM_FILES=$program_files" "TVX_SHIM_GUI_FS_RUNTIME_DIR=$XDG_RUNTIME_DIR"
    QV4_FORCE_INTERPRETER=1)
fi
python3 "$here/tvx-hang-watch.py" "$name" "$silence" -- "${recorded[@]}" "$@"
rc=$?
if [[ -n "$fs_shim" && -s "$fs_log" ]]; then
  "$fs_judge" "$fs_log" "$fs_allow" "${TVX_BUILD_DIR:-$(dirname "$(readlink -f "$1")")}" \
    "${TVX_SOURCE_DIR:-$here/../..}"
  judged=$?
  if [[ $judged != 0 && $fs_pending == 1 ]]; then
    echo "GUI-thread file calls above: not failing this suite, which TVX_GUI_FS_PENDING names"
  elif [[ $judged != 0 && $rc == 0 ]]; then
    rc=1
  fi
fi
exit $rc
