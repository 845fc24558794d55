! The sparse route through the Fortran module: a pattern of 1-based CSC
! arrays, the solver made from it and passed in dae_extensions%sparse_solver,
! integrated by differences over the colouring and by a Jacobian that fills
! the pattern's values; both agree with the banded route to the tolerance.
! The problem: G_i = y_i' - (y_{i-1} - 2 y_i + y_{i+1}) / dx^2 + y_i^2 / 2 on
! 20 interior points, y = 0 at both ends, to t = 0.1; its pattern is
! tridiagonal, so the colouring uses 3 colours (ML + MU + 1).
module sparse_heat
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t
  implicit none
  private
  public :: neq, residual, jacobian

  integer(c_int32_t), parameter :: neq = 20
  real(c_double), parameter :: a = (neq + 1.0_c_double)**2

contains

  subroutine residual(t, y, yprime, delta, ires, user_reals, user_ints) bind(c)
    real(c_double), intent(in) :: t
    real(c_double), intent(in) :: y(*), yprime(*)
    real(c_double), intent(inout) :: delta(*)
    integer(c_int32_t), intent(inout) :: ires
    real(c_double), intent(inout) :: user_reals(*)
    integer(c_int32_t), intent(inout) :: user_ints(*)
    integer :: i
    delta(1) = yprime(1) - a * (-2.0_c_double * y(1) + y(2)) + 0.5_c_double * y(1)**2
    do i = 2, neq - 1
      delta(i) = yprime(i) - a * (y(i - 1) - 2.0_c_double * y(i) + y(i + 1)) + &
                 0.5_c_double * y(i)**2
    end do
    delta(neq) = yprime(neq) - a * (y(neq - 1) - 2.0_c_double * y(neq)) + &
                 0.5_c_double * y(neq)**2
  end subroutine residual

  ! The values of the tridiagonal pattern in its CSC order: column j holds
  ! rows j - 1, j, j + 1 (those that exist).
  subroutine jacobian(t, y, yprime, values, cj, user_reals, user_ints) bind(c)
    real(c_double), intent(in) :: t
    real(c_double), intent(in) :: y(*), yprime(*)
    real(c_double), intent(inout) :: values(*)
    real(c_double), intent(in) :: cj
    real(c_double), intent(inout) :: user_reals(*)
    integer(c_int32_t), intent(inout) :: user_ints(*)
    integer :: j, k
    k = 0
    do j = 1, neq
      if (j > 1) then
        k = k + 1
        values(k) = -a
      end if
      k = k + 1
      values(k) = 2.0_c_double * a + y(j) + cj
      if (j < neq) then
        k = k + 1
        values(k) = -a
      end if
    end do
  end subroutine jacobian
end module sparse_heat

program sparse
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t, c_char, c_loc, &
                                         c_funloc, c_null_funptr, c_ptr, c_associated, &
                                         c_null_char
  use dae
  use sparse_heat, only: neq, residual, jacobian
  implicit none

  integer(c_int32_t), parameter :: nnz = 3 * neq - 2, liw = 20 + neq
  integer(c_int32_t), target :: starts(neq + 1), rows(nnz), bad_rows(nnz)
  integer(c_int32_t) :: colours(neq), count, status, idid
  integer(c_int64_t) :: peak
  type(dae_sparsity) :: pattern, bad
  type(c_ptr) :: solver
  character(kind=c_char) :: message(200)
  real(c_double) :: y_band(neq), y_differences(neq), y_jacobian(neq)
  logical :: ok
  integer :: j, k

  ok = .true.
  ! The tridiagonal pattern, counted from 1.
  k = 0
  do j = 1, neq
    starts(j) = k + 1
    if (j > 1) then
      k = k + 1
      rows(k) = j - 1
    end if
    k = k + 1
    rows(k) = j
    if (j < neq) then
      k = k + 1
      rows(k) = j + 1
    end if
  end do
  starts(neq + 1) = k + 1
  pattern = dae_sparsity(neq, c_loc(starts), c_loc(rows), 1)

  call check('the pattern is valid', dae_sparsity_check(pattern, message, 200) == DAE_SPARSITY_OK)
  count = dae_sparsity_colour_columns(pattern, colours)
  call check('a band of ML = MU = 1 takes 3 colours, counted from 1', count == 3 .and. &
             minval(colours) == 1 .and. maxval(colours) == 3)
  bad_rows = rows
  bad_rows(nnz) = neq + 1
  bad = dae_sparsity(neq, c_loc(starts), c_loc(bad_rows), 1)
  status = dae_sparsity_check(bad, message, 200)
  call check('a row out of range is refused, with words', status == DAE_SPARSITY_INVALID .and. &
             message(1) /= c_null_char)

  solver = dae_sparse_solver_new(pattern, message, 200)
  if (.not. c_associated(solver)) then
    write (*, '(a)') 'skipped: no sparse solver (the library was built without KLU)'
    stop 77
  end if
  count = dae_sparse_solver_colours(solver)
  status = dae_sparse_solver_size(solver)
  call check('the solver has the size and the colours', status == neq .and. count == 3)

  call run(.false., .false., y_band, idid)
  call check('banded route reaches TOUT', idid == DAE_IDID_TOUT_REACHED)
  call run(.true., .false., y_differences, idid)
  call check('sparse route by differences reaches TOUT', idid == DAE_IDID_TOUT_REACHED)
  call run(.true., .true., y_jacobian, idid)
  call check('sparse route by the Jacobian reaches TOUT', idid == DAE_IDID_TOUT_REACHED)
  call check('the routes agree to the tolerance', &
             maxval(abs(y_differences - y_band)) < 1.0e-6_c_double .and. &
             maxval(abs(y_jacobian - y_band)) < 1.0e-6_c_double)
  peak = dae_sparse_solver_peak_bytes(solver)
  call check('the solver held memory', peak > 0_c_int64_t)
  call dae_sparse_solver_free(solver)

  if (.not. ok) stop 1

