#!/usr/bin/env bash
# Tries the program without a phone: it runs with the simulated adb and one simulated Android
# phone (1080x1920, 60 pictures a second) on loopback, every file in a private folder that goes
# when the demo ends. In the main window open "Devices" and press "Connect". Without a display it
# runs on a private Xvfb.
#
#   scripts/demo.sh [--connect]
#     --connect   press Connect for you and print where the phone's picture shows; a connection
#                 that fails ends the demo at once, with what the program says about it
#
# It builds what it needs as ./run.sh does (build-run/), unless VNSM_DEMO_BIN_DIR names a bin
# folder that holds the program and the simulated devices (fake-adb, fake-phone).
set -euo pipefail
cd "$(dirname "$0")/.."

connect=0
for arg in "$@"; do
  case "$arg" in
    --connect) connect=1 ;;
    *) echo "usage: $0 [--connect]" >&2; exit 2 ;;
  esac
done

bin=${VNSM_DEMO_BIN_DIR:-}
if [ -z "$bin" ]; then
  ./scripts/bootstrap.sh
  ./scripts/build-program.sh
  build=${VNSM_RUN_BUILD_DIR:-build-run}
  cmake --build "$build" -j"$(nproc)" --target fake-adb fake-phone >/dev/null
  bin=$build/bin
fi
bin=$(cd "$bin" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/vnsm-demo.XXXXXX")
program_pid=
xvfb_pid=
finish() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  # Xvfb acts on SIGTERM when its wait for clients wakes: one that lands just before that wait
  # is noticed only at the next event. Repeated until it ends; killed after some seconds.
  if [ -n "$xvfb_pid" ]; then
    for _ in $(seq 100); do kill "$xvfb_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 0' INT TERM

# The program's folder of its own: the simulated adb beside it as "adb" (where the program looks
# first) and a placeholder capture server, which the simulated phone accepts. The bin folder a
# real phone would be served from stays as it is.
prog=$work/program
mkdir -p "$prog/scrcpy"
place() { ln -f "$1" "$2" 2>/dev/null || cp "$1" "$2"; }
for f in VNScreenMirroring QvSetupLoading QvUp PrepAgent GlProbe "$bin"/lib*.so; do
  name=$(basename "$f")
  [ -e "$bin/$name" ] && place "$bin/$name" "$prog/$name"
done
place "$bin/fake-adb" "$prog/adb"
place "$bin/fake-phone" "$prog/fake-phone"
echo "placeholder server: the simulated phone runs its own" > "$prog/scrcpy/scrcpy-server-release.apk"

# The simulated phone's table and logs.
export VNSM_SIM_DIR=$work/sim
mkdir -p "$VNSM_SIM_DIR"
printf 'DEMO0001\tdevice\n' > "$VNSM_SIM_DIR/devices.txt"
echo 1080x1920 > "$VNSM_SIM_DIR/screen"
echo 60 > "$VNSM_SIM_DIR/fps"

# Private folders and names, so the demo runs beside an installed copy and leaves nothing behind.
export VNSM_COMMON_APPDATA_DIR=$work/appdata
export VNSM_PLATFORM_ROOT=$work/root
export VNSM_CRASH_DIR=$work/crash
export VNSM_TEMP_DIR=$work/temp
export VNSM_USB_SYSFS_ROOT=$work/sysfs
export VNSM_MUTEX_NAMESPACE=vnsm-demo-$$
export VNSM_WINDOWS_NAMESPACE=vnsm-demo-$$-w
export VNSM_PIPE_NAMESPACE=vnsm-demo-$$-p
export VNSM_ONLINE=0
export VNSM_AUTOMATION=$work/automation.sock
# The user's own folders too: recordings and screenshots go to a folder on the desktop, and the
# program's per-user files below the home folder; the demo's stand in for all of them.
home=$work/home
export VNSM_DESKTOP_DIR=$home/Desktop VNSM_DOCUMENTS_DIR=$home/Documents VNSM_MUSIC_DIR=$home/Music
export VNSM_VIDEOS_DIR=$home/Videos VNSM_PICTURES_DIR=$home/Pictures VNSM_DOWNLOAD_DIR=$home/Downloads
export VNSM_APPDATA_DIR=$home/.config VNSM_STARTUP_DIR=$home/.config/autostart
export VNSM_LOCAL_APPDATA_DIR=$home/.local/share
mkdir -p "$VNSM_COMMON_APPDATA_DIR/VNScreenMirroring" "$VNSM_TEMP_DIR" "$VNSM_USB_SYSFS_ROOT" "$home"
printf '[PUBLIC]\nAndroidGuide=0\n' > "$VNSM_COMMON_APPDATA_DIR/VNScreenMirroring/config.ini"
# The demo's own machine folder: Bonjour runs and the program's firewall rules are in place, so
# its start-up asks nothing (an installed program asks once and has the setup agent do it).
mkdir -p "$VNSM_PLATFORM_ROOT/services" "$VNSM_PLATFORM_ROOT/firewall"
python3 - "$VNSM_PLATFORM_ROOT" "$prog/VNScreenMirroring" <<'EOF'
import json, os, sys
root, program = sys.argv[1], sys.argv[2]
def write(path, value):
    with open(path, "w") as f:
        json.dump(value, f)
write(os.path.join(root, "services", "services.json"),
      {"services": [{"name": "Bonjour Service", "display_name": "Bonjour Service", "state": 4}]})
rule = {"name": "Selvarinth Screen Mirroring", "description": "Selvarinth Screen Mirroring",
        "application": program, "local_ports": "*", "remote_ports": "*", "local_addresses": "*",
        "remote_addresses": "*", "profiles": 6, "direction": 1, "action": 1, "enabled": True}
write(os.path.join(root, "firewall", "rules.json"),
      {"next_id": 3, "rules": [dict(rule, id=1, protocol=6), dict(rule, id=2, protocol=17)]})
EOF

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$work/display")
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-x11}
echo "display $DISPLAY"
echo "folder $work"

