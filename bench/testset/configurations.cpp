#include "configurations.hpp"

namespace testset {

const std::vector<Configuration>& configurations() {
  static const std::vector<Configuration> table = {
      {"classic", [](dae::Options&) {}},
      {"hmin_current_t",
       [](dae::Options& o) { o.extensions.hmin_rule = dae::HminRule::current_t; }},
      {"increment_floor", [](dae::Options& o) { o.extensions.increment_floor = true; }},
      {"floor+hmin",
       [](dae::Options& o) {
         o.extensions.increment_floor = true;
         o.extensions.hmin_rule = dae::HminRule::current_t;
       }},
  };
  return table;
}

}  // namespace testset
