// A library with thread-local data, opened after the program's start: each
// thread's copy is a heap block that the C library makes on the thread's
// first touch, as it does for the game's sound back-ends and GL drivers.
// The array takes 32-byte alignment, which places the block 16 bytes into
// its chunk of the sanitizer's heap.
thread_local char lateThreadData[40];

extern "C" char* TouchLateThreadData() {
  lateThreadData[0] = 1;
  return lateThreadData;
}