"$prog/VNScreenMirroring" &
program_pid=$!

if [ "$connect" = 1 ]; then
  # Through the program's automation socket: the device list, the phone's Connect, then the
  # picture's place on the screen once the first picture has arrived. A connection that fails
  # ends the wait at once, with what the program shows about it.
  python3 - "$VNSM_AUTOMATION" "$program_pid" <<'EOF' || exit 1
import json, socket, sys, time

path, pid = sys.argv[1], sys.argv[2]
end = time.monotonic() + 120
main_title = "Selvarinth Screen Mirroring"
notice_before = None

def fail(reason):
    print("the demo could not connect the phone: " + reason, file=sys.stderr, flush=True)
    sys.exit(1)

def program_ended():
    # Still this shell's child until it is waited for: a zombie has ended too.
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True

sock = None
while sock is None:
    try:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(path)
    except OSError:
        sock = None
        if program_ended():
            fail("the program ended")
        if time.monotonic() > end:
            fail("the program did not answer within 120 s")
        time.sleep(0.2)
stream = sock.makefile("rw")

def ask(**request):
    try:
        stream.write(json.dumps(request) + "\n")
        stream.flush()
        line = stream.readline()
    except OSError:
        line = ""
    if not line:
        fail("the program ended")
    return json.loads(line)

def failed():
    # A mirror window on its failure page: the page's texts, and the main window's notice.
    for window in ask(cmd="list").get("windows", []):
        title = window.get("title", "")
        if not window.get("visible") or not ask(cmd="get", name="page_failure", window=title).get("visible"):
            continue
        texts = [t["text"] for t in ask(cmd="texts", window=title).get("texts", [])
                 if not t.get("name") and t.get("text") and t["text"] != title]
        notice = ask(cmd="get", name="text_result", window=main_title).get("text", "")
        if notice and notice != notice_before:
            texts.append(notice)
        return ". ".join(dict.fromkeys(texts)) or "the connection failed"
    return None

def until(check, waiting_for):
    while time.monotonic() < end:
        answer = check()
        if answer:
            return answer
        reason = failed()
        if reason:
            fail(reason)
        time.sleep(0.1)
    fail("no %s within 120 s" % waiting_for)

until(lambda: ask(cmd="get", name="btn_device").get("visible"), "main window")
ask(cmd="click", name="btn_device")
until(lambda: ask(cmd="get", name="btn_connect", list="lv_devicelist", row=0).get("text") == "Connect",
      "phone in the device list")
notice_before = ask(cmd="get", name="text_result", window=main_title).get("text", "")
ask(cmd="click", name="btn_connect", list="lv_devicelist", row=0)
until(lambda: ask(cmd="get", name="btn_connect", list="lv_devicelist", row=0).get("text") == "Disconnect",
      "connection")

def placed():
    # The input overlay lies over the picture; the window has taken the phone's proportions once
    # the picture fills its area (before, the picture shows letterboxed in the first layout).
    a = ask(cmd="get", name="ctrl_control")
    area = ask(cmd="get", name="real_phone").get("rect", [0, 0, 0, 0])
    left, top, right, bottom = a.get("rect", [0, 0, 0, 0])
    w, h = right - left, bottom - top
    fills = all(abs(p - q) <= 2 for p, q in zip(a.get("rect", []), area)) and len(area) == 4
    return a if a.get("visible") and w > 0 and fills and abs(h * 1080 - w * 1920) <= 2 * h else None

picture = until(placed, "picture")
print("picture %d %d %d %d" % tuple(picture["rect"]), flush=True)
EOF
fi
echo "running; close the program's window (or press Ctrl-C) to end the demo"
wait "$program_pid" || true
program_pid=
