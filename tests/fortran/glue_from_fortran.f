! The Fortran glue seen from a program compiled by gfortran that
! includes mpif.h: the library probes this compiler's INTEGER and
! DOUBLE PRECISION sizes and LOGICAL values, and the program's
! MPI_BOTTOM and ignore words are the ones the library records. The
! command line (run with "alpha" and "two words") is the one the
! Fortran run-time holds, which MPI_INIT reads through the glue.
! Fixed form, so that mpif.h is read as most Fortran programs read it.
      PROGRAM GLUE
      USE LIBRARY_SIDE
      USE, INTRINSIC :: ISO_C_BINDING, ONLY: C_INTPTR_T, C_SIZE_T
      IMPLICIT NONE
      INCLUDE 'mpif.h'
      INTEGER FAILURES, ONE
      CHARACTER(40) PROGRAM
      DOUBLE PRECISION ONED
      FAILURES = 0
      ONE = 1
      ONED = 1D0

      ISIZE = -1
      DSIZE = -1
      CALL SIZE_PROBE()
      CALL EXPECT(ISIZE .EQ. STORAGE_SIZE(ONE) / 8, 'INTEGER size')
      CALL EXPECT(DSIZE .EQ. STORAGE_SIZE(ONED) / 8, 'DOUBLE size')

      FTRUE = 12345
      FFALSE = 12345
      CALL TRUTH_INIT(FTRUE, FFALSE)
      CALL EXPECT(FTRUE .EQ. TRANSFER(.TRUE., ONE), '.TRUE.')
      CALL EXPECT(FFALSE .EQ. TRANSFER(.FALSE., ONE), '.FALSE.')

      CALL COMMON_INIT()
      CALL EXPECT(ADDRESS(BOTTOM) .EQ. LOC(MPI_BOTTOM), 'MPI_BOTTOM')
      CALL EXPECT(ADDRESS(SIGN) .EQ. LOC(MPI_STATUS_IGNORE),
     &            'MPI_STATUS_IGNORE')
      CALL EXPECT(ADDRESS(SSIGN) .EQ. LOC(MPI_STATUSES_IGNORE),
     &            'MPI_STATUSES_IGNORE')

      CALL EXPECT(IARGC_GLUE() .EQ. 2, 'argument count')
      CALL EXPECT_ARGUMENT(1, 8, 'alpha   ')
      CALL EXPECT_ARGUMENT(2, 5, 'two w')
      CALL EXPECT_ARGUMENT(2, 9, 'two words')
      CALL EXPECT_ARGUMENT(3, 4, '    ')
      CALL EXPECT_ARGUMENT(-1, 4, '    ')
      CALL EXPECT_ARGUMENT(1, 0, '')
      CALL GET_COMMAND_ARGUMENT(0, PROGRAM)
      CALL EXPECT_ARGUMENT(0, 40, PROGRAM)

      IF (FAILURES .NE. 0) ERROR STOP 1

      CONTAINS

      SUBROUTINE EXPECT(OK, WHAT)
      LOGICAL OK
      CHARACTER(*) WHAT
      IF (.NOT. OK) THEN
        PRINT *, 'wrong: ', WHAT
        FAILURES = FAILURES + 1
      END IF
      END SUBROUTINE

! Argument I through the glue into LENGTH characters of a buffer
! whose other characters must stay as they were.
      SUBROUTINE EXPECT_ARGUMENT(I, LENGTH, EXPECTED)
      INTEGER I, LENGTH
      CHARACTER(*) EXPECTED
      CHARACTER(48) BUFFER
      BUFFER = REPEAT('#', 48)
      CALL GETARG_GLUE(I, BUFFER(2:), INT(LENGTH, C_SIZE_T))
      IF (BUFFER(2:LENGTH+1) .NE. EXPECTED .OR. BUFFER(1:1) .NE. '#'
     &    .OR. BUFFER(LENGTH+2:) .NE. REPEAT('#', 47 - LENGTH)) THEN
        PRINT *, 'argument ', I, ' in ', LENGTH, ': [', BUFFER, ']'
        FAILURES = FAILURES + 1
      END IF
      END SUBROUTINE

      INTEGER(C_INTPTR_T) FUNCTION ADDRESS(P)
      TYPE(C_PTR) P
      ADDRESS = TRANSFER(P, ADDRESS)
      END FUNCTION
      END PROGRAM
