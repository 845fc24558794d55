// The names an interface gives the integrator's options, for the texts that
// name them: the problems Options::problems finds, the remedies a Diagnosis
// proposes and the words of Result::message.  The defaults are the C++
// names (fields of dae::Options); a wrapper in another language passes its
// own, so that its users read the names they write.
//
// Included by dae/integrator.hpp; not meant to be included alone.
#pragma once

#include <string>

namespace dae {

struct OptionNames {
  std::string rtol = "rtol";
  std::string atol = "atol";
  std::string tstop = "tstop";
  std::string hmax = "hmax";
  std::string h0 = "h0";
  std::string max_order = "max_order";
  std::string band_lower = "band.lower";
  std::string band_upper = "band.upper";
  std::string max_steps = "max_steps";
  std::string hmin = "extensions.hmin";
  std::string increment_floor = "extensions.increment_floor";
  std::string constraints = "extensions.constraints";
  std::string exclude_algebraic_from_error_test = "extensions.exclude_algebraic_from_error_test";
  std::string compute_initial_yprime = "compute_initial_yprime";
  std::string initial_condition = "initial_condition";
  std::string algebraic = "algebraic";
  std::string sparsity = "sparsity";
  // How to lift the step limit, said after the name of max_steps.
  std::string no_step_limit = "std::nullopt";
  // The Krylov route (Options::krylov).
  std::string krylov = "krylov";
  std::string band = "band";
  std::string krylov_max_dimension = "krylov.max_dimension";
  std::string krylov_max_restarts = "krylov.max_restarts";
  std::string krylov_tolerance_factor = "krylov.tolerance_factor";
  std::string krylov_reorthogonalise_ratio = "krylov.reorthogonalise_ratio";
  std::string krylov_increment_factor = "krylov.increment_factor";
  std::string krylov_preconditioning = "krylov.preconditioning";
  std::string psetup = "krylov.psetup";
  std::string psolve = "krylov.psolve";
  std::string block_diagonal = "krylov.block_diagonal";
  std::string block_size = "krylov.block_diagonal->block";
  std::string banded_preconditioner = "krylov.banded";
  std::string banded_lower = "krylov.banded->lower";
  std::string banded_upper = "krylov.banded->upper";
};

}  // namespace dae
