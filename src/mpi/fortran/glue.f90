! The command line as the Fortran run-time sees it, for MPI_INIT's Fortran entry. Every
! routine has a C name of its own.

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
