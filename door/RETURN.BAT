#!/bin/sh
# Run by the door after a caller has created a new fighter, with the first item of
# VORNHALT.CFG split at blanks into separate arguments. It starts the door again so
# that the new fighter can play at once; put whatever your board needs here.
exec ./vornhalt "$@"
