/* TARVO: the C interface of the message-passing library.
 *
 * Handles are plain integers indexing the library's handle table; 0 is the null handle of
 * every kind. Requests are record pointers. The header compiles as C and as C++. */
#ifndef TARVO_MPI_H
#define TARVO_MPI_H

#include <stdint.h>

/* The standard implemented, MPI 1.2, as MPI_Get_version also reports it. */
#define MPI_VERSION 1
/* A program can test this pair in #if, while MPI_Get_version gives it at run time, so the two must
   change together. */
#define MPI_SUBVERSION 2

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- Types ------------------------------------------------------------------------------ */

typedef int MPI_Comm;
/* The int handle kinds are one and the same type to the compiler, which accepts a group where a
   communicator belongs, and C++ cannot overload on them. Only the numbers differ: the predefined
   datatypes use 1 to 33, the group and communicators 90 to 92, the operations 100 to 111, the
   error handlers 119 and 120. */
typedef int MPI_Group;
typedef int MPI_Datatype;
typedef int MPI_Op;
typedef int MPI_Errhandler;
/* Stands for a Fortran INTEGER and must have its size, since MPI_Status_c2f writes five of these
   into a Fortran array. */
typedef int MPI_Fint;
/* Signed and as wide as a pointer, so it holds both absolute addresses and byte displacements,
   which may be negative. An int would cut off addresses on a 64-bit platform. */
typedef intptr_t MPI_Aint;
/* The struct stays incomplete here: programs can copy and compare requests but not look inside
   them. Where pointers have 64 bits, a request does not fit into an int as the other handles do. */
typedef struct MPIR_Request *MPI_Request;
/* An Info object is its record pointer; Fortran names it by a small id (MPI_Info_c2f). */
typedef struct MPIR_Info *MPI_Info;

/* What a receive reports: the length in BYTES (MPI_Get_count divides it), the source, the tag
   (-3 for a cancelled request), the error, and one more word that the library copies along. */
typedef struct MPI_Status {
  /* A message of three 4-byte ints leaves 12 here, which MPI_Get_count with MPI_INT turns into 3.
     Programs allocate MPI_Status themselves, so the order and size of its members are part of the
     binary interface. */
  int count;
  /* After a receive from MPI_ANY_SOURCE this is how the caller learns who sent the message; it is
     a rank in the communicator of the receive. */
  int MPI_SOURCE;
  /* Holds the real tag after a receive with MPI_ANY_TAG. Message tags start at 0, so the -3 of a
     cancelled request cannot be mistaken for one, nor for MPI_ANY_TAG, which is -1. */
  int MPI_TAG;
  /* Meant for the calls that complete several requests: when one of them returns
     MPI_ERR_IN_STATUS, the outcome of each request is read here. */
  int MPI_ERROR;
  /* Makes the struct five ints long, the same number as the INTEGERs of a Fortran status. Adding
     or dropping a member would break that match. */
  int extra;
} MPI_Status;

/* This is a function type, not a pointer type, which is why MPI_Errhandler_create takes a pointer
   to it. The communicator and the code arrive by address. The standard leaves what follows errcode
   to the implementation; here it is the routine, file and line. */
typedef void MPI_Handler_function(MPI_Comm *comm, int *errcode, char *routine, char *file,
                                  int *line);
/* Combines *len elements of *datatype from invec into inoutvec: inoutvec[i] = invec[i] op
   inoutvec[i]. */
typedef void MPI_User_function(void *invec, void *inoutvec, int *len, MPI_Datatype *datatype);
/* Attribute callbacks. A copy callback stores the new value through attribute_val_out (a
   void **) and sets *flag to have it copied. */
typedef int MPI_Copy_function(MPI_Comm oldcomm, int keyval, void *extra_state,
                              void *attribute_val_in, void *attribute_val_out, int *flag);
/* Runs when an attribute is deleted, by MPI_Attr_delete or along with its communicator. It
   receives the attribute value itself, whereas MPI_Attr_get takes the address where the value is
   to be stored. extra_state is the pointer once given to MPI_Keyval_create. */
typedef int MPI_Delete_function(MPI_Comm comm, int keyval, void *attribute_val,
                                void *extra_state);

/* ---- Error classes ---------------------------------------------------------------------- */

#define MPI_SUCCESS 0
/* A routine may return a more specific code than these classes, so portable callers pass the
   result through MPI_Error_class before comparing. The numbers are compiled into programs and must
   not be reassigned. */
#define MPI_ERR_BUFFER 1
#define MPI_ERR_COUNT 2
#define MPI_ERR_TYPE 3
#define MPI_ERR_TAG 4
#define MPI_ERR_COMM 5
#define MPI_ERR_RANK 6
#define MPI_ERR_ROOT 7
#define MPI_ERR_GROUP 8
#define MPI_ERR_OP 9
#define MPI_ERR_TOPOLOGY 10
#define MPI_ERR_DIMS 11
#define MPI_ERR_ARG 12
#define MPI_ERR_UNKNOWN 13
/* Raised when a message is longer than the receive allows. A shorter message is no error; its
   length is found in the status. */
