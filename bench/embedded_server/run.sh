#!/usr/bin/env bash
# Embedded web server against nginx (one worker) on the same machine, in one run:
# static files and relayed requests per second (wrk), and the p99 latency the
# relay adds to a WebSocket echo. Loopback only; every process is ours and is
# stopped on exit.
#   bash bench/embedded_server/run.sh [seconds-per-wrk-run] [repeats]
# Each req/s case runs `repeats` times (at least 5), alternating which server
# goes first, after a warm-up of both; any non-2xx answer fails the bench.
set -euo pipefail
cd "$(dirname "$0")/../.."
DURATION=${1:-10}
REPEATS=${2:-5}
[ "$REPEATS" -ge 5 ] || { echo "repeats must be at least 5" >&2; exit 1; }
SERVE=${ZORVI_EMBEDDED_SERVE_BIN:-build/bin/zorvi-embedded-serve}
[ -x "$SERVE" ] || { echo "build zorvi-embedded-serve first ($SERVE missing)" >&2; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx (scripts/setup)" >&2; exit 1; }

work=$(mktemp -d /tmp/zorvi-bench-XXXXXX)
# nginx's worker drops to another user when run as root: it must be able to
# read the served files, or every static answer is a 403.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.05; done; return 1; }

# The files: an index page and a script module of the web client's usual sizes.
mkdir -p "$work/www/assets"
head -c 5746 /dev/urandom | base64 -w 100 | head -c 5746 >"$work/www/index.html"
head -c 40000 /dev/urandom | base64 -w 100 >"$work/www/assets/index-Bx9_k2aQ.js"
chmod -R a+rX "$work/www"

g++ -O2 -std=c++20 bench/embedded_server/ws_echo.cpp -o "$work/ws_echo" -lpthread

# Upstream "daemon": its own nginx with two workers, answering the version route.
up_port=$(free_port)
mkdir -p "$work/up"
cat >"$work/up/nginx.conf" <<CONF
worker_processes 2; daemon off; pid $work/up/pid; error_log $work/up/error.log;
events { worker_connections 4096; }
http { access_log off; keepalive_timeout 0;
  server { listen 127.0.0.1:$up_port; location / { default_type application/json; return 200 '{"version":"0.5.0"}'; } } }
CONF
nginx -p "$work/up" -c "$work/up/nginx.conf" & pids+=($!)

# nginx under test: one worker, the same files, proxying /v1/ without upstream keep-alive.
ng_port=$(free_port)
mkdir -p "$work/ng"
cat >"$work/ng/nginx.conf" <<CONF
worker_processes 1; daemon off; pid $work/ng/pid; error_log $work/ng/error.log;
events { worker_connections 4096; }
http { access_log off; keepalive_timeout 0; sendfile on;
  types { text/html html; text/javascript js; }
  server { listen 127.0.0.1:$ng_port; root $work/www;
    location /v1/ { proxy_pass http://127.0.0.1:$up_port; proxy_http_version 1.0; proxy_buffering off; } } }
CONF
nginx -p "$work/ng" -c "$work/ng/nginx.conf" & pids+=($!)
ng_master=$!

"$SERVE" --root "$work/www" --daemon-port "$up_port" >"$work/serve.out" 2>"$work/serve.err" & pids+=($!)
es_pid=$!
wait_port "$up_port"; wait_port "$ng_port"
for _ in $(seq 100); do grep -q url "$work/serve.out" && break; sleep 0.05; done
es_port=$(sed -E 's/.*:([0-9]+)\/.*/\1/' "$work/serve.out")

rps() {  # url -> requests per second; fails on any non-2xx or socket error
  local out
  out=$(wrk -t2 -c64 -d"$2" -H "Connection: close" "$1")
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "bench void: $1 answered with errors:" >&2; echo "$out" >&2; exit 1
  fi
  awk '/Requests\/sec/ {print $2}' <<<"$out"
}
# Both sides must give the same answer before their speed means anything.
for path in /index.html /assets/index-Bx9_k2aQ.js /v1/version; do
  a=$(curl -fsS "http://127.0.0.1:$es_port$path" | sha256sum)
  b=$(curl -fsS "http://127.0.0.1:$ng_port$path" | sha256sum)
  [ "$a" = "$b" ] || { echo "bench void: $path differs between the servers" >&2; exit 1; }
done
for port in "$es_port" "$ng_port"; do
  for path in /index.html /assets/index-Bx9_k2aQ.js /v1/version; do rps "http://127.0.0.1:$port$path" 1s >/dev/null; done
done
# CPU time each server spends per request, from the kernel's accounting: a
# figure the machine's load moves far less than requests per second.
ng_pid=$(pgrep -P "$ng_master" | head -1)
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
run() {  # port pid path -> "req/s cpu-us-per-request"
  local before after r
  before=$(cpu_ticks "$2"); r=$(rps "http://127.0.0.1:$1$3" "${DURATION}s"); after=$(cpu_ticks "$2")
  echo "$r $(echo "($after - $before) * 1000000 / $ticks / ($r * $DURATION)" | bc -l)"
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %10s %10s %6s %6s %6s   %s\n' "case (req/s, medians)" "embedded" "nginx" "min" "median" "max" "CPU us/request: embedded, nginx (medians)"
for path in /index.html /assets/index-Bx9_k2aQ.js /v1/version; do
  es_all=(); ng_all=(); ratios=(); es_cpu=(); ng_cpu=()
  for i in $(seq "$REPEATS"); do
    if (( i % 2 )); then
      read -r es ec < <(run "$es_port" "$es_pid" "$path"); read -r ng nc < <(run "$ng_port" "$ng_pid" "$path")
    else
      read -r ng nc < <(run "$ng_port" "$ng_pid" "$path"); read -r es ec < <(run "$es_port" "$es_pid" "$path")
    fi
    es_all+=("$es"); ng_all+=("$ng"); ratios+=("$(echo "$es / $ng" | bc -l)"); es_cpu+=("$ec"); ng_cpu+=("$nc")
  done
  python3 - "$path" "${#ratios[@]}" "${es_all[@]}" "${ng_all[@]}" "${ratios[@]}" "${es_cpu[@]}" "${ng_cpu[@]}" <<'PY'
import statistics, sys
path, n = sys.argv[1], int(sys.argv[2])
v = [float(x) for x in sys.argv[3:]]
es, ng, r, ec, nc = v[:n], v[n:2 * n], v[2 * n:3 * n], v[3 * n:4 * n], v[4 * n:]
print("%-28s %10.0f %10.0f %6.2f %6.2f %6.2f   %.0f, %.0f" % (path, statistics.median(es), statistics.median(ng),
      min(r), statistics.median(r), max(r), statistics.median(ec), statistics.median(nc)))
PY
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# WebSocket echo: straight to the echo server, then through the relay.
"$work/ws_echo" server >"$work/echo.out" & pids+=($!)
for _ in $(seq 100); do [ -s "$work/echo.out" ] && break; sleep 0.05; done
echo_port=$(cat "$work/echo.out")
"$SERVE" --root "$work/www" --daemon-port "$echo_port" >"$work/serve2.out" & pids+=($!)
for _ in $(seq 100); do grep -q url "$work/serve2.out" && break; sleep 0.05; done
relay_port=$(sed -E 's/.*:([0-9]+)\/.*/\1/' "$work/serve2.out")
direct=$("$work/ws_echo" client "$echo_port" 20000)
relayed=$("$work/ws_echo" client "$relay_port" 20000)
echo "ws echo direct:      $direct"
echo "ws echo via relay:   $relayed"
d99=${direct##*p99_us=}; r99=${relayed##*p99_us=}
printf 'added p99: %.1f us\n' "$(echo "$r99 - $d99" | bc -l)"
