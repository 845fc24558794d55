#include "results.h"

#include <cmath>

namespace pipeheat {

// The powers are taken with std::pow, which rounds each power once; forming
// the fourth power as (x*x)*(x*x) rounds twice and changes the last bits of S.
void derive_results(const int32_t& n, const double& dx, const double* y,
                    double& bulk_value, double& wall_gradient_ratio) {
  auto Y = [y](int32_t i) { return y[i - 1]; };

  double s = 0.0;
  for (int32_t k = 2; k <= n; ++k) {
    const double x1 = static_cast<double>(k - 1) * dx;
    const double x0 = static_cast<double>(k - 2) * dx;
    s = ((((std::pow(x1, 2.0) / 2.0 - std::pow(x0, 2.0) / 2.0) -
           std::pow(x1, 4.0) / 4.0) +
          std::pow(x0, 4.0) / 4.0) *
         (Y(k - 1) + Y(k))) *
            2.0 +
        s;
  }

  // From node N to the wall, where theta = 1.
  const double x1 = static_cast<double>(n) * dx;
  const double x0 = static_cast<double>(n - 1) * dx;
  s = ((((std::pow(x1, 2.0) - std::pow(x0, 2.0)) / 2.0) -
        ((std::pow(x1, 4.0) - std::pow(x0, 4.0)) / 4.0)) *
       (Y(n) + 1.0)) *
          2.0 +
      s;

  bulk_value = s;
  wall_gradient_ratio = ((2.0 / (1.0 - s)) * (1.0 - Y(n))) / (1.0 - x0);
}

}  // namespace pipeheat
