#!/usr/bin/env bash
# Damages every file of the run folder three ways (cut in half, garbage of the same size, emptied),
# one file and one way a run, and tells for each whether the program that reads it named it, and
# whether it crashed or hung. The game's files are run through gamerun (its peers started, the
# file damaged after gamerun has written the folder); the test mode's through the test mode alone.
#
#   tools/run_folder_damage.sh [BUILD_DIR] [OUT_DIR]   (default build/ci, /tmp/run_folder_damage)
#
# Prints one line a case: FILE WAY RESULT (named N / SILENT / CRASH ... / HANG) and ends with
# code 1 when any case crashed, hung or was silent. A case's output stays in OUT_DIR/logs; the
# garbage of a case that was not named stays beside it, to run again by hand.
set -u

damage() { # FILE WAY
    local file=$1 size
    size=$(stat -c %s "$file")
    case $2 in
    cut) truncate -s $((size / 2)) "$file" ;;
    garbage) head -c "$size" /dev/urandom >"$file" ;;
    emptied) : >"$file" ;;
    esac
}

# The wrapper comes back here to damage the file.
if [ "${1:-}" = "--damage" ]; then
    damage "$2" "$3"
    exit
fi

self=$(realpath "$0")
build=${1:-build/ci}
out=${2:-/tmp/run_folder_damage}
frames=${DAMAGE_FRAMES:-3000}
limit=${DAMAGE_TIMEOUT:-180}

build=$(cd "$build" && pwd) || exit 2
gamerun=$build/tools/gamerun/gamerun
game=$build/game/shell/game
testmode=$build/operator/bin/testmode
for program in "$gamerun" "$game" "$testmode"; do
    [ -x "$program" ] || { echo "run_folder_damage: $program is not built" >&2; exit 2; }
done

rm -rf "$out"
mkdir -p "$out/logs" "$out/rt"
export PLATFORM_RUNTIME_DIR=${PLATFORM_RUNTIME_DIR:-$out/rt}
mkdir -p "$PLATFORM_RUNTIME_DIR"
export AUDIO_OUTPUT=null

run=$out/run
"$gamerun" --run "$run" --data-only >"$out/logs/data.log" 2>&1 || {
    echo "run_folder_damage: gamerun could not write the run folder (see $out/logs/data.log)" >&2
    exit 2
}

# The game as gamerun starts it, with the file damaged first (gamerun has written the folder by
# then; the game runs in it).
wrapper=$out/damaged_game
cat >"$wrapper" <<EOF
#!/usr/bin/env bash
"$self" --damage "\$DAMAGE_FILE" "\$DAMAGE_WAY" || exit 99
exec "$game" "\$@"
EOF
chmod +x "$wrapper"

failed=0
files=$(cd "$run" && find . -type f ! -path './save/*' ! -path './rt/*' ! -path './shots/*' ! -name '*.log' |
    sed 's|^\./||' | sort)
for file in $files; do
    base=$(basename "$file")
    for way in cut garbage emptied; do
        log=$out/logs/$(echo "$file" | tr '/' '_').$way.log
        case $file in
        TestModeLaungage/* | testBGM*)
            rm -rf "$out/tm" && cp -r "$run" "$out/tm"
            damage "$out/tm/$file" "$way"
            (cd "$out/tm" && SAVE_DATA_ROOT="$out/tm/save" timeout "$limit" "$testmode" --passes 30) >"$log" 2>&1
            code=$?
            [ "$way" = garbage ] && cp "$out/tm/$file" "$log.input"
            ;;
        *)
            DAMAGE_FILE=$run/$file DAMAGE_WAY=$way timeout "$limit" \
                "$gamerun" --run "$run" --game "$wrapper" -- --fast --frames "$frames" >"$log" 2>&1
            code=$?
            [ "$way" = garbage ] && cp "$run/$file" "$log.input"
            ;;
        esac
        # The engine names its resources without the extension, in its own form (a\b) or the
        # host's (/run/a/b); the folder's own files by their names.
        case $file in
        */*) named=$(grep -c -E -e "$(basename "$(dirname "$file")")[/\\]${base%.*}" "$log") ;;
        *) named=$(grep -c -F -e "$base" "$log") ;;
        esac
        if [ "$code" = 124 ]; then
            result="HANG (past ${limit} s)"
        elif grep -q -E "AddressSanitizer|LeakSanitizer|runtime error:|killed by signal|signal [0-9]+ \(" "$log"; then
            result="CRASH (code $code)"
        elif [ "$named" = 0 ]; then
            result="SILENT (code $code)"
        else
            result="named $named (code $code)"
            rm -f "$log.input"
        fi
        case $result in named*) ;; *) failed=1 ;; esac
        printf '%-56s %-8s %s\n' "$file" "$way" "$result"
    done
done
exit $failed
