// The Krylov route of dae::Integrator (Options::krylov): the C solver of
// dae/krylov.h with its workspace and preconditioner storage, kept with the
// integrator across calls, and the C callbacks through which it reaches the
// C++ callables of dae::Krylov.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dae/integrator.hpp"
#include "dae/krylov.h"

namespace dae::detail {

class KrylovRoute {
 public:
  KrylovRoute(const Krylov& krylov, std::int32_t neq);
  KrylovRoute(const KrylovRoute&) = delete;  // the solver points into *this
  KrylovRoute& operator=(const KrylovRoute&) = delete;

  dae_krylov_solver* solver() { return &solver_; }
  const Krylov& options() const { return krylov_; }
  std::int32_t neq() const { return solver_.neq; }
  KrylovStatistics statistics() const;
  // A new problem (construction, restart, a start after a failure).
  void reset_counters() { solver_.counters = dae_krylov_counters{}; }
  // The last set-up or solve ended the integration through psetup or psolve.
  bool preconditioner_stopped() const {
    return solver_.last_result == DAE_KRYLOV_PRECONDITIONER_FAILED;
  }

 private:
  Krylov krylov_;
  std::vector<double> workspace_;
  std::vector<double> storage_;      // a built-in preconditioner's matrix
  std::vector<std::int32_t> pivots_;
  dae_block_diagonal_preconditioner block_{};
  dae_banded_preconditioner band_{};
  dae_krylov_solver solver_{};
};

// The route for these options, or null when they choose none.  Options
// already checked (Options::problems).
std::unique_ptr<KrylovRoute> make_krylov_route(const Options& options, std::int32_t neq);

// The problems of Options::krylov, appended to `out`.
void check_krylov(const Options& options, std::int32_t size, const OptionNames& names,
                  std::vector<std::string>& out);

}  // namespace dae::detail
