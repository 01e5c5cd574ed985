! The Fortran half of exchange.c: completes a request that C made, writing the status, and
! shows that MPI_STATUS_IGNORE stays as it was.
subroutine complete_in_fortran(request, status, ierr) bind(C, name='complete_in_fortran')
  implicit none
  include 'mpif.h'
  integer :: request, ierr, status(MPI_STATUS_SIZE), other, marker
  marker = MPI_STATUS_IGNORE
  call mpi_wait(request, status, ierr)
  other = MPI_REQUEST_NULL
  call mpi_wait(other, MPI_STATUS_IGNORE, ierr)
  if (MPI_STATUS_IGNORE /= marker) ierr = -1
end subroutine complete_in_fortran
