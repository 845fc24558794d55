! dae_extensions and dae_integrate_ext through the Fortran module: the
! derived type has the C struct's size and defaults, the defaults give every
! bit that dae_integrate gives, and a step limit set from Fortran reaches
! the integrator (IDID = -1 after exactly that many steps).  The problem is
! y' = -y, y(0) = 1, to t = 1.
module decay_problem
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
  end subroutine residual
end module decay_problem

program extensions
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t, c_funloc, c_null_funptr, &
                                         c_sizeof, c_associated
  use dae
  use decay_problem, only: residual
  implicit none

  integer(c_int32_t), parameter :: neq = 1, lrw = 200, liw = 100
  type(dae_extensions) :: ext, robust
  real(c_double) :: y_plain, y_ext, t_limited
  integer(c_int32_t) :: idid_plain, idid_ext, idid_limited, steps_limited
  integer(c_int64_t) :: work_length
  logical :: ok

  ok = .true.
  ext = dae_extensions_default()
  call check('size is the C struct''s', ext%size == c_sizeof(ext))
  call check('defaults are off', ext%increment_floor == 0 .and. &
             ext%hmin_rule == DAE_HMIN_SPECIFIED .and. transfer(ext%hmin, 0_c_int64_t) == 0_c_int64_t .and. &
             ext%max_steps_per_call == 0)
  call check('no constraints and no exclusion by default', .not. c_associated(ext%constraints) &
             .and. ext%exclude_algebraic_from_error_test == 0 .and. .not. c_associated(ext%algebraic))
  call check('the robust rules off by default, no work', ext%order_one_hold == 0 .and. &
             ext%strict_first_correction == 0 .and. ext%roundoff_rate == 0 .and. &
             ext%adaptive_increments == 0 .and. ext%propagated_error == 0 .and. &
             .not. c_associated(ext%work) .and. ext%work_length == 0_c_int64_t)
  robust = ext
  call dae_extensions_robust(robust)
  work_length = dae_extensions_work_length(3_c_int32_t)
  call check('the robust preset through the binding', robust%order_one_hold == 1 .and. &
             robust%adaptive_increments == 1 .and. robust%hmin_rule == DAE_HMIN_CURRENT_T .and. &
             work_length == 13_c_int64_t)

  call run(.false., ext, y_plain, idid_plain, t_limited, steps_limited)
  call run(.true., ext, y_ext, idid_ext, t_limited, steps_limited)
  call check('plain call reaches TOUT', idid_plain == DAE_IDID_TOUT_REACHED)
  call check('defaults give the same bits', idid_ext == idid_plain .and. &
             transfer(y_ext, 0_c_int64_t) == transfer(y_plain, 0_c_int64_t))

  ext%max_steps_per_call = 3
  call run(.true., ext, y_ext, idid_limited, t_limited, steps_limited)
  call check('step limit reaches the integrator', idid_limited == DAE_IDID_TOO_MANY_STEPS &
             .and. steps_limited == 3 .and. t_limited < 1.0_c_double)

  if (.not. ok) stop 1

contains

  subroutine run(with_ext, ext, y_end, idid, t_end, steps)
    logical, intent(in) :: with_ext
    type(dae_extensions), intent(in) :: ext
    real(c_double), intent(out) :: y_end, t_end
    integer(c_int32_t), intent(out) :: idid, steps
    real(c_double) :: t, y(1), yprime(1), rtol(1), atol(1), rwork(lrw), user_reals(1)
    integer(c_int32_t) :: info(15), iwork(liw), user_ints(1)

    t = 0.0_c_double
    y = 1.0_c_double
    yprime = -1.0_c_double
    rtol = 1.0e-8_c_double
    atol = 1.0e-10_c_double
    info = 0
    rwork = 0.0_c_double
    iwork = 0
    user_reals = 0.0_c_double
    user_ints = 0
    if (with_ext) then
      call dae_integrate_ext(c_funloc(residual), neq, t, y, yprime, 1.0_c_double, info, rtol, &
                             atol, idid, rwork, lrw, iwork, liw, user_reals, user_ints, &
                             c_null_funptr, ext)
    else
      call dae_integrate(c_funloc(residual), neq, t, y, yprime, 1.0_c_double, info, rtol, &
                         atol, idid, rwork, lrw, iwork, liw, user_reals, user_ints, &
                         c_null_funptr)
    end if
    y_end = y(1)
    t_end = t
    steps = iwork(DAE_IWORK_STEP_COUNT)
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
end program extensions
