// The 3-D Brusselator (examples/brusselator_model.h) on an m x m x m grid,
// 2 m^3 unknowns, by Newton-Krylov: the corrector's linear systems are
// solved by restarted GMRES with J v by residual differences, preconditioned
// by the reaction block of each cell (cj I minus the 2 x 2 reaction
// Jacobian), so that GMRES has only the diffusion left to resolve.  No
// matrix of the whole system is ever formed: the memory is a few vectors
// of N, whatever the grid.
//
//   brusselator_3d_krylov [--m M] [--route krylov|builtin|band] [--rtol R]
//                         [--tend T] [--outputs K] [--maxl L] [--alpha D]
//
// krylov (default): the reaction blocks by a user psetup / psolve, inverted
//   in closed form; builtin: the same blocks by the library's block-diagonal
//   preconditioner (block size 2) from differences of the reaction terms
//   alone; band: the banded direct route (ML = MU = 2 m^2), for comparison
//   on small grids only (its storage grows like m^5).
// rtol = atol = R (default 1e-6), K outputs evenly to T (default 4 to 1),
// Krylov dimension L (default 5), diffusion coefficient D (default 0.002;
// the larger, the more GMRES has to do beyond the reaction blocks).
// Prints per output t, the means of u and v, u and v at the corner cell and
// at the centre cell; then the counters, the time per step and the bytes
// per unknown (counted arrays and the process's peak resident size).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brusselator_model.h"
#include "dae/dae.h"
#include "dae/krylov.h"

namespace {

struct Arguments {
  std::int32_t m = 16;
  std::string route = "krylov";
  double rtol = 1e-6;
  double tend = 1.0;
  int outputs = 4;
  std::int32_t maxl = 5;
  double alpha = brusselator::kAlpha;
};

bool parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--m") a.m = std::atoi(value);
    else if (key == "--route") a.route = value;
    else if (key == "--rtol") a.rtol = std::atof(value);
    else if (key == "--tend") a.tend = std::atof(value);
    else if (key == "--outputs") a.outputs = std::atoi(value);
    else if (key == "--maxl") a.maxl = std::atoi(value);
    else if (key == "--alpha") a.alpha = std::atof(value);
    else return false;
  }
  if (argc % 2 == 0) return false;
  return a.m >= 2 && a.outputs >= 1 && a.tend > 0.0 && a.rtol > 0.0 && a.maxl >= 1 &&
         a.alpha >= 0.0 && (a.route == "krylov" || a.route == "builtin" || a.route == "band");
}

}  // namespace

constexpr const char* kUsage =
    "usage: brusselator_3d_krylov [--m M] [--route krylov|builtin|band] [--rtol R]\n"
    "                             [--tend T] [--outputs K] [--maxl L] [--alpha D]\n";

constexpr const char* kHelp =
    "The 3-D Brusselator on an M x M x M grid of the unit cube (N = 2 M^3 unknowns),\n"
    "integrated by Newton-Krylov: GMRES preconditioned by each cell's reaction block.\n"
    "  --m M        cells along each side (default 16; 80 gives N = 1 024 000)\n"
    "  --route      krylov: the reaction blocks by a user psetup/psolve (default);\n"
    "               builtin: the library's block-diagonal preconditioner (block 2);\n"
    "               band: the banded direct route, small grids only (memory ~ M^5)\n"
    "  --rtol R     rtol = atol = R (default 1e-6)\n"
    "  --tend T     end time (default 1)\n"
    "  --outputs K  K outputs evenly spaced up to T (default 4)\n"
    "  --maxl L     Krylov dimension (default 5)\n"
    "  --alpha D    diffusion coefficient (default 0.002; larger leaves GMRES more to do)\n"
    "Prints per output: t, mean(u), mean(v), u and v at the corner cell and at the\n"
    "centre cell; then the counters, the time per step and the bytes per unknown.\n";

