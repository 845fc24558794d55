! The LU kernels called through the Fortran module: the tridiagonal,
! unsymmetric system A x = b and its transpose, with A stored dense and
! banded, must give back x = (1, 2, 3).
!   A = | 4 1 0 |    A x = (6, 15, 24),  A^T x = (8, 20, 20).
!       | 2 5 1 |
!       | 0 3 6 |
! Prints one line per case and stops with status 1 when any is wrong.
program lu_kernels
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t
  use dae, only: dense_factor, dense_solve, band_factor, band_solve
  implicit none

  integer(c_int32_t), parameter :: n = 3, ml = 1, mu = 1, band_rows = 2 * ml + mu + 1
  real(c_double), parameter :: x(n) = [1.0_c_double, 2.0_c_double, 3.0_c_double]
  real(c_double), parameter :: b(n) = [6.0_c_double, 15.0_c_double, 24.0_c_double]
  real(c_double), parameter :: bt(n) = [8.0_c_double, 20.0_c_double, 20.0_c_double]
  real(c_double) :: dense(n, n), band(band_rows, n), rhs(n)
  integer(c_int32_t) :: pivots(n), status, i, j
  logical :: ok

  ok = .true.

  dense = reshape([4.0_c_double, 2.0_c_double, 0.0_c_double, &
                   1.0_c_double, 5.0_c_double, 3.0_c_double, &
                   0.0_c_double, 1.0_c_double, 6.0_c_double], [n, n])
  call dense_factor(dense, n, n, pivots, status)
  call check('dense factor status', status == 0)
  rhs = b
  call dense_solve(dense, n, n, pivots, rhs, 0_c_int32_t)
  call check('dense solve', all(abs(rhs - x) <= 1.0e-13_c_double))
  rhs = bt
  call dense_solve(dense, n, n, pivots, rhs, 1_c_int32_t)
  call check('dense transposed solve', all(abs(rhs - x) <= 1.0e-13_c_double))

  ! Element (i, j) in row i - j + ml + mu + 1 of column j; rows 1 .. ml are
  ! the kernels' work space.
  band = 0.0_c_double
  do j = 1, n
    do i = max(1, j - mu), min(n, j + ml)
      band(i - j + ml + mu + 1, j) = a(i, j)
    end do
  end do
  call band_factor(band, band_rows, n, ml, mu, pivots, status)
  call check('band factor status', status == 0)
  rhs = b
  call band_solve(band, band_rows, n, ml, mu, pivots, rhs, 0_c_int32_t)
  call check('band solve', all(abs(rhs - x) <= 1.0e-13_c_double))
  rhs = bt
  call band_solve(band, band_rows, n, ml, mu, pivots, rhs, 1_c_int32_t)
  call check('band transposed solve', all(abs(rhs - x) <= 1.0e-13_c_double))

  if (.not. ok) stop 1

contains

  real(c_double) function a(i, j)
    integer(c_int32_t), intent(in) :: i, j
    real(c_double), parameter :: full(n, n) = reshape([4.0_c_double, 2.0_c_double, 0.0_c_double, &
                                                       1.0_c_double, 5.0_c_double, 3.0_c_double, &
                                                       0.0_c_double, 1.0_c_double, 6.0_c_double], &
                                                      [n, n])
    a = full(i, j)
  end function a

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
end program lu_kernels
