#!/usr/bin/env bash
# The slow-share listing benchmark (bench_share.cpp), in a mount namespace of
# its own so that its share goes with it. Needs root and /dev/fuse.
#   bench/browser/run_share.sh [entries] [delay-ms]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target bench_browser_share sonello_share_fs -j2 >/dev/null
QT_QPA_PLATFORM=offscreen exec unshare --mount --propagation private \
  build/bench/browser/bench_browser_share "$@"
