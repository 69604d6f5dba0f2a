#!/bin/sh
# Starts the local account service with the demo account and the demo installer.
#
#   tools/account-service/run-demo.sh [PORT] [more glaze-account-service options]
#
# Without PORT a free port is chosen. The first line on standard output is the base
# URL (http://127.0.0.1:PORT) to hand to the Hub; build output goes to standard error
# so that line can be read by a script. Catalogues are signed with the demo key in keys/
# unless --catalogue-key names another. Runs until interrupted.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build/account-service"

port=0
case "${1:-}" in
    ''|-*) ;;
    *) port=$1; shift ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHUB_BUILD_TESTS=OFF >&2
fi

cmake --build "$build" --target glaze-account-service >&2

exec "$build/glaze-account-service" \
    --port "$port" \
    --data "$here/demo-account.json" \
    --files "$here/demo-installer" \
    "$@"
