// The bouncing ball example against the closed form of free fall.  With
// T = sqrt(2 h0 / g) the time of the first fall and e the restitution,
// impact n is at t_n = T (1 + 2 (e + e^2 + ... + e^(n-1))) with velocity
// -e^(n-1) g T, and the apex after impact n at t_n + e^n T, at height
// e^(2n) h0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double g = 9.81, h0 = 10.0, restitution = 0.9;

struct Line {
  std::string kind;
  int n = 0;
  double t = 0.0, height = 0.0, velocity = 0.0;
};

// The program's output, and its exit status.
std::string run(int& status) {
  std::string output;
  FILE* pipe = popen(BOUNCING_BALL_PATH, "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  status = pclose(pipe);
  return output;
}

std::vector<Line> events(const std::string& output) {
  std::vector<Line> lines;
  std::istringstream in(output);
  for (std::string text; std::getline(in, text);) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    Line line;
    fields >> line.kind >> line.n >> line.t >> line.height >> line.velocity;
    EXPECT_TRUE(static_cast<bool>(fields)) << text;
    lines.push_back(line);
  }
  return lines;
}

TEST(BouncingBallExample, ImpactsAndApexesFollowTheClosedForm) {
  int status = -1;
  const std::string output = run(status);
  ASSERT_EQ(status, 0) << output;
  const std::vector<Line> lines = events(output);

  const double fall = std::sqrt(2.0 * h0 / g);
  double impact_time = fall;
  int impacts = 0, apexes = 0;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.kind + " " + std::to_string(line.n));
    if (line.kind == "impact") {
      ++impacts;
      ASSERT_EQ(line.n, impacts);
      EXPECT_NEAR(line.t, impact_time, 1e-8 * impact_time);
      EXPECT_NEAR(line.height, 0.0, 1e-8);
      EXPECT_NEAR(line.velocity, -std::pow(restitution, impacts - 1) * g * fall, 1e-7);
      impact_time += 2.0 * std::pow(restitution, impacts) * fall;
    } else if (line.kind == "apex") {
      ++apexes;
      ASSERT_EQ(line.n, impacts);  // after the impact of the same number
      const double rise = std::pow(restitution, impacts) * fall;
      EXPECT_NEAR(line.t, impact_time - rise, 1e-8 * impact_time);
      EXPECT_NEAR(line.height, std::pow(restitution, 2 * impacts) * h0, 1e-8);
      EXPECT_NEAR(line.velocity, 0.0, 1e-7);
    } else {
      ADD_FAILURE() << "unexpected line kind";
    }
  }
  EXPECT_EQ(impacts, 10);
  EXPECT_EQ(apexes, 9);
}

}  // namespace
