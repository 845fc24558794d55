// Options of AddressSanitizer for the fuzz targets.  The default red zone
// behind a small allocation is 16 bytes, so a write some elements past a
// short IWORK could land in the next allocation unseen; 128 bytes of red
// zone catch a write up to 32 integers or 16 reals past any array.
//
// A target whose inputs free much memory may bound the quarantine of freed
// blocks (FUZZ_QUARANTINE_MB), so that four workers stay well below
// libFuzzer's memory limit; a smaller quarantine sees fewer late uses of
// freed memory.
#define FUZZ_TEXT(x) #x
#define FUZZ_VALUE_TEXT(x) FUZZ_TEXT(x)

extern "C" const char* __asan_default_options() {
#ifdef FUZZ_QUARANTINE_MB
  return "redzone=128:detect_leaks=1:abort_on_error=1:quarantine_size_mb=" FUZZ_VALUE_TEXT(
      FUZZ_QUARANTINE_MB);
#else
  return "redzone=128:detect_leaks=1:abort_on_error=1";
#endif
}
