// The communicator record, read by every layer of the library (the dispatch of failures to
// a communicator's handler included), and the records of MPI_COMM_WORLD and MPI_COMM_SELF.
// The routines that start and end one are comm/communicator.h's.
#pragma once

struct MPIR_Group;
struct HBT;
struct MPIR_Coll_table;

constexpr unsigned MPIR_COMM_COOKIE = 0xea02beaf;
constexpr int MPIR_INTRA = 1;
constexpr int MPIR_INTER = 2;

struct MPIR_Communicator {
  unsigned int cookie;           // MPIR_COMM_COOKIE while valid; +1 when freed
  int np;                        // size of group (the remote group of an intercommunicator)
  int local_rank;                // this process's rank in local_group
  int *rank_map;                 // group rank -> world rank, borrowed from group
  int send_context;              // context id written into every message sent here
  int recv_context;              // context id a message must carry to be received here
  void *device_context;          // copied from the parent, read by nobody
  int comm_type;                 // MPIR_INTRA or MPIR_INTER
  MPIR_Group *group;             // counted reference
  MPIR_Group *local_group;       // counted reference; same record as group when intra
  MPIR_Communicator *coll_comm;  // the hidden collective communicator
  int handle;                    // this record's handle
  int ref_count;                 // the creator's handle, plus each persistent request
  int reserved1;
  HBT *attr_tree;          // attribute tree, shared with the hidden communicator
  int use_return_handler;  // non-zero: MPIR_Error returns codes without calling the handler
  int error_handler;       // handle of the error handler; one reference held
  int permanent;           // 1 for MPI_COMM_WORLD and MPI_COMM_SELF
  int reserved2;
  MPIR_Coll_table *coll_table;   // one count of the table's reference count held
  MPIR_Communicator *list_next;  // link of the global communicator list
  char *name;                    // owned copy set by MPI_Comm_set_name, or null
};

// The records of MPI_COMM_WORLD (91) and MPI_COMM_SELF (92): null before the start-up builds
// them and after MPI_Finalize frees them.
extern MPIR_Communicator *MPIR_COMM_WORLD;
extern MPIR_Communicator *MPIR_COMM_SELF;