#define MPI_ERR_TRUNCATE 14
#define MPI_ERR_OTHER 15
#define MPI_ERR_INTERN 16
/* Returned by calls such as MPI_Waitall when at least one request failed. The caller must then
   look at MPI_ERROR in each status of the array. */
#define MPI_ERR_IN_STATUS 17
/* Appears in the MPI_ERROR of a status, for a request that had neither failed nor completed when
   another request of the same call failed. */
#define MPI_ERR_PENDING 18
#define MPI_ERR_REQUEST 19
/* The numbering has holes from here on: 20 to 26 and 32 to 44 have no name in this header, so a
   table indexed by class has to allow for them. */
#define MPI_ERR_FILE 27
#define MPI_ERR_INFO 28
#define MPI_ERR_INFO_KEY 29
#define MPI_ERR_INFO_VALUE 30
/* In the standard this is the error for deleting a key that the object does not hold. Looking one
   up is no error: MPI_Info_get clears its flag instead. */
#define MPI_ERR_INFO_NOKEY 31
#define MPI_ERR_WIN 45
#define MPI_ERR_SPAWN 46
/* Equals the highest class above, MPI_ERR_SPAWN. It must rise with any higher class, because the
   standard promises that no class lies beyond it. */
#define MPI_ERR_LASTCODE 46

/* MPI_Error_string is not told the size of its buffer, so the caller's array must have at least
   this many characters. Raising the number would let a new library write past arrays in programs
   compiled with the old one. */
#define MPI_MAX_ERROR_STRING 512
#define MPI_MAX_PROCESSOR_NAME 256
/* MPI_Comm_get_name has no size argument either, so its comm_name array must be this long. */
#define MPI_MAX_OBJECT_NAME 64
/* Info keys hold up to MPI_MAX_INFO_KEY characters, values up to MPI_MAX_INFO_VAL. */
#define MPI_MAX_INFO_KEY 255
/* The terminator is not counted: a buffer for the longest value needs 1025 characters, with 1024
   passed as valuelen to MPI_Info_get. */
#define MPI_MAX_INFO_VAL 1024

/* ---- Null handles ----------------------------------------------------------------------- */

#define MPI_COMM_NULL ((MPI_Comm)0)
/* Free routines take the address of a handle because the standard has them store the null handle
   there. Other copies of the handle keep the old number and must not be used again. */
#define MPI_GROUP_NULL ((MPI_Group)0)
#define MPI_DATATYPE_NULL ((MPI_Datatype)0)
#define MPI_OP_NULL ((MPI_Op)0)
#define MPI_ERRHANDLER_NULL ((MPI_Errhandler)0)
/* A null pointer, unlike the integer nulls around it. Completion calls store it over a finished
   nonblocking request, so the same array can go to MPI_Waitany again until nothing is left. A
   persistent request keeps its handle and only becomes inactive. */
#define MPI_REQUEST_NULL ((MPI_Request)0)
#define MPI_INFO_NULL ((MPI_Info)0)
/* Has no cast because attribute keys are plain ints. The standard has MPI_Keyval_free store it in
   the caller's variable. */
#define MPI_KEYVAL_INVALID 0

/* ---- Predefined objects at their fixed handles ------------------------------------------ */

#define MPI_CHAR ((MPI_Datatype)1)
/* The datatypes run from 1 to 33 without a gap. As handles index the library's table, a new number
   here needs the same change there and a rebuild of the programs that use it. */
#define MPI_UNSIGNED_CHAR ((MPI_Datatype)2)
/* Uninterpreted data: the standard allows it in the bitwise reductions, but not in arithmetic ones
   such as MPI_SUM or MPI_MAX. */
#define MPI_BYTE ((MPI_Datatype)3)
#define MPI_SHORT ((MPI_Datatype)4)
#define MPI_UNSIGNED_SHORT ((MPI_Datatype)5)
#define MPI_INT ((MPI_Datatype)6)
#define MPI_UNSIGNED ((MPI_Datatype)7)
#define MPI_LONG ((MPI_Datatype)8)
#define MPI_UNSIGNED_LONG ((MPI_Datatype)9)
#define MPI_FLOAT ((MPI_Datatype)10)
#define MPI_DOUBLE ((MPI_Datatype)11)
#define MPI_LONG_DOUBLE ((MPI_Datatype)12)
#define MPI_LONG_LONG_INT ((MPI_Datatype)13)
/* For buffers filled by MPI_Pack. The count sent is the position that MPI_Pack left behind, in
   bytes, not the number of elements packed. */
#define MPI_PACKED ((MPI_Datatype)14)
/* MPI_LB and MPI_UB are markers without data that set the bounds of an MPI_Type_struct. A 4-byte
   MPI_INT at 0 with MPI_UB at 16 has size 4 but extent 16, so successive elements lie 16 bytes
   apart. */
