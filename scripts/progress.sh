# Progress lines for the long steps of scripts/setup, run and test (sourced): a step
# that takes minutes says where it is at least every 20 s instead of going silent.

# The time since `start` (seconds since the epoch) as "45 s" or "3 min 05 s".
progress_elapsed() {
  local s=$(($(date +%s) - $1))
  if ((s >= 60)); then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# Reads a step's output on standard input and keeps all of it in LOG. Prints
# "LABEL: 412/1180 steps, 3 min 10 s" from the build tool's own counter (ninja's
# "[412/1180]"; CTest's "412/1180 Test #…" counts tests), on each tenth of the way and
# at least every 20 s; with --show every line of the step as well, and without it the
# lines that start "zantry: ".
progress() {
  local label=$1 log=$2 show=${3:-}
  local start last now line pending="" rc done_=0 total=0 unit=steps tenth shown=-1
  # Read on to the end after Ctrl-C: the step cleans up after itself (the lab is
  # removed) and must still have somewhere to write.
  trap '' INT TERM HUP
  start=$(date +%s)
  last=$start
  : >"$log"
  while :; do
    if IFS= read -r -t 20 line; then
      line=$pending$line
      pending=""
      printf '%s\n' "$line" >>"$log"
      # A step's word to the user ("zantry: give it its capabilities again…") always shows.
      if [ "$show" = --show ] || [[ $line == "zantry: "* ]]; then
        printf '%s\n' "$line"
        last=$(date +%s)
      fi
      if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
        done_=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} unit=steps
      elif [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +# ]]; then
        done_=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} unit=tests
      fi
    else
      rc=$?
      if ((rc <= 128)); then
        [ -n "$pending$line" ] && printf '%s\n' "$pending$line" >>"$log"
        break
      fi
      pending+=$line  # a time-out keeps what it read of an unfinished line
    fi
    now=$(date +%s)
    tenth=-1
    ((total > 0)) && tenth=$((done_ * 10 / total))
    if ((tenth > shown)) || ((now - last >= 20)); then
      if ((total > 0)); then
        echo "$label: $done_/$total $unit, $(progress_elapsed "$start")"
      else
        echo "$label: at work, $(progress_elapsed "$start")"
      fi
      ((tenth > shown)) && shown=$tenth
      last=$now
    fi
  done
}
