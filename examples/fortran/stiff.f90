! A small stiff system solved from Fortran through the dae module.
!
!   y1' = -y1
!   y2' = -10000 (y2 - y1) - y1
!   0   = y3 - (y1 + y2)
!
! with y(0) = (1, 2, 3).  The exact solution is y1 = exp(-t),
! y2 = exp(-t) + exp(-10000 t), y3 = y1 + y2: a transient that dies out in
! about 1/10000 and a slow decay that lasts.  An explicit method would need
! steps shorter than 1/5000 for as long as the integration runs; the BDF
! integrator lengthens its steps once the transient has gone.
!
! Prints, for each output point, t and y1, y2, y3, then the number of steps.
! The residual G(T, Y, YPRIME) of the system above.
module stiff_problem
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t
  implicit none
  private
  public :: residual

contains

  subroutine residual(t, y, yprime, delta, ires, user_reals, user_ints) bind(c)
    real(c_double), intent(in) :: t
    real(c_double), intent(in) :: y(*), yprime(*)
    real(c_double), intent(inout) :: delta(*)
    integer(c_int32_t), intent(inout) :: ires
    real(c_double), intent(inout) :: user_reals(*)
    integer(c_int32_t), intent(inout) :: user_ints(*)

    delta(1) = yprime(1) + y(1)
    delta(2) = yprime(2) + 10000.0_c_double * (y(2) - y(1)) + y(1)
    delta(3) = y(3) - (y(1) + y(2))
  end subroutine residual
end module stiff_problem

program stiff
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_funloc, c_null_funptr
  use dae
  use stiff_problem, only: residual
  implicit none

  integer(c_int32_t), parameter :: neq = 3, maxord = 5
  integer(c_int32_t), parameter :: npoints = 6
  real(c_double), parameter :: touts(npoints) = &
      [1.0e-4_c_double, 1.0e-3_c_double, 1.0e-2_c_double, 0.1_c_double, 1.0_c_double, &
       10.0_c_double]
  real(c_double), allocatable :: rwork(:)
  integer(c_int32_t), allocatable :: iwork(:)
  real(c_double) :: t, y(neq), yprime(neq), rtol(1), atol(1), user_reals(1)
  integer(c_int32_t) :: info(15), idid, lrw, liw, user_ints(1), k

  lrw = int(dae_required_lrw(neq, maxord, 0_c_int32_t, 0_c_int32_t, 0_c_int32_t, &
                             0_c_int32_t), c_int32_t)
  liw = int(dae_required_liw(neq), c_int32_t)
  allocate(rwork(lrw), iwork(liw))
  rwork = 0.0_c_double
  iwork = 0

  ! A consistent start: y' from the differential equations, y3' = y1' + y2'.
  t = 0.0_c_double
  y = [1.0_c_double, 2.0_c_double, 3.0_c_double]
  yprime = [-1.0_c_double, -10001.0_c_double, -10002.0_c_double]
  info = 0
  rtol = 1.0e-8_c_double
  atol = 1.0e-10_c_double
  user_reals = 0.0_c_double
  user_ints = 0

  do k = 1, npoints
    call dae_integrate(c_funloc(residual), neq, t, y, yprime, touts(k), info, rtol, atol, &
                       idid, rwork, lrw, iwork, liw, user_reals, user_ints, c_null_funptr)
    if (idid < 0) then
      write (*, '(a, i0)') 'dae_integrate failed: IDID = ', idid
      stop 1
    end if
    write (*, '(a, es10.3, 3(a, es22.15))') 't =', t, '  y1 =', y(1), '  y2 =', y(2), &
        '  y3 =', y(3)
  end do
  write (*, '(a, i0)') 'steps = ', iwork(DAE_IWORK_STEP_COUNT)
  deallocate(rwork, iwork)
end program stiff
