// The integrator's diagnostic messages: dae_message writes one message and
// its value lines on the console, or hands them to the thread's message
// handler; the catalogue holds every message the driver writes.
//
// Records are built in fixed buffers: the driver writes messages from inside
// dae_integrate, which allocates nothing.
#include <cstring>

#include "dae/dae.h"
#include "messages/message_catalogue.h"
#include "messages/message_writer.h"
#include "records/record.h"

namespace {

constexpr std::int32_t message_buffer_length = 80;

// Where this thread's message lines go: the handler when one is set, the
// console otherwise.  Per thread, so that integrations on several threads
// can each collect their own messages.
thread_local dae_message_handler_fn message_handler = nullptr;
thread_local void* message_handler_context = nullptr;

// One record of a message: to the handler without its carriage-control
// character, or to the console as every other record.
void write_record(const dae::records::Record& record) {
  if (message_handler == nullptr) {
    dae::records::console_write(record);
    return;
  }
  const std::string_view whole = record.view();
  const std::string_view shown = whole.empty() ? whole : whole.substr(1);
  message_handler(shown.data(), static_cast<std::int32_t>(shown.size()),
                  message_handler_context);
}

// The layouts of the value lines: six blanks and a label, then the values
// as I10 or E21.13, a second value after three blanks and its own label.
constexpr int integer_width = 10;
constexpr int real_width = 21;
constexpr int real_digits = 13;

void write_integer_line(std::int32_t count, std::int32_t i1, std::int32_t i2) {
  dae::records::Record line;
  line.blanks(6).text("In above message,  I1 =").integer(i1, integer_width);
  if (count == 2) line.blanks(3).text("I2 =").integer(i2, integer_width);
  write_record(line);
}

void write_real_line(std::int32_t count, double r1, double r2) {
  dae::records::Record line;
  if (count == 1) {
    line.blanks(6).text("In above message,  R1 =").exponent(r1, real_width, real_digits);
  } else {
    line.blanks(6).text("In above,  R1 =").exponent(r1, real_width, real_digits);
    line.blanks(3).text("R2 =").exponent(r2, real_width, real_digits);
  }
  write_record(line);
}

}  // namespace

extern "C" void dae_message(const char* message_text, const int32_t* message_length,
                            const int32_t* /*message_number*/, const int32_t* message_level,
                            const int32_t* value_count_int, const int32_t* i1,
                            const int32_t* i2, const int32_t* value_count_real,
                            const double* r1, const double* r2) {
  // The text record: the carriage-control blank, then exactly the requested
  // characters of the buffer, none of its padding.
  dae::records::Record text_record;
  text_record.blanks(1);
  if (*message_length > 0) {
    text_record.text(std::string_view(message_text, static_cast<std::size_t>(*message_length)));
  }
  write_record(text_record);

  if (*value_count_int == 1 || *value_count_int == 2) {
    write_integer_line(*value_count_int, *i1, *i2);
  }
  if (*value_count_real == 1 || *value_count_real == 2) {
    write_real_line(*value_count_real, *r1, *r2);
  }

  if (*message_level == 2) dae::records::program_stop(0);
}

extern "C" void dae_set_message_handler(dae_message_handler_fn handler, void* context,
                                        dae_message_handler_fn* previous_handler,
                                        void** previous_context) {
  if (previous_handler != nullptr) *previous_handler = message_handler;
  if (previous_context != nullptr) *previous_context = message_handler_context;
  message_handler = handler;
  message_handler_context = handler != nullptr ? context : nullptr;
}

