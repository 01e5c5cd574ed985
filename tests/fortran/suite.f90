! The Fortran entries as a Fortran program sees them, at any number of ranks: every rank runs
! every section and stops with a failure code on the first wrong result. Run with the two
! arguments "alpha" and "two words", which MPI_INIT hands the library.
module checks
  implicit none
  integer :: copies = 0, deletes = 0, last_copy_extra = 0
  integer :: handler_calls = 0, handler_code = 0, handler_comm = -1
contains
  subroutine check(ok, what)
    logical, intent(in) :: ok
    character(*), intent(in) :: what
    if (.not. ok) then
      print *, 'FAILED: ', what
      stop 1
    end if
  end subroutine check

  subroutine expect_success(ierr, what)
    integer, intent(in) :: ierr
    character(*), intent(in) :: what
    call check(ierr == 0, what)
  end subroutine expect_success

  ! The class of a code, for errors returned under MPI_ERRORS_RETURN.
  integer function class_of(code)
    include 'mpif.h'
    integer, intent(in) :: code
    integer :: ierr
    call mpi_error_class(code, class_of, ierr)
  end function class_of
end module checks

! The attribute callbacks: the copy adds the keyval's extra state to the value.
subroutine add_extra_copy(oldcomm, keyval, extra, value_in, value_out, flag, ierr)
  use checks, only: copies, last_copy_extra
  implicit none
  integer :: oldcomm, keyval, extra, value_in, value_out, ierr
  logical :: flag
  copies = copies + 1
  last_copy_extra = extra
  value_out = value_in + extra
  flag = .true.
  ierr = 0
  if (oldcomm == 0 .or. keyval == 0) ierr = 1
end subroutine add_extra_copy

subroutine count_delete(comm, keyval, value, extra, ierr)
  use checks, only: deletes
  implicit none
  integer :: comm, keyval, value, extra, ierr
  deletes = deletes + 1
  ierr = 0
  if (comm == 0 .or. keyval == 0 .or. value == 0 .or. extra == 0) ierr = 1
end subroutine count_delete

! inoutvec(i) := invec(i): associative, not commutative, so a reduction in rank order gives
! rank 0's value.
subroutine take_left(invec, inoutvec, length, datatype)
  implicit none
  integer :: length, datatype, i
  integer :: invec(length), inoutvec(length)
  do i = 1, length
    inoutvec(i) = invec(i)
  end do
  if (datatype < 0) inoutvec(1) = -1
end subroutine take_left

subroutine add_doubles(invec, inoutvec, length, datatype)
  implicit none
  integer :: length, datatype, i
  double precision :: invec(length), inoutvec(length)
  do i = 1, length
    inoutvec(i) = inoutvec(i) + invec(i)
  end do
  if (datatype < 0) inoutvec(1) = -1d0
end subroutine add_doubles

subroutine note_error(comm, code)
  use checks, only: handler_calls, handler_code, handler_comm
  implicit none
  integer :: comm, code
  handler_calls = handler_calls + 1
  handler_code = code
  handler_comm = comm
end subroutine note_error

program suite
  use checks
  implicit none
  include 'mpif.h'
  integer :: ierr, rank, nproc, version, subversion
  logical :: flag
  character(len=40) :: argument

  call mpi_initialized(flag, ierr)
  call check(.not. flag, 'MPI_INITIALIZED before MPI_INIT')
  call mpi_get_version(version, subversion, ierr)
  call check(version == 1 .and. subversion == 2 .and. ierr == 0, 'MPI_GET_VERSION')
  MPI_STATUS_IGNORE = 4711
  MPI_STATUSES_IGNORE = 4712
  call mpi_init(ierr)
  call expect_success(ierr, 'MPI_INIT')
  call mpi_initialized(flag, ierr)
  call check(flag, 'MPI_INITIALIZED after MPI_INIT')
  call check(command_argument_count() == 2, 'arguments kept')
  call get_command_argument(2, argument)
  call check(argument == 'two words', 'second argument')
  call mpi_comm_rank(MPI_COMM_WORLD, rank, ierr)
  call mpi_comm_size(MPI_COMM_WORLD, nproc, ierr)
  call mpi_pcontrol(1, ierr)
  call expect_success(ierr, 'MPI_PCONTROL')
  call mpi_errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN, ierr)

  call point_to_point(rank, nproc)
  call buffered_and_persistent(rank, nproc)
  call request_arrays(rank, nproc)
  call statuses(rank)
  call user_reductions(rank, nproc)
  call communicators(rank, nproc)
  call attributes()
  call topologies(rank, nproc)
  call info_objects()
  call displacements(rank)
  call error_handlers(nproc)

  call check(MPI_STATUS_IGNORE == 4711 .and. MPI_STATUSES_IGNORE == 4712, &
             'the ignore words untouched')
  call mpi_finalize(ierr)
  call expect_success(ierr, 'MPI_FINALIZE')
