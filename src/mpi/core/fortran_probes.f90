! The facts that only the Fortran compiler knows, handed to the library during start-up: the
! byte sizes of INTEGER and DOUBLE PRECISION, the bit patterns of .TRUE. and .FALSE., and the
! address of the COMMON block that mpif.h declares (MPI_BOTTOM and the status-ignore words).
! Every routine has a C name of its own; the library side takes plain addresses (assumed-type
! dummies pass just the address).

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
