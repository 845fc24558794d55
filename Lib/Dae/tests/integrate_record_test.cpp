// The failure record that the step writes for the C++ class: what failed in
// the last attempt, the vector it concerns, and the step size and
// coefficient the iteration matrix was formed with.  Writing it changes no
// bit of the integration.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/interface.h"
#include "dae/dae.h"
#include "integrate_fixture.h"

namespace {

using dae_test::ConsoleCapture;
using dae_test::Problem;

// y0' = -y0 and 0 = (y1 + 1) - 1 with ATOL(2) = 1e-10: the difference
// increment of y1 is lost against the 1, the matrix is singular in its
// second column, and the first step fails.
void lost_column(const double*, const double* y, const double* yp, double* delta, int32_t*,
                 double*, int32_t*) {
  delta[0] = yp[0] + y[0];
  delta[1] = (y[1] + 1.0) - 1.0;
}

// y0' = -y0, y1' = -y1; y2' jumps from 0 to 1e4 at t = 0.5.
void jump(const double* t, const double* y, const double* yp, double* delta, int32_t*,
          double*, int32_t*) {
  delta[0] = yp[0] + y[0];
  delta[1] = yp[1] + y[1];
  delta[2] = yp[2] - (*t < 0.5 ? 0.0 : 1.0e4);
}

struct Recorded {
  dae::FailureRecord record;
  std::vector<double> vector, matrix_y, matrix_yprime;
  explicit Recorded(int32_t n)
      : vector(static_cast<std::size_t>(n)), matrix_y(vector.size()),
        matrix_yprime(vector.size()) {
    record.vector = vector.data();
    record.matrix_y = matrix_y.data();
    record.matrix_yprime = matrix_yprime.data();
  }
};

int32_t call_recorded(Problem& p, double tout, dae::FailureRecord* record) {
  const dae_extensions defaults = dae_extensions_default();
  dae::core::integrate_recorded(p.residual, &p.neq, &p.t, p.y.data(), p.yprime.data(), &tout,
                                p.info.data(), p.rtol.data(), p.atol.data(), &p.idid,
                                p.rwork.data(), &p.lrw, p.iwork.data(), &p.liw,
                                p.user_reals.data(), p.user_ints.data(), p.jacobian, &defaults,
                                record);
  return p.idid;
}

Problem lost_column_problem() {
  Problem p(2, lost_column);
  p.y = {1.0, 0.0};
  p.yprime = {-1.0, 0.0};
  p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
  p.atol[1] = 1.0e-10;
  p.size_workspace();
  return p;
}

TEST(FailureRecord, ASingularMatrixRecordsTheSizeItWasFormedWith) {
  Problem p = lost_column_problem();
  Recorded r(p.neq);
  ConsoleCapture console;
  ASSERT_EQ(call_recorded(p, 1.0, &r.record), DAE_IDID_SINGULAR_MATRIX);
  EXPECT_EQ(r.record.kind, dae::FailureKind::singular_matrix);
  EXPECT_EQ(r.record.zero_pivot, 2);
  EXPECT_EQ(r.record.meaning, dae::FailureVector::none);
  ASSERT_TRUE(r.record.matrix_formed);
  EXPECT_EQ(r.record.matrix_h, r.record.h);
  EXPECT_EQ(r.record.matrix_t, r.record.t);
  EXPECT_EQ(r.record.matrix_cj, 1.0 / r.record.h);  // order 1
  // The step size kept for a continuation is the reduced one, not the size
  // of the matrix.
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.25 * r.record.matrix_h);
  EXPECT_EQ(r.matrix_y[0], 1.0 - r.record.h);  // the predicted y0
}

TEST(FailureRecord, AnErrorTestFailureRecordsTheEstimate) {
  Problem p(3, jump);
  p.y = {1.0, 1.0, 0.0};
  p.yprime = {-1.0, -1.0, 0.0};
  p.size_workspace();
  dae_extensions e = dae_extensions_default();
  e.hmin_rule = DAE_HMIN_GIVEN;
  e.hmin = 1.0e-3;
  Recorded r(p.neq);
  ConsoleCapture console;
  const double tout = 1.0;
  dae::core::integrate_recorded(p.residual, &p.neq, &p.t, p.y.data(), p.yprime.data(), &tout,
                                p.info.data(), p.rtol.data(), p.atol.data(), &p.idid,
                                p.rwork.data(), &p.lrw, p.iwork.data(), &p.liw,
                                p.user_reals.data(), p.user_ints.data(), p.jacobian, &e,
                                &r.record);
  ASSERT_EQ(p.idid, DAE_IDID_ERROR_TEST_FAILED);
  EXPECT_EQ(r.record.kind, dae::FailureKind::error_test);
  EXPECT_EQ(r.record.meaning, dae::FailureVector::local_error);
  EXPECT_EQ(r.record.t, p.t + r.record.h);
  // The estimate is the accumulated correction the attempt left.
  const dae::WorkspaceView view(p.neq, p.rwork.data(), p.iwork.data());
  for (int32_t i = 0; i < p.neq; ++i) EXPECT_EQ(r.vector[i], view.error_acc()[i]);
}

// With a record or without, every bit the caller owns is the same.
TEST(FailureRecord, WritingItChangesNoBitOfTheIntegration) {
  Problem plain = lost_column_problem();
  Problem recorded = lost_column_problem();
  Recorded r(recorded.neq);
  ConsoleCapture console;
  ASSERT_EQ(plain.call(1.0), DAE_IDID_SINGULAR_MATRIX);
  ASSERT_EQ(call_recorded(recorded, 1.0, &r.record), DAE_IDID_SINGULAR_MATRIX);
  const dae_test::Snapshot a(plain);
  dae_test::expect_unchanged(recorded, a);
  EXPECT_TRUE(dae_test::same_bits(plain.rwork, recorded.rwork));
  EXPECT_EQ(plain.iwork, recorded.iwork);
  EXPECT_EQ(plain.info, recorded.info);
}

}  // namespace
