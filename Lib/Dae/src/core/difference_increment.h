// The increment by which the iteration matrix by differences perturbs one
// component; the failure diagnosis of the C++ class probes with the same.
#pragma once

namespace dae {

/* The increment for differencing column i (s = sqrt(u)), as the change the
 * stored Y(i) actually undergoes; weight_floor selects the extension that
 * takes WT(i) itself as its floor. */
double difference_increment(double y, double yprime, double wt, double h, double s,
                            bool weight_floor);

}  // namespace dae