namespace dae {

namespace {

// Every message of the driver.  Two blanks follow "DAE--" in every text but
// number 14.  Lines that continue a message carry no values; none of the
// messages stops the program (level 2).
constexpr CatalogueEntry catalogue[] = {
    // Input errors.
    {1, "DAE--  SOME ELEMENT OF INFO VECTOR IS NOT ZERO OR ONE", 0, 0, 0},
    {2, "DAE--  NEQ (=I1) .LE. 0", 0, 1, 0},
    {3, "DAE--  MAXORD (=I1) NOT IN RANGE", 0, 1, 0},
    {4, "DAE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 0, 2, 0},
    {5, "DAE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)", 0, 2, 0},
    {6, "DAE--  SOME ELEMENT OF RTOL IS .LT. 0", 0, 0, 0},
    {7, "DAE--  SOME ELEMENT OF ATOL IS .LT. 0", 0, 0, 0},
    {8, "DAE--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO", 0, 0, 0},
    {9, "DAE--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)", 0, 0, 2},
    {10, "DAE--  HMAX (=R1) .LT. 0.0", 0, 0, 1},
    {11, "DAE--  TOUT (=R1) BEHIND T (=R2)", 0, 0, 2},
    {12, "DAE--  INFO(8)=1 AND H0=0.0", 0, 0, 0},
    {13, "DAE--  SOME ELEMENT OF WT IS .LE. 0.0", 0, 0, 0},
    {14, "DAE-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION", 0, 0, 2},
    {15, "DAE--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)", 0, 0, 2},
    {17, "DAE--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", 0, 1, 0},
    {18, "DAE--  MU (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", 0, 1, 0},
    {19, "DAE--  TOUT (=R1) IS EQUAL TO T (=R2)", 0, 0, 2},
    // Input errors of values that are not finite numbers, and of a
    // continuation without a step history.
    {20, "DAE--  SOME ELEMENT OF RTOL OR ATOL IS NOT FINITE", 0, 0, 0},
    {21, "DAE--  T (=R1) OR TOUT (=R2) IS NOT FINITE", 0, 0, 2},
    {22, "DAE--  INFO(8)=1 AND H0 (=R1) IS NOT FINITE", 0, 0, 1},
    {23, "DAE--  INFO(7)=1 AND HMAX (=R1) IS NOT FINITE", 0, 0, 1},
    {24, "DAE--  INFO(4)=1 AND TSTOP (=R1) IS NOT FINITE", 0, 0, 1},
    {25, "DAE--  SOME ELEMENT OF WT IS NOT FINITE", 0, 0, 0},
    {26, "DAE--  INFO(1)=1 BUT THIS PROBLEM HAS NO STEP HISTORY. SET INFO(1)=0", 0, 0, 0},
    {27, "DAE--  SOME EXTENSION OF THE CALL HAS AN ILLEGAL VALUE", 0, 0, 0},
    {28, "DAE--  THE STEP SIZE H (=R1) IN RWORK(3) IS 0.0 OR NOT FINITE", 0, 0, 1},
    {29, "DAE--  SOME ELEMENT OF Y OR YPRIME IS NOT FINITE", 0, 0, 0},
    // A call after an error return that was not acted upon.
    {201, "DAE--  THE LAST STEP TERMINATED WITH A NEGATIVE", 0, 0, 0},
    {202, "DAE--  VALUE (=I1) OF IDID AND NO APPROPRIATE", 0, 1, 0},
    {203, "DAE--  ACTION WAS TAKEN. RUN TERMINATED", 1, 0, 0},
    // Run-time errors.
    {610, "DAE--  AT CURRENT T (=R1)  500 STEPS", 0, 0, 1},
    {611, "DAE--  TAKEN ON THIS CALL BEFORE REACHING TOUT", 0, 0, 0},
    {612, "DAE--  AT CURRENT T (=R1)  I1 STEPS", 0, 1, 1},
    {620, "DAE--  AT T (=R1) TOO MUCH ACCURACY REQUESTED", 0, 0, 1},
    {621, "DAE--  FOR PRECISION OF MACHINE. RTOL AND ATOL", 0, 0, 0},
    {622, "DAE--  WERE INCREASED TO APPROPRIATE VALUES", 0, 0, 0},
    {630, "DAE--  AT T (=R1) SOME ELEMENT OF WT", 0, 0, 1},
    {631, "DAE--  HAS BECOME .LE. 0.0", 0, 0, 0},
    {640, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 0, 0, 2},
    {641, "DAE--  ERROR TEST FAILED REPEATEDLY OR WITH ABS(H)=HMIN", 0, 0, 0},
    {650, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 0, 0, 2},
    {651, "DAE--  CORRECTOR FAILED TO CONVERGE REPEATEDLY", 0, 0, 0},
    {652, "DAE--  OR WITH ABS(H)=HMIN", 0, 0, 0},
    {660, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 0, 0, 2},
    {661, "DAE--  ITERATION MATRIX IS SINGULAR", 0, 0, 0},
    {670, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 0, 0, 2},
    {671, "DAE--  CORRECTOR COULD NOT CONVERGE.  ALSO, THE", 0, 0, 0},
    {672, "DAE--  ERROR TEST FAILED REPEATEDLY.", 0, 0, 0},
    {675, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 0, 0, 2},
    {676, "DAE--  CORRECTOR COULD NOT CONVERGE BECAUSE", 0, 0, 0},
    {677, "DAE--  IRES WAS EQUAL TO MINUS ONE", 0, 0, 0},
    {680, "DAE--  AT T (=R1) AND STEPSIZE H (=R2)", 0, 0, 2},
    {681, "DAE--  IRES WAS EQUAL TO MINUS TWO", 0, 0, 0},
    {685, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 0, 0, 2},
    {686, "DAE--  INITIAL YPRIME COULD NOT BE COMPUTED", 0, 0, 0},
    {690, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 0, 0, 2},
    {691, "DAE--  STEP SIZE IS BELOW THE RESOLUTION OF T", 0, 0, 0},
    {695, "DAE--  AT T (=R1) Y OR YPRIME INTERPOLATED AT THE", 0, 0, 2},
    {696, "DAE--  OUTPUT POINT (=R2) IS NOT FINITE", 0, 0, 0},
};

}  // namespace

std::span<const CatalogueEntry> message_catalogue() { return catalogue; }

const CatalogueEntry* find_message(std::int32_t number) {
  for (const CatalogueEntry& entry : catalogue) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

void write_message(std::int32_t number, std::int32_t i1, std::int32_t i2, double r1,
                   double r2) {
  const CatalogueEntry* entry = find_message(number);
  if (entry == nullptr) return;

  // The message buffer the text is handed over in: the text, then blanks.
  char buffer[message_buffer_length];
  std::memset(buffer, ' ', sizeof buffer);
  std::size_t length = std::strlen(entry->text);
  if (length > sizeof buffer) length = sizeof buffer;
  std::memcpy(buffer, entry->text, length);

  const std::int32_t message_length = static_cast<std::int32_t>(length);
  // Values that the message does not show are passed as zeros.
  const std::int32_t shown_i1 = entry->int_count >= 1 ? i1 : 0;
  const std::int32_t shown_i2 = entry->int_count >= 2 ? i2 : 0;
  const double shown_r1 = entry->real_count >= 1 ? r1 : 0.0;
  const double shown_r2 = entry->real_count >= 2 ? r2 : 0.0;
  dae_message(buffer, &message_length, &entry->number, &entry->level, &entry->int_count,
              &shown_i1, &shown_i2, &entry->real_count, &shown_r1, &shown_r2);
}

}  // namespace dae
