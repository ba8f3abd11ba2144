# Sourced by the scripts that run sanitized programs: stop at the first report,
# name the functions in it, and pass over only the leaks that
# tests/sanitizers/leaks.supp lists with their reasons.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Qt WebEngine's own teardown (~WebContentsAdapter) deletes through the wrong
# type, with no frame of this program, in every process that makes a web view;
# this check cannot be suppressed by frame, only turned off.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:new_delete_type_mismatch=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
