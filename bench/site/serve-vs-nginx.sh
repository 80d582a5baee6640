#!/usr/bin/env bash
# `vekpp serve` on the example page, by default (the rendered page kept
# until a file of the site or the data changes) and with --no-cache
# (rendered for every request), against nginx (Debian's) sending the same
# page pre-rendered as a static file; wrk on loopback for SECONDS with
# CONNECTIONS connections against each in turn, ROUNDS times.
# Like with like: vekpp's event threads and nginx's workers are both
# THREADS (default: one per core); both keep a connection open for every
# request wrk sends on it; neither logs requests; nginx sends the file as
# Debian's configuration does (sendfile, tcp_nopush, no cache of open files).
# Reports, per server, the medians over the rounds of requests/s and of the
# 50th and 99th percentiles of latency, the range of the 99th percentiles,
# the CPU time the server spent per request (user and system, all its
# threads and processes), and the share of that CPU its busiest event
# thread (nginx: worker) took (1/THREADS when the connections are spread
# evenly); then the ratios to nginx taken in each round (the servers run
# one after another within a round) with their median and range.
# Args: [BUILD_DIR] [SECONDS] [CONNECTIONS]; in the environment ROUNDS
# (default 5), THREADS, BASELINE (another build directory, e.g. of the
# previous commit) to measure it in the same run (kept pages and
# --no-cache), and ONE_THREAD=1 to measure both vekpp (kept pages) and
# nginx with one event thread / worker too, PIN=1 (below), and PACE=MS to
# have each connection wait MS milliseconds between an answer and its next
# request: the servers then face the same moderate load, and the
# latencies are the servers' own; without it wrk asks as fast as it can,
# and a server that answers faster leaves wrk less of the shared cores, so
# that wrk's own waits for a core enter the latencies it measures (p99 grew
# with requests/s). Needs nginx and wrk
# (scripts/install-deps.sh site-bench) and a built vekpp.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build} seconds=${2:-10} connections=${3:-32}
vekpp=$build/bin/vekpp
[ -x "$vekpp" ] || { echo "no $vekpp: build first (make build)" >&2; exit 2; }
nginx=$(command -v nginx || ls /usr/sbin/nginx 2> /dev/null || true)
if [ -z "$nginx" ] || ! command -v wrk > /dev/null; then
  scripts/install-deps.sh site-bench
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
fi

work=$(mktemp -d)
chmod 755 "$work"
pids=()
trap 'for p in "${pids[@]+"${pids[@]}"}"; do kill "$p" 2> /dev/null || true; done; rm -rf "$work"' EXIT

# The page as vekpp serves it, written once for nginx.
mkdir -p "$work/www" "$work/tmp"
"$vekpp" render examples/site/index.html -o "$work/www/index.html"
cp examples/site/style.css "$work/www/"

# PIN=1: the servers on the first core, wrk on the others (the servers then
# run one event thread / worker unless THREADS says otherwise), so that
# neither takes the other's core.
server_cpus=() client_cpus=() threads=${THREADS:-$(nproc)}
if [ -n "${PIN:-}" ]; then
  server_cpus=(taskset -c 0) client_cpus=(taskset -c "1-$(($(nproc) - 1))")
  threads=${THREADS:-1}
fi