#define MPI_LB ((MPI_Datatype)15)
#define MPI_UB ((MPI_Datatype)16)
/* The pair types match a C struct of a value followed by an int index, for MPI_MINLOC and
   MPI_MAXLOC. Padding counts in the extent but not the size: with an 8-byte aligned double,
   MPI_DOUBLE_INT has size 12 and extent 16. */
#define MPI_FLOAT_INT ((MPI_Datatype)17)
#define MPI_DOUBLE_INT ((MPI_Datatype)18)
#define MPI_LONG_INT ((MPI_Datatype)19)
#define MPI_SHORT_INT ((MPI_Datatype)20)
#define MPI_2INT ((MPI_Datatype)21)
#define MPI_LONG_DOUBLE_INT ((MPI_Datatype)22)
/* Fortran's types start here. They have handles of their own even where the storage equals that of
   a C type: MPI_INTEGER is 28 and MPI_INT is 6, so unequal handles do not prove unequal layouts. */
#define MPI_COMPLEX ((MPI_Datatype)23)
#define MPI_DOUBLE_COMPLEX ((MPI_Datatype)24)
#define MPI_LOGICAL ((MPI_Datatype)25)
#define MPI_REAL ((MPI_Datatype)26)
#define MPI_DOUBLE_PRECISION ((MPI_Datatype)27)
#define MPI_INTEGER ((MPI_Datatype)28)
/* With MPI_2REAL and MPI_2DOUBLE_PRECISION this is a Fortran pair for MPI_MINLOC and MPI_MAXLOC.
   Both halves have one type, so the index is stored as a REAL in MPI_2REAL. */
#define MPI_2INTEGER ((MPI_Datatype)29)
#define MPI_2COMPLEX ((MPI_Datatype)30)
#define MPI_2DOUBLE_COMPLEX ((MPI_Datatype)31)
#define MPI_2REAL ((MPI_Datatype)32)
#define MPI_2DOUBLE_PRECISION ((MPI_Datatype)33)

/* A key, not the limit itself: MPI_Attr_get with this key on MPI_COMM_WORLD yields a pointer to an
   int that holds the highest usable tag. */
#define MPI_TAG_UB 81
#define MPI_HOST 83
#define MPI_IO 85
/* Also a key. Unless the int it leads to is 1, MPI_Wtime values taken on different ranks must not
   be subtracted from one another. */
#define MPI_WTIME_IS_GLOBAL 87

/* A valid group with no members, such as the intersection of two disjoint groups. MPI_GROUP_NULL,
   in contrast, is no group at all. */
#define MPI_GROUP_EMPTY ((MPI_Group)90)
/* Being a constant, it can initialise a static variable, but communication on it is allowed only
   between MPI_Init and MPI_Finalize. */
#define MPI_COMM_WORLD ((MPI_Comm)91)
/* Holds just the calling process, which has rank 0 in it. */
#define MPI_COMM_SELF ((MPI_Comm)92)

/* The predefined operations count as commutative and associative, so an implementation may regroup
   the operands. Floating-point sums can therefore differ in the last digits when the number of
   ranks changes. */
#define MPI_MAX ((MPI_Op)100)
#define MPI_MIN ((MPI_Op)101)
#define MPI_SUM ((MPI_Op)102)
#define MPI_PROD ((MPI_Op)103)
/* The L forms treat an operand as true or false, the B forms work bit by bit. For 1 and 2,
   MPI_LAND gives 1 and MPI_BAND 0, while MPI_LXOR gives 0 and MPI_BXOR 3. */
#define MPI_LAND ((MPI_Op)104)
#define MPI_BAND ((MPI_Op)105)
#define MPI_LOR ((MPI_Op)106)
#define MPI_BOR ((MPI_Op)107)
#define MPI_LXOR ((MPI_Op)108)
#define MPI_BXOR ((MPI_Op)109)
/* Works on the pair types and returns the extreme value with its index. On a tie the lower index
   wins, here and in MPI_MAXLOC: (3, 2) and (3, 0) give (3, 0). */
#define MPI_MINLOC ((MPI_Op)110)
#define MPI_MAXLOC ((MPI_Op)111)

/* The standard's default for communicators. While it is set an error ends the program, so checking
   return codes has no effect until MPI_Errhandler_set installs another handler. */
#define MPI_ERRORS_ARE_FATAL ((MPI_Errhandler)119)
/* Hands the error code back to the caller, who must then check every call. The standard does not
   promise that communication still works after an error. */
#define MPI_ERRORS_RETURN ((MPI_Errhandler)120)

/* ---- Other constants -------------------------------------------------------------------- */

#define MPI_ANY_SOURCE (-2)
/* Has the same value as MPI_PROC_NULL, which does no harm because one is a tag and the other a
   rank. MPI_ANY_SOURCE and MPI_PROC_NULL must differ, since both may be passed as a source. */
#define MPI_ANY_TAG (-1)
/* A send to or receive from this rank returns at once and moves no data. MPI_Cart_shift gives it
   beyond the edge of a non-periodic dimension, so edge ranks can run the same exchange code as the
   others. */
