#!/usr/bin/env bash
# Embedded web server against nginx (one worker) on the same machine, in one run:
# the web client's real files (web/dist) and relayed requests per second (wrk),
# with and without "Connection: close" from the client, and the p99 of a
# WebSocket echo through the relay against the same through nginx. Loopback
# only; every process is ours and is stopped on exit.
#   bash bench/embedded_server/run.sh [seconds-per-wrk-run] [repeats]
# Each req/s case runs `repeats` times (at least 5), alternating which server
# goes first, after a warm-up of both; any non-2xx answer fails the bench.
# With ZORVI_EMBEDDED_SERVE_BEFORE naming an earlier build of the serve tool,
# that build serves the same files beside the others, takes its turn in each
# repeat (the order rotates), and each case adds the after / before ratio.
# ZORVI_BENCH_CASES (a regular expression) picks cases by name and client.
set -euo pipefail
cd "$(dirname "$0")/../.."
DURATION=${1:-10}
REPEATS=${2:-5}
[ "$REPEATS" -ge 5 ] || { echo "repeats must be at least 5" >&2; exit 1; }
SERVE=${ZORVI_EMBEDDED_SERVE_BIN:-build/bin/zorvi-embedded-serve}
BEFORE=${ZORVI_EMBEDDED_SERVE_BEFORE:-}
PICK=${ZORVI_BENCH_CASES:-.}
[ -z "$BEFORE" ] || [ -x "$BEFORE" ] || { echo "ZORVI_EMBEDDED_SERVE_BEFORE=$BEFORE is not a program" >&2; exit 1; }
DIST=${ZORVI_WEB_DIST:-web/dist}
[ -x "$SERVE" ] || { echo "build zorvi-embedded-serve first ($SERVE missing)" >&2; exit 1; }
[ -f "$DIST/index.html" ] || { echo "build the web client first: npm --prefix web run build ($DIST missing)" >&2; exit 1; }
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

