! The facts that only the Fortran compiler knows, handed to the library during start-up: the
! byte sizes of INTEGER and DOUBLE PRECISION, the bit patterns of .TRUE. and .FALSE., the
! address of the COMMON block that mpif.h declares (MPI_BOTTOM and the status-ignore words),
! and the command line as the Fortran run-time sees it. Every routine has a C name of its own;
! the library side takes plain addresses (assumed-type dummies pass just the address).

subroutine mpir_fortran_size_probe() bind(C, name='mpir_fortran_size_probe')
  implicit none
  interface
    subroutine size_init(a1, a2, d1, d2) bind(C, name='MPIR_Fortran_size_init')
      type(*) :: a1, a2, d1, d2
    end subroutine size_init
  end interface
  integer :: ints(2)
  double precision :: doubles(2)

  call size_init(ints(1), ints(2), doubles(1), doubles(2))
end subroutine mpir_fortran_size_probe

subroutine mpir_fortran_truth_init(true_value, false_value) &
    bind(C, name='mpir_fortran_truth_init')
  use, intrinsic :: iso_c_binding, only: c_int
  implicit none
  integer(c_int), intent(out) :: true_value, false_value

  true_value = transfer(.true., true_value)
  false_value = transfer(.false., false_value)
end subroutine mpir_fortran_truth_init

subroutine mpir_fortran_common_init() bind(C, name='mpir_fortran_common_init')
  implicit none
  include 'mpif.h'
  interface
    subroutine common_init(first) bind(C, name='MPIR_Fortran_common_init')
      type(*) :: first
    end subroutine common_init
  end interface

  call common_init(MPI_BOTTOM)
end subroutine mpir_fortran_common_init

function mpir_iargc() bind(C, name='mpir_iargc') result(count)
  use, intrinsic :: iso_c_binding, only: c_int
  implicit none
  integer(c_int) :: count

  count = command_argument_count()
end function mpir_iargc

! Argument i (0 is the program name) into s(1:length), cut at length and padded with blanks;
! an index outside the command line leaves only blanks.
subroutine mpir_getarg(i, s, length) bind(C, name='mpir_getarg')
  use, intrinsic :: iso_c_binding, only: c_char, c_int, c_size_t
  implicit none
  integer(c_int), intent(in) :: i
  integer(c_size_t), value :: length
  character(kind=c_char), intent(out) :: s(length)
  character(len=length) :: argument
  integer(c_size_t) :: k

  argument = ' '
  if (i >= 0) call get_command_argument(i, argument)
  do k = 1, length
    s(k) = argument(k:k)
  end do
end subroutine mpir_getarg
