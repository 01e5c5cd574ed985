// The predefined keyvals 80 to 87 and their attributes on MPI_COMM_WORLD.
#pragma once

// The eight keyvals in the order the start-up marks them permanent and the shut-down frees
// them: the C keyvals, then their Fortran twins.
constexpr int MPIR_Predefined_keyvals[] = {81, 83, 85, 87, 80, 82, 84, 86};

// Creates the keyvals at their fixed handles and stores their attributes on MPI_COMM_WORLD,
// which must exist: a C keyval's attribute holds the address of an int, its Fortran twin's
// the value itself. Then marks all eight permanent. Returns 0 or the code raised.
int MPIR_Attr_build_predefined();
