// Helpers shared by the pipeheat tests: a scratch directory, whole-file
// reading and the splitting of CR LF ended output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pipeheat_test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The names in directory dir, sorted: what a run left there.
std::vector<std::string> directory_entries(const std::filesystem::path& dir);

// The lines of text that ends every line with CR LF.  A line holding a bare
// CR or LF, or text after the last CR LF, fails the calling test.
std::vector<std::string> split_crlf_lines(const std::string& text);

// The E10.4 text of k * 10^power for a positive integer k of at most four
// digits, formed from the decimal digits of k alone: .2300E-02 for 23, -4.
std::string e10_4_of_decimal(int k, int power);

// The E10.4 text of value j (from 0) of a record "(5(1X,E10.4))".
std::string record_field(const std::string& record, int j);

}  // namespace pipeheat_test
