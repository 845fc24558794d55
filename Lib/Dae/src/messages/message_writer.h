/* The writer of one integrator message, internal to the library: the
 * catalogue (message_catalogue.h) calls it for every message it writes, and
 * the console or the thread's message handler (dae_set_message_handler)
 * receives the lines. */
#ifndef DAE_MESSAGE_WRITER_H
#define DAE_MESSAGE_WRITER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one message record (characters 1 .. message_length of
 * message_text), then an integer line when value_count_int is 1 or 2 and a
 * real line when value_count_real is 1 or 2, on the console.  Level 2 stops
 * the program after writing. */
void dae_message(const char* message_text, const int32_t* message_length,
                 const int32_t* message_number, const int32_t* message_level,
                 const int32_t* value_count_int, const int32_t* i1,
                 const int32_t* i2, const int32_t* value_count_real,
                 const double* r1, const double* r2);

#ifdef __cplusplus
}
#endif

#endif