# vekpp serve as it runs by default (a rendered page kept until a file of
# the site or the data changes), and rendering the page for every request.
start_vekpp() {  # BINARY LOG ARGS...: sets url and pid
  local bin=$1 log=$2
  shift 2
  : > "$log"
  "${server_cpus[@]+"${server_cpus[@]}"}" "$bin" serve examples/site --port 0 --quiet --no-live-reload "$@" 2> "$log" &
  pid=$!
  pids+=("$pid")
  url=""
  for _ in $(seq 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$log" || true)
    [ -n "$url" ] && return 0
    sleep 0.1
  done
  echo "vekpp serve did not start"; exit 1
}
names=() urls=() servers=()
add_vekpp() {  # NAME BINARY ARGS...
  local name=$1 bin=$2
  shift 2
  start_vekpp "$bin" "$work/vekpp-${#names[@]}.log" "$@"
  names+=("$name") urls+=("$url") servers+=("$pid")
}

# nginx with WORKERS worker processes: one connection is kept open for as
# many requests as vekpp keeps one (vekpp does not close a connection after
# a number of requests; nginx's default is 1,000); the file sent as
# Debian's nginx.conf sends it (sendfile on, tcp_nopush on), opened for
# each request (no open_file_cache: vekpp checks the site for changes per
# request too), no access log.
add_nginx() {  # NAME WORKERS
  local port=$((20000 + RANDOM % 20000)) at="nginx-${#names[@]}"
  mkdir -p "$work/$at"
  cat > "$work/$at/nginx.conf" << CONF
worker_processes $2;
pid $at/nginx.pid;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path tmp/body;
  proxy_temp_path tmp/proxy;
  fastcgi_temp_path tmp/fastcgi;
  uwsgi_temp_path tmp/uwsgi;
  scgi_temp_path tmp/scgi;
  types { text/html html; text/css css; }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    index index.html;
  }
}
CONF
  "${server_cpus[@]+"${server_cpus[@]}"}" "$nginx" -p "$work" -c "$work/$at/nginx.conf" -e "$work/$at/error.log" &
  pids+=("$!")
  names+=("$1") urls+=("http://127.0.0.1:$port/") servers+=("$!")
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
}

add_vekpp "vekpp serve" "$vekpp" --io-threads "$threads"
add_vekpp "vekpp serve --no-cache" "$vekpp" --io-threads "$threads" --no-cache
add_nginx "nginx (static file)" "$threads"
if [ -n "${ONE_THREAD:-}" ]; then
  add_vekpp "vekpp, 1 event thread" "$vekpp" --io-threads 1
  add_nginx "nginx, 1 worker" 1
fi
if [ -n "${BASELINE:-}" ]; then
  add_vekpp "baseline (kept pages)" "$BASELINE/bin/vekpp" --io-threads "$threads"
  add_vekpp "baseline --no-cache" "$BASELINE/bin/vekpp" --io-threads "$threads" --no-cache
fi
cmp <(curl -s "${urls[0]}") <(curl -s "${urls[2]}") ||
  { echo "the two do not send the same page"; exit 1; }