#define MPI_PROC_NULL (-1)
/* Negative, so it cannot be a real count or rank. MPI_Get_count gives it when the bytes are no
   whole number of elements, such as 10 bytes of 4-byte ints, and MPI_Group_rank for a process
   outside the group. As a color in MPI_Comm_split it leaves the caller with MPI_COMM_NULL. */
#define MPI_UNDEFINED (-32766)
/* Bytes to add per pending message when sizing the area for MPI_Buffer_attach, on top of the
   MPI_Pack_size result: two messages of 100 packed bytes need 2 * (100 + 28) = 256. */
#define MPI_BSEND_OVERHEAD 28
/* The origin of absolute addresses (MPI_Address): address 0. */
#define MPI_BOTTOM ((void *)0)

/* The value for equality is 0, so a result must be compared by name and not tested as true or
   false. MPI_CONGRUENT arises only for communicators: same members in the same order but separate
   contexts, as after MPI_Comm_dup. MPI_SIMILAR means the same members in another order. */
#define MPI_IDENT 0
#define MPI_CONGRUENT 1
#define MPI_SIMILAR 2
#define MPI_UNEQUAL 3

/* MPI_Topo_test stores one of these two, or MPI_UNDEFINED when the communicator has no topology. */
#define MPI_GRAPH 1
#define MPI_CART 2

/* What MPI_Type_get_envelope reports a datatype was made by. */
#define MPI_COMBINER_NAMED 0x908
/* The combiner tells how to read the arrays from MPI_Type_get_contents; here they hold one
   integer, the count, and one datatype. For MPI_COMBINER_NAMED, a predefined type, that routine
   must not be called. */
#define MPI_COMBINER_CONTIGUOUS 0x909
#define MPI_COMBINER_VECTOR 0x90a
/* The H forms give distances in bytes, not in elements of the old type, so the stride comes back
   in the address array and the integers hold just count and blocklength. */
#define MPI_COMBINER_HVECTOR 0x90b
#define MPI_COMBINER_INDEXED 0x90c
#define MPI_COMBINER_HINDEXED 0x90d
/* For n blocks the contents are n + 1 integers (the count, then the block lengths), n addresses
   and n datatypes. */
#define MPI_COMBINER_STRUCT 0x90e

/* Array layouts and distributions of MPI_Type_create_darray and MPI_Type_create_subarray. */
#define MPI_ORDER_C 56
/* The first index varies fastest, while in C order the last does. In a 2 by 3 array, element (1,
   0) is at position 1 here and at position 3 in C order. */
#define MPI_ORDER_FORTRAN 57
/* Gives each process along the dimension one contiguous run. With the default argument, 10
   elements over 4 processes use blocks of 3, so the processes hold 3, 3, 3 and 1. */
#define MPI_DISTRIBUTE_BLOCK 121
/* Deals blocks out in turn, by default of one element: of 10 elements over 4 processes, the first
   process gets 0, 4 and 8. */
#define MPI_DISTRIBUTE_CYCLIC 122
/* Leaves the dimension undivided; its entry in array_of_psizes must be 1. */
#define MPI_DISTRIBUTE_NONE 123
/* Goes into array_of_dargs to ask for the default block size. Being negative, it cannot clash with
   a real one. */
#define MPI_DISTRIBUTE_DFLT_DARG (-49767)

/* ---- Routines --------------------------------------------------------------------------- */

/* Each routine exists under its standard name and under its profiling name. The library is
   compiled with hidden visibility; the routines of this header are what it shows. */
#if defined(__GNUC__)
#define TARVO_VISIBLE __attribute__((visibility("default")))
#else
#define TARVO_VISIBLE
#endif
/* The predefined attribute callbacks, exported under their own names by every build. */
TARVO_VISIBLE int MPIR_dup_fn(MPI_Comm comm, int keyval, void *extra_state,
                              void *attribute_val_in, void *attribute_val_out, int *flag);
/* By the standard's definition it clears the flag, so MPI_Comm_dup leaves the attribute out of the
   new communicator. */
TARVO_VISIBLE int MPIR_null_copy_fn(MPI_Comm comm, int keyval, void *extra_state,
                                    void *attribute_val_in, void *attribute_val_out, int *flag);
/* Does nothing but report success, for attributes whose value needs no cleaning up. */
TARVO_VISIBLE int MPIR_null_delete_fn(MPI_Comm comm, int keyval, void *attribute_val,
                                      void *extra_state);
/* Copies the attribute value as it is, so after MPI_Comm_dup both communicators hold the same
   pointer. A delete callback that frees the memory would then run once for each of them. */
#define MPI_DUP_FN MPIR_dup_fn
#define MPI_NULL_COPY_FN MPIR_null_copy_fn
#define MPI_NULL_DELETE_FN MPIR_null_delete_fn

