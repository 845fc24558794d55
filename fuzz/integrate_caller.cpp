#include "integrate_caller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dae/dae.h"

namespace fuzz {

namespace {

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// Longer arrays than this are not allocated in full: the problems that the
// fuzzer lets the integrator accept need far less, and a problem that would
// need more is one that must be rejected before it touches its workspace.
constexpr __int128 longest_array = 1 << 16;

std::int32_t read_neq(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b < 224) return 1 + b % 5;
  static constexpr std::int32_t edge[] = {0, -1, -7, int_min, 9, 100, 46341, 65536,
                                          1000000000, 2000000000, int_max, 6, 7, 8,
                                          1 << 30, 50000};
  return edge[(b - 224) % 16];
}

// A bandwidth: mostly a legal one, else one that is not, or garbage left
// in IWORK by a dense problem.
std::int32_t read_bandwidth(ByteReader& in, std::int32_t neq) {
  const std::uint8_t b = in.byte();
  if (b < 200) return neq > 0 ? b % std::min(neq, 8) : 0;
  static constexpr std::int32_t edge[] = {-1, 1 << 30, int_max, int_min, 0, 1};
  const int pick = (b - 200) % 8;
  if (pick == 6) return neq;
  if (pick == 7) return neq == int_min ? int_max : neq - 1;
  return edge[pick];
}

std::int32_t read_maxord(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b < 230) return 1 + b % 5;
  static constexpr std::int32_t edge[] = {0, 6, -1, int_min, int_max, 100};
  return edge[(b - 230) % 6];
}

double read_tolerance(ByteReader& in) {
  const std::uint8_t b = in.byte();
  static constexpr double table[] = {1.0e-6, 1.0e-4, 1.0e-3, 1.0e-8, 1.0e-10, 1.0e-2, 0.0, 1.0e-5};
  if (b < 200) return table[b % 8];
  return in.real();
}

// A nonzero step of either sign over many scales: (k/8) * 10^e.
double read_interval(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b >= 240) return in.real();
  const double k = (1 + b % 16) / 8.0;
  const int e = static_cast<int>((b / 16) % 8) - 4;
  const double v = k * std::pow(10.0, e);
  return in.chance(40) ? -v : v;
}

// A declared length: the one needed, a little less or more, or an odd one.
std::int32_t read_length(ByteReader& in, __int128 needed) {
  const std::uint8_t b = in.byte();
  const bool fits = needed > 0 && needed <= int_max;
  if (fits && b < 170) return static_cast<std::int32_t>(needed);
  if (fits && b < 205) return static_cast<std::int32_t>(needed - in.small(1, 8));
  if (fits && b < 230) return static_cast<std::int32_t>(std::min<__int128>(needed + in.small(1, 8), int_max));
  static constexpr std::int32_t edge[] = {0, -1, 1, 2, 3, 5, 11, 19, 20, 21, 39, 40, 41,
                                          int_min, int_max, 1000};
  return edge[b % 16];
}

std::size_t allocated_length(std::int32_t declared, __int128 needed) {
  if (declared <= 0) return 0;
  if (declared <= longest_array) return static_cast<std::size_t>(declared);
  if (needed > 0 && needed + 64 <= longest_array) return static_cast<std::size_t>(needed + 64);
  return static_cast<std::size_t>(longest_array);
}

// What a caller's array may hold before the integrator first writes it.
double read_real_fill(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b < 128) return std::numeric_limits<double>::quiet_NaN();
  if (b < 192) return 0.0;
  return in.real();
}

std::int32_t read_int_fill(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b < 128) return -777777;
  if (b < 192) return 0;
  // Not 1: a fresh IWORK holding 1 where the integrator marks a problem
  // with a history would make a rejected first call look continuable.
  static constexpr std::int32_t edge[] = {4, -1, 2, 5, int_max, int_min, 1 << 30, 3};
  return edge[b % 8];
}

}  // namespace

__int128 needed_lrw(std::int32_t neq, std::int32_t maxord, bool banded, bool user_jacobian,
                    std::int32_t ml, std::int32_t mu) {
  if (neq <= 0 || maxord < 1 || maxord > 5) return 0;
  if (banded && (ml < 0 || ml >= neq || mu < 0 || mu >= neq)) return 0;
  const __int128 n = neq;
  const __int128 matrix = banded ? (2 * __int128{ml} + mu + 1) * n : n * n;
  __int128 length = 40 + (__int128{maxord} + 4) * n + matrix;
  if (banded && !user_jacobian) length += 2 * (n / (__int128{ml} + mu + 1) + 1);
  return length;
}

__int128 needed_liw(std::int32_t neq) { return neq > 0 ? 20 + __int128{neq} : 0; }

std::int32_t Caller::vector_length() const {
  return std::clamp(neq, 1, max_model_equations);
}

double Caller::rwork_at(int p, double absent) const {
  return static_cast<std::size_t>(p) <= rwork.size() ? rwork[static_cast<std::size_t>(p - 1)]
                                                     : absent;
}

std::int32_t Caller::iwork_at(int p, std::int32_t absent) const {
  return static_cast<std::size_t>(p) <= iwork.size() ? iwork[static_cast<std::size_t>(p - 1)]
                                                     : absent;
}

void Caller::size_tolerances() {
  // Scalars unless INFO(2) asks for vectors; a value the integrator may
  // read either way gets the longer arrays.
  const std::size_t n = info_at(2) == 0 ? 1 : static_cast<std::size_t>(vector_length());
  rtol.resize(n, rtol.size() > 0 ? rtol[0] : 1.0e-6);
  atol.resize(n, atol.size() > 0 ? atol[0] : 1.0e-6);
}

