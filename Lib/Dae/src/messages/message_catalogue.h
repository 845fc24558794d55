// The catalogue of the driver's diagnostic messages, and the call that
// writes one of them by its number.
//
// Every message the integrator can write is one entry of a single table in
// messages.cpp: its number, its text, the level passed to dae_message and how
// many integers and reals its value lines show.  The driver names messages by
// number only; a message of several lines is written as one call per number,
// in the order of the numbers, with the values on the first call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dae {

struct CatalogueEntry {
  std::int32_t number;
  const char* text;  // written exactly as stored; at most 80 characters
  std::int32_t level;
  std::int32_t int_count;   // 0, 1 (I1) or 2 (I1 and I2)
  std::int32_t real_count;  // 0, 1 (R1) or 2 (R1 and R2)
};

// The whole catalogue, in increasing order of number.
std::span<const CatalogueEntry> message_catalogue();

// The entry of a message number, or nullptr when there is no such message.
const CatalogueEntry* find_message(std::int32_t number);

// Writes message `number` through dae_message: its text copied into an
// 80-character buffer padded with blanks, and the values that the entry
// shows (values it does not show are passed as 0 and 0.0).  A number that is
// not in the catalogue writes nothing.
void write_message(std::int32_t number, std::int32_t i1 = 0, std::int32_t i2 = 0,
                   double r1 = 0.0, double r2 = 0.0);

}  // namespace dae
