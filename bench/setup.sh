#!/usr/bin/env bash
# Installs the duplicate finders the benchmark compares against, plus GNU time for peak memory.
# As root it runs apt-get; otherwise it prints the line to run. Nothing here is needed to build
# or test the program itself.
set -euo pipefail

packages=(jdupes rdfind rmlint fdupes time util-linux "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { echo "bench/setup.sh: all peers installed"; exit 0; }

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing packages. Run as root:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
