#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
./scripts/build-program.sh
exec "./${VNSM_RUN_BUILD_DIR:-build-run}/bin/VNScreenMirroring" "$@"
