#!/usr/bin/env bash
# Runs a command on a private virtual display (Xvfb) with the window-manager atoms JUCE asks for.
set -euo pipefail
if [ "${1:-}" != "--inner" ]; then
  exec xvfb-run -a -s "-noreset -screen 0 1920x1080x24" "$0" --inner "$@"
fi
shift
for a in _NET_WM_NAME _NET_WM_STATE _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_HIDDEN _NET_WM_STATE_SKIP_TASKBAR \
         _NET_WM_STATE_ABOVE _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_DIALOG \
         _NET_WM_WINDOW_TYPE_SPLASH _NET_WM_WINDOW_TYPE_UTILITY _NET_WM_WINDOW_TYPE_TOOLTIP _NET_WM_WINDOW_TYPE_POPUP_MENU \
         _NET_WM_PID _NET_WM_PING _NET_WM_ICON _NET_FRAME_EXTENTS _NET_REQUEST_FRAME_EXTENTS _NET_ACTIVE_WINDOW \
         _NET_SUPPORTED _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS WM_PROTOCOLS WM_DELETE_WINDOW WM_TAKE_FOCUS \
         XdndAware XdndEnter XdndLeave XdndPosition XdndStatus XdndDrop XdndFinished XdndSelection XdndTypeList \
         XdndActionList XdndActionDescription XdndActionCopy XdndActionPrivate CLIPBOARD TARGETS UTF8_STRING \
         WM_STATE WM_CHANGE_STATE _NET_WORKAREA _NET_CURRENT_DESKTOP _NET_WM_USER_TIME _NET_WM_WINDOW_OPACITY JUCEWindowID; do
  xprop -root -f "$a" 8s -set "$a" x 2>/dev/null && xprop -root -remove "$a" 2>/dev/null || true
done
exec "$@"
