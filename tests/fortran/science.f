! A program in the manner of scientific codes: INCLUDE 'mpif.h', no
! explicit interfaces, DOUBLE PRECISION and INTEGER arrays as buffers.
! Written in the form that reads the same as fixed and as free source
! (statements from column 7, "!" comments, a continued line ends with
! "&" in column 73 and the next has "&" in column 6), so the build
! compiles it both ways. Every rank checks its own results
! and stops with a failure code on the first wrong one.
      PROGRAM SCIENCE
      IMPLICIT NONE
      INCLUDE 'mpif.h'
      INTEGER NMAX
      PARAMETER (NMAX=64)
      DOUBLE PRECISION A(100), B(100), T0, T1, XMAX
      INTEGER SBUF(NMAX), RBUF(NMAX), REQ(2*NMAX)
      INTEGER STATS(MPI_STATUS_SIZE, 2*NMAX), STATUS(MPI_STATUS_SIZE)
      INTEGER INBOX(NMAX)
      INTEGER RANK, NPROC, IERR, I, J, NREQ, LEFT, RIGHT, GOT
      INTEGER HALF, HRANK, HSIZE, HSUM, WANT
      CALL MPI_INIT(IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_INIT')
      CALL MPI_COMM_RANK(MPI_COMM_WORLD, RANK, IERR)
      CALL MPI_COMM_SIZE(MPI_COMM_WORLD, NPROC, IERR)
      CALL CHECK(NPROC .LE. NMAX, 'too many ranks')
      T0 = MPI_WTIME()
!
! Sum and maximum over DOUBLE PRECISION arrays.
      DO 10 I = 1, 100
        A(I) = DBLE(RANK + I) + 0.5D0
   10 CONTINUE
      CALL MPI_ALLREDUCE(A, B, 100, MPI_DOUBLE_PRECISION, MPI_SUM,      &
     &     MPI_COMM_WORLD, IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_ALLREDUCE')
      DO 20 I = 1, 100
        XMAX = DBLE(NPROC * I) + DBLE(NPROC * (NPROC - 1)) / 2D0
        XMAX = XMAX + 0.5D0 * NPROC
        CALL CHECK(ABS(B(I) - XMAX) .LT. 1D-9, 'allreduce sum')
   20 CONTINUE
      B(1) = -1D0
      CALL MPI_REDUCE(A, B, 100, MPI_DOUBLE_PRECISION, MPI_MAX, 0,      &
     &     MPI_COMM_WORLD, IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_REDUCE')
      IF (RANK .EQ. 0) THEN
        DO 30 I = 1, 100
          XMAX = DBLE(NPROC - 1 + I) + 0.5D0
          CALL CHECK(ABS(B(I) - XMAX) .LT. 1D-9, 'reduce max')
   30   CONTINUE
      END IF
!
! Every rank sends block J to rank J-1 and receives block J from it.
      DO 40 J = 1, NPROC
        SBUF(J) = RANK * 1000 + J - 1
        RBUF(J) = -1
   40 CONTINUE
      CALL MPI_ALLTOALL(SBUF, 1, MPI_INTEGER, RBUF, 1, MPI_INTEGER,     &
     &     MPI_COMM_WORLD, IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_ALLTOALL')
      DO 50 J = 1, NPROC
        CALL CHECK(RBUF(J) .EQ. (J - 1) * 1000 + RANK, 'alltoall')
   50 CONTINUE
!
! The even and the odd ranks apart: the sum of world ranks in each.
      CALL MPI_COMM_SPLIT(MPI_COMM_WORLD, MOD(RANK, 2), RANK, HALF,     &
     &     IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_COMM_SPLIT')
      CALL MPI_COMM_RANK(HALF, HRANK, IERR)
      CALL MPI_COMM_SIZE(HALF, HSIZE, IERR)
      CALL CHECK(HRANK .EQ. RANK / 2, 'split rank')
      CALL CHECK(HSIZE .EQ. (NPROC - MOD(RANK, 2) + 1) / 2,             &
     &     'split size')
      CALL MPI_ALLREDUCE(RANK, HSUM, 1, MPI_INTEGER, MPI_SUM, HALF,     &
     &     IERR)
      WANT = 0
      DO 60 I = MOD(RANK, 2), NPROC - 1, 2
        WANT = WANT + I
   60 CONTINUE
      CALL CHECK(HSUM .EQ. WANT, 'split sum')
      CALL MPI_COMM_FREE(HALF, IERR)
      CALL CHECK(HALF .EQ. MPI_COMM_NULL, 'MPI_COMM_FREE')
!
! Everyone to everyone with nonblocking calls and a status array.
      NREQ = 0
      DO 70 J = 0, NPROC - 1
        INBOX(J + 1) = -1
        NREQ = NREQ + 1
        CALL MPI_IRECV(INBOX(J + 1), 1, MPI_INTEGER, J, 7,              &
     &       MPI_COMM_WORLD, REQ(NREQ), IERR)
   70 CONTINUE
      DO 80 J = 0, NPROC - 1
        NREQ = NREQ + 1
        SBUF(J + 1) = RANK * 100 + J
        CALL MPI_ISEND(SBUF(J + 1), 1, MPI_INTEGER, J, 7,               &
     &       MPI_COMM_WORLD, REQ(NREQ), IERR)
   80 CONTINUE
      CALL MPI_WAITALL(NREQ, REQ, STATS, IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_WAITALL')
      DO 90 J = 0, NPROC - 1
        CALL CHECK(INBOX(J + 1) .EQ. J * 100 + RANK, 'waitall data')
        CALL CHECK(STATS(MPI_SOURCE, J + 1) .EQ. J, 'status source')
        CALL CHECK(STATS(MPI_TAG, J + 1) .EQ. 7, 'status tag')
        CALL MPI_GET_COUNT(STATS(1, J + 1), MPI_INTEGER, GOT, IERR)
        CALL CHECK(GOT .EQ. 1, 'MPI_GET_COUNT')
   90 CONTINUE
      DO 100 I = 1, NREQ
        CALL CHECK(REQ(I) .EQ. MPI_REQUEST_NULL, 'request freed')
  100 CONTINUE
!
! Around the ring: the left neighbour's rank arrives.
      RIGHT = MOD(RANK + 1, NPROC)
      LEFT = MOD(RANK + NPROC - 1, NPROC)
      GOT = -1
      CALL MPI_SENDRECV(RANK, 1, MPI_INTEGER, RIGHT, 3, GOT, 1,         &
     &     MPI_INTEGER, LEFT, 3, MPI_COMM_WORLD, STATUS, IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_SENDRECV')
      CALL CHECK(GOT .EQ. LEFT, 'sendrecv data')
      CALL CHECK(STATUS(MPI_SOURCE) .EQ. LEFT, 'sendrecv source')
!
      T1 = MPI_WTIME()
      CALL CHECK(T1 .GE. T0, 'MPI_WTIME goes forward')
      CALL CHECK(MPI_WTICK() .GT. 0D0, 'MPI_WTICK')
      CALL MPI_FINALIZE(IERR)
      CALL CHECK(IERR .EQ. MPI_SUCCESS, 'MPI_FINALIZE')
      END
!
      SUBROUTINE CHECK(OK, WHAT)
      LOGICAL OK
      CHARACTER*(*) WHAT
      IF (.NOT. OK) THEN
        PRINT *, 'FAILED: ', WHAT
        STOP 1
      END IF
      END
