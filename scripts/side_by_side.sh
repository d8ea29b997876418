# Sourced, never run: the one way the scripts run jobs side by side (scripts/each_python.sh,
# one job a version; .ci/run, one a round). Defines:
#   side_by_side JOBS LOGS FUNCTION LABEL ...
#       runs "FUNCTION LABEL" for each label, at most JOBS at once, in the order given;
#       each job writes LOGS/LABEL.log, printed whole when it ends. Each job's status
#       lands in verdict[LABEL], its wall-clock seconds in seconds[LABEL], and in
#       cpu[LABEL] the processor seconds (user and system) of the processes it waited
#       for, which a loaded machine does not inflate as it does the wall clock (a process
#       that outlives its parent, as a forkserver's workers do, goes uncounted).
#   print_verdicts WHAT LABEL ...
#       one line a label, "WHAT LABEL: passed (S s, C s of processor)" or FAILED,
#       status 10 meaning that it did not build; fails if any did.
declare -A verdict seconds cpu

side_by_side() {
  local jobs=$(( $1 > 1 ? $1 : 1 )) logs=$2 function=$3 label ended pid status running=0
  shift 3
  local -A label_of started
  mkdir -p "$logs"
  # The job's own output goes to its log (through fd 3); `time` reports to its .cpu file.
  _side_by_side_job() {
    local TIMEFORMAT=%0U+%0S
    { time { ("$function" "$1") 2>&3 3>&-; }; } 3>&2 2>"$logs/${1//\//_}.cpu"
  }
  _side_by_side_end() {
    status=0
    wait -n -p pid || status=$?
    ended=${label_of[$pid]}
    cat "$logs/${ended//\//_}.log"
    verdict[$ended]=$status
    seconds[$ended]=$(( SECONDS - started[$ended] ))
    cpu[$ended]=$(( $(cat "$logs/${ended//\//_}.cpu" 2>/dev/null || echo 0) ))
    running=$(( running - 1 ))
  }
  for label in "$@"; do
    [ "$running" -lt "$jobs" ] || _side_by_side_end
    started[$label]=$SECONDS
    _side_by_side_job "$label" >"$logs/${label//\//_}.log" 2>&1 &
    label_of[$!]=$label
    running=$(( running + 1 ))
  done
  while [ "$running" -gt 0 ]; do _side_by_side_end; done
}

print_verdicts() {
  local what=$1 label failed=0
  shift
  for label in "$@"; do
    case "${verdict[$label]}" in
      0) echo "$what $label: passed (${seconds[$label]} s, ${cpu[$label]} s of processor)" ;;
      10) echo "$what $label: FAILED to build"; failed=1 ;;
      *) echo "$what $label: FAILED (status ${verdict[$label]})"; failed=1 ;;
    esac
  done
  return "$failed"
}
