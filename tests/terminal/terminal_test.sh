#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a person sees on a real terminal. Runs paklist in tmux panes of two
# sizes, captures them with their colours and checks rows, columns and
# colours, the last row, the pause of the error exit, the break key, and the
# terminal the program leaves behind.
#
#   terminal_test.sh PAKLIST-BINARY
#
# Exits 0 when every check passes, 1 when one fails, 77 (skipped) when tmux
# is not installed.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PAKLIST-BINARY" >&2
  exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed, so the terminal tests did not run (apt-get install tmux)" >&2
  exit 77
fi
paklist=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/paklist-terminal.XXXXXX")
# The break needs a scan that lasts; memory makes its big directory cheap.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  big=$(mktemp -d /dev/shm/paklist-terminal.XXXXXX)
else
  big=$(mktemp -d "$work/big.XXXXXX")
fi
socket=$work/tmux.socket
tmx() { tmux -S "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server >/dev/null 2>&1
  rm -rf "$work" "$big"
}
trap cleanup EXIT

# One server for every case; it stays up between them.
if ! tmx start-server \; set -s exit-empty off \; set -g status off; then
  echo "FAIL: the tmux server does not start" >&2
  exit 1
fi

failures=0
case_name=
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

now_ms() {
  local t=${EPOCHREALTIME//[.,]/}
  echo $((t / 1000))
}

# wait_until SECONDS COMMAND...: true as soon as COMMAND is.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

trim() {
  local s=$1
  printf '%s' "${s%"${s##*[! ]}"}"
}

# ---- The boards the runs work on -------------------------------------------

# A directory line: name, middle, addressee, flag in columns 1, 13, 74, 105.
entry() { printf '%-12s%-61s%-31s%s\r\n' "$1" "$2" "$3" "$4"; }

# make_board DIR: drive C: of a small board. The caller is JOHN SMITH.
make_board() {
  mkdir -p "$1/PERSONAL" "$1/NODE1"
  printf 'C:\\PERSONAL\\\r\nPERSONAL.FMS\r\n' >"$1/PAKLIST.CFG"
  printf '%s\r\n' "TEST BBS" SAM SYSOP COM1 "38400 BAUD,N,8,1" 0 JOHN SMITH >"$1/NODE1/DORINFO1.DEF"
  entry LETTERS.ZIP "  48,213 12-18-26  Letters" "JOHN SMITH" "*" >"$1/PERSONAL/PERSONAL.FMS"
  entry GAMES.ZIP " 310,577 12-19-26  Games" "MARY JONES" "*" >>"$1/PERSONAL/PERSONAL.FMS"
  echo letters >"$1/PERSONAL/LETTERS.ZIP"
  echo games >"$1/PERSONAL/GAMES.ZIP"
}

board_arguments=('/CFG:C:\PAKLIST.CFG' '/DOR:C:\NODE1\DORINFO1.DEF')

# ---- Running one case in a pane --------------------------------------------

# start_case NAME COLUMNS ROWS [VARIABLE=VALUE...] -- ARGUMENT...
# Runs paklist in a new pane of that size, in $case_dir (the board's node
# folder when $case_board is set), with the variables set. $case_before is
# printed first; $case_stderr is "file" (stderr.txt, as a board logs it) or
# "terminal". $case_job is empty (a shell without job control), "foreground"
# (a job of a shell with job control, which Ctrl+Z would stop) or
# "background" (such a job in the background, with tostop on, so that the
# terminal would stop it for any write or mode change). After the program,
# the pane waits for "go", then reads one key within 0.3 s and shows it as
# "got:[key]".
case_before=
case_stderr=file
case_board=
case_job=
start_case() {
  case_name=$1 pane_columns=$2 pane_rows=$3
  shift 3
  local variables=()
  while [ "$1" != -- ]; do
    variables+=("$1")
    shift
  done
  shift
  case_dir=$work/$case_name
  mkdir -p "$case_dir"
  local run_dir=$case_dir
  [ -n "$case_board" ] && run_dir=$case_board/NODE1
  local redirect=
  [ "$case_stderr" = file ] && redirect="2>$(printf %q "$case_dir/stderr.txt")"
  {
    echo "trap ':' INT"  # the break is for paklist; the script goes on
    [ -n "$case_job" ] && echo 'set -m'
    [ "$case_job" = background ] && echo 'stty tostop'
    printf 'cd %q\n' "$case_dir"
    echo 'stty -g >stty.before'
    printf 'printf %q\n' "$case_before"
    # The subshell becomes paklist, so its id is the one the log lines carry.
    # A job gets the job control signals as an interactive shell leaves them,
    # not ignored, as this shell would leave them for one in the background.
    local signals=
    [ -n "$case_job" ] && signals=--default-signal=TSTP,TTIN,TTOU
    printf '(echo "$BASHPID" >%q && cd %q && exec env %s -u NO_COLOR TERM=tmux-256color' \
      "$case_dir/pid" "$run_dir" "$signals"
    printf ' %q' "${variables[@]}" "$paklist" "$@"
    printf ' %s)' "$redirect"
    if [ "$case_job" = background ]; then printf ' &\nwait $!\n'; else printf '\n'; fi
    # The modes first: the test reads them as soon as the status is there.
    echo 'status=$?; stty -g >stty.after'
    echo 'echo "$status" >status.new && mv status.new status'
    echo 'until [ -e go ]; do sleep 0.05; done'
    echo 'key=; read -r -t 0.3 -n 1 key'
    echo 'printf "got:[%s]\n" "$key"'
    echo ': >finished'
    echo 'exec sleep 600'
  } >"$case_dir/case.sh"
  rm -f "$case_dir/status" "$case_dir/go" "$case_dir/finished"
  tmx new-session -d -s "$case_name" -x "$pane_columns" -y "$pane_rows" \
    "bash --noprofile --norc $case_dir/case.sh"
}

ended() { [ -e "$case_dir/status" ]; }

wait_for_end() {
  wait_until "${1:-10}" ended || fail "paklist did not end"
}

# Takes the pane as it stands: row_text[r] the characters of row r,
# row_class[r] one letter per cell (cells.awk).
snap() {
  local captured
  captured=$(tmx capture-pane -t "$case_name" -e -p)
  mapfile -t row_text < <(printf '%s\n' "$captured" | awk -v mode=text -f "$here/cells.awk")
  mapfile -t row_class < <(printf '%s\n' "$captured" | awk -f "$here/cells.awk")
  row_text=("" "${row_text[@]}")
  row_class=("" "${row_class[@]}")
}

shows() { snap && [[ "${row_text[*]}" == *"$1"* ]]; }

bell_rung() { [ "$(tmx display -p -t "$case_name" '#{window_bell_flag}')" = 1 ]; }

expect_row() {
  local got
  got=$(trim "${row_text[$1]:-}")
  [ "$got" = "$2" ] || fail "row $1: expected '$2', got '$got'"
}

# expect_blank_rows FROM TO: nothing shown on those rows.
expect_blank_rows() {
  local r
  for ((r = $1; r <= $2; r++)); do
    [ -z "$(trim "${row_text[$r]:-}")" ] || fail "row $r should be blank: '${row_text[$r]}'"
  done
}

# expect_colours FROM TO CLASS: every character shown on those rows is in
# those colours (cells.awk: W bright white on black, D default).
expect_colours() {
  local r i text class
  for ((r = $1; r <= $2; r++)); do
    text=${row_text[$r]:-} class=${row_class[$r]:-}
    for ((i = 0; i < ${#text}; i++)); do
      if [ "${text:i:1}" != " " ] && [ "${class:i:1}" != "$3" ]; then
        fail "row $r column $((i + 1)) '${text:i:1}' is '${class:i:1}', not '$3'"
        return
      fi
    done
  done
}

expect_status() {
  local got
  got=$(cat "$case_dir/status" 2>/dev/null)
  [ "$got" = "$1" ] || fail "exit status: expected $1, got '${got}'"
}

# The log lines the run wrote, given as "paklist: ...": each line begins
# with the program's name and the run's process id.
logged() { printf '%s' "${1//paklist: /paklist[$(cat "$case_dir/pid" 2>/dev/null)]: }"; }

# What a run that lists the caller's one file says, as the log escapes it.
listed_letters='paklist: list: 1 file(s) for JOHN SMITH: C:\\PERSONAL\\LETTERS.ZIP '


expect_stderr() {
  local got want
  got=$(cat "$case_dir/stderr.txt" 2>/dev/null)
  want=$(logged "$1")
  [ "$got" = "$want" ] || fail "standard error: expected '$want', got '$got'"
}

expect_bell() {
  local got
  got=$(tmx display -p -t "$case_name" '#{window_bell_flag}')
  [ "$got" = "$1" ] || fail "bell flag: expected $1, got '$got'"
}

expect_cursor() {
  local got
  got=$(tmx display -p -t "$case_name" '#{cursor_y} #{cursor_x}')
  [ "$got" = "$(($1 - 1)) $(($2 - 1))" ] || fail "cursor (0-based row column): expected $(($1 - 1)) $(($2 - 1)), got $got"
}

# finish_case KEY: the terminal after the program: its modes as before,
# the scroll region the whole pane, and the next text in default colours;
# KEY is what the shell found waiting.
finish_case() {
  cmp -s "$case_dir/stty.before" "$case_dir/stty.after" ||
    fail "terminal modes changed: $(cat "$case_dir/stty.before") -> $(cat "$case_dir/stty.after")"
  local region
  region=$(tmx display -p -t "$case_name" '#{scroll_region_upper} #{scroll_region_lower}')
  [ "$region" = "0 $((pane_rows - 1))" ] || fail "scroll region after the run: $region"
  : >"$case_dir/go"
  if wait_until 3 test -e "$case_dir/finished"; then
    snap
    local r found=
    for ((r = 1; r <= pane_rows; r++)); do
      if [[ "${row_text[$r]}" == got:* ]]; then
        found=$r
        break
      fi
    done
    if [ -z "$found" ]; then
      fail "the shell's line is not on the screen: $(printf "%s|" "${row_text[@]}")"
    else
      expect_row "$found" "got:[$1]"
      expect_colours "$found" "$found" D
    fi
  else
    fail "the shell did not go on after the run"
  fi
  tmx kill-session -t "$case_name"
}

banner=("PakList - Adds personal downloads to .QWK packets (.90b1)"
  "Written for the sysops of personal file areas; free to use and share."
  ""
  "(Debugging info)")
usage=(""
  "Here is how to invoke PAKLIST:"
  ""
  "PAKLIST /CFG:xxx /DOR:xxx"
  ""
  "/CFG:xxx    Full path & file name of PAKLIST.CFG"
  "/DOR:xxx    Full path & file name of DORINFOx.DEF"
  ""
  "Here is how I call PAKLIST on my BBS:"
  ""
  'C:\Utility\Paklist C:\Utility\Paklist.Cfg C:\Rbbs\Dorinfo%node%.Def'
  "")

# What --help adds after the usage lines.
help_linux=("On Linux:"
  "  paklist --dry-run /CFG:xxx /DOR:xxx  prints the list a run would write and"
  "                              \"not listed: <why>: <name>\" for each entry left"
  "                              waiting; writes nothing, takes no lock"
  "  paklist --undo /CFG:xxx /DOR:xxx  puts back to \"*\" what the last run here"
  "                              listed (PAKLIST.DLV), for a pack or a transfer"
  "                              that failed; removes PAKLIST.LST"
  "  /DOR: DORINFOx.DEF (lines 7, 8), DOOR.SYS (line 10) or DOOR32.SYS (line 6)"
  "  PAKLIST_DRIVE_X=folder      drive X: (A to Z) is that host folder; a name"
  "                              without a drive is a host path"
  "  PAKLIST_LIST=dos|host       list lines as the configuration names the files,"
  "                              CR LF (dos, the default), or each file's absolute"
  "                              host path as on disk, LF (host)"
  "  PAKLIST_LINE_ENDS=dos|unix  the files' line ends, CR LF or LF; unset: each"
  "                              file's first line end decides"
  "  PAKLIST_MATCH=exact|fold    addressees match the caller's name byte for byte"
  "                              (exact, the default), or in any ASCII letter case"
  "  PAKLIST_NAME=real|alias     DOOR32.SYS's caller: line 6, the real name (real,"
  "                              the default), or line 7, the alias"
  "  Exit status 0 done; the stage that failed: 1 options, 2 configuration,"
  "  3 caller, 4 backup, 5 opening, 6 reading, 7 list writing, 8 copy-back;"
  "  9 nothing to undo (--undo); 130 Ctrl+C; 129, 143 SIGHUP, SIGTERM;"
  "  255 unhandled failure. See man paklist.")

# expect_lines FIRST-ROW LINE...: the lines on consecutive rows.
expect_lines() {
  local r=$1
  shift
  local line
  for line in "$@"; do
    expect_row "$r" "$line"
    r=$((r + 1))
  done
}

marker="LAST-ROW-MARKER"
# The marker on the bottom row, then the cursor home, as a shell leaves it.
marker_first() { printf '\033[%d;1H%s\033[H' "$1" "$marker"; }

# ---- The cases --------------------------------------------------------------

for size in 80x25 100x30; do
  cols=${size%x*} height=${size#*x}
  text_rows=$((height - 1))

  # Banner on rows 1 to 4, the usage screen on rows 5 to 16 under it.
  case_before=$(marker_first "$height") case_board=
  start_case "usage-$size" "$cols" "$height" -- && wait_for_end
  snap
  expect_lines 1 "${banner[@]}" "${usage[@]}"
  expect_blank_rows 17 "$text_rows"
  expect_row "$height" "$marker"
  expect_colours 1 "$text_rows" W
  expect_cursor 17 1
  expect_bell 0
  expect_status 1
  expect_stderr "paklist: options: no /CFG: value (5)"
  finish_case ""

  # A run that goes through ends with the exit screen alone on the display.
  board=$work/board-$size
  make_board "$board"
  case_before=$(marker_first "$height") case_board=$board
  start_case "exit-screen-$size" "$cols" "$height" PAKLIST_DRIVE_C="$board" -- "${board_arguments[@]}" &&
    wait_for_end
  snap
  expect_blank_rows 1 11
  expect_row 12 "$(printf '%25s%s' "" "Thank you for using PAKLIST")"
  expect_row 13 "$(printf '%21s%s' "" "Another FINE User-Developed Program")"
  expect_blank_rows 14 "$text_rows"
  expect_row "$height" "$marker"
  expect_colours 1 "$text_rows" W
  expect_cursor 14 1
  expect_bell 0
  expect_status 0
  expect_stderr "$listed_letters"
  grep -q 'LETTERS.ZIP' "$board/NODE1/PAKLIST.LST" 2>/dev/null || fail "no list was written"
  finish_case ""

  # More output than the text area: the text area scrolls, the last row
  # stays. The configuration value wraps over text_rows + 2 rows, one letter
  # each, and is too long a name, so the run ends right after its echo.
  value="" lines=()
  for ((i = 0; i < text_rows + 1; i++)); do
    letter=$(printf "\\$(printf '%03o' $((65 + i % 26)))")
    row=$(printf "%${cols}s" "" | tr ' ' "$letter")
    value+=$row lines+=("$row")
  done
  value+="LASTROW" lines+=("LASTROW")
  # Everything shown, in order, then the empty row the cursor is on.
  shown=("${banner[@]}" "PAKLIST Config=" "${lines[@]}" "")
  case_before=$(marker_first "$height") case_board=
  start_case "scroll-$size" "$cols" "$height" -- "/CFG:$value" "/DOR:X" && wait_for_end
  snap
  expect_lines 1 "${shown[@]:${#shown[@]}-text_rows}"
  expect_row "$height" "$marker"
  expect_colours 1 "$text_rows" W
  expect_cursor "$text_rows" 1
  expect_status 1
  [[ "$(cat "$case_dir/stderr.txt")" == "$(logged "paklist: options: Bad file name (64)")"* ]] ||
    fail "standard error: $(cat "$case_dir/stderr.txt")"
  finish_case ""
done

# The common error exit: the message, the bell line, and a pause that a key
# ends at once; the key stays for the shell.
case_before=$(marker_first 25) case_board=
start_case error-exit 80 25 -- /CFG:MISSING.CFG /DOR:DORINFO1.DEF
if wait_until 5 bell_rung; then
  sleep 0.5  # well inside the pause
  snap
  expect_lines 1 "${banner[@]}" "PAKLIST Config=MISSING.CFG" "PAKLIST.CFG seems to be missing...." ""
  expect_blank_rows 7 24
  expect_cursor 8 1
  expect_colours 1 24 W
  ended && fail "the pause did not wait"
  sent=$(now_ms)
  tmx send-keys -t error-exit x
  if wait_until 3 ended; then
    waited=$(($(now_ms) - sent))
    [ "$waited" -lt 2500 ] || fail "the key ended the pause only after $waited ms"
  else
    fail "the key did not end the pause"
  fi
  snap
  expect_blank_rows 1 11
  expect_row 12 "$(printf '%25s%s' "" "Thank you for using PAKLIST")"
  expect_row 13 "$(printf '%21s%s' "" "Another FINE User-Developed Program")"
  expect_blank_rows 14 24
  expect_row 25 "$marker"
  expect_status 2
  expect_stderr "paklist: configuration: File not found (53): MISSING.CFG"
  finish_case x
else
  fail "no bell"
  tmx kill-session -t error-exit
fi

# A key typed before the pause began does not end it; it too stays for the
# shell.
case_before=$(marker_first 25) case_board=
start_case typed-ahead 80 25 -- /CFG:MISSING.CFG /DOR:DORINFO1.DEF
tmx send-keys -t typed-ahead a
if wait_until 5 bell_rung; then
  started=$(now_ms)
  sleep 2
  ended && fail "a key typed before the pause ended it"
  wait_for_end 6
  waited=$(($(now_ms) - started))
  [ "$waited" -ge 4000 ] || fail "the pause lasted only $waited ms"
  expect_status 2
  finish_case a
else
  fail "no bell"
  tmx kill-session -t typed-ahead
fi

# The break key during a long scan: "*Break*" where the cursor stands, the
# wait for a key, and the directory not replaced. Its first line is waiting
# for the caller: a copy-back would have marked it taken.
big_board=$big/board
make_board "$big_board"
fms=$big_board/PERSONAL/PERSONAL.FMS
{
  entry BIGFILE.ZIP "  12,000 12-20-26  Big file" "JOHN SMITH" "*"
  yes $'\r' | head -n 40000000
} >"$fms"
fms_size=$(stat -c %s "$fms")
case_before=$(marker_first 25) case_board=$big_board
start_case break 80 25 PAKLIST_DRIVE_C="$big_board" -- "${board_arguments[@]}"
if wait_until 10 test -s "$big_board/PERSONAL/PAKLIST.NEW"; then
  tmx send-keys -t break C-c
  if wait_until 10 shows "Hit any key to return to system"; then
    expect_lines 1 "${banner[@]}" 'PAKLIST Config=C:\PAKLIST.CFG' 'Dorinfo?.def=C:\NODE1\DORINFO1.DEF' \
      'Personal Files Path=C:\PERSONAL\' 'Personal FMS=PERSONAL.FMS' \
      'Copying C:\PERSONAL\PERSONAL.FMS to C:\PERSONAL\PAKLIST.OLD' '        1 file(s) copied' \
      '*Break*' 'Hit any key to return to system'
    expect_blank_rows 13 24
    expect_row 25 "$marker"
    expect_colours 1 24 W
    sleep 0.3
    ended && fail "the break did not wait for a key"
    tmx send-keys -t break k
    wait_for_end 3
    expect_status 130
    snap
    expect_row 12 "Hit any key to return to system"
    expect_cursor 13 1
    [ "$(head -c 105 "$fms" | tail -c 1)" = "*" ] || fail "the directory was replaced"
    [ "$(stat -c %s "$fms")" = "$fms_size" ] || fail "the directory changed size"
    [ "$(stat -c %s "$big_board/PERSONAL/PAKLIST.NEW")" -lt "$fms_size" ] ||
      fail "the scan ran to its end before the break"
    # Its entries were never marked taken: a broken run leaves no list.
    left=$(ls -A "$big_board/NODE1" | grep -iv '^dorinfo1\.def$')
    [ -z "$left" ] || fail "the broken run left a list: $left"
    finish_case ""  # the key was taken
  else
    snap
    fail "no break: $(printf '%s|' "${row_text[@]}")"
    tmx kill-session -t break
  fi
else
  fail "the scan did not start"
  tmx kill-session -t break
fi
rm -rf "$big_board"

# A caller who holds the output (Ctrl+S, XOFF) must not hold up another
# node: node 1's run shows nothing while it holds the lock of the personal
# files folder and lets go of it before it waits for the caller's terminal,
# so node 2's run goes through meanwhile. Then Ctrl+Q lets node 1's screens
# come, in order. The directory is long enough that node 1 still works
# on the folder when the Ctrl+S comes (checked), and short enough that both
# runs end well inside the lock's 30-second wait on a slow machine under the
# sanitizers.
held_board=$big/held
make_board "$held_board"
{
  entry LETTERS.ZIP "  48,213 12-18-26  Letters" "JOHN SMITH" "*"
  entry GAMES.ZIP " 310,577 12-19-26  Games" "MARY JONES" "*"
  yes $'\r' | head -n 20000000
} >"$held_board/PERSONAL/PERSONAL.FMS"
mkdir -p "$held_board/NODE2"
printf '%s\r\n' "TEST BBS" SAM SYSOP COM2 "38400 BAUD,N,8,1" 0 MARY JONES >"$held_board/NODE2/DORINFO2.DEF"
case_before=$(marker_first 25) case_board=$held_board
start_case held-output 80 25 PAKLIST_DRIVE_C="$held_board" -- "${board_arguments[@]}"
# holds_lock BOARD: node 1 names itself in the lock file once it holds the lock.
holds_lock() {
  local holder
  holder=$(cat "$1/PERSONAL/PAKLIST.LCK" 2>/dev/null) &&
    [ "${holder##* }" = "$(cat "$case_dir/pid")" ]
}
if wait_until 10 shows "Personal FMS=PERSONAL.FMS" && wait_until 10 holds_lock "$held_board"; then
  tmx send-keys -t held-output C-s
  # Still in its job: its copy-back has not marked its entry yet.
  [ "$(head -c 105 "$held_board/PERSONAL/PERSONAL.FMS" | tail -c 1)" = "*" ] ||
    fail "node 1's job was over before the Ctrl+S came: nothing was held while it held the lock"
  second_started=$(now_ms)
  (cd "$held_board/NODE2" && PAKLIST_DRIVE_C="$held_board" TERM=dumb \
    timeout 60 "$paklist" '/CFG:C:\PAKLIST.CFG' '/DOR:C:\NODE2\DORINFO2.DEF' \
    </dev/null >"$work/second.out" 2>"$work/second.err")
  second_status=$?
  second_took=$(($(now_ms) - second_started))
  [ "$second_status" = 0 ] || fail "node 2's run ended with $second_status: $(cat "$work/second.err")"
  [ "$second_took" -lt 20000 ] || fail "node 2's run took $second_took ms"
  grep -q 'GAMES.ZIP' "$held_board/NODE2/PAKLIST.LST" 2>/dev/null || fail "node 2 listed nothing"
  tail -n 2 "$work/second.out" | grep -q 'Another FINE User-Developed Program' ||
    fail "node 2's run did not show its exit screen"
  echo "node 2 went through in $second_took ms while node 1's caller held the output"
  sleep 0.3
  ended && fail "node 1's run ended while its caller held the output"
  tmx send-keys -t held-output C-q
  wait_for_end 20
  expect_status 0
  snap
  expect_row 12 "$(printf '%25s%s' "" "Thank you for using PAKLIST")"
  expect_stderr "$listed_letters"
  grep -q 'LETTERS.ZIP' "$held_board/NODE1/PAKLIST.LST" 2>/dev/null || fail "node 1 listed nothing"
  [ "$(head -c 105 "$held_board/PERSONAL/PERSONAL.FMS" | tail -c 1)" = "!" ] ||
    fail "node 1's entry was not marked taken"
  finish_case ""
else
  fail "node 1's run did not start or never took the lock"
  tmx kill-session -t held-output
fi
rm -rf "$held_board"

# The state of the program's process: T when it is stopped.
run_state() { awk '{ print $3 }' "/proc/$(cat "$case_dir/pid")/stat" 2>/dev/null; }
stopped() { [ "$(run_state)" = T ]; }

# A caller's Ctrl+Z under job control (SIGTSTP) must not stop node 1 while
# it holds the lock of the personal files folder, or every other node would
# wait its 30 seconds and fail. Node 1 goes on, and node 2's run after it;
# both callers' entries are listed and marked. The directory is long enough
# that node 1 still works on the folder after the Ctrl+Z (checked).
suspend_board=$big/suspend
make_board "$suspend_board"
{
  entry LETTERS.ZIP "  48,213 12-18-26  Letters" "JOHN SMITH" "*"
  entry GAMES.ZIP " 310,577 12-19-26  Games" "MARY JONES" "*"
  yes $'\r' | head -n 40000000
} >"$suspend_board/PERSONAL/PERSONAL.FMS"
mkdir -p "$suspend_board/NODE2"
printf '%s\r\n' "TEST BBS" SAM SYSOP COM2 "38400 BAUD,N,8,1" 0 MARY JONES >"$suspend_board/NODE2/DORINFO2.DEF"
case_before=$(marker_first 25) case_board=$suspend_board case_job=foreground
start_case suspend 80 25 PAKLIST_DRIVE_C="$suspend_board" -- "${board_arguments[@]}"
if wait_until 10 shows "Personal FMS=PERSONAL.FMS" && wait_until 10 holds_lock "$suspend_board"; then
  tmx send-keys -t suspend C-z
  sleep 0.3
  stopped && fail "Ctrl+Z stopped node 1 while it held the lock"
  [ "$(head -c 105 "$suspend_board/PERSONAL/PERSONAL.FMS" | tail -c 1)" = "*" ] ||
    fail "node 1's job was over before the Ctrl+Z came: nothing showed that it went on"
  (cd "$suspend_board/NODE2" && PAKLIST_DRIVE_C="$suspend_board" TERM=dumb \
    timeout 60 "$paklist" '/CFG:C:\PAKLIST.CFG' '/DOR:C:\NODE2\DORINFO2.DEF' \
    </dev/null >"$work/second.out" 2>"$work/second.err")
  second_status=$?
  [ "$second_status" = 0 ] || fail "node 2's run ended with $second_status: $(cat "$work/second.err")"
  grep -q 'GAMES.ZIP' "$suspend_board/NODE2/PAKLIST.LST" 2>/dev/null || fail "node 2 listed nothing"
  wait_for_end 20
  expect_status 0
  expect_stderr "$listed_letters"
  grep -q 'LETTERS.ZIP' "$suspend_board/NODE1/PAKLIST.LST" 2>/dev/null || fail "node 1 listed nothing"
  [ "$(head -c 105 "$suspend_board/PERSONAL/PERSONAL.FMS" | tail -c 1)" = "!" ] ||
    fail "node 1's entry was not marked taken"
  finish_case ""
else
  fail "node 1's run did not start or never took the lock"
  tmx kill-session -t suspend
fi
rm -rf "$suspend_board"

# A door in the background of its terminal (a sysop's test started with &,
# tostop on) was stopped by the terminal at its first write, or when its
# error exit's pause set the terminal's mode, and then SIGTERM did not end
# it. It writes, leaves the terminal's mode to the job in the foreground,
# its pause just waits, and SIGTERM ends it at once.
case_before=$(marker_first 25) case_board= case_job=background
start_case background 80 25 -- /CFG:MISSING.CFG /DOR:DORINFO1.DEF
if wait_until 5 bell_rung; then
  sleep 0.5  # well inside the pause
  stopped && fail "the terminal stopped the door in the background"
  ended && fail "the pause did not wait"
  pane_tty=$(tmx display -p -t background '#{pane_tty}')
  [ "$(stty -g -F "$pane_tty")" = "$(cat "$case_dir/stty.before")" ] ||
    fail "the door in the background set the terminal's mode: $(stty -a -F "$pane_tty")"
  kill -TERM "$(cat "$case_dir/pid")"
  sent=$(now_ms)
  if wait_until 3 ended; then
    waited=$(($(now_ms) - sent))
    [ "$waited" -lt 1000 ] || fail "SIGTERM ended the door only after $waited ms"
  else
    fail "SIGTERM did not end the door in the background"
  fi
  expect_status 143
  expect_stderr $'paklist: configuration: File not found (53): MISSING.CFG\npaklist: configuration: ended by SIGTERM'
  # The terminal as the shell had it; after "*Break*" the shell goes on, on
  # the same row (the board would clear the screen).
  cmp -s "$case_dir/stty.before" "$case_dir/stty.after" ||
    fail "terminal modes changed: $(cat "$case_dir/stty.before") -> $(cat "$case_dir/stty.after")"
  : >"$case_dir/go"
  if wait_until 3 test -e "$case_dir/finished"; then
    shows "*Break*got:[]" || fail "no *Break*, or the shell's line did not follow it"
  else
    fail "the shell did not go on after the run"
  fi
  tmx kill-session -t background
else
  fail "no bell: the door in the background did not come to its pause ($(run_state))"
  tmx kill-session -t background
fi
case_job=

# Colours only when NO_COLOR is unset or empty; TERM=dumb gives the plain
# transcript, which neither clears nor places the cursor.
case_before=$(marker_first 25) case_board=
start_case no-color 80 25 NO_COLOR=1 -- && wait_for_end
snap
expect_lines 1 "${banner[@]}" "${usage[@]}"
expect_colours 1 24 D
expect_status 1
finish_case ""

start_case empty-no-color 80 25 NO_COLOR= -- && wait_for_end
snap
expect_lines 1 "${banner[@]}" "${usage[@]}"
expect_colours 1 24 W
expect_status 1
finish_case ""

case_before=$'BEFORE\r\n'
start_case dumb 80 25 TERM=dumb -- && wait_for_end
snap
expect_lines 1 "BEFORE" "${banner[@]}" "${usage[@]}"
expect_colours 1 25 D
expect_bell 0
expect_status 1
finish_case ""

# --help and --version answer in plain lines, right where the cursor is (on
# a screen tall enough for the whole answer).
start_case help 80 40 -- --help && wait_for_end
snap
expect_lines 1 "BEFORE" "${usage[@]}" "${help_linux[@]}"
expect_cursor $((2 + ${#usage[@]} + ${#help_linux[@]})) 1
expect_colours 1 40 D
expect_status 0
expect_stderr ""
finish_case ""

start_case version 80 25 -- --version && wait_for_end
snap
expect_lines 1 "BEFORE" "paklist .90b1"
expect_blank_rows 3 24
expect_status 0
finish_case ""

# Standard error on the same terminal: the diagnostic line comes after the
# screens, not in the middle of them.
case_before=$(marker_first 25) case_stderr=terminal
start_case stderr-on-terminal 80 25 -- && wait_for_end
snap
expect_lines 1 "${banner[@]}" "${usage[@]}" "$(logged "paklist: options: no /CFG: value (5)")"
expect_status 1
finish_case ""
case_stderr=file

if [ "$failures" -gt 0 ]; then
  echo "$failures terminal check(s) failed" >&2
  exit 1
fi
echo "terminal checks passed"
