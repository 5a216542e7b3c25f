#!/usr/bin/env bash
# with_ftpdav_peers.sh with the FTP servers alone.
TW_PEER_KINDS=ftp exec bash "$(dirname "$0")/with_ftpdav_peers.sh" "$@"
