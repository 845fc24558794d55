! The DAE integrator for Fortran programs: bind(C) interfaces to the C entry
! points of dae/dae.h and dae/lu.h, the callback interfaces and the named
! constants.  Standard Fortran 2003; compile this file with the program
! (it holds interfaces and constants only) and link with libdae.
!
! Everything is passed by reference, as Fortran passes it, except the two
! callbacks, which are C function pointers: pass c_funloc(your_residual), and
! c_funloc(your_jacobian) or c_null_funptr when INFO(5) = 0.  The callbacks
! themselves must be bind(C) with the interfaces dae_residual_fn and
! dae_jacobian_fn below.  Integers are integer(c_int32_t), reals
! real(c_double).  Positions in INFO, RWORK and IWORK count from 1, as
! Fortran arrays do: info(DAE_INFO_START) is INFO(1).
!
! The sparse route (dae/sparse.h): a dae_sparsity holds c_loc of the
! caller's CSC arrays (index_base = 1: column starts and row indices count
! from 1, as Fortran's do); dae_sparse_solver_new makes the solver that
! dae_extensions%sparse_solver passes to dae_integrate_ext, and
! dae_sparse_solver_free frees it after the problem's last call.
module dae
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t, c_funptr, c_ptr, &
                                         c_char
  implicit none
  private
  public :: dae_sparsity, dae_sparsity_check, dae_sparsity_colour_columns
  public :: dae_sparse_solver_new, dae_sparse_solver_free, dae_sparse_solver_size
  public :: dae_sparse_solver_colours, dae_sparse_solver_peak_bytes, dae_required_lrw_sparse
  public :: dae_residual_fn, dae_jacobian_fn
  public :: dae_integrate, dae_required_lrw, dae_required_liw
  public :: dae_extensions, dae_extensions_default, dae_integrate_ext
  public :: dae_extensions_robust, dae_extensions_work_length, dae_extensions_init
  public :: dense_factor, dense_solve, band_factor, band_solve

  ! INFO positions.
  integer(c_int32_t), parameter, public :: DAE_INFO_START = 1
  integer(c_int32_t), parameter, public :: DAE_INFO_VECTOR_TOLERANCES = 2
  integer(c_int32_t), parameter, public :: DAE_INFO_EVERY_STEP = 3
  integer(c_int32_t), parameter, public :: DAE_INFO_USE_TSTOP = 4
  integer(c_int32_t), parameter, public :: DAE_INFO_USER_JACOBIAN = 5
  integer(c_int32_t), parameter, public :: DAE_INFO_BANDED = 6
  integer(c_int32_t), parameter, public :: DAE_INFO_USE_HMAX = 7
  integer(c_int32_t), parameter, public :: DAE_INFO_USE_H0 = 8
  integer(c_int32_t), parameter, public :: DAE_INFO_USE_MAXORD = 9
  integer(c_int32_t), parameter, public :: DAE_INFO_NONNEGATIVE = 10
  integer(c_int32_t), parameter, public :: DAE_INFO_COMPUTE_YPRIME = 11
  integer(c_int32_t), parameter, public :: DAE_INFO_READ = 11

  ! Result codes IDID.
  integer(c_int32_t), parameter, public :: DAE_IDID_STEP_TAKEN = 1
  integer(c_int32_t), parameter, public :: DAE_IDID_TSTOP_REACHED = 2
  integer(c_int32_t), parameter, public :: DAE_IDID_TOUT_REACHED = 3
  integer(c_int32_t), parameter, public :: DAE_IDID_TOO_MANY_STEPS = -1
  integer(c_int32_t), parameter, public :: DAE_IDID_TOO_MUCH_ACCURACY = -2
  integer(c_int32_t), parameter, public :: DAE_IDID_BAD_WEIGHT = -3
  integer(c_int32_t), parameter, public :: DAE_IDID_STEP_BELOW_RESOLUTION = -4
  integer(c_int32_t), parameter, public :: DAE_IDID_OUTPUT_NOT_FINITE = -5
  integer(c_int32_t), parameter, public :: DAE_IDID_ERROR_TEST_FAILED = -6
  integer(c_int32_t), parameter, public :: DAE_IDID_CORRECTOR_FAILED = -7
  integer(c_int32_t), parameter, public :: DAE_IDID_SINGULAR_MATRIX = -8
  integer(c_int32_t), parameter, public :: DAE_IDID_CORRECTOR_AND_ERROR_TEST = -9
  integer(c_int32_t), parameter, public :: DAE_IDID_IRES_MINUS_ONE = -10
  integer(c_int32_t), parameter, public :: DAE_IDID_IRES_MINUS_TWO = -11
  integer(c_int32_t), parameter, public :: DAE_IDID_INITIAL_YPRIME_FAILED = -12
  integer(c_int32_t), parameter, public :: DAE_IDID_ILLEGAL_INPUT = -33

  ! RWORK positions.
  integer(c_int32_t), parameter, public :: DAE_RWORK_TSTOP = 1
  integer(c_int32_t), parameter, public :: DAE_RWORK_HMAX = 2
  integer(c_int32_t), parameter, public :: DAE_RWORK_H = 3
  integer(c_int32_t), parameter, public :: DAE_RWORK_CURRENT_T = 4
  integer(c_int32_t), parameter, public :: DAE_RWORK_JAC_COEF = 5
  integer(c_int32_t), parameter, public :: DAE_RWORK_JAC_COEF_OLD = 6
  integer(c_int32_t), parameter, public :: DAE_RWORK_H_OLD = 7
  integer(c_int32_t), parameter, public :: DAE_RWORK_RATE_FACTOR = 8
  integer(c_int32_t), parameter, public :: DAE_RWORK_UNIT_ROUNDOFF = 9
  integer(c_int32_t), parameter, public :: DAE_RWORK_ALPHA_COEF = 11
  integer(c_int32_t), parameter, public :: DAE_RWORK_BETA_COEF = 17
  integer(c_int32_t), parameter, public :: DAE_RWORK_GAMMA_COEF = 23
  integer(c_int32_t), parameter, public :: DAE_RWORK_PSI_SUMS = 29
  integer(c_int32_t), parameter, public :: DAE_RWORK_SIGMA_COEF = 35
  integer(c_int32_t), parameter, public :: DAE_RWORK_HEAD = 40
  integer(c_int32_t), parameter, public :: DAE_RWORK_DELTA = 41

  ! IWORK positions.
  integer(c_int32_t), parameter, public :: DAE_IWORK_ML = 1
  integer(c_int32_t), parameter, public :: DAE_IWORK_MU = 2
  integer(c_int32_t), parameter, public :: DAE_IWORK_MAXORD = 3
  integer(c_int32_t), parameter, public :: DAE_IWORK_MATRIX_TYPE = 4
  integer(c_int32_t), parameter, public :: DAE_IWORK_MATRIX_STATE = 5
  integer(c_int32_t), parameter, public :: DAE_IWORK_PHASE = 6
  integer(c_int32_t), parameter, public :: DAE_IWORK_ORDER = 7
  integer(c_int32_t), parameter, public :: DAE_IWORK_LAST_ORDER = 8
  integer(c_int32_t), parameter, public :: DAE_IWORK_CONST_STEPS = 9
  integer(c_int32_t), parameter, public :: DAE_IWORK_STEPS_AT_ENTRY = 10
  integer(c_int32_t), parameter, public :: DAE_IWORK_STEP_COUNT = 11
  integer(c_int32_t), parameter, public :: DAE_IWORK_RESIDUAL_COUNT = 12
  integer(c_int32_t), parameter, public :: DAE_IWORK_JACOBIAN_COUNT = 13
  integer(c_int32_t), parameter, public :: DAE_IWORK_ERROR_TEST_FAILURES = 14
  integer(c_int32_t), parameter, public :: DAE_IWORK_CONVERGENCE_FAILURES = 15
  integer(c_int32_t), parameter, public :: DAE_IWORK_MATRIX_SIZE = 16
  integer(c_int32_t), parameter, public :: DAE_IWORK_STEP_STATE = 17
  integer(c_int32_t), parameter, public :: DAE_IWORK_STEP_FACTOR_STATUS = 18
  integer(c_int32_t), parameter, public :: DAE_IWORK_INITIAL_FACTOR_STATUS = 19
  integer(c_int32_t), parameter, public :: DAE_IWORK_HEAD = 20
  integer(c_int32_t), parameter, public :: DAE_IWORK_PIVOTS = 21

  ! matrix_type codes, IWORK(4).
  integer(c_int32_t), parameter, public :: DAE_MATRIX_DENSE_USER = 1
  integer(c_int32_t), parameter, public :: DAE_MATRIX_DENSE_DIFFERENCES = 2
  integer(c_int32_t), parameter, public :: DAE_MATRIX_NONE = 3
  integer(c_int32_t), parameter, public :: DAE_MATRIX_BAND_USER = 4
  integer(c_int32_t), parameter, public :: DAE_MATRIX_BAND_DIFFERENCES = 5
  integer(c_int32_t), parameter, public :: DAE_MATRIX_SPARSE_USER = 6
  integer(c_int32_t), parameter, public :: DAE_MATRIX_SPARSE_DIFFERENCES = 7
  integer(c_int32_t), parameter, public :: DAE_MATRIX_KRYLOV = 8

  ! hmin_rule codes of dae_extensions.
  integer(c_int32_t), parameter, public :: DAE_HMIN_SPECIFIED = 0
  integer(c_int32_t), parameter, public :: DAE_HMIN_CURRENT_T = 1
  integer(c_int32_t), parameter, public :: DAE_HMIN_GIVEN = 2

  ! constraint codes of dae_extensions%constraints.
  integer(c_int32_t), parameter, public :: DAE_CONSTRAINT_NONE = 0
  integer(c_int32_t), parameter, public :: DAE_CONSTRAINT_NONNEGATIVE = 1
  integer(c_int32_t), parameter, public :: DAE_CONSTRAINT_POSITIVE = 2
  integer(c_int32_t), parameter, public :: DAE_CONSTRAINT_NONPOSITIVE = -1
  integer(c_int32_t), parameter, public :: DAE_CONSTRAINT_NEGATIVE = -2

  ! dae_sparsity_check and dae_sparsity_colour_columns results (dae/sparse.h).
  integer(c_int32_t), parameter, public :: DAE_SPARSITY_OK = 0
  integer(c_int32_t), parameter, public :: DAE_SPARSITY_INVALID = -1
  integer(c_int32_t), parameter, public :: DAE_SPARSITY_NO_MEMORY = -2

  ! A sparsity pattern in CSC form, the C struct dae_sparsity: column_starts
  ! (size + 1 elements) and row_indices are c_loc of integer(c_int32_t)
  ! arrays with the target attribute, which must outlive the calls that
  ! read them (dae_sparse_solver_new copies them).
  type, bind(c) :: dae_sparsity
    integer(c_int32_t) :: size
    type(c_ptr) :: column_starts
    type(c_ptr) :: row_indices
    integer(c_int32_t) :: index_base
  end type dae_sparsity

  ! Extensions beyond the specified algorithm, for dae_integrate_ext; the
  ! C struct dae_extensions (see dae.h).  Start from dae_extensions_default(),
  ! which sets size and turns every extension off.
  type, bind(c) :: dae_extensions
    integer(c_int32_t) :: size
    integer(c_int32_t) :: increment_floor
    integer(c_int32_t) :: hmin_rule
    real(c_double) :: hmin
    integer(c_int32_t) :: max_steps_per_call
    ! Sign constraints per component (c_loc of NEQ integers, or c_null_ptr
    ! as dae_extensions_default sets it):
    ! DAE_CONSTRAINT_* below.
    type(c_ptr) :: constraints
    ! 1: the components with algebraic(i) /= 0 (c_loc of NEQ integers) are
    ! left out of the local error test.
    integer(c_int32_t) :: exclude_algebraic_from_error_test
    type(c_ptr) :: algebraic
    ! A sparse solver from dae_sparse_solver_new (C), or c_null_ptr.
    type(c_ptr) :: sparse_solver
    ! A Krylov solver set up by dae_krylov_solver_init (C), or c_null_ptr.
    type(c_ptr) :: krylov_solver
    ! The rules of the robust method (dae.h); `work` (c_loc of a real(c_double)
    ! array of dae_extensions_work_length(neq) elements) for those that keep
    ! state.
    integer(c_int32_t) :: order_one_hold
    integer(c_int32_t) :: strict_first_correction
    integer(c_int32_t) :: roundoff_rate
    integer(c_int32_t) :: adaptive_increments
    integer(c_int32_t) :: propagated_error
    type(c_ptr) :: work
    integer(c_int64_t) :: work_length
  end type dae_extensions

  abstract interface
    ! G(T, Y, YPRIME) into delta.  ires is 0 on entry; leave it 0, set it to
    ! -1 when G cannot be evaluated here (the step is retried smaller), or
    ! to -2 or less to end the integration.
    subroutine dae_residual_fn(t, y, yprime, delta, ires, user_reals, user_ints) bind(c)
      import :: c_double, c_int32_t
      real(c_double), intent(in) :: t
      real(c_double), intent(in) :: y(*), yprime(*)
      real(c_double), intent(inout) :: delta(*)
      integer(c_int32_t), intent(inout) :: ires
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_residual_fn

    ! PD = dG/dY + jac_coef * dG/dYPRIME into iter_matrix, which the
    ! integrator has set to zero: dense, PD(i, j) at element
    ! (j - 1) * NEQ + i; banded, PD(i, j) at (j - 1) * (2*ML + MU + 1)
    ! + i - j + ML + MU + 1.
    subroutine dae_jacobian_fn(t, y, yprime, iter_matrix, jac_coef, user_reals, &
                               user_ints) bind(c)
      import :: c_double, c_int32_t
      real(c_double), intent(in) :: t
      real(c_double), intent(in) :: y(*), yprime(*)
      real(c_double), intent(inout) :: iter_matrix(*)
      real(c_double), intent(in) :: jac_coef
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
    end subroutine dae_jacobian_fn
  end interface

  interface
    subroutine dae_integrate(residual, neq, t, y, yprime, tout, info, rtol, atol, &
                             idid, rwork, lrw, iwork, liw, user_reals, user_ints, &
                             jacobian) bind(c, name="dae_integrate")
      import :: c_double, c_int32_t, c_funptr
      type(c_funptr), value :: residual
      integer(c_int32_t), intent(in) :: neq
      real(c_double), intent(inout) :: t
      real(c_double), intent(inout) :: y(*), yprime(*)
      real(c_double), intent(in) :: tout
      integer(c_int32_t), intent(inout) :: info(*)
      real(c_double), intent(inout) :: rtol(*), atol(*)
      integer(c_int32_t), intent(inout) :: idid
      real(c_double), intent(inout) :: rwork(*)
      integer(c_int32_t), intent(in) :: lrw
      integer(c_int32_t), intent(inout) :: iwork(*)
      integer(c_int32_t), intent(in) :: liw
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
      type(c_funptr), value :: jacobian
    end subroutine dae_integrate

    function dae_extensions_default() bind(c, name="dae_extensions_default") result(defaults)
      import :: dae_extensions
      type(dae_extensions) :: defaults
    end function dae_extensions_default

    ! The defaults written into extensions, at most size bytes of it (pass
    ! c_sizeof(extensions)): safe with a later library whose struct is longer.
    subroutine dae_extensions_init(extensions, size) bind(c, name="dae_extensions_init")
      import :: dae_extensions, c_int32_t
      type(dae_extensions), intent(inout) :: extensions
      integer(c_int32_t), value :: size
    end subroutine dae_extensions_init

    ! The rules of the robust method switched on in extensions (work is
    ! then the caller's to set).
    subroutine dae_extensions_robust(extensions) bind(c, name="dae_extensions_robust")
      import :: dae_extensions
      type(dae_extensions), intent(inout) :: extensions
    end subroutine dae_extensions_robust

    ! The length of work for neq equations.
    function dae_extensions_work_length(neq) bind(c, name="dae_extensions_work_length") &
        result(length)
      import :: c_int32_t, c_int64_t
      integer(c_int32_t), value :: neq
      integer(c_int64_t) :: length
    end function dae_extensions_work_length

    ! dae_integrate with extensions.
    subroutine dae_integrate_ext(residual, neq, t, y, yprime, tout, info, rtol, atol, &
                                 idid, rwork, lrw, iwork, liw, user_reals, user_ints, &
                                 jacobian, extensions) bind(c, name="dae_integrate_ext")
      import :: c_double, c_int32_t, c_funptr, dae_extensions
      type(c_funptr), value :: residual
      integer(c_int32_t), intent(in) :: neq
      real(c_double), intent(inout) :: t
      real(c_double), intent(inout) :: y(*), yprime(*)
      real(c_double), intent(in) :: tout
      integer(c_int32_t), intent(inout) :: info(*)
      real(c_double), intent(inout) :: rtol(*), atol(*)
      integer(c_int32_t), intent(inout) :: idid
      real(c_double), intent(inout) :: rwork(*)
      integer(c_int32_t), intent(in) :: lrw
      integer(c_int32_t), intent(inout) :: iwork(*)
      integer(c_int32_t), intent(in) :: liw
      real(c_double), intent(inout) :: user_reals(*)
      integer(c_int32_t), intent(inout) :: user_ints(*)
      type(c_funptr), value :: jacobian
      type(dae_extensions), intent(in) :: extensions
    end subroutine dae_integrate_ext

    ! The required workspace lengths LRW and LIW for a problem: banded and
    ! user_jacobian are 0 or 1 as INFO(6) and INFO(5), maxord 1 to 5; -1 for
    ! arguments that describe no problem.
    function dae_required_lrw(neq, maxord, banded, user_jacobian, ml, mu) &
        bind(c, name="dae_required_lrw") result(lrw)
      import :: c_int32_t, c_int64_t
      integer(c_int32_t), value :: neq, maxord, banded, user_jacobian, ml, mu
      integer(c_int64_t) :: lrw
    end function dae_required_lrw

    function dae_required_liw(neq) bind(c, name="dae_required_liw") result(liw)
      import :: c_int32_t, c_int64_t
      integer(c_int32_t), value :: neq
      integer(c_int64_t) :: liw
    end function dae_required_liw

    ! The RWORK length with a sparse solver: the vectors only.
    function dae_required_lrw_sparse(neq, maxord) bind(c, name="dae_required_lrw_sparse") &
        result(lrw)
      import :: c_int32_t, c_int64_t
      integer(c_int32_t), value :: neq, maxord
      integer(c_int64_t) :: lrw
    end function dae_required_lrw_sparse

    ! DAE_SPARSITY_OK, or DAE_SPARSITY_INVALID with the first fault in
    ! message (at most message_capacity characters, the last a c_null_char).
    function dae_sparsity_check(pattern, message, message_capacity) &
        bind(c, name="dae_sparsity_check") result(status)
      import :: c_int32_t, c_char, dae_sparsity
      type(dae_sparsity), intent(in) :: pattern
      character(kind=c_char), intent(out) :: message(*)
      integer(c_int32_t), value :: message_capacity
      integer(c_int32_t) :: status
    end function dae_sparsity_check

    ! The colour of each column (counted from index_base); returns the
    ! number of colours, or a negative DAE_SPARSITY_ code.
    function dae_sparsity_colour_columns(pattern, colours) &
        bind(c, name="dae_sparsity_colour_columns") result(count)
      import :: c_int32_t, dae_sparsity
      type(dae_sparsity), intent(in) :: pattern
      integer(c_int32_t), intent(out) :: colours(*)
      integer(c_int32_t) :: count
    end function dae_sparsity_colour_columns

    ! The sparse solver of one problem, or c_null_ptr (c_associated is
    ! false) with the reason in message.
    function dae_sparse_solver_new(pattern, message, message_capacity) &
        bind(c, name="dae_sparse_solver_new") result(solver)
      import :: c_int32_t, c_char, c_ptr, dae_sparsity
      type(dae_sparsity), intent(in) :: pattern
      character(kind=c_char), intent(out) :: message(*)
      integer(c_int32_t), value :: message_capacity
      type(c_ptr) :: solver
    end function dae_sparse_solver_new

    subroutine dae_sparse_solver_free(solver) bind(c, name="dae_sparse_solver_free")
      import :: c_ptr
      type(c_ptr), value :: solver
    end subroutine dae_sparse_solver_free

    function dae_sparse_solver_size(solver) bind(c, name="dae_sparse_solver_size") result(n)
      import :: c_int32_t, c_ptr
      type(c_ptr), value :: solver
      integer(c_int32_t) :: n
    end function dae_sparse_solver_size

    ! Residual evaluations per difference matrix.
    function dae_sparse_solver_colours(solver) bind(c, name="dae_sparse_solver_colours") &
        result(count)
      import :: c_int32_t, c_ptr
      type(c_ptr), value :: solver
      integer(c_int32_t) :: count
    end function dae_sparse_solver_colours

    function dae_sparse_solver_peak_bytes(solver) bind(c, name="dae_sparse_solver_peak_bytes") &
        result(bytes)
      import :: c_int64_t, c_ptr
      type(c_ptr), value :: solver
      integer(c_int64_t) :: bytes
    end function dae_sparse_solver_peak_bytes

    ! The LU kernels of dae/lu.h: column-major matrices, pivots from 1.
    subroutine dense_factor(matrix, leading_dim, n, pivots, factor_status) &
        bind(c, name="dense_factor")
      import :: c_double, c_int32_t
      real(c_double), intent(inout) :: matrix(*)
      integer(c_int32_t), intent(in) :: leading_dim, n
      integer(c_int32_t), intent(out) :: pivots(*)
      integer(c_int32_t), intent(out) :: factor_status
    end subroutine dense_factor

    subroutine dense_solve(matrix, leading_dim, n, pivots, rhs, transposed) &
        bind(c, name="dense_solve")
      import :: c_double, c_int32_t
      real(c_double), intent(in) :: matrix(*)
      integer(c_int32_t), intent(in) :: leading_dim, n
      integer(c_int32_t), intent(in) :: pivots(*)
      real(c_double), intent(inout) :: rhs(*)
      integer(c_int32_t), intent(in) :: transposed
    end subroutine dense_solve

    subroutine band_factor(band, band_rows, n, ml, mu, pivots, factor_status) &
        bind(c, name="band_factor")
      import :: c_double, c_int32_t
      real(c_double), intent(inout) :: band(*)
      integer(c_int32_t), intent(in) :: band_rows, n, ml, mu
      integer(c_int32_t), intent(out) :: pivots(*)
      integer(c_int32_t), intent(out) :: factor_status
    end subroutine band_factor

    subroutine band_solve(band, band_rows, n, ml, mu, pivots, rhs, transposed) &
        bind(c, name="band_solve")
      import :: c_double, c_int32_t
      real(c_double), intent(in) :: band(*)
      integer(c_int32_t), intent(in) :: band_rows, n, ml, mu
      integer(c_int32_t), intent(in) :: pivots(*)
      real(c_double), intent(inout) :: rhs(*)
      integer(c_int32_t), intent(in) :: transposed
    end subroutine band_solve
  end interface
end module dae
