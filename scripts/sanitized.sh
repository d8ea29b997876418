# Sourced, never run, by the scripts that run Python against the AddressSanitizer +
# UBSan build (sanitize.sh, exhaustive.sh). Sets `sanitized`, the command prefix that runs
# a program inside the stock interpreter with both runtimes preloaded (they must come
# first), the interpreter's own allocator off so that freed objects are poisoned, and
# any report ending the run with its own status (86: ASan, 87: UBSan).
sanitized=(env LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
  PYTHONMALLOC=malloc
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:exitcode=86:detect_stack_use_after_return=1
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87)
