#!/bin/sh
# Starts game (its path is $1) unbounded, sends it SIGTERM once its window is up and prints its exit
# code: the game ends as a closed window ends it.
log=$(mktemp)
"$1" >"$log" 2>&1 &
pid=$!
tries=0
until grep -q "windows on" "$log"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
        kill -KILL "$pid"
        echo "no window after 60 s"
        cat "$log"
        rm -f "$log"
        exit 1
    fi
    sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
code=$?
cat "$log"
rm -f "$log"
echo "exit $code"