/* Declares a routine twice: (int, Finalize, (void)) gives MPI_Finalize and PMPI_Finalize. A
   profiling tool can define the first itself and call the second to reach the library. params
   brings its own parentheses, which keep its commas from splitting the macro argument, and the
   expansion ends in a semicolon, so uses have none. */
#define TARVO_ROUTINE(ret, name, params) \
  TARVO_VISIBLE ret MPI_##name params;   \
  TARVO_VISIBLE ret PMPI_##name params;

/* Takes the addresses of main's arguments so that an implementation may remove its own options
   from them; programs should read argv after this call. Apart from a few queries such as
   MPI_Initialized, other routines must wait for it. */
TARVO_ROUTINE(int, Init, (int *argc, char ***argv))
TARVO_ROUTINE(int, Finalize, (void))
TARVO_ROUTINE(int, Abort, (MPI_Comm comm, int errorcode))
TARVO_ROUTINE(int, Initialized, (int *flag))
TARVO_ROUTINE(int, Finalized, (int *flag))
/* name must hold MPI_MAX_PROCESSOR_NAME characters. */
TARVO_ROUTINE(int, Get_processor_name, (char *name, int *resultlen))
TARVO_ROUTINE(int, Get_version, (int *version, int *subversion))
/* Seconds on this host's high-resolution clock, and its resolution. */
TARVO_ROUTINE(double, Wtime, (void))
TARVO_ROUTINE(double, Wtick, (void))
TARVO_ROUTINE(int, Pcontrol, (int level, ...))

TARVO_ROUTINE(int, Error_class, (int errorcode, int *errorclass))
TARVO_ROUTINE(int, Error_string, (int errorcode, char *string, int *resultlen))
TARVO_ROUTINE(int, Errhandler_create,
              (MPI_Handler_function *function, MPI_Errhandler *errhandler))
TARVO_ROUTINE(int, Errhandler_free, (MPI_Errhandler *errhandler))
TARVO_ROUTINE(int, Errhandler_get, (MPI_Comm comm, MPI_Errhandler *errhandler))
TARVO_ROUTINE(int, Errhandler_set, (MPI_Comm comm, MPI_Errhandler errhandler))

TARVO_ROUTINE(int, Type_commit, (MPI_Datatype *datatype))
TARVO_ROUTINE(int, Type_free, (MPI_Datatype *datatype))
TARVO_ROUTINE(int, Type_extent, (MPI_Datatype datatype, MPI_Aint *extent))
TARVO_ROUTINE(int, Type_size, (MPI_Datatype datatype, int *size))
TARVO_ROUTINE(int, Type_lb, (MPI_Datatype datatype, MPI_Aint *displacement))
TARVO_ROUTINE(int, Type_ub, (MPI_Datatype datatype, MPI_Aint *displacement))
TARVO_ROUTINE(int, Address, (void *location, MPI_Aint *address))
TARVO_ROUTINE(int, Type_contiguous, (int count, MPI_Datatype oldtype, MPI_Datatype *newtype))
TARVO_ROUTINE(int, Type_vector, (int count, int blocklength, int stride, MPI_Datatype oldtype,
                                MPI_Datatype *newtype))
TARVO_ROUTINE(int, Type_hvector, (int count, int blocklength, MPI_Aint stride,
                                 MPI_Datatype oldtype, MPI_Datatype *newtype))
TARVO_ROUTINE(int, Type_indexed, (int count, int blocklengths[], int displacements[],
                                 MPI_Datatype oldtype, MPI_Datatype *newtype))
TARVO_ROUTINE(int, Type_hindexed, (int count, int blocklengths[], MPI_Aint displacements[],
                                  MPI_Datatype oldtype, MPI_Datatype *newtype))
TARVO_ROUTINE(int, Type_create_indexed_block, (int count, int blocklength, int displacements[],
                                              MPI_Datatype oldtype, MPI_Datatype *newtype))
TARVO_ROUTINE(int, Type_struct, (int count, int blocklengths[], MPI_Aint displacements[],
                                MPI_Datatype types[], MPI_Datatype *newtype))
/* The arrays of MPI_Type_get_contents must hold as many entries as MPI_Type_get_envelope
   reports; max_integers, max_addresses and max_datatypes give their sizes. Every datatype
   returned holds a reference of its own. */
TARVO_ROUTINE(int, Type_get_envelope, (MPI_Datatype datatype, int *num_integers,
                                      int *num_addresses, int *num_datatypes, int *combiner))
TARVO_ROUTINE(int, Type_get_contents,
              (MPI_Datatype datatype, int max_integers, int max_addresses, int max_datatypes,
               int integers[], MPI_Aint addresses[], MPI_Datatype datatypes[]))
TARVO_ROUTINE(int, Type_create_darray,
              (int size, int rank, int ndims, int array_of_gsizes[], int array_of_distribs[],
               int array_of_dargs[], int array_of_psizes[], int order, MPI_Datatype oldtype,
               MPI_Datatype *newtype))
TARVO_ROUTINE(int, Type_create_subarray,
              (int ndims, int array_of_sizes[], int array_of_subsizes[], int array_of_starts[],
               int order, MPI_Datatype oldtype, MPI_Datatype *newtype))

