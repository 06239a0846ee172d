# Sourced by the benchmark scripts: the median of numbers on standard input,
# a / b to three decimals (0 when b is 0), and a peer tool's timing.
median() { sort -g | awk '{v[n++]=$1} END{print (n%2 ? v[(n-1)/2] : (v[n/2-1]+v[n/2])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", (b > 0 ? a / b : 0)}'; }

# tool COMMAND...: median ms and the largest peak KiB of the command over $REPS
# runs, each in an emptied $WORK/q (exit status 3, written with warnings, counts
# as success).
tool() {
  : >"$WORK/q.ms"; peak=0
  for _ in $(seq "$REPS"); do
    rm -rf "$WORK/q"; mkdir "$WORK/q"
    s=$(date +%s%N)
    /usr/bin/time -f %M -o "$WORK/q.rss" "$@" || [ $? -eq 3 ]
    echo "$(( ($(date +%s%N) - s) / 1000 ))" | awk '{printf "%.1f\n", $1/1000}' >>"$WORK/q.ms"
    # time notes a failing status on a line of its own before the figure
    p=$(tail -n 1 "$WORK/q.rss"); [ "$p" -gt "$peak" ] && peak=$p
  done
  echo "$(median <"$WORK/q.ms") $peak"
}