void Caller::read_tolerances(ByteReader& in) {
  size_tolerances();
  for (std::size_t i = 0; i < rtol.size(); ++i) {
    rtol[i] = read_tolerance(in);
    atol[i] = read_tolerance(in);
  }
}

void Caller::read_new_problem(ByteReader& in) {
  neq = read_neq(in);
  t = in.chance(200) ? in.coefficient() : in.real();
  tout = in.chance(220) ? t + read_interval(in) : in.real();
  info.resize(DAE_INFO_READ, 0);
  info[0] = 0;
  for (int i = 2; i <= DAE_INFO_READ; ++i) info[static_cast<std::size_t>(i - 1)] = in.flag();

  const std::int32_t ml = read_bandwidth(in, neq);
  const std::int32_t mu = read_bandwidth(in, neq);
  const std::int32_t maxord = read_maxord(in);
  const bool banded = info_at(DAE_INFO_BANDED) == 1;
  const bool user_jacobian = info_at(DAE_INFO_USER_JACOBIAN) == 1;

  const std::size_t n = static_cast<std::size_t>(vector_length());
  y.resize(n, 0.0);
  yprime.resize(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) y[i] = in.chance(220) ? in.coefficient() : in.real();
  read_model(in, model, neq, banded, ml, mu);
  model.user_jacobian = user_jacobian;
  if (in.chance(128)) {
    consistent_yprime(model, t, y.data(), yprime.data());
  } else {
    for (std::size_t i = 0; i < n; ++i) yprime[i] = in.chance(220) ? in.coefficient() : in.real();
  }
  read_tolerances(in);

  // TSTOP at T, at TOUT, just beyond TOUT, or anywhere.
  const std::uint8_t where = in.byte();
  double tstop = in.real();
  if (where < 64) tstop = t;
  else if (where < 128) tstop = tout;
  else if (where < 192) tstop = tout + read_interval(in);
  const double hmax = in.chance(200) ? std::fabs(read_interval(in)) : in.real();
  const double h0 = in.chance(200) ? read_interval(in) : in.real();

  const std::int32_t maxord_used = info_at(DAE_INFO_USE_MAXORD) == 1 ? maxord : 5;
  const __int128 need_r = needed_lrw(neq, maxord_used, banded, user_jacobian, ml, mu);
  const __int128 need_i = needed_liw(neq);
  lrw = read_length(in, need_r);
  liw = read_length(in, need_i);
  if (neq > max_model_equations && lrw >= need_r && liw >= need_i && need_i <= int_max) {
    // Y has only a few elements: such a problem must be rejected, and a
    // short IWORK is the one way this caller can make sure it is.
    liw = static_cast<std::int32_t>(need_i - 1);
  }
  rwork.resize(allocated_length(lrw, need_r), read_real_fill(in));
  iwork.resize(allocated_length(liw, need_i), read_int_fill(in));
  const double inputs_r[] = {tstop, hmax, h0};
  for (std::size_t p = 0; p < 3 && p < rwork.size(); ++p) rwork[p] = inputs_r[p];
  const std::int32_t inputs_i[] = {ml, mu, maxord};
  for (std::size_t p = 0; p < 3 && p < iwork.size(); ++p) iwork[p] = inputs_i[p];

  earlier_set_up = step_set_up || earlier_history_survives;
  step_set_up = false;
  problem_inputs_finite = true;
  earlier_history_survives = false;
}

void Caller::read_next_call(ByteReader& in) {
  const std::uint8_t action = in.byte();
  if (info[0] == -1) {
    // After an error return: continue, start again, or do nothing about it.
    if (action < 96) {
      if (!earlier_history_survives) info[0] = 1;
    } else if (action < 160) {
      read_new_problem(in);
      return;
    } else if (action >= 224) {
      info[0] = in.flag() == 0 ? 2 : -2;
    }
  } else if (action >= 230) {
    read_new_problem(in);
    return;
  } else if (action >= 220) {
    info[0] = 7;
  }

  const std::uint8_t next = in.byte();
  if (next >= 128) tout = next < 240 ? t + read_interval(in) : in.real();

  if (in.chance(24)) {
    info[DAE_INFO_VECTOR_TOLERANCES - 1] = in.flag();
    size_tolerances();
  }
  if (in.chance(24)) read_tolerances(in);
  if (in.chance(24)) info[DAE_INFO_EVERY_STEP - 1] = in.flag();
  if (in.chance(24)) {
    info[DAE_INFO_USE_TSTOP - 1] = in.flag();
    if (rwork.size() >= 1) rwork[0] = in.chance(128) ? tout + read_interval(in) : in.real();
  }
  if (in.chance(24)) {
    info[DAE_INFO_USE_HMAX - 1] = in.flag();
    if (rwork.size() >= 2) rwork[1] = in.chance(200) ? std::fabs(read_interval(in)) : in.real();
  }
  if (in.chance(16)) info[DAE_INFO_NONNEGATIVE - 1] = in.flag();
}

void Caller::call() {
  dae_integrate(model_residual, &neq, &t, y.data(), yprime.data(), &tout, info.data(),
                rtol.data(), atol.data(), &idid, rwork.data(), &lrw, iwork.data(), &liw,
                reinterpret_cast<double*>(&model), user_ints, model_jacobian);
}

}  // namespace fuzz
