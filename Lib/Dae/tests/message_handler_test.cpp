// Message redirection through dae_set_message_handler: the handler receives
// exactly the lines the console would show, the console receives nothing
// meanwhile, the setting is per thread, and without a handler the console
// bytes are those of a program that never set one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dae/dae.h"
#include "messages/message_catalogue.h"
#include "records/console_capture.h"
#include "records/record.h"

namespace {

struct Lines {
  std::vector<std::string> lines;
};

extern "C" void keep_line(const char* line, int32_t length, void* context) {
  static_cast<Lines*>(context)->lines.emplace_back(line, static_cast<std::size_t>(length));
}

// Messages of every shape: text only, integer values, one and two reals, and
// a continuation line.
void write_sample_messages() {
  dae::write_message(4, 7160, 7159);
  dae::write_message(610, 0, 0, 123.5);
  dae::write_message(611);
  dae::write_message(640, 0, 0, 0.0123, -1.0e-10);
  dae::write_message(641);
  dae::write_message(14, 0, 0, 1.0, 1.0);
}

// The console bytes of the sample, split into the lines that CR LF ends
// (the last line's CR LF is only written by the program's stop).
std::vector<std::string> console_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      return lines;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
}

const std::string sample_console =
    "DAE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)\r\n"
    "     In above message,  I1 =      7160   I2 =      7159\r\n"
    "DAE--  AT CURRENT T (=R1)  500 STEPS\r\n"
    "     In above message,  R1 =   .1235000000000E+03\r\n"
    "DAE--  TAKEN ON THIS CALL BEFORE REACHING TOUT\r\n"
    "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE\r\n"
    "     In above,  R1 =   .1230000000000E-01   R2 =  -.1000000000000E-09\r\n"
    "DAE--  ERROR TEST FAILED REPEATEDLY OR WITH ABS(H)=HMIN\r\n"
    "DAE-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION\r\n"
    "     In above,  R1 =   .1000000000000E+01   R2 =   .1000000000000E+01";

TEST(MessageHandler, ReceivesTheConsoleLinesAndTheConsoleNothing) {
  dae::records::testing::ConsoleCapture console;
  Lines received;
  dae_set_message_handler(keep_line, &received, nullptr, nullptr);
  write_sample_messages();
  dae_set_message_handler(nullptr, nullptr, nullptr, nullptr);

  EXPECT_EQ(console.bytes(), "");
  EXPECT_EQ(received.lines, console_lines(sample_console));
}

TEST(MessageHandler, WithoutHandlerTheConsoleBytesAreUnchanged) {
  // Once before any handler was set, once after one was set and removed:
  // the bytes, line ends held back included, are the same.
  std::string before;
  {
    dae::records::testing::ConsoleCapture console;
    write_sample_messages();
    dae::records::console_stop_message();
    before = console.bytes();
  }
  Lines ignored;
  dae_set_message_handler(keep_line, &ignored, nullptr, nullptr);
  dae_set_message_handler(nullptr, nullptr, nullptr, nullptr);
  dae::records::testing::ConsoleCapture console;
  write_sample_messages();
  dae::records::console_stop_message();
  EXPECT_EQ(before, sample_console + "\r\nStop - Program terminated.\r\n\r\n");
  EXPECT_EQ(console.bytes(), before);
}

TEST(MessageHandler, HandsBackThePreviousSettingToRestore) {
  Lines outer, inner;
  dae_message_handler_fn previous = keep_line;
  void* previous_context = &inner;
  dae_set_message_handler(keep_line, &outer, &previous, &previous_context);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(previous_context, nullptr);

  dae_set_message_handler(keep_line, &inner, &previous, &previous_context);
  dae::write_message(611);
  dae_set_message_handler(previous, previous_context, nullptr, nullptr);
  dae::write_message(631);
  dae_set_message_handler(nullptr, nullptr, nullptr, nullptr);

  EXPECT_EQ(inner.lines,
            std::vector<std::string>{"DAE--  TAKEN ON THIS CALL BEFORE REACHING TOUT"});
  EXPECT_EQ(outer.lines, std::vector<std::string>{"DAE--  HAS BECOME .LE. 0.0"});
}

TEST(MessageHandlerThreads, EachThreadKeepsItsOwnHandler) {
  // Eight threads, each with its own handler, write interleaved; every
  // handler sees its own thread's lines, in order, and nothing else.
  constexpr int threads = 8;
  constexpr int rounds = 200;
  std::vector<Lines> received(threads);
  std::vector<std::thread> workers;
  dae::records::testing::ConsoleCapture console;
  for (int k = 0; k < threads; ++k) {
    workers.emplace_back([k, &received] {
      dae_set_message_handler(keep_line, &received[static_cast<std::size_t>(k)], nullptr, nullptr);
      for (int r = 0; r < rounds; ++r) dae::write_message(2, k * 1000 + r);
      dae_set_message_handler(nullptr, nullptr, nullptr, nullptr);
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(console.bytes(), "");
  for (int k = 0; k < threads; ++k) {
    const std::vector<std::string>& lines = received[static_cast<std::size_t>(k)].lines;
    ASSERT_EQ(lines.size(), 2u * rounds);
    for (int r = 0; r < rounds; ++r) {
      dae::records::Record value;
      value.blanks(6).text("In above message,  I1 =").integer(k * 1000 + r, 10);
      EXPECT_EQ(lines[2 * static_cast<std::size_t>(r)], "DAE--  NEQ (=I1) .LE. 0");
      EXPECT_EQ(lines[2 * static_cast<std::size_t>(r) + 1], std::string(value.view().substr(1)));
    }
  }
}

}  // namespace
