! What the Fortran test program reads of the library: the globals that the glue fills and the
! glue routines that the start-up calls.
module library_side
  use, intrinsic :: iso_c_binding, only: c_char, c_int, c_ptr, c_size_t
  implicit none
  integer(c_int), bind(C, name='MPIR_Fortran_int_size') :: isize
  integer(c_int), bind(C, name='MPIR_Fortran_double_size') :: dsize
  integer(c_int), bind(C, name='MPIR_Fortran_true') :: ftrue
  integer(c_int), bind(C, name='MPIR_Fortran_false') :: ffalse
  type(c_ptr), bind(C, name='MPIR_Fortran_bottom') :: bottom
  type(c_ptr), bind(C, name='MPIR_Fortran_status_ignore') :: sign
  type(c_ptr), bind(C, name='MPIR_Fortran_statuses_ignore') :: ssign

  interface
    subroutine size_probe() bind(C, name='mpir_fortran_size_probe')
    end subroutine size_probe
    subroutine truth_init(t, f) bind(C, name='mpir_fortran_truth_init')
      import :: c_int
      integer(c_int) :: t, f
    end subroutine truth_init
    subroutine common_init() bind(C, name='mpir_fortran_common_init')
    end subroutine common_init
    integer(c_int) function iargc_glue() bind(C, name='mpir_iargc')
      import :: c_int
    end function iargc_glue
    subroutine getarg_glue(i, s, length) bind(C, name='mpir_getarg')
      import :: c_char, c_int, c_size_t
      integer(c_int) :: i
      character(kind=c_char) :: s(*)
      integer(c_size_t), value :: length
    end subroutine getarg_glue
  end interface
end module library_side
