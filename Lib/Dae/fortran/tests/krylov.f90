! The Krylov route through the Fortran modules: 1-D heat with a nonlinear
! sink on 20 points, integrated to t = 0.05 by the dense route and by GMRES
! with the built-in block-diagonal preconditioner (blocks of 4); the two
! agree to a few tolerances, the counters count, and the options' derived
! type has the C struct's size.
module heat_problem
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t
  implicit none
  private
  public :: residual, n

  integer(c_int32_t), parameter :: n = 20

contains

  subroutine residual(t, y, yprime, delta, ires, user_reals, user_ints) bind(c)
    real(c_double), intent(in) :: t
    real(c_double), intent(in) :: y(*), yprime(*)
    real(c_double), intent(inout) :: delta(*)
    integer(c_int32_t), intent(inout) :: ires
    real(c_double), intent(inout) :: user_reals(*)
    integer(c_int32_t), intent(inout) :: user_ints(*)
    real(c_double) :: c, left, right
    integer :: i
    c = real(n + 1, c_double)**2
    do i = 1, n
      left = 0.0_c_double
      right = 0.0_c_double
      if (i > 1) left = y(max(i - 1, 1))
      if (i < n) right = y(min(i + 1, n))
      delta(i) = yprime(i) - c * (left - 2.0_c_double * y(i) + right) + y(i) * y(i)
    end do
  end subroutine residual
end module heat_problem

program krylov
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t, c_funloc, &
                                         c_null_funptr, c_loc, c_sizeof
  use dae
  use dae_krylov
  use heat_problem, only: residual, n
  implicit none

  integer(c_int32_t), parameter :: block = 4, liw = 40 + n
  real(c_double), parameter :: tol = 1.0e-6_c_double, pi = 3.14159265358979323846_c_double
  real(c_double) :: y_dense(n), y_krylov(n)
  type(dae_krylov_options) :: options
  type(dae_krylov_problem) :: problem
  type(dae_krylov_solver), target :: solver
  type(dae_block_diagonal_preconditioner), target :: pc
  real(c_double), allocatable, target :: workspace(:), storage(:)
  integer(c_int32_t), allocatable, target :: pivots(:)
  type(dae_extensions) :: ext
  integer(c_int32_t) :: idid
  logical :: ok

  ok = .true.
  options = dae_krylov_options_default()
  if (options%size /= c_sizeof(options)) then
    print *, "dae_krylov_options: C size", options%size, "Fortran size", c_sizeof(options)
    ok = .false.
  end if

  ext = dae_extensions_default()
  call integrate(ext, y_dense, idid)
  if (idid /= DAE_IDID_TOUT_REACHED) then
    print *, "dense route: IDID =", idid
    ok = .false.
  end if

  allocate(storage(dae_block_diagonal_storage(n, block)), pivots(n))
  if (dae_block_diagonal_init(pc, n, block, c_funloc(residual), c_loc(storage), &
                              c_loc(pivots)) /= DAE_KRYLOV_SUCCESS) then
    print *, "dae_block_diagonal_init refused"
    ok = .false.
  end if
  problem%residual = c_funloc(residual)
  problem%jtimes = c_null_funptr
  problem%psetup = c_funloc(dae_block_diagonal_psetup)
  problem%psolve = c_funloc(dae_block_diagonal_psolve)
  problem%preconditioner_data = c_loc(pc)
  problem%user_reals = c_loc(storage)  ! not used by the integration's route
  problem%user_ints = c_loc(pivots)
  allocate(workspace(dae_krylov_solver_workspace_size(n, options%max_dimension)))
  if (dae_krylov_solver_init(solver, problem, options, n, c_loc(workspace), &
                             int(size(workspace), c_int64_t)) /= DAE_KRYLOV_SUCCESS) then
    print *, "dae_krylov_solver_init refused"
    ok = .false.
  end if
  ext%krylov_solver = c_loc(solver)
  call integrate(ext, y_krylov, idid)
  if (idid /= DAE_IDID_TOUT_REACHED) then
    print *, "Krylov route: IDID =", idid, " last result", solver%last_result
    ok = .false.
  end if
  if (maxval(abs(y_dense - y_krylov)) > 20.0_c_double * tol) then
    print *, "the routes differ by", maxval(abs(y_dense - y_krylov))
    ok = .false.
  end if
  if (solver%counters%linear_iterations < 1 .or. &
      solver%counters%jv_evaluations /= solver%counters%linear_iterations .or. &
      solver%counters%preconditioner_setups < 1 .or. &
      solver%counters%preconditioner_solves < solver%counters%linear_iterations) then
    print *, "counters:", solver%counters%linear_iterations, solver%counters%jv_evaluations, &
             solver%counters%preconditioner_setups, solver%counters%preconditioner_solves
    ok = .false.
  end if
  ! The main program's allocatables are never freed on their own.
  deallocate(storage, pivots, workspace)
  if (.not. ok) stop 1
  print *, "krylov: the Krylov route agrees with the dense route;", &
           solver%counters%linear_iterations, "GMRES iterations"

contains

  subroutine integrate(extensions, y, idid)
    type(dae_extensions), intent(in) :: extensions
    real(c_double), intent(out) :: y(n)
    integer(c_int32_t), intent(out) :: idid
    real(c_double) :: t, yprime(n), rtol(1), atol(1), reals(1), zero(n)
    real(c_double), allocatable :: rwork(:)
    integer(c_int32_t) :: info(20), iwork(liw), ints(1), lrw, ires, i
    t = 0.0_c_double
    do i = 1, n
      y(i) = sin(pi * i / (n + 1.0_c_double))
    end do
    zero = 0.0_c_double
    ires = 0
    call residual(t, y, zero, yprime, ires, reals, ints)
    yprime = -yprime
    info = 0
    iwork = 0
    rtol = tol
    atol = tol
    lrw = int(dae_required_lrw(n, 5_c_int32_t, 0_c_int32_t, 0_c_int32_t, 0_c_int32_t, &
                               0_c_int32_t), c_int32_t)
    allocate(rwork(lrw))
    rwork = 0.0_c_double
    call dae_integrate_ext(c_funloc(residual), n, t, y, yprime, 0.05_c_double, info, rtol, &
                           atol, idid, rwork, lrw, iwork, liw, reals, ints, c_null_funptr, &
                           extensions)
  end subroutine integrate
end program krylov
