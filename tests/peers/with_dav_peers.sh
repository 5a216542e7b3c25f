#!/usr/bin/env bash
# with_ftpdav_peers.sh with the WebDAV servers alone.
TW_PEER_KINDS=dav exec bash "$(dirname "$0")/with_ftpdav_peers.sh" "$@"