# Clock ticks of user and system time of each thread of PID and of its
# children processes, one line each: the threads that serve connections
# (vekpp's event threads, named MHD-*; nginx's workers) marked "io".
hz=$(getconf CLK_TCK)
cpu_ticks() {  # PID
  local p t
  for t in /proc/"$1"/task/*; do
    awk -v io="$(grep -q '^MHD-' "$t/comm" && echo io || echo other)" \
      '{sub(/^.*\) /, ""); print FILENAME, io, $12 + $13}' "$t/stat"
  done
  for p in $(pgrep -P "$1" || true); do
    awk '{sub(/^.*\) /, ""); print FILENAME, "io", $12 + $13}' "/proc/$p/stat"
  done
}
pace=()
if [ -n "${PACE:-}" ]; then
  echo "function delay() return ${PACE} end" > "$work/pace.lua"
  pace=(-s "$work/pace.lua")
fi
# wrk's latency (e.g. 338.00us, 12.51ms, 1.02s) in ms.
to_ms='function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v / 60000 }'
run() {  # INDEX: appends "req/s p50 p99 cpu-us-per-request busiest-share" of one wrk run to $work/INDEX
  local before=$work/before after=$work/after
  cpu_ticks "${servers[$1]}" > "$before"
  "${client_cpus[@]+"${client_cpus[@]}"}" wrk -t2 -c"$connections" -d"${seconds}s" --latency "${pace[@]+"${pace[@]}"}" "${urls[$1]}" > "$work/wrk.out"
  cpu_ticks "${servers[$1]}" > "$after"
  if grep -q "Non-2xx\|Socket errors" "$work/wrk.out"; then
    echo "${names[$1]}:"; grep "Non-2xx\|Socket errors" "$work/wrk.out"
  fi
  local requests rate p50 p99
  requests=$(awk '/requests in/ {print $1}' "$work/wrk.out")
  rate=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
  p50=$(awk "$to_ms"' $1 == "50%" {print ms($2)}' "$work/wrk.out")
  p99=$(awk "$to_ms"' $1 == "99%" {print ms($2)}' "$work/wrk.out")
  echo "$rate $p50 $p99 $(awk -v n="$requests" -v hz="$hz" '
    FNR == NR {t0[$1] = $3; next}
    {d = $3 - t0[$1]; all += d; if ($2 == "io") {io += d; if (d > top) top = d}}
    END {printf "%.1f %.2f", all / hz * 1e6 / n, io ? top / io : 0}' "$before" "$after")" \
    >> "$work/$1"
}
# The machine is shared: the servers are measured one after another within
# a round, ROUNDS times; each figure is the median over the rounds, and the
# ratios are taken within each round.
rounds=${ROUNDS:-5}
where="shared with wrk"
[ -z "${PIN:-}" ] || where="servers on the first, wrk on the others"
echo "wrk -t2 -c$connections -d${seconds}s on loopback, $(nproc) cores ($where)," \
  "$threads event threads / nginx workers, $rounds rounds, medians${PACE:+,}" \
  "${PACE:+each connection waiting $PACE ms between an answer and its next request}"
for _ in $(seq "$rounds"); do
  for i in "${!names[@]}"; do run "$i"; done
done
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column() { awk -v c="$2" '{print $c}' "$work/$1" | median; }
printf "%-26s %12s %8s %8s %17s %12s %8s\n" "" "requests/s" "p50 ms" "p99 ms" "p99 range ms" "CPU/request" "busiest"
for i in "${!names[@]}"; do
  printf "%-26s %12.0f %8.2f %8.2f %8.2f - %6.2f %9s us %8s\n" "${names[$i]}" \
    "$(column "$i" 1)" "$(column "$i" 2)" "$(column "$i" 3)" \
    "$(awk '{print $3}' "$work/$i" | sort -g | head -1)" \
    "$(awk '{print $3}' "$work/$i" | sort -g | tail -1)" "$(column "$i" 4)" "$(column "$i" 5)"
done
ratio() {  # LABEL A B: per-round ratios of A to B, requests/s and p99, median [min, max]
  paste -d' ' "$work/$2" "$work/$3" | awk '{print $1 / $6, $3 / $8}' > "$work/ratios"
  local r p
  r=$(awk '{print $1}' "$work/ratios" | median)
  p=$(awk '{print $2}' "$work/ratios" | median)
  printf "%-34s requests/s %.2f [%.2f, %.2f]   p99 %.2f [%.2f, %.2f]\n" "$1" "$r" \
    "$(awk '{print $1}' "$work/ratios" | sort -g | head -1)" \
    "$(awk '{print $1}' "$work/ratios" | sort -g | tail -1)" "$p" \
    "$(awk '{print $2}' "$work/ratios" | sort -g | head -1)" \
    "$(awk '{print $2}' "$work/ratios" | sort -g | tail -1)"
}
echo "per-round ratios, median [min, max]:"
ratio "kept pages / nginx" 0 2
ratio "--no-cache / nginx" 1 2
if [ -n "${ONE_THREAD:-}" ]; then
  ratio "1 event thread / nginx 1 worker" 3 4
  ratio "1 event thread / nginx" 3 2
fi
if [ -n "${BASELINE:-}" ]; then
  base=$((${#names[@]} - 2))
  ratio "baseline kept pages / nginx" "$base" 2
  ratio "baseline --no-cache / nginx" $((base + 1)) 2
  ratio "kept pages / baseline" 0 "$base"
  ratio "--no-cache / baseline" 1 $((base + 1))
fi