end program suite

! Every send mode around the ring, the receive posted first (which the ready mode needs).
subroutine point_to_point(rank, nproc)
  use checks
  implicit none
  include 'mpif.h'
  integer :: rank, nproc, left, right, mode, ierr, got, sent, request, recv_request
  integer :: status(MPI_STATUS_SIZE)
  character(len=8), parameter :: modes(6) = &
    [character(len=8) :: 'send', 'ssend', 'rsend', 'isend', 'issend', 'irsend']
  right = mod(rank + 1, nproc)
  left = mod(rank + nproc - 1, nproc)
  do mode = 1, size(modes)
    got = -1
    sent = 100 * mode + rank
    call mpi_irecv(got, 1, MPI_INTEGER, left, mode, MPI_COMM_WORLD, recv_request, ierr)
    call expect_success(ierr, 'MPI_IRECV')
    call check(recv_request /= MPI_REQUEST_NULL, 'a request number')
    call mpi_barrier(MPI_COMM_WORLD, ierr)
    request = MPI_REQUEST_NULL
    select case (mode)
    case (1)
      call mpi_send(sent, 1, MPI_INTEGER, right, mode, MPI_COMM_WORLD, ierr)
    case (2)
      call mpi_ssend(sent, 1, MPI_INTEGER, right, mode, MPI_COMM_WORLD, ierr)
    case (3)
      call mpi_rsend(sent, 1, MPI_INTEGER, right, mode, MPI_COMM_WORLD, ierr)
    case (4)
      call mpi_isend(sent, 1, MPI_INTEGER, right, mode, MPI_COMM_WORLD, request, ierr)
    case (5)
      call mpi_issend(sent, 1, MPI_INTEGER, right, mode, MPI_COMM_WORLD, request, ierr)
    case (6)
      call mpi_irsend(sent, 1, MPI_INTEGER, right, mode, MPI_COMM_WORLD, request, ierr)
    end select
    call expect_success(ierr, modes(mode))
    call mpi_wait(recv_request, status, ierr)
    call expect_success(ierr, 'MPI_WAIT')
    call check(recv_request == MPI_REQUEST_NULL, 'MPI_WAIT frees the request')
    call check(got == 100 * mode + left, 'data of ' // modes(mode))
    call check(status(MPI_SOURCE) == left .and. status(MPI_TAG) == mode, 'status of ' // modes(mode))
    if (mode >= 4) then
      call mpi_wait(request, MPI_STATUS_IGNORE, ierr)
      call expect_success(ierr, 'MPI_WAIT on the send')
      call check(request == MPI_REQUEST_NULL, 'send request freed')
    end if
  end do
  ! A bad tag returns its class and no request.
  request = 12345
  call mpi_isend(sent, 1, MPI_INTEGER, right, -5, MPI_COMM_WORLD, request, ierr)
  call check(class_of(ierr) == MPI_ERR_TAG, 'MPI_ISEND with a bad tag fails')
  call check(request == MPI_REQUEST_NULL, 'no request from a failed MPI_ISEND')
end subroutine point_to_point

! A buffered send through an attached buffer, then a persistent send and receive around the
! ring started three times. The buffers are volatile: the library reads and writes them
! through the addresses the creating calls took, behind the compiler's back.
subroutine buffered_and_persistent(rank, nproc)
  use checks
  implicit none
  include 'mpif.h'
  integer :: rank, nproc, left, right, round, ierr, bytes
  integer, volatile :: got, sent
  integer :: pool(256), requests(2), statuses(MPI_STATUS_SIZE, 2)
  right = mod(rank + 1, nproc)
  left = mod(rank + nproc - 1, nproc)
  call mpi_buffer_attach(pool, 1024, ierr)
  call expect_success(ierr, 'MPI_BUFFER_ATTACH')
  sent = 1000 + rank
  got = -1
  call mpi_bsend(sent, 1, MPI_INTEGER, right, 40, MPI_COMM_WORLD, ierr)
  call expect_success(ierr, 'MPI_BSEND')
  call mpi_recv(got, 1, MPI_INTEGER, left, 40, MPI_COMM_WORLD, statuses(1, 1), ierr)
  call check(got == 1000 + left, 'data of MPI_BSEND')
  call mpi_send_init(sent, 1, MPI_INTEGER, right, 41, MPI_COMM_WORLD, requests(1), ierr)
  call expect_success(ierr, 'MPI_SEND_INIT')
  call mpi_recv_init(got, 1, MPI_INTEGER, left, 41, MPI_COMM_WORLD, requests(2), ierr)
  call expect_success(ierr, 'MPI_RECV_INIT')
  do round = 1, 3
    sent = 100 * round + rank
    got = -1
    call mpi_startall(2, requests, ierr)
    call expect_success(ierr, 'MPI_STARTALL')
    call mpi_waitall(2, requests, statuses, ierr)
    call expect_success(ierr, 'MPI_WAITALL over persistent requests')
    call check(got == 100 * round + left, 'data of a persistent round')
    call check(statuses(MPI_SOURCE, 2) == left, 'status of a persistent receive')
    call check(requests(1) /= MPI_REQUEST_NULL, 'a persistent request stays after its wait')
  end do
  call mpi_request_free(requests(1), ierr)
  call mpi_request_free(requests(2), ierr)
  call check(requests(1) == MPI_REQUEST_NULL .and. requests(2) == MPI_REQUEST_NULL, &
             'MPI_REQUEST_FREE of persistent requests')
  call mpi_buffer_detach(pool, bytes, ierr)
  call expect_success(ierr, 'MPI_BUFFER_DETACH')
  call check(bytes == 1024, 'MPI_BUFFER_DETACH gives the size back')
end subroutine buffered_and_persistent

! More than 32 requests at once (the work arrays from the heap) through each completion family.
subroutine request_arrays(rank, nproc)
  use checks
  implicit none
  include 'mpif.h'
  integer, parameter :: n = 40
  integer :: rank, nproc, left, right, i, ierr, index, outcount, done
  integer :: inbox(n), outbox(n), recvs(n), sends(n), indices(n)
  integer :: statuses(MPI_STATUS_SIZE, n), status(MPI_STATUS_SIZE)
  logical :: flag, seen(n)
  right = mod(rank + 1, nproc)
  left = mod(rank + nproc - 1, nproc)

  ! waitall over the receives, the sends' statuses ignored
  call post(n)
  call mpi_waitall(n, recvs, statuses, ierr)
  call expect_success(ierr, 'MPI_WAITALL')
  do i = 1, n
    call check(inbox(i) == 1000 * left + i, 'waitall data')
    call check(statuses(MPI_TAG, i) == i .and. statuses(MPI_SOURCE, i) == left, 'waitall status')
    call check(recvs(i) == MPI_REQUEST_NULL, 'waitall frees')
  end do
  call mpi_waitall(n, sends, MPI_STATUSES_IGNORE, ierr)
  call expect_success(ierr, 'MPI_WAITALL ignoring statuses')

  ! waitany until every receive is in, each index once
  call post(n)
  seen = .false.
  do i = 1, n
    call mpi_waitany(n, recvs, index, status, ierr)
    call expect_success(ierr, 'MPI_WAITANY')
    call check(index >= 1 .and. index <= n, 'waitany index in range')
    call check(.not. seen(index), 'waitany index once')
    seen(index) = .true.
    call check(recvs(index) == MPI_REQUEST_NULL, 'waitany frees the completed request')
    call check(status(MPI_TAG) == index, 'waitany status')
  end do
  call mpi_waitany(n, recvs, index, status, ierr)
  call check(index == MPI_UNDEFINED, 'waitany on null requests')
  call check(status(MPI_SOURCE) == MPI_ANY_SOURCE .and. status(MPI_TAG) == MPI_ANY_TAG, &
             'waitany empty status')
  call mpi_testany(n, recvs, index, flag, status, ierr)
  call check(flag .and. index == MPI_UNDEFINED, 'testany on null requests')
  call mpi_testall(n, sends, flag, MPI_STATUSES_IGNORE, ierr)
  do while (.not. flag)
    call mpi_testall(n, sends, flag, MPI_STATUSES_IGNORE, ierr)
  end do
  call check(all(sends == MPI_REQUEST_NULL), 'testall frees')

  ! waitsome and testsome: the indices are counted from 1 and each comes once
  call post(n)
  seen = .false.
  done = 0
  do while (done < n)
    call mpi_waitsome(n, recvs, outcount, indices, statuses, ierr)
    call expect_success(ierr, 'MPI_WAITSOME')
    do i = 1, outcount
      call check(.not. seen(indices(i)), 'waitsome index once')
      seen(indices(i)) = .true.
      call check(statuses(MPI_TAG, i) == indices(i), 'waitsome status')
      call check(recvs(indices(i)) == MPI_REQUEST_NULL, 'waitsome frees')
    end do
    done = done + outcount
  end do
  call mpi_waitsome(n, recvs, outcount, indices, statuses, ierr)
  call check(outcount == MPI_UNDEFINED, 'waitsome on null requests')
  done = 0
  do while (done < n)
    call mpi_testsome(n, sends, outcount, indices, MPI_STATUSES_IGNORE, ierr)
    call expect_success(ierr, 'MPI_TESTSOME')
    done = done + outcount
  end do
  call check(all(sends == MPI_REQUEST_NULL), 'testsome frees')

  ! test on one request until done; the status only then
  call mpi_irecv(inbox(1), 1, MPI_INTEGER, rank, 99, MPI_COMM_WORLD, recvs(1), ierr)
  call mpi_test(recvs(1), flag, status, ierr)
  call check(.not. flag .and. recvs(1) /= MPI_REQUEST_NULL, 'test before the send')
  call mpi_send(rank, 1, MPI_INTEGER, rank, 99, MPI_COMM_WORLD, ierr)
  flag = .false.
  do while (.not. flag)
    call mpi_test(recvs(1), flag, status, ierr)
  end do
  call check(recvs(1) == MPI_REQUEST_NULL .and. status(MPI_TAG) == 99, 'test completes')
contains
  subroutine post(count)
    integer :: count, k
    do k = 1, count
      inbox(k) = -1
      call mpi_irecv(inbox(k), 1, MPI_INTEGER, left, k, MPI_COMM_WORLD, recvs(k), ierr)
    end do
    do k = 1, count
      outbox(k) = 1000 * rank + k
      call mpi_isend(outbox(k), 1, MPI_INTEGER, right, k, MPI_COMM_WORLD, sends(k), ierr)
    end do
  end subroutine post
end subroutine request_arrays

! Status conversions: counts, cancellation marks, and the ignore markers refused.
subroutine statuses(rank)
  use checks
  implicit none
  include 'mpif.h'
  integer :: rank, ierr, count, status(MPI_STATUS_SIZE), buffer(3)
  logical :: flag
  buffer = [1, 2, 3]
  call mpi_send(buffer, 3, MPI_INTEGER, rank, 5, MPI_COMM_WORLD, ierr)
  call mpi_probe(rank, 5, MPI_COMM_WORLD, status, ierr)
  call mpi_get_count(status, MPI_INTEGER, count, ierr)
  call check(ierr == 0 .and. count == 3, 'MPI_GET_COUNT after MPI_PROBE')
  call mpi_iprobe(rank, 5, MPI_COMM_WORLD, flag, status, ierr)
  call check(flag, 'MPI_IPROBE finds the message')
  call mpi_recv(buffer, 3, MPI_INTEGER, rank, 5, MPI_COMM_WORLD, MPI_STATUS_IGNORE, ierr)
  call expect_success(ierr, 'MPI_RECV ignoring the status')
  call mpi_iprobe(rank, 5, MPI_COMM_WORLD, flag, status, ierr)
  call check(.not. flag, 'MPI_IPROBE finds nothing more')
  count = -7
  call mpi_get_count(MPI_STATUS_IGNORE, MPI_INTEGER, count, ierr)
  call check(class_of(ierr) == MPI_ERR_ARG .and. count == -7, 'MPI_GET_COUNT of MPI_STATUS_IGNORE')
  call mpi_status_set_cancelled(status, .true., ierr)
  call mpi_test_cancelled(status, flag, ierr)
  call check(flag, 'MPI_TEST_CANCELLED after MPI_STATUS_SET_CANCELLED')
  call mpi_status_set_elements(status, MPI_INTEGER, 4, ierr)
  call mpi_get_count(status, MPI_INTEGER, count, ierr)
  call check(count == 4, 'MPI_STATUS_SET_ELEMENTS')
  call mpi_status_set_elements(MPI_STATUS_IGNORE, MPI_INTEGER, 4, ierr)
  call check(class_of(ierr) == MPI_ERR_ARG, 'MPI_STATUS_SET_ELEMENTS refuses MPI_STATUS_IGNORE')
end subroutine statuses

subroutine user_reductions(rank, nproc)
  use checks
  implicit none
  include 'mpif.h'
  external take_left, add_doubles
  integer :: rank, nproc, ierr, left_op, sum_op, mine(2), got(2)
  double precision :: x(3), total(3)
  call mpi_op_create(take_left, .false., left_op, ierr)
  call expect_success(ierr, 'MPI_OP_CREATE')
  mine = [rank + 10, rank + 20]
  call mpi_allreduce(mine, got, 2, MPI_INTEGER, left_op, MPI_COMM_WORLD, ierr)
  call check(got(1) == 10 .and. got(2) == 20, 'a non-commutative operation keeps rank order')
  call mpi_scan(mine, got, 2, MPI_INTEGER, left_op, MPI_COMM_WORLD, ierr)
  call check(got(1) == 10, 'scan with the user operation')
  call mpi_op_create(add_doubles, .true., sum_op, ierr)
  x = [1d0, dble(rank), 0.25d0]
  call mpi_reduce(x, total, 3, MPI_DOUBLE_PRECISION, sum_op, 0, MPI_COMM_WORLD, ierr)
  if (rank == 0) then
    call check(total(1) == dble(nproc), 'user sum')
    call check(total(2) == dble(nproc * (nproc - 1) / 2), 'user sum of ranks')
  end if
  call mpi_op_free(left_op, ierr)
  call mpi_op_free(sum_op, ierr)
  call check(left_op == MPI_OP_NULL .and. sum_op == MPI_OP_NULL, 'MPI_OP_FREE')
end subroutine user_reductions

subroutine communicators(rank, nproc)
  use checks
  implicit none
  include 'mpif.h'
  integer :: rank, nproc, ierr, dup, result, group, gsize, length, row
  logical :: flag
  character(len=10) :: name
  character(len=MPI_MAX_OBJECT_NAME) :: long_name
  call mpi_comm_dup(MPI_COMM_WORLD, dup, ierr)
  call mpi_comm_compare(MPI_COMM_WORLD, dup, result, ierr)
  call check(result == MPI_CONGRUENT, 'MPI_COMM_COMPARE of a duplicate')
  call mpi_comm_test_inter(dup, flag, ierr)
  call check(.not. flag, 'MPI_COMM_TEST_INTER')
  call mpi_comm_group(dup, group, ierr)
  call mpi_group_size(group, gsize, ierr)
  call check(gsize == nproc, 'MPI_GROUP_SIZE')
  call mpi_group_free(group, ierr)
  call check(group == MPI_GROUP_NULL, 'MPI_GROUP_FREE')
  call mpi_comm_set_name(dup, '  ab  ', ierr)
  call mpi_comm_get_name(dup, long_name, length, ierr)
  call check(long_name == '  ab' .and. length == 4, 'names keep leading blanks only')
  call mpi_comm_get_name(MPI_COMM_WORLD, name, length, ierr)
  call check(name == 'MPI_COMM_W' .and. length == 10, 'a name cut to the CHARACTER length')
  call mpi_comm_split(dup, mod(rank, 2), -rank, row, ierr)
  call mpi_comm_rank(row, result, ierr)
  call check(result == (nproc - 1 - rank) / 2, 'MPI_COMM_SPLIT orders by the key')
  call mpi_comm_free(row, ierr)
  call mpi_comm_free(dup, ierr)
  call check(dup == MPI_COMM_NULL .and. row == MPI_COMM_NULL, 'MPI_COMM_FREE')
end subroutine communicators

subroutine attributes()
  use checks
  implicit none
  include 'mpif.h'
  external add_extra_copy, count_delete
  integer :: ierr, keyval, dupkey, extra, value, dup
  logical :: flag
  extra = 5
  call mpi_keyval_create(add_extra_copy, count_delete, keyval, extra, ierr)
  call expect_success(ierr, 'MPI_KEYVAL_CREATE')
  extra = 1000  ! the keyval keeps the value it was given
  call mpi_attr_get(MPI_COMM_WORLD, keyval, value, flag, ierr)
  call check(.not. flag .and. value == 0, 'MPI_ATTR_GET without attribute')
  call mpi_attr_put(MPI_COMM_WORLD, keyval, 42, ierr)
  call mpi_attr_get(MPI_COMM_WORLD, keyval, value, flag, ierr)
  call check(flag .and. value == 42, 'MPI_ATTR_GET reads the INTEGER put')
  call mpi_keyval_create(MPI_DUP_FN, MPI_NULL_DELETE_FN, dupkey, extra, ierr)
  call mpi_attr_put(MPI_COMM_WORLD, dupkey, 7, ierr)
  call mpi_comm_dup(MPI_COMM_WORLD, dup, ierr)
  call check(copies == 1 .and. last_copy_extra == 5, 'the copy callback with its extra state')
  call mpi_attr_get(dup, keyval, value, flag, ierr)
  call check(flag .and. value == 47, 'the copied value')
  call mpi_attr_get(dup, dupkey, value, flag, ierr)
  call check(flag .and. value == 7, 'MPI_DUP_FN copies the value')
  call mpi_comm_free(dup, ierr)
  call check(deletes == 1, 'the delete callback on free')
  call mpi_attr_delete(MPI_COMM_WORLD, keyval, ierr)
  call check(deletes == 2, 'the delete callback on MPI_ATTR_DELETE')
  call mpi_attr_delete(MPI_COMM_WORLD, dupkey, ierr)
  call mpi_keyval_free(keyval, ierr)
  call mpi_keyval_free(dupkey, ierr)
  call check(keyval == MPI_KEYVAL_INVALID .and. dupkey == MPI_KEYVAL_INVALID, 'MPI_KEYVAL_FREE')
end subroutine attributes

subroutine topologies(rank, nproc)
  use checks
  implicit none
  include 'mpif.h'
  integer :: rank, nproc, ierr, dims(2), coords(2), cart, sub, ndims, kind, back, source, dest
  integer :: many(21), got_dims(2), got_coords(2)
  logical :: periods(2), got_periods(2), remain(2)
  dims = 0
  call mpi_dims_create(nproc, 2, dims, ierr)
  call check(dims(1) * dims(2) == nproc .and. dims(1) >= dims(2), 'MPI_DIMS_CREATE')
  periods = [.true., .false.]
  call mpi_cart_create(MPI_COMM_WORLD, 2, dims, periods, .false., cart, ierr)
  call expect_success(ierr, 'MPI_CART_CREATE')
  call mpi_topo_test(cart, kind, ierr)
  call check(kind == MPI_CART, 'MPI_TOPO_TEST')
  call mpi_cartdim_get(cart, ndims, ierr)
  call check(ndims == 2, 'MPI_CARTDIM_GET')
  call mpi_cart_get(cart, 2, got_dims, got_periods, got_coords, ierr)
  call check(all(got_dims == dims), 'MPI_CART_GET dims')
  call check(got_periods(1) .and. .not. got_periods(2), 'MPI_CART_GET periods as logicals')
  call mpi_cart_coords(cart, rank, 2, coords, ierr)
  call check(all(coords == got_coords), 'MPI_CART_COORDS')
  call mpi_cart_rank(cart, coords, back, ierr)
  call check(back == rank, 'MPI_CART_RANK')
  call mpi_cart_shift(cart, 0, 1, source, dest, ierr)
  call check(source >= 0 .and. dest >= 0, 'a periodic shift has both neighbours')
  remain = [.false., .true.]
  call mpi_cart_sub(cart, remain, sub, ierr)
  call expect_success(ierr, 'MPI_CART_SUB')
  call mpi_comm_size(sub, ndims, ierr)
  call check(ndims == dims(2), 'MPI_CART_SUB keeps the second dimension')
  call mpi_cart_sub(MPI_COMM_WORLD, remain, back, ierr)
  call check(ierr /= 0, 'MPI_CART_SUB without a topology fails')
  many = 1
  call mpi_cart_create(MPI_COMM_WORLD, 21, many, many, .false., back, ierr)
  call check(class_of(ierr) == MPI_ERR_DIMS, 'MPI_CART_CREATE with 21 dimensions')
  call mpi_comm_free(sub, ierr)
  call mpi_comm_free(cart, ierr)
end subroutine topologies

subroutine info_objects()
  use checks
  implicit none
  include 'mpif.h'
  integer :: ierr, info, nkeys, length
  logical :: flag
  character(len=20) :: value
  character(len=3) :: short_key
  call mpi_info_create(info, ierr)
  call check(ierr == 0 .and. info /= MPI_INFO_NULL, 'MPI_INFO_CREATE')
  call mpi_info_set(info, '  color ', ' red ', ierr)
  call expect_success(ierr, 'MPI_INFO_SET')
  call mpi_info_get(info, 'color', 10, value, flag, ierr)
  call check(flag .and. value == 'red', 'the trimmed key and value')
  call mpi_info_get_valuelen(info, ' color', length, flag, ierr)
  call check(flag .and. length == 3, 'MPI_INFO_GET_VALUELEN')
  call mpi_info_get_nkeys(info, nkeys, ierr)
  call check(nkeys == 1, 'MPI_INFO_GET_NKEYS')
  call mpi_info_get_nthkey(info, 0, short_key, ierr)
  call check(short_key == 'col' .and. ierr == MPI_ERR_UNKNOWN, 'a key cut to its CHARACTER')
  call mpi_info_get(info, 'color', 30, value, flag, ierr)
  call check(class_of(ierr) == MPI_ERR_ARG, 'VALUELEN beyond the CHARACTER length')
  call mpi_info_set(info, '   ', 'x', ierr)
  call check(class_of(ierr) == MPI_ERR_INFO_KEY, 'a blank key')
  call mpi_info_delete(info, 'color  ', ierr)
  call mpi_info_get_nkeys(info, nkeys, ierr)
  call check(nkeys == 0, 'MPI_INFO_DELETE')
  call mpi_info_free(info, ierr)
  call check(info == MPI_INFO_NULL, 'MPI_INFO_FREE')
end subroutine info_objects

! A struct of an INTEGER and a DOUBLE PRECISION described by MPI_ADDRESS displacements from
! MPI_BOTTOM and sent from there.
subroutine displacements(rank)
  use checks
  implicit none
  include 'mpif.h'
  integer :: rank, ierr, address(2), types(2), lengths(2), pair, i, extent, hindexed
  integer :: number, status(MPI_STATUS_SIZE), zero
  double precision :: real_part
  integer :: far_away
  ! Static, near MPI_BOTTOM, as the displacements must fit an INTEGER; volatile, since the
  ! receive writes them through MPI_BOTTOM, out of the compiler's sight.
  common /struct_parts/ real_part, number
  volatile :: number, real_part
  integer :: array(10), got_array(10)
  call mpi_address(MPI_BOTTOM, zero, ierr)
  call check(zero == 0 .and. ierr == 0, 'MPI_ADDRESS of MPI_BOTTOM')
  number = 17 + rank
  real_part = 2.5d0 * rank
  call mpi_address(number, address(1), ierr)
  call expect_success(ierr, 'MPI_ADDRESS')
  call mpi_address(real_part, address(2), ierr)
  call check(address(1) - address(2) == 8, 'MPI_ADDRESS differences')
  ! a stack variable lies gigabytes from the static data: refused, not cut
  zero = -3
  call mpi_address(far_away, zero, ierr)
  call check(class_of(ierr) == MPI_ERR_ARG .and. zero == -3, 'MPI_ADDRESS beyond an INTEGER')
  lengths = 1
  types = [MPI_INTEGER, MPI_DOUBLE_PRECISION]
  call mpi_type_struct(2, lengths, address, types, pair, ierr)
  call mpi_type_commit(pair, ierr)
  call expect_success(ierr, 'MPI_TYPE_STRUCT from MPI_ADDRESS')
  call mpi_send(MPI_BOTTOM, 1, pair, rank, 2, MPI_COMM_WORLD, ierr)
  number = -1
  real_part = -1d0
  call mpi_recv(MPI_BOTTOM, 1, pair, rank, 2, MPI_COMM_WORLD, status, ierr)
  call check(number == 17 + rank .and. real_part == 2.5d0 * rank, &
             'the struct received at MPI_BOTTOM')
  call mpi_type_free(pair, ierr)
  call check(pair == MPI_DATATYPE_NULL, 'MPI_TYPE_FREE')
  call mpi_type_struct(0, lengths, address, types, pair, ierr)
  call check(ierr == 0 .and. pair == MPI_DATATYPE_NULL, 'MPI_TYPE_STRUCT of no blocks')
  call mpi_type_struct(-1, lengths, address, types, pair, ierr)
  call check(class_of(ierr) == MPI_ERR_COUNT, 'MPI_TYPE_STRUCT of a negative count')
  ! every other INTEGER by byte displacements
  address = [0, 8]
  lengths = [1, 1]
  call mpi_type_hindexed(2, lengths, address, MPI_INTEGER, hindexed, ierr)
  call mpi_type_commit(hindexed, ierr)
  call mpi_type_extent(hindexed, extent, ierr)
  call check(extent == 12, 'MPI_TYPE_EXTENT of the hindexed type')
  array = [(i, i = 1, 10)]
  got_array = 0
  call mpi_sendrecv(array, 1, hindexed, rank, 3, got_array, 2, MPI_INTEGER, rank, 3, &
                    MPI_COMM_WORLD, status, ierr)
  call check(got_array(1) == 1 .and. got_array(2) == 3, 'the hindexed displacements')
  call described(hindexed)
  call mpi_type_free(hindexed, ierr)
  call array_pieces(rank)
end subroutine displacements

! The envelope and contents of the hindexed type of two single INTEGERs 8 bytes apart.
subroutine described(hindexed)
  use checks
  implicit none
  include 'mpif.h'
  integer :: hindexed, ierr, ni, na, nd, combiner
  integer :: integers(3), addresses(2), types(1)
  call mpi_type_get_envelope(hindexed, ni, na, nd, combiner, ierr)
  call check(ierr == 0 .and. combiner == MPI_COMBINER_HINDEXED .and. ni == 3 .and. na == 2 &
             .and. nd == 1, 'MPI_TYPE_GET_ENVELOPE of the hindexed type')
  addresses = -1
  call mpi_type_get_contents(hindexed, 3, 2, 1, integers, addresses, types, ierr)
  call expect_success(ierr, 'MPI_TYPE_GET_CONTENTS')
  call check(all(integers == [2, 1, 1]) .and. all(addresses == [0, 8]) .and. &
             types(1) == MPI_INTEGER, 'the contents of the hindexed type')
end subroutine described

! A subarray and a block-distributed darray of INTEGERs, each sent to this rank itself.
subroutine array_pieces(rank)
  use checks
  implicit none
  include 'mpif.h'
  integer :: rank, nproc, ierr, i, j, piece, status(MPI_STATUS_SIZE)
  integer :: grid(4, 4), got(4), sizes(2), subsizes(2), starts(2)
  integer :: gsizes(1), distribs(1), dargs(1), psizes(1)
  integer, allocatable :: line(:)
  grid = reshape([((10 * i + j, i = 1, 4), j = 1, 4)], [4, 4])
  sizes = 4
  subsizes = 2
  starts = 1
  call mpi_type_create_subarray(2, sizes, subsizes, starts, MPI_ORDER_FORTRAN, MPI_INTEGER, &
                                piece, ierr)
  call mpi_type_commit(piece, ierr)
  call expect_success(ierr, 'MPI_TYPE_CREATE_SUBARRAY')
  got = 0
  call mpi_sendrecv(grid, 1, piece, rank, 5, got, 4, MPI_INTEGER, rank, 5, MPI_COMM_WORLD, &
                    status, ierr)
  call check(all(got == [22, 32, 23, 33]), 'the subarray of the grid')
  call mpi_type_free(piece, ierr)
  call mpi_comm_size(MPI_COMM_WORLD, nproc, ierr)
  allocate(line(2 * nproc))
  line = [(i, i = 1, 2 * nproc)]
  gsizes = 2 * nproc
  distribs = MPI_DISTRIBUTE_BLOCK
  dargs = MPI_DISTRIBUTE_DFLT_DARG
  psizes = nproc
  call mpi_type_create_darray(nproc, rank, 1, gsizes, distribs, dargs, psizes, &
                              MPI_ORDER_FORTRAN, MPI_INTEGER, piece, ierr)
  call mpi_type_commit(piece, ierr)
  call expect_success(ierr, 'MPI_TYPE_CREATE_DARRAY')
  got = 0
  call mpi_sendrecv(line, 1, piece, rank, 6, got, 2, MPI_INTEGER, rank, 6, MPI_COMM_WORLD, &
                    status, ierr)
  call check(got(1) == 2 * rank + 1 .and. got(2) == 2 * rank + 2, 'this rank''s block of the darray')
  call mpi_type_free(piece, ierr)
  deallocate(line)
end subroutine array_pieces

subroutine error_handlers(nproc)
  use checks
  implicit none
  include 'mpif.h'
  external note_error
  integer :: nproc, ierr, handler, current
  call mpi_errhandler_create(note_error, handler, ierr)
  call expect_success(ierr, 'MPI_ERRHANDLER_CREATE')
  call mpi_errhandler_set(MPI_COMM_WORLD, handler, ierr)
  call mpi_errhandler_get(MPI_COMM_WORLD, current, ierr)
  call check(current == handler, 'MPI_ERRHANDLER_GET')
  call mpi_send(ierr, 1, MPI_INTEGER, nproc, 0, MPI_COMM_WORLD, ierr)
  call check(handler_calls == 1, 'the Fortran handler is called')
  call check(class_of(handler_code) == MPI_ERR_RANK, 'with the code of the failure')
  call check(handler_comm == MPI_COMM_WORLD, 'on the communicator')
  call check(ierr == handler_code, 'and the call returns that code')
  call mpi_errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN, ierr)
  call mpi_errhandler_free(handler, ierr)
  call mpi_errhandler_free(current, ierr)
  call check(handler == MPI_ERRHANDLER_NULL, 'MPI_ERRHANDLER_FREE')
end subroutine error_handlers
