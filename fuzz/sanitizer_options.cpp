// Options of AddressSanitizer for the fuzz targets.  The default red zone
// behind a small allocation is 16 bytes, so a write some elements past a
// short IWORK could land in the next allocation unseen; 128 bytes of red
// zone catch a write up to 32 integers or 16 reals past any array.
extern "C" const char* __asan_default_options() {
  return "redzone=128:detect_leaks=1:abort_on_error=1";
}
