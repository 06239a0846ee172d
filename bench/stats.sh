# Sourced by the benchmark scripts: the median of numbers on standard input,
# and a / b to three decimals (0 when b is 0).
median() { sort -g | awk '{v[n++]=$1} END{print (n%2 ? v[(n-1)/2] : (v[n/2-1]+v[n/2])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", (b > 0 ? a / b : 0)}'; }
