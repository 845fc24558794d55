// The integrator's messages as they reach the console, byte for byte: the
// text line, the value lines, their order, and the level that stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "messages/message_writer.h"
#include "messages/message_catalogue.h"
#include "records/console_capture.h"
#include "records/record.h"

namespace {

// The catalogue as the driver's messages are documented, kept apart from the
// code's own table so that a slip in either shows.
struct Documented {
  // Numbers ascend with gaps; 16 has no row, and the lookup tests rely on that.
  std::int32_t number;
  const char* text;
  // Counted apart from the text, so a character lost or added in a row fails the strlen check
  // before anything is written.
  std::size_t length;
  // Only 203 carries level 1 and no row carries level 2, so a loop may write every message in one
  // process without being stopped.
  std::int32_t level;
  // How many of I1 and I2 the value line shows: 0 gives no line, 1 shows I1 alone, 2 shows both.
  // The reals column works the same way for R1 and R2.
  std::int32_t ints;
  std::int32_t reals;
};

// Rows stand in the same order as the code's catalogue, because the two are compared index by
// index. A new message needs its row at the matching position here, with its length counted.
const Documented documented[] = {
    {1, "DAE--  SOME ELEMENT OF INFO VECTOR IS NOT ZERO OR ONE", 53, 0, 0, 0},
    {2, "DAE--  NEQ (=I1) .LE. 0", 23, 0, 1, 0},
    {3, "DAE--  MAXORD (=I1) NOT IN RANGE", 32, 0, 1, 0},
    {4, "DAE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 58, 0, 2, 0},
    {5, "DAE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)", 58, 0, 2, 0},
    {6, "DAE--  SOME ELEMENT OF RTOL IS .LT. 0", 37, 0, 0, 0},
    {7, "DAE--  SOME ELEMENT OF ATOL IS .LT. 0", 37, 0, 0, 0},
    {8, "DAE--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO", 45, 0, 0, 0},
    {9, "DAE--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)", 52, 0, 0, 2},
    {10, "DAE--  HMAX (=R1) .LT. 0.0", 26, 0, 0, 1},
    {11, "DAE--  TOUT (=R1) BEHIND T (=R2)", 32, 0, 0, 2},
    {12, "DAE--  INFO(8)=1 AND H0=0.0", 27, 0, 0, 0},
    {13, "DAE--  SOME ELEMENT OF WT IS .LE. 0.0", 37, 0, 0, 0},
    {14, "DAE-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION", 58, 0, 0, 2},
    {15, "DAE--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)", 47, 0, 0, 2},
    {17, "DAE--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", 50, 0, 1, 0},
    {18, "DAE--  MU (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", 50, 0, 1, 0},
    {19, "DAE--  TOUT (=R1) IS EQUAL TO T (=R2)", 37, 0, 0, 2},
    {20, "DAE--  SOME ELEMENT OF RTOL OR ATOL IS NOT FINITE", 49, 0, 0, 0},
    {21, "DAE--  T (=R1) OR TOUT (=R2) IS NOT FINITE", 42, 0, 0, 2},
    {22, "DAE--  INFO(8)=1 AND H0 (=R1) IS NOT FINITE", 43, 0, 0, 1},
    {23, "DAE--  INFO(7)=1 AND HMAX (=R1) IS NOT FINITE", 45, 0, 0, 1},
    {24, "DAE--  INFO(4)=1 AND TSTOP (=R1) IS NOT FINITE", 46, 0, 0, 1},
    {25, "DAE--  SOME ELEMENT OF WT IS NOT FINITE", 39, 0, 0, 0},
    {26, "DAE--  INFO(1)=1 BUT THIS PROBLEM HAS NO STEP HISTORY. SET INFO(1)=0", 68, 0, 0, 0},
    {27, "DAE--  SOME EXTENSION OF THE CALL HAS AN ILLEGAL VALUE", 54, 0, 0, 0},
    {28, "DAE--  THE STEP SIZE H (=R1) IN RWORK(3) IS 0.0 OR NOT FINITE", 61, 0, 0, 1},
    {29, "DAE--  SOME ELEMENT OF Y OR YPRIME IS NOT FINITE", 48, 0, 0, 0},
    {201, "DAE--  THE LAST STEP TERMINATED WITH A NEGATIVE", 47, 0, 0, 0},
    {202, "DAE--  VALUE (=I1) OF IDID AND NO APPROPRIATE", 45, 0, 1, 0},
    {203, "DAE--  ACTION WAS TAKEN. RUN TERMINATED", 39, 1, 0, 0},
    {610, "DAE--  AT CURRENT T (=R1)  500 STEPS", 36, 0, 0, 1},
    {611, "DAE--  TAKEN ON THIS CALL BEFORE REACHING TOUT", 46, 0, 0, 0},
    {612, "DAE--  AT CURRENT T (=R1)  I1 STEPS", 35, 0, 1, 1},
    {620, "DAE--  AT T (=R1) TOO MUCH ACCURACY REQUESTED", 45, 0, 0, 1},
    {621, "DAE--  FOR PRECISION OF MACHINE. RTOL AND ATOL", 46, 0, 0, 0},
    {622, "DAE--  WERE INCREASED TO APPROPRIATE VALUES", 43, 0, 0, 0},
    {630, "DAE--  AT T (=R1) SOME ELEMENT OF WT", 36, 0, 0, 1},
    {631, "DAE--  HAS BECOME .LE. 0.0", 26, 0, 0, 0},
    {640, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 42, 0, 0, 2},
    {641, "DAE--  ERROR TEST FAILED REPEATEDLY OR WITH ABS(H)=HMIN", 55, 0, 0, 0},
    {650, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 42, 0, 0, 2},
    {651, "DAE--  CORRECTOR FAILED TO CONVERGE REPEATEDLY", 46, 0, 0, 0},
    {652, "DAE--  OR WITH ABS(H)=HMIN", 26, 0, 0, 0},
    {660, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 42, 0, 0, 2},
    {661, "DAE--  ITERATION MATRIX IS SINGULAR", 35, 0, 0, 0},
    {670, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 42, 0, 0, 2},
    {671, "DAE--  CORRECTOR COULD NOT CONVERGE.  ALSO, THE", 47, 0, 0, 0},
    {672, "DAE--  ERROR TEST FAILED REPEATEDLY.", 36, 0, 0, 0},
    {675, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 42, 0, 0, 2},
    {676, "DAE--  CORRECTOR COULD NOT CONVERGE BECAUSE", 43, 0, 0, 0},
    {677, "DAE--  IRES WAS EQUAL TO MINUS ONE", 34, 0, 0, 0},
    {680, "DAE--  AT T (=R1) AND STEPSIZE H (=R2)", 38, 0, 0, 2},
    {681, "DAE--  IRES WAS EQUAL TO MINUS TWO", 34, 0, 0, 0},
    {685, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 42, 0, 0, 2},
    {686, "DAE--  INITIAL YPRIME COULD NOT BE COMPUTED", 43, 0, 0, 0},
    {690, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE", 42, 0, 0, 2},
    {691, "DAE--  STEP SIZE IS BELOW THE RESOLUTION OF T", 45, 0, 0, 0},
    {695, "DAE--  AT T (=R1) Y OR YPRIME INTERPOLATED AT THE", 49, 0, 0, 2},
    {696, "DAE--  OUTPUT POINT (=R2) IS NOT FINITE", 39, 0, 0, 0},
};

// Every value line of the tests below shows I1 = 12345, I2 = -678,
// R1 = 1.5 and R2 = -0.25; these are the console lines they give.
constexpr std::int32_t test_i1 = 12345;
// Negative, so that the sign is seen to take one of the ten columns of the integer field: six
// blanks, then -678.
constexpr std::int32_t test_i2 = -678;
// Both reals are exact in binary, so their thirteen printed digits involve no rounding. The
// mantissa starts right after the point: 1.5 shows as .15 with exponent +01, -0.25 as -.25 with
// exponent +00.
constexpr double test_r1 = 1.5;
constexpr double test_r2 = -0.25;
const std::string int_line_1 = "     In above message,  I1 =     12345";
const std::string int_line_2 = "     In above message,  I1 =     12345   I2 =      -678";
const std::string real_line_1 = "     In above message,  R1 =   .1500000000000E+01";
// With two reals the line opens with the shorter "In above,", unlike the other three value lines.
const std::string real_line_2 =
    "     In above,  R1 =   .1500000000000E+01   R2 =  -.2500000000000E+00";

// A fresh console writing into a temporary file.  The last line's CR LF is
// still pending when a test reads what was shown.
class Messages : public ::testing::Test {
 protected:
  std::string shown() { return capture_->bytes(); }
  // Gives a loop an empty console for each message. The old capture is destroyed before the new
  // one is built, so the two never overlap.
  void restart() {
    capture_.reset();
    capture_.emplace();
  }

  // Built in place along with the fixture, so capturing has begun before a test body writes its
  // first message.
  std::optional<dae::records::testing::ConsoleCapture> capture_{std::in_place};
};

// dae_message called directly, as the driver's buffer would be passed.
void message(const char* text, std::int32_t level, std::int32_t ints, std::int32_t i1,
             std::int32_t i2, std::int32_t reals, double r1, double r2) {
  // Blank-filled to 80 characters with no terminating NUL, so only the length passed on tells
  // where the text ends. The copy checks no bound: a text must not exceed 80 characters.
  char buffer[80];
  std::memset(buffer, ' ', sizeof buffer);
  const std::int32_t length = static_cast<std::int32_t>(std::strlen(text));
  std::memcpy(buffer, text, static_cast<std::size_t>(length));
  // A number that no documented row uses: here the text, level and counts come from the arguments,
  // not from a catalogue entry.
  const std::int32_t number = 99;
  // Every argument goes by address, the scalars included, hence the named locals for length and
  // number.
  dae_message(buffer, &length, &number, &level, &ints, &i1, &i2, &reals, &r1, &r2);
}

// Expected output is built from the documented counts alone. For 612, with one integer and one
// real, that is the text, then the I1 line, then the R1 line.
TEST_F(Messages, EveryCatalogueMessageIsWrittenWithItsValueLines) {
  for (const Documented& m : documented) {
    SCOPED_TRACE(m.number);
    ASSERT_EQ(std::strlen(m.text), m.length);
    restart();
    // All four values are passed each time; the message's own counts must pick out those that are
    // shown.
    dae::write_message(m.number, test_i1, test_i2, test_r1, test_r2);
    std::string expected = m.text;
    // CR LF goes in front of each added line and not after it, since the last line's end is still
    // held back when the console is read.
    if (m.ints == 1) expected += "\r\n" + int_line_1;
    if (m.ints == 2) expected += "\r\n" + int_line_2;
    if (m.reals == 1) expected += "\r\n" + real_line_1;
    if (m.reals == 2) expected += "\r\n" + real_line_2;
    EXPECT_EQ(shown(), expected);
  }
}

TEST(Catalogue, HoldsExactlyTheDocumentedMessagesInOrder) {
  const auto catalogue = dae::message_catalogue();
  // This has to be an assertion that ends the test: the loop indexes the documented table by the
  // catalogue's size and would run past its end if the catalogue were longer.
  ASSERT_EQ(catalogue.size(), std::size(documented));
  for (std::size_t k = 0; k < catalogue.size(); ++k) {
    const dae::CatalogueEntry& entry = catalogue[k];
    const Documented& m = documented[k];
    SCOPED_TRACE(m.number);
    EXPECT_EQ(entry.number, m.number);
    EXPECT_STREQ(entry.text, m.text);
    EXPECT_EQ(entry.level, m.level);
    EXPECT_EQ(entry.int_count, m.ints);
    EXPECT_EQ(entry.real_count, m.reals);
    // Compares addresses: the lookup must return the catalogue's own element, not an equal copy.
    EXPECT_EQ(dae::find_message(m.number), &entry);
  }
  // 16 lies between two existing numbers, so this checks a gap inside the range and not just a
  // number beyond its ends.
  EXPECT_EQ(dae::find_message(16), nullptr);
}

// Not even a line end may appear, and the values handed over with 16 must not produce value lines
// of their own.
TEST_F(Messages, UnknownNumberWritesNothing) {
  dae::write_message(16, 1, 2, 3.0, 4.0);
  dae::write_message(0);
  EXPECT_EQ(shown(), "");
}

TEST_F(Messages, Message4ShowsBothLengths) {
  dae::write_message(4, 7160, 7159);
  // Message 4 has level 0 and does not stop by itself. The explicit stop brings out the held-back
  // CR LF, which is why one stands before "Stop" in the expected bytes.
  dae::records::console_stop_message();
  EXPECT_EQ(shown(),
            "DAE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)\r\n"
            "     In above message,  I1 =      7160   I2 =      7159\r\n"
            "Stop - Program terminated.\r\n\r\n");
}

// A zero value is still printed: the count of integers decides whether the line appears, not the
// value.
TEST_F(Messages, Message2WithNeqZero) {
  dae::write_message(2, 0);
  EXPECT_EQ(shown(),
            "DAE--  NEQ (=I1) .LE. 0\r\n"
            "     In above message,  I1 =         0");
}

// Three messages give four console lines, because 202 adds its value line. 203 has level 1, yet
// control comes back to the test.
TEST_F(Messages, CallAfterAnUnansweredErrorWritesThreeLines) {
  dae::write_message(201);
  dae::write_message(202, -33);
  dae::write_message(203);
  EXPECT_EQ(shown(),
            "DAE--  THE LAST STEP TERMINATED WITH A NEGATIVE\r\n"
            "DAE--  VALUE (=I1) OF IDID AND NO APPROPRIATE\r\n"
            "     In above message,  I1 =       -33\r\n"
            "DAE--  ACTION WAS TAKEN. RUN TERMINATED");
}

TEST_F(Messages, StepFailureWritesTimeAndStepThenTheSecondLine) {
  dae::write_message(640, 0, 0, 0.0123, 1.0e-10);
  dae::write_message(641);
  EXPECT_EQ(shown(),
            "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE\r\n"
            "     In above,  R1 =   .1230000000000E-01   R2 =   .1000000000000E-09\r\n"
            "DAE--  ERROR TEST FAILED REPEATEDLY OR WITH ABS(H)=HMIN");
}

TEST_F(Messages, OnlyTheRequestedCharactersOfTheBufferAreWritten) {
  char buffer[80];
  std::memset(buffer, ' ', sizeof buffer);
  // Copies the 15 characters without the literal's NUL, so blanks follow directly.
  std::memcpy(buffer, "DAE--  ABCDEFGH", 15);
  // Ten characters end after "ABC", in the middle of the text: the length cuts the line, not the
  // first blank or the end of the word.
  const std::int32_t length = 10;
  const std::int32_t number = 1, level = 0, none = 0, i = 0;
  const double r = 0.0;
  dae_message(buffer, &length, &number, &level, &none, &i, &i, &none, &r, &r);
  // The full buffer keeps its trailing blanks: 15 characters of text and 65 blanks make 80.
  const std::int32_t full = 80;
  dae_message(buffer, &full, &number, &level, &none, &i, &i, &none, &r, &r);
  EXPECT_EQ(shown(), "DAE--  ABC\r\nDAE--  ABCDEFGH" + std::string(65, ' '));
}

// A count of 3 is not cut down to 2, and a negative one is taken as no values; in each case the
// text line is still written.
TEST_F(Messages, CountsOtherThanOneOrTwoShowNoValueLine) {
  message("TEXT A", 0, 3, 1, 2, 0, 1.0, 2.0);
  message("TEXT B", 0, 0, 1, 2, 3, 1.0, 2.0);
  message("TEXT C", 0, -1, 1, 2, -1, 1.0, 2.0);
  EXPECT_EQ(shown(), "TEXT A\r\nTEXT B\r\nTEXT C");
}

TEST_F(Messages, IntegerLineComesBeforeRealLine) {
  message("BOTH ONE", 0, 1, test_i1, test_i2, 1, test_r1, test_r2);
  message("BOTH TWO", 0, 2, test_i1, test_i2, 2, test_r1, test_r2);
  EXPECT_EQ(shown(), "BOTH ONE\r\n" + int_line_1 + "\r\n" + real_line_1 + "\r\nBOTH TWO\r\n" +
                         int_line_2 + "\r\n" + real_line_2);
}

TEST(ValueLines, RecordLengthsCountTheCarriageControlBlank) {
  // Console lines are one character shorter than their records.
  EXPECT_EQ(int_line_1.size() + 1, 39u);
  // The line is 28 characters up to and including "I1 =" with its number field of 10, then 3
  // blanks, "I2 =" and 10 more, 55 in all; the carriage control blank makes 56.
  EXPECT_EQ(int_line_2.size() + 1, 56u);
  EXPECT_EQ(real_line_1.size() + 1, 50u);
  EXPECT_EQ(real_line_2.size() + 1, 70u);
}

// The second message proves that control returned: its arrival also brings out the CR LF held back
// after the first.
TEST_F(Messages, LevelOneReturnsAndTheProgramGoesOn) {
  message("LEVEL ONE", 1, 0, 0, 0, 0, 0.0, 0.0);
  message("AFTER", 0, 0, 0, 0, 0, 0.0, 0.0);
  EXPECT_EQ(shown(), "LEVEL ONE\r\nAFTER");
}

// The death-test child shows its console on standard error, where the exit
// check reads it.
void message_at_level_two() {
  // EXPECT_EXIT matches only what the child process writes to standard error, so the console has
  // to be pointed there before the message is written.
  dae::records::console_set_stream(stderr);
  dae::records::console_reset();
  // Level 2 must end the process inside this call, after the value line for I1 = 5. Returning from
  // here would make the death test fail.
  message("DAE--  FATAL", 2, 1, 5, 0, 0, 0.0, 0.0);
}

// The stop happens in a child process, so the test program itself goes on. The suite name ends in
// DeathTest so that GoogleTest runs it ahead of the other suites.
TEST(MessagesDeathTest, LevelTwoStopsTheProgramWithStatusZero) {
  // Eq compares the child's whole standard error, where a plain string would be taken as a regular
  // expression to be found somewhere in it; any extra output therefore fails the test.
  EXPECT_EXIT(message_at_level_two(), ::testing::ExitedWithCode(0),
              ::testing::Eq(std::string("DAE--  FATAL\r\n"
                                        "     In above message,  I1 =         5\r\n"
                                        "Stop - Program terminated.\r\n\r\n")));
}

}  // namespace