/* Packing, and element counts of a status. */
TARVO_ROUTINE(int, Pack, (void *inbuf, int incount, MPI_Datatype datatype, void *outbuf,
                          int outsize, int *position, MPI_Comm comm))
TARVO_ROUTINE(int, Unpack, (void *inbuf, int insize, int *position, void *outbuf, int outcount,
                            MPI_Datatype datatype, MPI_Comm comm))
TARVO_ROUTINE(int, Pack_size, (int incount, MPI_Datatype datatype, MPI_Comm comm, int *size))
TARVO_ROUTINE(int, Get_count, (MPI_Status *status, MPI_Datatype datatype, int *count))
TARVO_ROUTINE(int, Get_elements, (MPI_Status *status, MPI_Datatype datatype, int *elements))

TARVO_ROUTINE(int, Op_create, (MPI_User_function *function, int commute, MPI_Op *op))
TARVO_ROUTINE(int, Op_free, (MPI_Op *op))

TARVO_ROUTINE(int, Group_size, (MPI_Group group, int *size))
TARVO_ROUTINE(int, Group_rank, (MPI_Group group, int *rank))
TARVO_ROUTINE(int, Group_translate_ranks,
              (MPI_Group group1, int n, int *ranks1, MPI_Group group2, int *ranks2))
TARVO_ROUTINE(int, Group_compare, (MPI_Group group1, MPI_Group group2, int *result))
TARVO_ROUTINE(int, Group_union, (MPI_Group group1, MPI_Group group2, MPI_Group *newgroup))
TARVO_ROUTINE(int, Group_intersection,
              (MPI_Group group1, MPI_Group group2, MPI_Group *newgroup))
TARVO_ROUTINE(int, Group_difference, (MPI_Group group1, MPI_Group group2, MPI_Group *newgroup))
TARVO_ROUTINE(int, Group_incl, (MPI_Group group, int n, int *ranks, MPI_Group *newgroup))
TARVO_ROUTINE(int, Group_excl, (MPI_Group group, int n, int *ranks, MPI_Group *newgroup))
TARVO_ROUTINE(int, Group_range_incl,
              (MPI_Group group, int n, int ranges[][3], MPI_Group *newgroup))
TARVO_ROUTINE(int, Group_range_excl,
              (MPI_Group group, int n, int ranges[][3], MPI_Group *newgroup))
TARVO_ROUTINE(int, Group_free, (MPI_Group *group))

TARVO_ROUTINE(int, Comm_size, (MPI_Comm comm, int *size))
TARVO_ROUTINE(int, Comm_rank, (MPI_Comm comm, int *rank))
TARVO_ROUTINE(int, Comm_group, (MPI_Comm comm, MPI_Group *group))
TARVO_ROUTINE(int, Comm_set_name, (MPI_Comm comm, const char *comm_name))
TARVO_ROUTINE(int, Comm_get_name, (MPI_Comm comm, char *comm_name, int *resultlen))
TARVO_ROUTINE(int, Comm_remote_size, (MPI_Comm comm, int *size))
TARVO_ROUTINE(int, Comm_remote_group, (MPI_Comm comm, MPI_Group *group))
TARVO_ROUTINE(int, Comm_test_inter, (MPI_Comm comm, int *flag))
TARVO_ROUTINE(int, Comm_compare, (MPI_Comm comm1, MPI_Comm comm2, int *result))
TARVO_ROUTINE(int, Comm_dup, (MPI_Comm comm, MPI_Comm *newcomm))
TARVO_ROUTINE(int, Comm_create, (MPI_Comm comm, MPI_Group group, MPI_Comm *newcomm))
TARVO_ROUTINE(int, Comm_split, (MPI_Comm comm, int color, int key, MPI_Comm *newcomm))
TARVO_ROUTINE(int, Comm_free, (MPI_Comm *comm))
TARVO_ROUTINE(int, Intercomm_create, (MPI_Comm local_comm, int local_leader, MPI_Comm peer_comm,
                                      int remote_leader, int tag, MPI_Comm *newintercomm))
TARVO_ROUTINE(int, Intercomm_merge, (MPI_Comm intercomm, int high, MPI_Comm *newintracomm))

