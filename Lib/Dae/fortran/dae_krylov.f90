! The Krylov route of dae_integrate_ext for Fortran programs: bind(C)
! interfaces to dae/krylov.h (restarted GMRES for the corrector's linear
! systems, no iteration matrix), its structs and constants.  Use it beside
! the module dae: fill a dae_krylov_problem (the preconditioner's callbacks
! as c_funloc of bind(C) procedures with the interfaces dae_psetup_fn and
! dae_psolve_fn below, or of the built-in ones), set up a dae_krylov_solver
! with dae_krylov_solver_init on a workspace the program owns, and pass
! c_loc(solver) as extensions%krylov_solver; RWORK then needs only
! dae_required_lrw_sparse(neq, maxord) elements (module dae), and INFO(6)
! must be 0.
module dae_krylov
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t, c_funptr, c_ptr
  implicit none
  private
  public :: dae_psetup_fn, dae_psolve_fn
  public :: dae_krylov_options, dae_krylov_counters, dae_krylov_problem, dae_krylov_solver
  public :: dae_krylov_options_default, dae_krylov_solver_workspace_size
  public :: dae_krylov_solver_init
  public :: dae_block_diagonal_preconditioner, dae_block_diagonal_storage
  public :: dae_block_diagonal_init, dae_block_diagonal_psetup, dae_block_diagonal_psolve
  public :: dae_banded_preconditioner, dae_banded_storage, dae_banded_init
  public :: dae_banded_psetup, dae_banded_psolve

  ! dae_krylov_options%preconditioning.
  integer(c_int32_t), parameter, public :: DAE_PRECONDITION_NONE = 0
  integer(c_int32_t), parameter, public :: DAE_PRECONDITION_LEFT = 1
  integer(c_int32_t), parameter, public :: DAE_PRECONDITION_RIGHT = 2
  ! Results of the set-up and the solve (dae_krylov_solver%last_result).
  integer(c_int32_t), parameter, public :: DAE_KRYLOV_SUCCESS = 0
  integer(c_int32_t), parameter, public :: DAE_KRYLOV_NOT_CONVERGED = 1
  integer(c_int32_t), parameter, public :: DAE_KRYLOV_PRECONDITIONER_RECOVERABLE = 2
  integer(c_int32_t), parameter, public :: DAE_KRYLOV_RESIDUAL_RECOVERABLE = 3
  integer(c_int32_t), parameter, public :: DAE_KRYLOV_PRECONDITIONER_FAILED = -1
  integer(c_int32_t), parameter, public :: DAE_KRYLOV_RESIDUAL_FAILED = -2
  integer(c_int32_t), parameter, public :: DAE_KRYLOV_ILLEGAL_INPUT = -3

  ! Start from dae_krylov_options_default(), which sets size.
  type, bind(c) :: dae_krylov_options
    integer(c_int32_t) :: size
    integer(c_int32_t) :: max_dimension
    integer(c_int32_t) :: max_restarts
    integer(c_int32_t) :: preconditioning
    real(c_double) :: tolerance_factor
    real(c_double) :: reorthogonalise_ratio
    real(c_double) :: increment_factor
  end type dae_krylov_options

  type, bind(c) :: dae_krylov_counters
    integer(c_int64_t) :: linear_iterations
    integer(c_int64_t) :: jv_evaluations
    integer(c_int64_t) :: jv_residuals
    integer(c_int64_t) :: preconditioner_setups
    integer(c_int64_t) :: preconditioner_solves
    integer(c_int64_t) :: convergence_failures
    integer(c_int64_t) :: restarts
    integer(c_int64_t) :: reorthogonalisations
  end type dae_krylov_counters

  ! residual, user_reals and user_ints are not used by the integration's
  ! route (it passes its own); jtimes, psetup and psolve may be
  ! c_null_funptr.
  type, bind(c) :: dae_krylov_problem
    type(c_funptr) :: residual
    type(c_funptr) :: jtimes
    type(c_funptr) :: psetup
    type(c_funptr) :: psolve
    type(c_ptr) :: preconditioner_data
    type(c_ptr) :: user_reals
    type(c_ptr) :: user_ints
  end type dae_krylov_problem

  ! Filled by dae_krylov_solver_init; the counters count on over calls.
  type, bind(c) :: dae_krylov_solver
    type(dae_krylov_problem) :: problem
    type(dae_krylov_options) :: options
    integer(c_int32_t) :: neq
    type(c_ptr) :: workspace
    integer(c_int64_t) :: workspace_length
    type(dae_krylov_counters) :: counters
    integer(c_int32_t) :: last_result
  end type dae_krylov_solver

  type, bind(c) :: dae_block_diagonal_preconditioner
    integer(c_int32_t) :: neq
    integer(c_int32_t) :: block
    type(c_funptr) :: residual
    type(c_ptr) :: storage
    type(c_ptr) :: pivots
    integer(c_int32_t) :: singular_block
  end type dae_block_diagonal_preconditioner

  type, bind(c) :: dae_banded_preconditioner
    integer(c_int32_t) :: neq
    integer(c_int32_t) :: ml
    integer(c_int32_t) :: mu
    type(c_funptr) :: jacobian
    type(c_funptr) :: approximate_residual
    type(c_ptr) :: storage
    type(c_ptr) :: pivots
    integer(c_int32_t) :: singular_column
  end type dae_banded_preconditioner

  abstract interface
    ! Prepares P ~ J = dG/dY + CJ dG/dYPRIME; ier (0 on entry): 0 ready,
    ! > 0 retry with a smaller step, < 0 end the integration.
    subroutine dae_psetup_fn(t, y, yprime, residual_value, cj, wt, ier, pdata, &
                             user_reals, user_ints) bind(c)
      import :: c_double, c_int32_t, c_ptr
      real(c_double), intent(in) :: t, cj
      real(c_double), intent(in) :: y(*), yprime(*), residual_value(*), wt(*)
      integer(c_int32_t), intent(inout) :: ier
      type(c_ptr), value :: pdata
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_psetup_fn

    ! z = P^-1 r; ier as for psetup.
    subroutine dae_psolve_fn(t, y, yprime, residual_value, r, z, cj, wt, ier, pdata, &
                             user_reals, user_ints) bind(c)
      import :: c_double, c_int32_t, c_ptr
      real(c_double), intent(in) :: t, cj
      real(c_double), intent(in) :: y(*), yprime(*), residual_value(*), r(*), wt(*)
      real(c_double), intent(inout) :: z(*)
      integer(c_int32_t), intent(inout) :: ier
      type(c_ptr), value :: pdata
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_psolve_fn
  end interface

  interface
    function dae_krylov_options_default() bind(c, name="dae_krylov_options_default") &
        result(options)
      import :: dae_krylov_options
      type(dae_krylov_options) :: options
    end function dae_krylov_options_default

    function dae_krylov_solver_workspace_size(neq, maxl) &
        bind(c, name="dae_krylov_solver_workspace_size") result(length)
      import :: c_int32_t, c_int64_t
      integer(c_int32_t), value :: neq, maxl
      integer(c_int64_t) :: length
    end function dae_krylov_solver_workspace_size

    ! DAE_KRYLOV_SUCCESS, or DAE_KRYLOV_ILLEGAL_INPUT.  workspace: c_loc of
    ! workspace_length reals, kept by the program as long as the solver.
    function dae_krylov_solver_init(solver, problem, options, neq, workspace, &
                                    workspace_length) &
        bind(c, name="dae_krylov_solver_init") result(code)
      import :: c_int32_t, c_int64_t, c_ptr, dae_krylov_solver, dae_krylov_problem, &
                dae_krylov_options
      type(dae_krylov_solver), intent(inout) :: solver
      type(dae_krylov_problem), intent(in) :: problem
      type(dae_krylov_options), intent(in) :: options
      integer(c_int32_t), value :: neq
      type(c_ptr), value :: workspace
      integer(c_int64_t), value :: workspace_length
      integer(c_int32_t) :: code
    end function dae_krylov_solver_init

    function dae_block_diagonal_storage(neq, block) &
        bind(c, name="dae_block_diagonal_storage") result(length)
      import :: c_int32_t, c_int64_t
      integer(c_int32_t), value :: neq, block
      integer(c_int64_t) :: length
    end function dae_block_diagonal_storage

    ! storage and pivots: c_loc of the program's arrays.
    function dae_block_diagonal_init(pc, neq, block, residual, storage, pivots) &
        bind(c, name="dae_block_diagonal_init") result(code)
      import :: c_int32_t, c_funptr, c_ptr, dae_block_diagonal_preconditioner
      type(dae_block_diagonal_preconditioner), intent(inout) :: pc
      integer(c_int32_t), value :: neq, block
      type(c_funptr), value :: residual
      type(c_ptr), value :: storage, pivots
      integer(c_int32_t) :: code
    end function dae_block_diagonal_init

    subroutine dae_block_diagonal_psetup(t, y, yprime, residual_value, cj, wt, ier, pdata, &
                                         user_reals, user_ints) &
        bind(c, name="dae_block_diagonal_psetup")
      import :: c_double, c_int32_t, c_ptr
      real(c_double), intent(in) :: t, cj
      real(c_double), intent(in) :: y(*), yprime(*), residual_value(*), wt(*)
      integer(c_int32_t), intent(inout) :: ier
      type(c_ptr), value :: pdata
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_block_diagonal_psetup

    subroutine dae_block_diagonal_psolve(t, y, yprime, residual_value, r, z, cj, wt, ier, &
                                         pdata, user_reals, user_ints) &
        bind(c, name="dae_block_diagonal_psolve")
      import :: c_double, c_int32_t, c_ptr
      real(c_double), intent(in) :: t, cj
      real(c_double), intent(in) :: y(*), yprime(*), residual_value(*), r(*), wt(*)
      real(c_double), intent(inout) :: z(*)
      integer(c_int32_t), intent(inout) :: ier
      type(c_ptr), value :: pdata
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_block_diagonal_psolve

    function dae_banded_storage(neq, ml, mu) bind(c, name="dae_banded_storage") &
        result(length)
      import :: c_int32_t, c_int64_t
      integer(c_int32_t), value :: neq, ml, mu
      integer(c_int64_t) :: length
    end function dae_banded_storage

    ! jacobian (dae_jacobian_fn) or approximate_residual (dae_residual_fn),
    ! the other c_null_funptr.
    function dae_banded_init(pc, neq, ml, mu, jacobian, approximate_residual, storage, &
                             pivots) bind(c, name="dae_banded_init") result(code)
      import :: c_int32_t, c_funptr, c_ptr, dae_banded_preconditioner
      type(dae_banded_preconditioner), intent(inout) :: pc
      integer(c_int32_t), value :: neq, ml, mu
      type(c_funptr), value :: jacobian, approximate_residual
      type(c_ptr), value :: storage, pivots
      integer(c_int32_t) :: code
    end function dae_banded_init

    subroutine dae_banded_psetup(t, y, yprime, residual_value, cj, wt, ier, pdata, &
                                 user_reals, user_ints) bind(c, name="dae_banded_psetup")
      import :: c_double, c_int32_t, c_ptr
      real(c_double), intent(in) :: t, cj
      real(c_double), intent(in) :: y(*), yprime(*), residual_value(*), wt(*)
      integer(c_int32_t), intent(inout) :: ier
      type(c_ptr), value :: pdata
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_banded_psetup

    subroutine dae_banded_psolve(t, y, yprime, residual_value, r, z, cj, wt, ier, pdata, &
                                 user_reals, user_ints) bind(c, name="dae_banded_psolve")
      import :: c_double, c_int32_t, c_ptr
      real(c_double), intent(in) :: t, cj
      real(c_double), intent(in) :: y(*), yprime(*), residual_value(*), r(*), wt(*)
      real(c_double), intent(inout) :: z(*)
      integer(c_int32_t), intent(inout) :: ier
      type(c_ptr), value :: pdata
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_banded_psolve
  end interface
end module dae_krylov
