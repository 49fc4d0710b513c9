# shellcheck shell=bash
# The one wait of the shell scripts. Source this file.
#
# wait_for SECONDS COMMAND...: runs the command until it succeeds, again every tenth of
# a second, for at most SECONDS seconds of wall time (a slow check does not stretch the
# limit); fails when the time is up. The command's output is discarded: a check that
# has something to tell keeps it in a variable of the caller, which the caller's
# failure message prints.
wait_for() {
  local deadline=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "${EPOCHREALTIME//[!0-9]/}" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
