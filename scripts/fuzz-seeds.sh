#!/usr/bin/env bash
# Writes the seed corpora of the feed and INI fuzz targets: short runs of the
# feed simulator's records (a race, a qualifying session, a practice with
# telemetry) cut into small files, records of the letters the simulator does
# not send, and a few settings files. Usage: scripts/fuzz-seeds.sh [build dir]
# (a build that has tools/feedsim/lapvane-feedsim; default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
SIM="$BUILD_DIR/tools/feedsim/lapvane-feedsim"
[ -x "$SIM" ] || cmake --build "$BUILD_DIR" --target lapvane-feedsim
FEED=fuzz/corpus/feed
INI=fuzz/corpus/ini
mkdir -p "$FEED" "$INI"
rm -f "$FEED"/sim-* "$FEED"/rec-* "$INI"/seed-*

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$SIM" --generate --cars 4 --sections 3 --laps 3 --seed 3 --write "$work/race.log" >/dev/null
"$SIM" --generate --cars 3 --sections 3 --hours 0.05 --qualifying --seed 4 --write "$work/qual.log" >/dev/null
"$SIM" --generate --cars 3 --sections 2 --hours 0.01 --practice --telemetry --seed 5 --write "$work/prac.log" >/dev/null

python3 - "$work" "$FEED" <<'EOF'
import sys, os
work, out = sys.argv[1], sys.argv[2]

def lines(name):
    with open(os.path.join(work, name), 'rb') as f:
        return [l for l in f.read().split(b'\r\n') if l]

def write(name, recs):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b''.join(r + b'\r\n' for r in recs))

for kind, name, keep_p in (('race', 'race.log', 0), ('qual', 'qual.log', 0), ('prac', 'prac.log', 12)):
    recs = lines(name)
    # The session's opening records up to its first lap make one seed; the
    # rest is cut into runs of six records, heartbeats thinned out.
    first = next(i for i, r in enumerate(recs) if r.startswith(b'$C') or r.startswith(b'$L'))
    write('sim-%s-00-open' % kind, recs[:first])
    body, hb, tel = [], 0, 0
    for r in recs[first:]:
        if r.startswith(b'$H'):
            hb += 1
            if hb % 10:
                continue
        if r.startswith(b'$P'):
            tel += 1
            if tel > keep_p:
                continue
        body.append(r)
    for n, i in enumerate(range(0, len(body), 6)):
        write('sim-%s-%02d' % (kind, n + 1), body[i:i + 6])
    # The overall record shares the qualifying record's layout.
    q = [r for r in recs if r.startswith(b'$Q')]
    if q:
        write('sim-%s-overall' % kind, [b'$O' + r[2:] for r in q[:2]])
EOF

# Letters the simulator does not send, one file each (fields joined by 0xA6).
rec() {
    local name=$1
    shift
    python3 - "$FEED/rec-$name" "$@" <<'EOF'
import sys
with open(sys.argv[1], 'wb') as f:
    for line in sys.argv[2:]:
        f.write(line.encode('latin-1').replace(b'|', b'\xa6') + b'\r\n')
EOF
}
rec biometric '$B|7|x|140|30|2|38|2|3|1' '$B|8|x|60|12|1|36|0|0|0'
rec delete-lap '$D|D||R1.L|44||7|1A|2F0' '$D|I||R1.L|45||7|1A|2F0'
rec pit-stop-time '$G|U|1|R1.L|7|3|1|C4E|9|5|2|61A8'
rec invalid-lap '$I|N|1|R1.L|7|10|15F90'
rec message '$M|N|3|R1.L|1718460000||X|Pits are OPEN now' '$M|R|1|R1.L|1718460000||X|Manufacturer Points: Alpha 120, Beta 95'
rec new-leader '$N|N|1|R1.L|7|3|1F4|1|A B'
rec series-heartbeat '$X|N|1|R1.L|E|T|0|R|1|2|3|G|0|600||0|1600000000|10'
rec car-values '$Y|U|1|R1.L|12|3|0|0|0' '$Y|U|2|R1.L|12|1A|0|0|0'
rec driver-id '$USAC:|DRIVERID|1234|x|1|Carl de Vries Jr'
rec announcement '$A|N|1|R1.L|5|||5F5E1000|TEMP:70,x,15:00:00' '$A|R|2|R1.L|4|||5F5E1000|PITS ARE OPEN'
rec framing 'abc$$$C|R|1|R1.L|7|1|0|15F90|15F90|1|G' '$1234' '$Z|x|x|x|x' '$'

# Settings files: sections, duplicates, comments, line breaks, encodings.
printf '[TimeGear]\r\nLogTelemetry=1\r\nMaxTelemSize=$8CA0\r\n$C - Completed Lap=0\r\n\r\n[Encryption]\r\nKey=abc\r\n' >"$INI/seed-timegear.ini"
printf '; comment\nstray line\n[Main]\nLeft=0x10\nTop=-5\nScale=1.5e3\nbad=1.2.3\n[main]\nLeft=7\n=empty key\nnovalue\n[ Spaced ]\n  k = v  \n[]\n[a]b]\nx=[y]\n' >"$INI/seed-mixed.ini"
printf '\xef\xbb\xbf[Colors]\nCar7=$00FF00\nCar 8=clRed\n' >"$INI/seed-bom.ini"
printf '\xff\xfe[\x00U\x00]\x00\r\x00\n\x00k\x00=\x00\xe9\x00\r\x00\n\x00' >"$INI/seed-utf16.ini"
printf '[Teams]\nName=Caf\xe9 Racing\nInf=INF\nNan=nan\nBig=99999999999\n' >"$INI/seed-latin1.ini"
printf '[CarColors]\r\n1=16711680\r\n2=255\r\n[SessionResults]\r\nDigits=4\r\nMaxTrackTime=1800000\r' >"$INI/seed-crlf.ini"
echo "feed seeds: $(ls "$FEED" | wc -l) files, $(cat "$FEED"/* | wc -c) bytes; INI seeds: $(ls "$INI" | wc -l)"
