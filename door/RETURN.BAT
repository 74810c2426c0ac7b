#!/bin/sh
# Run by the door after a caller has created a new fighter, with the door's own
# command line (the drop file of the caller's node) split at blanks into separate
# arguments. It starts the door again for the same caller on the same line, so the
# new fighter plays at once, on one node or many; put whatever your board needs here.
# VORNHALT_DOOR is the door program that ran this script, wherever it is installed.
exec "${VORNHALT_DOOR:-./vornhalt}" "$@"
