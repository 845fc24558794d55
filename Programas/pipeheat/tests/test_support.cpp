/*
 * Supports tests that run in a scratch directory and compare output byte for byte. Files go in and
 * out unchanged, text is split into CR LF lines, and fixed-width fields cut from a record can be
 * matched against text built from integers alone. Malformed line endings are reported as non-fatal
 * failures, so the caller still gets the lines found.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pipeheat_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pipeheat-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> directory_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified; sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> split_crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: \"" << text.substr(start) << "\"";
      break;
    }
    std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) {
      ADD_FAILURE() << "bare CR or LF inside line \"" << line << "\"";
    }
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

std::string e10_4_of_decimal(int k, int power) {
  std::string digits = std::to_string(k);
  // Taken before trailing zeros are stripped: k = 100, power = -3 gives exponent 0, then digits
  // 1000, hence .1000E+00.
  const int exponent = power + static_cast<int>(digits.size());
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  digits.resize(4, '0');
  std::ostringstream field;
  field << " ." << digits << 'E' << (exponent < 0 ? '-' : '+') << (std::abs(exponent) / 10)
        << (std::abs(exponent) % 10);
  return field.str();
}

std::string record_field(const std::string& record, int j) {
  // Each value takes 11 columns, a blank and then 10 characters, so j = 2 starts at offset 23.
  return record.substr(static_cast<std::size_t>(11 * j + 1), 10);
}

}  // namespace pipeheat_test
