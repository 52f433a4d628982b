#!/usr/bin/env bash
# Download of the packed client page ("/nouveau/", the biggest reply the server
# sends, Cache-Control no-store so every page load transfers it whole) over TLS
# with keep-alive, our server side by side with nginx serving the same bytes
# with the same certificate, on loopback. wrk with a few connections, as when
# a class of posts opens the application at once. Prints pages/s, MiB/s and
# latency for both, and the ratio.
# Then the same for the biggest JSON reply, "api/state" of a 4 MiB school
# (every post fetches it when it opens and after each resynchronisation;
# encoded once per revision and shared), against nginx serving the same
# bytes, when the build folder has bench/gen_school (-DOV_BENCH=ON); and once
# more in gzip (Accept-Encoding: gzip), against nginx's gzip at the same
# level (6), with the bytes on the wire of each form.
#
#   bench/page_download.sh [build folder] [seconds per run] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
secs=${2:-10}
conns=${3:-8}
. bench/lib/common.sh
need_servers "$build"
scratch

p_ours=$(free_port)
p_nginx=$(free_port)
mkdir -p "$tmp/home" "$tmp/www/nouveau" "$tmp/nginx/logs"
gen="$build/bench/gen_school"
if [ -x "$gen" ]; then
  mkdir -p "$tmp/data"; chmod 700 "$tmp/data"
  "$gen" "$tmp/data/nouveau.json" 4 >/dev/null
fi
DATA_DIR="$tmp/data" HOME="$tmp/home" "$bin" --port="$p_ours" >"$tmp/ours.out" 2>&1 </dev/null &
ours_pid=$!
wait_tls "$p_ours"
curl -sk --noproxy '*' -o "$tmp/www/nouveau/index.html" "https://127.0.0.1:$p_ours/nouveau/"
size=$(stat -c %s "$tmp/www/nouveau/index.html")
chmod 755 "$tmp" "$tmp/www" "$tmp/www/nouveau"; chmod 644 "$tmp/www/nouveau/index.html"

# nginx gets as many worker processes as our server has io threads (2 to 4).
cpus=$(nproc)
workers=$(( cpus / 2 )); [ "$workers" -lt 2 ] && workers=2; [ "$workers" -gt 4 ] && workers=4
cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes $workers;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 90s;
  server {
    listen 127.0.0.1:$p_nginx ssl;
    ssl_certificate $tmp/data/certificat.pem;
    ssl_certificate_key $tmp/data/certificat_cle.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $tmp/www;
    location = /nouveau/ {
      default_type "text/html; charset=utf-8";
      add_header Cache-Control no-store;
      try_files /nouveau/index.html =404;
    }
    location = /nouveau/api/state {
      default_type "application/json; charset=utf-8";
      add_header Cache-Control no-store;
      gzip on;
      gzip_types *;  # the type carries its charset, which gzip_types would not match
      gzip_comp_level 6;
      gzip_min_length 1024;
      try_files /nouveau/state.json =404;
    }
  }
}
CONF
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
wait_tls "$p_nginx"
cmp -s "$tmp/www/nouveau/index.html" <(curl -sk --noproxy '*' "https://127.0.0.1:$p_nginx/nouveau/") ||
  { echo "nginx ne sert pas les mêmes octets" >&2; exit 1; }

run() {  # port [path [header [header]]]
  if [ -n "${4:-}" ]; then
    wrk -t4 -c"$conns" -d"${secs}s" --latency -H "$3" -H "$4" "https://127.0.0.1:$1${2:-/nouveau/}"
  elif [ -n "${3:-}" ]; then
    wrk -t4 -c"$conns" -d"${secs}s" --latency -H "$3" "https://127.0.0.1:$1${2:-/nouveau/}"
  else
    wrk -t4 -c"$conns" -d"${secs}s" --latency "https://127.0.0.1:$1${2:-/nouveau/}"
  fi
}
echo "page /nouveau/ : $size octets, $conns connexions TLS keep-alive, ${secs} s par mesure"
ours=$(run "$p_ours"); theirs=$(run "$p_nginx")
pick() { echo "$1" | awk -v k="$2" '$1==k {print $2}'; }
o=$(echo "$ours" | awk '/^Requests\/sec:/ {print $2}')
n=$(echo "$theirs" | awk '/^Requests\/sec:/ {print $2}')
o50=$(pick "$ours" "50%"); n50=$(pick "$theirs" "50%")
o99=$(pick "$ours" "99%"); n99=$(pick "$theirs" "99%")
awk -v o="$o" -v n="$n" -v s="$size" -v o50="$o50" -v n50="$n50" -v o99="$o99" -v n99="$n99" -v w="$workers" 'BEGIN {
  printf "orvane : %.1f pages/s (%.0f Mio/s), latence p50 %s p99 %s\n", o, o*s/1048576, o50, o99
  printf "nginx  : %.1f pages/s (%.0f Mio/s), latence p50 %s p99 %s (%d processus)\n", n, n*s/1048576, n50, n99, w
  printf "rapport orvane/nginx (pages/s) : %.2f\n", o/n }'

