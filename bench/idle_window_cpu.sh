#!/usr/bin/env bash
# The CPU the pill window spends while it waits: `quarv` with no switch (the
# window, with its launch run paused), an empty data folder, on an Xvfb of its
# own, measured for SECONDS (60 unless given) once it has shown and settled.
# Prints the window process's CPU time (utime + stime, all its threads) as a
# share of one core, with the X server's beside it. Run by hand:
#   bench/idle_window_cpu.sh [--no-site] [BUILD_DIR[,BUILD_DIR...]] [SECONDS]
# BUILD_DIR (build/release) must hold window/quarv. Several builds,
# comma-separated, run at once, each with its own X server and data folder,
# and are measured over the same seconds (see idle_cpu.sh: this machine's
# speed drifts).
# The website is a small server of this script's own on loopback: it pairs the
# run at once with the code "AB3CD" and holds each poll 25 s, so the pill
# rests showing the code. With --no-site the website is a closed loopback
# port: the run never pairs and the pill shows its three working dots, which
# move (about 30 frames a second). Nothing leaves this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
site=code
if [ "${1:-}" = --no-site ]; then
  site=none
  shift
fi
IFS=, read -r -a builds <<<"${1:-$top/build/release}"
seconds=${2:-60}
screen=1920x1080
for build in "${builds[@]}"; do
  [ -x "$build/window/quarv" ] || { echo "idle_window_cpu: $build/window/quarv is not built" >&2; exit 1; }
done
tools=(Xvfb xwininfo)
[ "$site" = code ] && tools+=(python3)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "idle_window_cpu: $tool is not on this machine" >&2; exit 1; }
done

. "$top/bench/idle_common.sh"

# The website: pairs at once, holds polls, takes everything else. It prints
# its port, then one line per request.
start_site() {
  python3 -u - 3>"$work/site.port" >"$work/site.log" 2>&1 <<'EOF' &
import http.server, os, socketserver, time

class Site(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.answer(200, b'{"code":"AB3CD"}' if self.path == "/api/device/start" else b"{}")

    def do_GET(self):
        if self.path.startswith("/api/device/poll"):
            time.sleep(25)
            self.answer(204)
        else:
            self.answer(200, b"{}")

    def log_message(self, format, *args):
        print(self.command, self.path, flush=True)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

server = Server(("127.0.0.1", 0), Site)
with os.fdopen(3, "w") as port:
    port.write(str(server.server_address[1]))
server.serve_forever()
EOF
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/site.port" ] && break; sleep 0.1; done
  [ -s "$work/site.port" ] || { echo "idle_window_cpu: the website did not start" >&2; cat "$work/site.log" >&2; exit 1; }
  site_url=http://127.0.0.1:$(cat "$work/site.port")
}
if [ "$site" = code ]; then start_site; else site_url=http://127.0.0.1:9; fi

# start N BUILD: an X server and the window of build N, in $work/N; sets the
# process ids xvfb_N and quarv_N and the display display_N.
start() {
  local n=$1 build=$2 dir=$work/$1 display
  start_xvfb "$n" "${screen}x24"
  mkdir -p "$dir/data"
  DISPLAY=$display QUARV_DATA=$dir/data QUARV_SITE=$site_url QUARV_NO_INTRO=1 "$build/window/quarv" \
    >"$dir/quarv.out" 2>&1 &
  pids+=($!)
  printf -v "quarv_$n" %s $!
}

# shown N: waits until window N is on the screen.
shown() {
  local quarv=quarv_$1 display=display_$1
  for _ in $(seq 300); do
    DISPLAY=${!display} xwininfo -name Drevanik 2>/dev/null | grep -q IsViewable && return
    kill -0 "${!quarv}" 2>/dev/null || break
    sleep 0.1
  done
  echo "idle_window_cpu: the window of ${builds[$1]} did not show:" >&2
  cat "$work/$1/quarv.out" "$work/$1/data/quarv.log" >&2 2>/dev/null || true
  exit 1
}

for n in "${!builds[@]}"; do start "$n" "${builds[$n]}"; done
for n in "${!builds[@]}"; do shown "$n"; done
# The entrance, the pairing and the first state sent all end in this.
sleep 5

# requests: how many the website has seen (none without it).
requests() { if [ "$site" = code ]; then wc -l <"$work/site.log"; else echo 0; fi; }
requests0=$(requests)
measure "$seconds" quarv xvfb
requests1=$(requests)

for n in "${!builds[@]}"; do
  quarv=quarv_$n
  kill -0 "${!quarv}" 2>/dev/null || { echo "idle_window_cpu: the window of ${builds[$n]} ended:" >&2; cat "$work/$n/quarv.out" >&2; exit 1; }
done

shown_as=$([ "$site" = code ] && echo "the code shown" || echo "no website, the dots moving")
echo "idle_window_cpu: ${screen}, ${shown_as}, $(measured)"
[ "$site" = code ] && echo "  the website's requests, all builds: $(grep -c "device/start" "$work/site.log") pairings, $((requests1 - requests0)) while measured"
for n in "${!builds[@]}"; do
  [ "${#builds[@]}" -gt 1 ] && echo "${builds[$n]}:"
  echo "  quarv's window: $(share_of quarv "$n")% of one core"
  echo "  Xvfb:           $(share_of xvfb "$n")%"
  echo "  quarv.log:"
  sed 's/^/    /' "$work/$n/data/quarv.log" | tail -n 5
done
