// The address sanitizer's run-time settings that every program and test of
// the sanitized build starts with (ASAN_OPTIONS still overrides them).
//
// intercept_tls_get_addr=0: the runtime (GCC 12's) guesses the bounds of a
// thread's block of thread-local data in a library opened after the start
// (OpenAL's back-ends, Mesa's drivers) from the bytes in front of it
// whenever the block begins 16 bytes into a page; in the sanitizer's heap
// those bytes are its own chunk header, so the leak check at the exit scans
// a range from a small number such as 0x2880 and its tracer dies ("Tracer
// caught signal 11"), failing a run that leaked nothing. Without the guess
// such blocks are ordinary heap blocks reached from the thread's vector of
// blocks, so what they point to is still found, and leaks still reported.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