int main(int argc, char** argv) {
  Arguments args;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (!parse(argc, argv, args)) {
    std::fprintf(stderr, "%s(--help explains the options)\n", kUsage);
    return 2;
  }
  brusselator::Grid grid = brusselator::make_grid(args.m, true, args.alpha);
  const std::int32_t neq = grid.equations();
  const std::int64_t cells = grid.cells();
  const bool band = args.route == "band";

  std::vector<double> y, yp;
  brusselator::initial_state(grid, y, yp);

  // The preconditioner and the Krylov solver: all storage is ours.
  brusselator::ReactionBlocks blocks;
  dae_block_diagonal_preconditioner builtin{};
  std::vector<double> builtin_storage;
  std::vector<std::int32_t> builtin_pivots;
  dae_krylov_problem problem{};
  if (args.route == "krylov") {
    blocks.cells = cells;
    blocks.inverse.resize(static_cast<std::size_t>(4 * cells));
    problem.psetup = brusselator::reaction_psetup;
    problem.psolve = brusselator::reaction_psolve;
    problem.preconditioner_data = &blocks;
  } else if (args.route == "builtin") {
    builtin_storage.resize(static_cast<std::size_t>(dae_block_diagonal_storage(neq, 2)));
    builtin_pivots.resize(static_cast<std::size_t>(neq));
    dae_block_diagonal_init(&builtin, neq, 2, brusselator::reaction_residual,
                            builtin_storage.data(), builtin_pivots.data());
    problem.psetup = dae_block_diagonal_psetup;
    problem.psolve = dae_block_diagonal_psolve;
    problem.preconditioner_data = &builtin;
  }
  dae_krylov_options options = dae_krylov_options_default();
  options.max_dimension = args.maxl;
  std::vector<double> krylov_work;
  dae_krylov_solver solver{};
  dae_extensions ext = dae_extensions_default();
  if (!band) {
    krylov_work.resize(
        static_cast<std::size_t>(dae_krylov_solver_workspace_size(neq, args.maxl)));
    if (dae_krylov_solver_init(&solver, &problem, &options, neq, krylov_work.data(),
                               static_cast<std::int64_t>(krylov_work.size())) !=
        DAE_KRYLOV_SUCCESS) {
      std::fprintf(stderr, "brusselator_3d_krylov: the Krylov solver refused its options\n");
      return 2;
    }
    ext.krylov_solver = &solver;
  }

  const std::int32_t half = grid.half_band();
  const std::int64_t lenrw = band ? dae_required_lrw(neq, 5, 1, 0, half, half)
                                  : dae_required_lrw_sparse(neq, 5);
  if (lenrw < 0 || lenrw > INT32_MAX) {
    std::fprintf(stderr, "brusselator_3d_krylov: the workspace does not fit in LRW\n");
    return 2;
  }
  const auto lrw = static_cast<std::int32_t>(lenrw);
  const auto liw = static_cast<std::int32_t>(dae_required_liw(neq));
  std::vector<double> rwork(static_cast<std::size_t>(lrw));
  std::vector<std::int32_t> iwork(static_cast<std::size_t>(liw));
  std::int32_t info[20] = {};
  info[DAE_INFO_BANDED - 1] = band ? 1 : 0;
  iwork[DAE_IWORK_ML - 1] = half;
  iwork[DAE_IWORK_MU - 1] = half;
  double rtol = args.rtol, atol = args.rtol;

  const std::int64_t centre =
      (static_cast<std::int64_t>(args.m / 2) * args.m + args.m / 2) * args.m + args.m / 2;
  std::printf("# 3-D Brusselator, m = %d, N = %d, alpha = %g, route %s, rtol = atol = %g\n",
              args.m, neq, args.alpha, args.route.c_str(), args.rtol);
  std::printf("# t mean(u) mean(v) u(corner) v(corner) u(centre) v(centre)\n");
  double t = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 1; k <= args.outputs; ++k) {
    const double tout = args.tend * k / args.outputs;
    std::int32_t idid = 0;
    do {  // IDID = -1: 500 steps in this call; go on from where it stopped
      dae_integrate_ext(brusselator::residual, &neq, &t, y.data(), yp.data(), &tout, info,
                        &rtol, &atol, &idid, rwork.data(), &lrw, iwork.data(), &liw,
                        grid.reals, grid.ints, nullptr, &ext);
      info[DAE_INFO_START - 1] = 1;
    } while (idid == DAE_IDID_TOO_MANY_STEPS);
    if (idid != DAE_IDID_TOUT_REACHED) {
      std::fprintf(stderr, "brusselator_3d_krylov: IDID = %d at t = %g (last Krylov result %d)\n",
                   idid, t, solver.last_result);
      return 1;
    }
    double su = 0.0, sv = 0.0;
    for (std::int64_t p = 0; p < cells; ++p) {
      su += y[2 * p];
      sv += y[2 * p + 1];
    }
    std::printf("%.10e %.10e %.10e %.10e %.10e %.10e %.10e\n", t, su / cells, sv / cells, y[0],
                y[1], y[2 * centre], y[2 * centre + 1]);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const long long steps = iwork[DAE_IWORK_STEP_COUNT - 1];
  std::printf("# steps %lld residual evaluations %d jacobian evaluations %d\n", steps,
              iwork[DAE_IWORK_RESIDUAL_COUNT - 1], iwork[DAE_IWORK_JACOBIAN_COUNT - 1]);
  if (!band) {
    const dae_krylov_counters& c = solver.counters;
    std::printf(
        "# linear iterations %lld jv evaluations %lld preconditioner setups %lld solves %lld "
        "linear convergence failures %lld\n",
        static_cast<long long>(c.linear_iterations), static_cast<long long>(c.jv_evaluations),
        static_cast<long long>(c.preconditioner_setups),
        static_cast<long long>(c.preconditioner_solves),
        static_cast<long long>(c.convergence_failures));
  }
  // What this program keeps: y, y', RWORK, IWORK, the Krylov workspace and
  // the preconditioner.
  const double counted =
      static_cast<double>((y.size() + yp.size() + rwork.size() + krylov_work.size() +
                           blocks.inverse.size() + builtin_storage.size()) *
                              sizeof(double) +
                          (iwork.size() + builtin_pivots.size()) * sizeof(std::int32_t));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("# seconds %.3f per step %.3e; bytes per unknown: counted %.1f, peak resident %.1f\n",
              seconds, steps > 0 ? seconds / static_cast<double>(steps) : 0.0, counted / neq,
              static_cast<double>(usage.ru_maxrss) * 1024.0 / neq);
  return 0;
}