TARVO_ROUTINE(int, Send, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm))
TARVO_ROUTINE(int, Rsend, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm))
TARVO_ROUTINE(int, Ssend, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm))
TARVO_ROUTINE(int, Bsend, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm))
TARVO_ROUTINE(int, Isend, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Irsend, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                           MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Issend, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                           MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Ibsend, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                           MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Buffer_attach, (void *buffer, int size))
TARVO_ROUTINE(int, Buffer_detach, (void *buffer, int *size))
TARVO_ROUTINE(int, Send_init, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                              MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Rsend_init, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                               MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Ssend_init, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                               MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Bsend_init, (void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                               MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Recv_init, (void *buf, int count, MPI_Datatype datatype, int source, int tag,
                              MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Start, (MPI_Request *request))
TARVO_ROUTINE(int, Startall, (int count, MPI_Request *requests))
TARVO_ROUTINE(int, Recv, (void *buf, int count, MPI_Datatype datatype, int source, int tag,
                         MPI_Comm comm, MPI_Status *status))
TARVO_ROUTINE(int, Irecv, (void *buf, int count, MPI_Datatype datatype, int source, int tag,
                          MPI_Comm comm, MPI_Request *request))
TARVO_ROUTINE(int, Probe, (int source, int tag, MPI_Comm comm, MPI_Status *status))
TARVO_ROUTINE(int, Iprobe, (int source, int tag, MPI_Comm comm, int *flag, MPI_Status *status))
TARVO_ROUTINE(int, Sendrecv,
              (void *sendbuf, int sendcount, MPI_Datatype sendtype, int dest, int sendtag,
               void *recvbuf, int recvcount, MPI_Datatype recvtype, int source, int recvtag,
               MPI_Comm comm, MPI_Status *status))
TARVO_ROUTINE(int, Sendrecv_replace,
              (void *buf, int count, MPI_Datatype datatype, int dest, int sendtag, int source,
               int recvtag, MPI_Comm comm, MPI_Status *status))

/* Completion. Request arrays hold MPI_REQUEST_NULL for slots that take no part. */
TARVO_ROUTINE(int, Wait, (MPI_Request *request, MPI_Status *status))
TARVO_ROUTINE(int, Test, (MPI_Request *request, int *flag, MPI_Status *status))
TARVO_ROUTINE(int, Waitall, (int count, MPI_Request *requests, MPI_Status *statuses))
TARVO_ROUTINE(int, Testall, (int count, MPI_Request *requests, int *flag, MPI_Status *statuses))
TARVO_ROUTINE(int, Waitany, (int count, MPI_Request *requests, int *index, MPI_Status *status))
TARVO_ROUTINE(int, Testany,
              (int count, MPI_Request *requests, int *index, int *flag, MPI_Status *status))
TARVO_ROUTINE(int, Waitsome, (int incount, MPI_Request *requests, int *outcount, int *indices,
                             MPI_Status *statuses))
TARVO_ROUTINE(int, Testsome, (int incount, MPI_Request *requests, int *outcount, int *indices,
                             MPI_Status *statuses))
TARVO_ROUTINE(int, Cancel, (MPI_Request *request))
TARVO_ROUTINE(int, Request_free, (MPI_Request *request))
TARVO_ROUTINE(int, Test_cancelled, (MPI_Status *status, int *flag))
TARVO_ROUTINE(int, Status_set_cancelled, (MPI_Status *status, int flag))
TARVO_ROUTINE(int, Status_set_elements, (MPI_Status *status, MPI_Datatype datatype, int count))
/* A C status into the five INTEGERs of a Fortran status and back; MPI_Status_f2c refuses the
   Fortran MPI_STATUS_IGNORE and MPI_STATUSES_IGNORE. */
TARVO_ROUTINE(int, Status_c2f, (const MPI_Status *c_status, MPI_Fint *f_status))
TARVO_ROUTINE(int, Status_f2c, (const MPI_Fint *f_status, MPI_Status *c_status))

TARVO_ROUTINE(int, Keyval_create, (MPI_Copy_function *copy_fn, MPI_Delete_function *delete_fn,
                                   int *keyval, void *extra_state))
TARVO_ROUTINE(int, Keyval_free, (int *keyval))
TARVO_ROUTINE(int, Attr_put, (MPI_Comm comm, int keyval, void *attribute_val))
TARVO_ROUTINE(int, Attr_get, (MPI_Comm comm, int keyval, void *attribute_val, int *flag))
TARVO_ROUTINE(int, Attr_delete, (MPI_Comm comm, int keyval))

TARVO_ROUTINE(int, Barrier, (MPI_Comm comm))
TARVO_ROUTINE(int, Bcast, (void *buffer, int count, MPI_Datatype datatype, int root, MPI_Comm comm))
TARVO_ROUTINE(int, Gather,
              (void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf, int recvcount,
               MPI_Datatype recvtype, int root, MPI_Comm comm))
TARVO_ROUTINE(int, Gatherv,
              (void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf, int *recvcounts,
               int *displs, MPI_Datatype recvtype, int root, MPI_Comm comm))
TARVO_ROUTINE(int, Scatter,
              (void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf, int recvcount,
               MPI_Datatype recvtype, int root, MPI_Comm comm))
TARVO_ROUTINE(int, Scatterv,
              (void *sendbuf, int *sendcounts, int *displs, MPI_Datatype sendtype, void *recvbuf,
               int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm))
TARVO_ROUTINE(int, Allgather,
              (void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf, int recvcount,
               MPI_Datatype recvtype, MPI_Comm comm))
TARVO_ROUTINE(int, Allgatherv,
              (void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf, int *recvcounts,
               int *displs, MPI_Datatype recvtype, MPI_Comm comm))
TARVO_ROUTINE(int, Alltoall,
              (void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf, int recvcount,
               MPI_Datatype recvtype, MPI_Comm comm))
TARVO_ROUTINE(int, Alltoallv,
              (void *sendbuf, int *sendcounts, int *sdispls, MPI_Datatype sendtype, void *recvbuf,
               int *recvcounts, int *rdispls, MPI_Datatype recvtype, MPI_Comm comm))
TARVO_ROUTINE(int, Reduce,
              (void *sendbuf, void *recvbuf, int count, MPI_Datatype datatype, MPI_Op op, int root,
               MPI_Comm comm))
TARVO_ROUTINE(int, Allreduce,
              (void *sendbuf, void *recvbuf, int count, MPI_Datatype datatype, MPI_Op op,
               MPI_Comm comm))
TARVO_ROUTINE(int, Reduce_scatter,
              (void *sendbuf, void *recvbuf, int *recvcounts, MPI_Datatype datatype, MPI_Op op,
               MPI_Comm comm))
TARVO_ROUTINE(int, Scan,
              (void *sendbuf, void *recvbuf, int count, MPI_Datatype datatype, MPI_Op op,
               MPI_Comm comm))

/* Info objects: ordered (key, value) string pairs. MPI_Info_get's value must hold valuelen
   + 1 characters, MPI_Info_get_nthkey's key MPI_MAX_INFO_KEY + 1. */
TARVO_ROUTINE(int, Info_create, (MPI_Info *info))
TARVO_ROUTINE(int, Info_set, (MPI_Info info, char *key, char *value))
TARVO_ROUTINE(int, Info_delete, (MPI_Info info, char *key))
TARVO_ROUTINE(int, Info_get, (MPI_Info info, char *key, int valuelen, char *value, int *flag))
TARVO_ROUTINE(int, Info_get_valuelen, (MPI_Info info, char *key, int *valuelen, int *flag))
TARVO_ROUTINE(int, Info_get_nkeys, (MPI_Info info, int *nkeys))
TARVO_ROUTINE(int, Info_get_nthkey, (MPI_Info info, int n, char *key))
TARVO_ROUTINE(int, Info_dup, (MPI_Info info, MPI_Info *newinfo))
TARVO_ROUTINE(int, Info_free, (MPI_Info *info))
/* The Fortran id of an Info object (0 for MPI_INFO_NULL), and the object of an id (null when
   the id names none). */
TARVO_ROUTINE(MPI_Fint, Info_c2f, (MPI_Info info))
TARVO_ROUTINE(MPI_Info, Info_f2c, (MPI_Fint info))

/* Process topologies. The reorder arguments are accepted and ignored: ranks keep their
   order. */
TARVO_ROUTINE(int, Cart_create, (MPI_Comm comm_old, int ndims, int *dims, int *periods,
                                 int reorder, MPI_Comm *comm_cart))
TARVO_ROUTINE(int, Cart_coords, (MPI_Comm comm, int rank, int maxdims, int *coords))
TARVO_ROUTINE(int, Cart_get, (MPI_Comm comm, int maxdims, int *dims, int *periods, int *coords))
TARVO_ROUTINE(int, Cart_rank, (MPI_Comm comm, int *coords, int *rank))
TARVO_ROUTINE(int, Cart_shift,
              (MPI_Comm comm, int direction, int disp, int *rank_source, int *rank_dest))
TARVO_ROUTINE(int, Cart_sub, (MPI_Comm comm, int *remain_dims, MPI_Comm *newcomm))
TARVO_ROUTINE(int, Cart_map, (MPI_Comm comm, int ndims, int *dims, int *periods, int *newrank))
TARVO_ROUTINE(int, Cartdim_get, (MPI_Comm comm, int *ndims))
TARVO_ROUTINE(int, Graph_create, (MPI_Comm comm_old, int nnodes, int *index, int *edges,
                                  int reorder, MPI_Comm *comm_graph))
TARVO_ROUTINE(int, Graph_get, (MPI_Comm comm, int maxindex, int maxedges, int *index, int *edges))
TARVO_ROUTINE(int, Graph_neighbors, (MPI_Comm comm, int rank, int maxneighbors, int *neighbors))
TARVO_ROUTINE(int, Graph_neighbors_count, (MPI_Comm comm, int rank, int *nneighbors))
TARVO_ROUTINE(int, Graph_map, (MPI_Comm comm, int nnodes, int *index, int *edges, int *newrank))
TARVO_ROUTINE(int, Graphdims_get, (MPI_Comm comm, int *nnodes, int *nedges))
TARVO_ROUTINE(int, Topo_test, (MPI_Comm comm, int *status))
/* Fills the zero entries of dims so that the product of all ndims entries is nnodes. */
TARVO_ROUTINE(int, Dims_create, (int nnodes, int ndims, int *dims))

#undef TARVO_ROUTINE

#if defined(__cplusplus)
}
#endif

#endif /* TARVO_MPI_H */
