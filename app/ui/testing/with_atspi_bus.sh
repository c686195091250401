#!/bin/sh
# Runs a command with the accessibility bus up, inside the D-Bus session the caller started (for
# example dbus-run-session under xvfb-run), and answers the command's exit status.
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
sleep 1
"$@"
status=$?
kill "$launcher" 2>/dev/null
wait "$launcher" 2>/dev/null
exit $status