# The web client as built, copied so that nginx's worker can read it.
cp -r "$DIST" "$work/www"
chmod -R a+rX "$work/www"
(cd "$work/www" && find . -type f | sed 's|^\.||' | sort) >"$work/paths"
entry=$(grep -oE 'src="/assets/index-[^"]+\.js"' "$work/www/index.html" | head -1 | sed -E 's/src="([^"]+)"/\1/')
[ -n "$entry" ] || { echo "bench void: no entry chunk in $DIST/index.html" >&2; exit 1; }
largest=$(cd "$work/www" && find . -type f -printf '%s %P\n' | sort -n | tail -1 | cut -d' ' -f2)
small=$(cd "$work/www" && find assets -type f -size -8k -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2)
cat >"$work/all.lua" <<LUA
local paths = {}
for line in io.lines("$work/paths") do paths[#paths + 1] = line end
local i = math.random(#paths)
request = function() i = i % #paths + 1; return wrk.format("GET", paths[i]) end
LUA

g++ -O2 -std=c++20 bench/embedded_server/ws_echo.cpp -o "$work/ws_echo" -lpthread

# Upstream "daemon": its own nginx with two workers, answering the version
# route, and keeping connections alive for whoever asks. Its workers run as
# our own user: the relay takes a daemon port of another user for no daemon.
up_port=$(free_port)
mkdir -p "$work/up"
up_user=""
[ "$(id -u)" = 0 ] && up_user="user root root;"
cat >"$work/up/nginx.conf" <<CONF
$up_user worker_processes 2; daemon off; pid $work/up/pid; error_log $work/up/error.log;
events { worker_connections 4096; }
http { access_log off; keepalive_timeout 60s; keepalive_requests 1000000;
  server { listen 127.0.0.1:$up_port; location / { default_type application/json; return 200 '{"version":"0.5.0"}'; } } }
CONF
nginx -p "$work/up" -c "$work/up/nginx.conf" & pids+=($!)

# WebSocket echo server, behind both the relay and nginx.
"$work/ws_echo" server >"$work/echo.out" & pids+=($!)
for _ in $(seq 100); do [ -s "$work/echo.out" ] && break; sleep 0.05; done
echo_port=$(cat "$work/echo.out")

# nginx under test: one worker, the same files with sendfile, one request per
# client connection like the embedded server. /v1/ goes to the upstream
# without keep-alive on one port and with a kept-alive pool on the other;
# /v1/bench/ws goes to the echo server.
nginx_under_test() {  # dir port upstream-directives
  mkdir -p "$1"
  cat >"$1/nginx.conf" <<CONF
worker_processes 1; daemon off; pid $1/pid; error_log $1/error.log;
events { worker_connections 4096; }
http { access_log off; keepalive_timeout 0; sendfile on; include /etc/nginx/mime.types;
  upstream daemon { server 127.0.0.1:$up_port; $3 }
  server { listen 127.0.0.1:$2; root $work/www;
    location /v1/bench/ws { proxy_pass http://127.0.0.1:$echo_port; proxy_http_version 1.1;
      proxy_set_header Upgrade \$http_upgrade; proxy_set_header Connection "upgrade"; proxy_buffering off; }
    location /v1/ { proxy_pass http://daemon; proxy_buffering off; $4 } } }
CONF
  nginx -p "$1" -c "$1/nginx.conf" & pids+=($!)
}
ng_port=$(free_port)
nginx_under_test "$work/ng" "$ng_port" "" "proxy_http_version 1.0;"
ng_master=$!
ngk_port=$(free_port)
nginx_under_test "$work/ngk" "$ngk_port" "keepalive 32;" 'proxy_http_version 1.1; proxy_set_header Connection "";'
ngk_master=$!

"$SERVE" --root "$work/www" --daemon-port "$up_port" >"$work/serve.out" 2>"$work/serve.err" & pids+=($!)
es_pid=$!
wait_port "$up_port"; wait_port "$ng_port"; wait_port "$ngk_port"
for _ in $(seq 100); do grep -q url "$work/serve.out" && break; sleep 0.05; done
es_port=$(sed -E 's/.*"url":"http:\/\/127\.0\.0\.1:([0-9]+)\/.*/\1/' "$work/serve.out")
bf_port=""
if [ -n "$BEFORE" ]; then
  "$BEFORE" --root "$work/www" --daemon-port "$up_port" >"$work/before.out" 2>"$work/before.err" & pids+=($!)
  bf_pid=$!
  for _ in $(seq 100); do grep -q url "$work/before.out" && break; sleep 0.05; done
  bf_port=$(sed -E 's/.*"url":"http:\/\/127\.0\.0\.1:([0-9]+)\/.*/\1/' "$work/before.out")
fi

rps() {  # url seconds mode [lua] -> requests per second; fails on any non-2xx or socket error
  local out args=(-t2 -c64 -d"$2")
  [ "$3" = close ] && args+=(-H "Connection: close")
  [ -n "${4:-}" ] && args+=(-s "$4")
  out=$(wrk "${args[@]}" "$1")
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "bench void: $1 answered with errors:" >&2; echo "$out" >&2; exit 1
  fi
  awk '/Requests\/sec/ {print $2}' <<<"$out"
}
# Both sides must give the same bytes for every file before their speed
# means anything.
while read -r path; do
  a=$(curl -fsS "http://127.0.0.1:$es_port$path" | sha256sum)
  b=$(curl -fsS "http://127.0.0.1:$ng_port$path" | sha256sum)
  [ "$a" = "$b" ] || { echo "bench void: $path differs between the servers" >&2; exit 1; }
  if [ -n "$bf_port" ]; then
    c=$(curl -fsS "http://127.0.0.1:$bf_port$path" | sha256sum)
    [ "$a" = "$c" ] || { echo "bench void: $path differs between the two builds" >&2; exit 1; }
  fi
done < <(cat "$work/paths"; echo /v1/version)
echo "ports: embedded $es_port nginx $ng_port nginx-keepalive $ngk_port${bf_port:+ before $bf_port}"
echo "files: $(wc -l <"$work/paths") in $DIST, all identical from both servers; entry chunk $entry ($(stat -c %s "$work/www$entry") B), largest /$largest ($(stat -c %s "$work/www/$largest") B), small /$small ($(stat -c %s "$work/www/$small") B)"

# CPU time each server spends per request, from the kernel's accounting: a
# figure the machine's load moves far less than requests per second.
ng_pid=$(pgrep -P "$ng_master" | head -1)
ngk_pid=$(pgrep -P "$ngk_master" | head -1)
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
run() {  # port pid path mode lua -> "req/s cpu-us-per-request"
  local before after r
  before=$(cpu_ticks "$2"); r=$(rps "http://127.0.0.1:$1$3" "${DURATION}s" "$4" "$5"); after=$(cpu_ticks "$2")
  echo "$r $(echo "($after - $before) * 1000000 / $ticks / ($r * $DURATION)" | bc -l)"
}
# name path mode lua nginx-port nginx-pid
cases=(
  "/index.html|/index.html|close||$ng_port|$ng_pid"
  "/index.html|/index.html|keep-alive||$ng_port|$ng_pid"
  "small asset|/$small|close||$ng_port|$ng_pid"
  "small asset|/$small|keep-alive||$ng_port|$ng_pid"
  "entry chunk|$entry|close||$ng_port|$ng_pid"
  "entry chunk|$entry|keep-alive||$ng_port|$ng_pid"
  "largest asset|/$largest|close||$ng_port|$ng_pid"
  "largest asset|/$largest|keep-alive||$ng_port|$ng_pid"
  "every file in turn|/|close|$work/all.lua|$ng_port|$ng_pid"
  "every file in turn|/|keep-alive|$work/all.lua|$ng_port|$ng_pid"
  "relayed /v1/version|/v1/version|close||$ng_port|$ng_pid"
  "relayed /v1/version|/v1/version|keep-alive||$ngk_port|$ngk_pid"
)
picked=()
for c in "${cases[@]}"; do
  IFS='|' read -r name _ mode _ <<<"$c"
  grep -qE "$PICK" <<<"$name $mode" && picked+=("$c")
done
[ "${#picked[@]}" -gt 0 ] || { echo "no case matches ZORVI_BENCH_CASES=$PICK" >&2; exit 1; }
for c in "${picked[@]}"; do
  IFS='|' read -r _ path mode lua port pid <<<"$c"
  rps "http://127.0.0.1:$es_port$path" 1s "$mode" "$lua" >/dev/null; rps "http://127.0.0.1:$port$path" 1s "$mode" "$lua" >/dev/null
  [ -z "$bf_port" ] || rps "http://127.0.0.1:$bf_port$path" 1s "$mode" "$lua" >/dev/null
done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %-10s %10s %10s %6s %6s %6s   %s\n' "case (req/s, medians)" "client" "embedded" "nginx" "min" "median" "max" "CPU us/request: embedded, nginx (medians)"
for c in "${picked[@]}"; do
  IFS='|' read -r name path mode lua port pid <<<"$c"
  es_all=(); ng_all=(); ratios=(); es_cpu=(); ng_cpu=(); bf_all=(); bf_ratios=(); bf_cpu=()
  for i in $(seq "$REPEATS"); do
    sides=(es ng); [ -z "$bf_port" ] || sides=(es ng bf)
    # Rotate who goes first: with two sides that alternates them.
    for k in $(seq 0 $(( ${#sides[@]} - 1 ))); do
      side=${sides[$(( (i + k) % ${#sides[@]} ))]}
      case $side in
        es) read -r es ec < <(run "$es_port" "$es_pid" "$path" "$mode" "$lua") ;;
        ng) read -r ng nc < <(run "$port" "$pid" "$path" "$mode" "$lua") ;;
        bf) read -r bf bc < <(run "$bf_port" "$bf_pid" "$path" "$mode" "$lua") ;;
      esac
    done
    es_all+=("$es"); ng_all+=("$ng"); ratios+=("$(echo "$es / $ng" | bc -l)"); es_cpu+=("$ec"); ng_cpu+=("$nc")
    if [ -n "$bf_port" ]; then bf_all+=("$bf"); bf_ratios+=("$(echo "$es / $bf" | bc -l)"); bf_cpu+=("$bc"); fi
  done
  python3 - "$name" "$mode" "${#ratios[@]}" "${#bf_all[@]}" "${es_all[@]}" "${ng_all[@]}" "${ratios[@]}" "${es_cpu[@]}" "${ng_cpu[@]}" \
    "${bf_all[@]}" "${bf_ratios[@]}" "${bf_cpu[@]}" <<'PY'
import statistics, sys
name, mode, n, b = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
v = [float(x) for x in sys.argv[5:]]
es, ng, r, ec, nc = v[:n], v[n:2 * n], v[2 * n:3 * n], v[3 * n:4 * n], v[4 * n:5 * n]
line = "%-22s %-10s %10.0f %10.0f %6.2f %6.2f %6.2f   %.0f, %.0f" % (name, mode, statistics.median(es), statistics.median(ng),
       min(r), statistics.median(r), max(r), statistics.median(ec), statistics.median(nc))
if b:
    bf, br, bc = v[5 * n:5 * n + b], v[5 * n + b:5 * n + 2 * b], v[5 * n + 2 * b:]
    line += "   before %.0f req/s, %.0f us; after/before %.2f / %.2f / %.2f" % (
        statistics.median(bf), statistics.median(bc), min(br), statistics.median(br), max(br))
print(line)
PY
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

grep -qE "$PICK" <<<"ws echo" || exit 0
# WebSocket echo: straight to the echo server, through the relay of a second
# embedded server whose daemon is the echo server, and through nginx; in
# turns, `repeats` times.
"$SERVE" --root "$work/www" --daemon-port "$echo_port" >"$work/serve2.out" & pids+=($!)
for _ in $(seq 100); do grep -q url "$work/serve2.out" && break; sleep 0.05; done
relay_port=$(sed -E 's/.*"url":"http:\/\/127\.0\.0\.1:([0-9]+)\/.*/\1/' "$work/serve2.out")
echo "load before echo: $(cut -d' ' -f1-3 /proc/loadavg)"
direct=(); relayed=(); proxied=()
for i in $(seq "$REPEATS"); do
  d=$("$work/ws_echo" client "$echo_port" 20000)
  if (( i % 2 )); then
    r=$("$work/ws_echo" client "$relay_port" 20000); n=$("$work/ws_echo" client "$ng_port" 20000)
  else
    n=$("$work/ws_echo" client "$ng_port" 20000); r=$("$work/ws_echo" client "$relay_port" 20000)
  fi
  direct+=("${d##*p99_us=}"); relayed+=("${r##*p99_us=}"); proxied+=("${n##*p99_us=}")
done
python3 - "$REPEATS" "${direct[@]}" "${relayed[@]}" "${proxied[@]}" <<'PY'
import statistics, sys
n = int(sys.argv[1]); v = [float(x) for x in sys.argv[2:]]
d, r, g = v[:n], v[n:2 * n], v[2 * n:]
mmm = lambda xs: "%.0f / %.0f / %.0f" % (min(xs), statistics.median(xs), max(xs))
print("ws echo p99 us (min / median / max): direct %s; relay %s; nginx %s" % (mmm(d), mmm(r), mmm(g)))
print("ws echo p99 relay / nginx per run: %s" % mmm([a / b * 100 for a, b in zip(r, g)]).replace(" / ", "% / ") + "%")
print("ws echo p99 added over direct: relay %s us; nginx %s us" % (mmm([a - b for a, b in zip(r, d)]), mmm([a - b for a, b in zip(g, d)])))
PY
echo "load after echo: $(cut -d' ' -f1-3 /proc/loadavg)"
