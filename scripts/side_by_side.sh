# Sourced, never run, by the scripts that run one job per version (test.sh,
# check_wheels.sh). Defines:
#   side_by_side JOBS LOGS FUNCTION LABEL ...
#       runs "FUNCTION LABEL" for each label, at most JOBS at once; each job writes to
#       LOGS/LABEL.log, printed whole when the job ends (JOBS 1: straight to the
#       terminal, one after another). Each job's status lands in verdict[LABEL].
#   print_verdicts WHAT LABEL ...
#       one line a label, "WHAT LABEL: passed" or FAILED, status 4 meaning that it did
#       not build; fails if any did.
declare -A verdict

side_by_side() {
  local jobs=$1 logs=$2 function=$3 label pid status running=0
  shift 3
  declare -A label_of
  mkdir -p "$logs"
  for label in "$@"; do
    if [ "$jobs" -le 1 ]; then
      status=0
      "$function" "$label" || status=$?
      verdict[$label]=$status
      continue
    fi
    if [ "$running" -ge "$jobs" ]; then
      status=0
      wait -n -p pid || status=$?
      cat "$logs/${label_of[$pid]}.log"
      verdict[${label_of[$pid]}]=$status
      running=$(( running - 1 ))
    fi
    "$function" "$label" >"$logs/$label.log" 2>&1 &
    label_of[$!]=$label
    running=$(( running + 1 ))
  done
  while [ "$running" -gt 0 ]; do
    status=0
    wait -n -p pid || status=$?
    cat "$logs/${label_of[$pid]}.log"
    verdict[${label_of[$pid]}]=$status
    running=$(( running - 1 ))
  done
}

print_verdicts() {
  local what=$1 label failed=0
  shift
  for label in "$@"; do
    case "${verdict[$label]}" in
      0) echo "$what $label: passed" ;;
      4) echo "$what $label: FAILED to build"; failed=1 ;;
      *) echo "$what $label: FAILED (status ${verdict[$label]})"; failed=1 ;;
    esac
  done
  return "$failed"
}
