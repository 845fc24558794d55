// Shared helpers of the integrator's end-to-end tests: a problem that owns
// every array dae_integrate needs, a console capture, the expected message
// lines, and the model problems with known solutions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dae/dae.h"
#include "heat_model.h"
#include "records/console_capture.h"

namespace dae_test {

// ---- One problem and its call -------------------------------------------

// All arrays of a dae_integrate call, owned here.  Positions are counted from
// 1 as in dae.h: info_at(DAE_INFO_BANDED) is INFO(6).
struct Problem {
  Problem(int32_t n, dae_residual_fn res, dae_jacobian_fn jac = nullptr);

  int32_t neq;
  double t = 0.0;
  std::vector<double> y, yprime;
  std::vector<int32_t> info = std::vector<int32_t>(15, 0);
  std::vector<double> rtol, atol;  // NEQ elements of 1e-6; element 1 is the scalar
  int32_t idid = 0;
  std::vector<double> rwork;
  int32_t lrw = 0;
  std::vector<int32_t> iwork;
  int32_t liw = 0;
  std::vector<double> user_reals = std::vector<double>(8, 0.0);
  std::vector<int32_t> user_ints = std::vector<int32_t>(8, 0);
  dae_residual_fn residual;
  dae_jacobian_fn jacobian;

  // Calls go through dae_integrate_ext with these extensions (which may be
  // null) when use_extensions is set.
  bool use_extensions = false;
  const dae_extensions* extensions_or_null = nullptr;

  // Options that size the workspace, written to IWORK(1..3) by size_workspace.
  int32_t ml = 0, mu = 0, maxord = 5;

  int32_t& info_at(int p) { return info[static_cast<std::size_t>(p - 1)]; }
  double& rwork_at(int p) { return rwork[static_cast<std::size_t>(p - 1)]; }
  int32_t& iwork_at(int p) { return iwork[static_cast<std::size_t>(p - 1)]; }

  void set_tolerances(double relative, double absolute);
  // Sizes RWORK and IWORK exactly as required for INFO(5), INFO(6), INFO(9),
  // ML, MU and MAXORD, and stores ML, MU and MAXORD in IWORK(1..3).
  void size_workspace();
  int32_t call(double tout);
  // The residual of the problem at the returned (T, Y, YPRIME).
  std::vector<double> residual_now();
};

// Everything the caller owns, for before/after comparisons bit for bit.
struct Snapshot {
  explicit Snapshot(const Problem& p);
  double t;
  int32_t idid;
  std::vector<double> y, yprime, rtol, atol, rwork;
  std::vector<int32_t> info, iwork;
};
bool same_bits(double a, double b);
// T, Y, YPRIME, RTOL and ATOL keep every bit of the snapshot (a rejected
// call changes none of them).
void expect_unchanged(const Problem& p, const Snapshot& before);
bool same_bits(const std::vector<double>& a, const std::vector<double>& b);

// ---- Console capture and expected messages -------------------------------

// Sends the console to a temporary file for the lifetime of the object.
class ConsoleCapture {
 public:
  // Every byte written so far.
  std::string bytes() const { return capture_.bytes(); }
  // The lines written since the previous take(), split at CR LF.  The line
  // end of the last line is written only when the next record starts, so
  // a CR LF at the head of the new bytes belongs to the previous take.
  std::vector<std::string> take();

 private:
  dae::records::testing::ConsoleCapture capture_;
  std::size_t taken_ = 0;
};

// The text of message `number` of the integrator's catalogue.
std::string message(int number);
// The value lines that follow a message text on the console.
std::string int_line(int32_t i1);
std::string int_line(int32_t i1, int32_t i2);
std::string real_line(double r1);
std::string real_line(double r1, double r2);
// Ew.d text of value, written here independently of the record writer.
std::string e_field(double value, int w, int d);

// ---- Model problems --------------------------------------------------------

// y' = lambda y for every component: G = y' - lambda y, lambda in
// user_reals[0], NEQ in user_ints[0].
void decay_residual(const double* t, const double* y, const double* yprime,
                    double* delta, int32_t* ires, double* user_reals,
                    int32_t* user_ints);

// The heat problem of heat_model.h.
// Sets up the heat problem with N points, the initial profile sin(pi x) and
// its consistent derivative.
void setup_heat(Problem& p, int32_t n);
// Exact solution of the semi-discrete heat problem from sin(pi x):
// exp(-lambda1 t) sin(pi x_i), lambda1 = (4/dx^2) sin^2(pi dx / 2).
double heat_exact(int32_t n, int32_t i, double t);

// max over components of |y_i - exact_i| / (rtol |exact_i| + atol).
double scaled_error(const std::vector<double>& y,
                    const std::vector<double>& exact, double rtol, double atol);

}  // namespace dae_test
