/*
 * Parses a reference text file into time points in file order, skipping empty lines and those
 * starting with '#', and throws rather than return an empty list.
 */
#include "reference.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testset {

std::vector<ReferencePoint> read_reference(const std::string& directory, const std::string& name,
                                           int size) {
  const std::string path = directory + "/" + name + ".txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the reference " + path);
  std::vector<ReferencePoint> points;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ReferencePoint p;
    double v;
    fields >> p.t;
    while (fields >> v) p.y.push_back(v);
    // Stopping before the end of the line means a field was not a number, which the count alone
    // could miss.
    if (!fields.eof() || static_cast<int>(p.y.size()) != size)
      throw std::runtime_error("bad line in " + path + ": " + line);
    points.push_back(std::move(p));
  }
  if (points.empty()) throw std::runtime_error("no points in " + path);
  return points;
}

}  // namespace testset