contains

  subroutine run(sparse_route, with_jacobian, y_end, idid)
    logical, intent(in) :: sparse_route, with_jacobian
    real(c_double), intent(out) :: y_end(neq)
    integer(c_int32_t), intent(out) :: idid
    type(dae_extensions) :: ext
    real(c_double) :: t, y(neq), yprime(neq), rtol(1), atol(1), user_reals(1)
    real(c_double), allocatable :: rwork(:)
    integer(c_int32_t) :: info(15), iwork(liw), user_ints(1), lrw
    real(c_double) :: dx

    dx = 1.0_c_double / (neq + 1)
    do j = 1, neq
      y(j) = sin(3.141592653589793_c_double * j * dx)
    end do
    yprime = 0.0_c_double
    t = 0.0_c_double
    call residual(t, y, yprime, yprime, idid, user_reals, user_ints)
    yprime = -yprime  ! G(t, y, 0) = -y': now G(t, y, y') = 0
    rtol = 1.0e-8_c_double
    atol = 1.0e-8_c_double
    info = 0
    iwork = 0
    user_reals = 0.0_c_double
    user_ints = 0
    ext = dae_extensions_default()
    if (sparse_route) then
      ext%sparse_solver = solver
      if (with_jacobian) info(DAE_INFO_USER_JACOBIAN) = 1
      lrw = int(dae_required_lrw_sparse(neq, 5), c_int32_t)
    else
      info(DAE_INFO_BANDED) = 1
      iwork(DAE_IWORK_ML) = 1
      iwork(DAE_IWORK_MU) = 1
      lrw = int(dae_required_lrw(neq, 5, 1, 0, 1, 1), c_int32_t)
    end if
    allocate (rwork(lrw))
    rwork = 0.0_c_double
    if (with_jacobian) then
      call dae_integrate_ext(c_funloc(residual), neq, t, y, yprime, 0.1_c_double, info, rtol, &
                             atol, idid, rwork, lrw, iwork, liw, user_reals, user_ints, &
                             c_funloc(jacobian), ext)
    else
      call dae_integrate_ext(c_funloc(residual), neq, t, y, yprime, 0.1_c_double, info, rtol, &
                             atol, idid, rwork, lrw, iwork, liw, user_reals, user_ints, &
                             c_null_funptr, ext)
    end if
    if (sparse_route) call check('IWORK(4) names the sparse route', &
                                 iwork(DAE_IWORK_MATRIX_TYPE) == merge(DAE_MATRIX_SPARSE_USER, &
                                 DAE_MATRIX_SPARSE_DIFFERENCES, with_jacobian))
    y_end = y
  end subroutine run

  subroutine check(what, passed)
    character(len=*), intent(in) :: what
    logical, intent(in) :: passed
    if (passed) then
      write (*, '(a, a)') 'passed: ', what
    else
      write (*, '(a, a)') 'FAILED: ', what
      ok = .false.
    end if
  end subroutine check
end program sparse