# The whole document of a 4 MiB school.
[ -x "$gen" ] || { echo "(api/state : $gen absent, construire avec -DOV_BENCH=ON)"; exit 0; }
key=$(grep -E '^ {10}[A-Z0-9-]{8,}' "$tmp/ours.out" | head -1 | tr -d ' ')
cookie=$(curl -sk --noproxy '*' -D - -o /dev/null -H 'Content-Type: application/json' \
  --data "{\"cle\":\"$key\"}" "https://127.0.0.1:$p_ours/nouveau/api/session" |
  tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \(ov_net=[^;]*\).*/\1/p' | head -1)
[ -n "$cookie" ] || { echo "pas de session" >&2; exit 1; }
curl -sk --noproxy '*' -H "Cookie: $cookie" -o "$tmp/www/nouveau/state.json" "https://127.0.0.1:$p_ours/nouveau/api/state"
chmod 644 "$tmp/www/nouveau/state.json"
ssize=$(stat -c %s "$tmp/www/nouveau/state.json")
cmp -s "$tmp/www/nouveau/state.json" <(curl -sk --noproxy '*' "https://127.0.0.1:$p_nginx/nouveau/api/state") ||
  { echo "nginx ne sert pas le même document" >&2; exit 1; }
echo
echo "api/state : $ssize octets, $conns connexions TLS keep-alive, ${secs} s par mesure"
ours=$(run "$p_ours" /nouveau/api/state "Cookie: $cookie"); theirs=$(run "$p_nginx" /nouveau/api/state)
o=$(echo "$ours" | awk '/^Requests\/sec:/ {print $2}')
n=$(echo "$theirs" | awk '/^Requests\/sec:/ {print $2}')
o50=$(pick "$ours" "50%"); n50=$(pick "$theirs" "50%")
o99=$(pick "$ours" "99%"); n99=$(pick "$theirs" "99%")
awk -v o="$o" -v n="$n" -v s="$ssize" -v o50="$o50" -v n50="$n50" -v o99="$o99" -v n99="$n99" 'BEGIN {
  printf "orvane : %.1f documents/s (%.0f Mio/s), latence p50 %s p99 %s\n", o, o*s/1048576, o50, o99
  printf "nginx  : %.1f documents/s (%.0f Mio/s), latence p50 %s p99 %s\n", n, n*s/1048576, n50, n99
  printf "rapport orvane/nginx (documents/s) : %.2f\n", o/n }'

# The same document in gzip, for a client that asks for it.
zo=$(curl -sk --noproxy '*' -H "Cookie: $cookie" -H 'Accept-Encoding: gzip' -o "$tmp/ours.gz" -w '%{size_download}' "https://127.0.0.1:$p_ours/nouveau/api/state")
zn=$(curl -sk --noproxy '*' -H 'Accept-Encoding: gzip' -o "$tmp/nginx.gz" -w '%{size_download}' "https://127.0.0.1:$p_nginx/nouveau/api/state")
cmp -s "$tmp/www/nouveau/state.json" <(gunzip -c "$tmp/ours.gz") || { echo "notre gzip ne redonne pas le document" >&2; exit 1; }
echo
echo "api/state en gzip : $zo octets chez nous, $zn chez nginx (niveau 6), $ssize sans compression ($(awk -v a="$ssize" -v b="$zo" 'BEGIN{printf "%.1f", a/b}') fois moins)"
ours=$(run "$p_ours" /nouveau/api/state "Cookie: $cookie" "Accept-Encoding: gzip"); theirs=$(run "$p_nginx" /nouveau/api/state "Accept-Encoding: gzip")
o=$(echo "$ours" | awk '/^Requests\/sec:/ {print $2}')
n=$(echo "$theirs" | awk '/^Requests\/sec:/ {print $2}')
o50=$(pick "$ours" "50%"); n50=$(pick "$theirs" "50%")
o99=$(pick "$ours" "99%"); n99=$(pick "$theirs" "99%")
awk -v o="$o" -v n="$n" -v o50="$o50" -v n50="$n50" -v o99="$o99" -v n99="$n99" 'BEGIN {
  printf "orvane : %.1f documents/s, latence p50 %s p99 %s\n", o, o50, o99
  printf "nginx  : %.1f documents/s, latence p50 %s p99 %s\n", n, n50, n99
  printf "rapport orvane/nginx (documents/s, gzip) : %.2f\n", o/n }'
