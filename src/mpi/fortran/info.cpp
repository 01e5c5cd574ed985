// The Info entries: keys and values lose their leading and trailing blanks; the Fortran
// INTEGER names the object by its id (MPI_Info_c2f).
#include <string>

#include "mpi/core/binding.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/fortran/entry.h"
#include "mpi/fortran/strings.h"

constexpr char kSource[] = R"(src\fortran\info)";

namespace {

// The trimmed key into *key, or the raised code of a missing or blank one.
int key_of(const char *text, std::size_t length, const char *routine, std::string *key) {
  // The binding takes the calling entry's name, so a bad key is raised under MPI_INFO_DELETE, say,
  // and not under this helper.
  MPIR_Binding b(routine, kSource);
  // Tested before the text is read, since the trimming below needs a real address.
  if (text == nullptr) return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_ADDRESS>());
  *key = MPIR_F_string(text, length, true);
  // The test follows the trimming, so a KEY of blanks alone counts as empty; "  host  " has become
  // "host" and passes.
  if (key->empty()) return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_EMPTY>());
  return MPI_SUCCESS;
}

// Communicators and datatypes are passed on as plain integers, but an Info must go through this
// conversion in both directions.
MPI_Info info_of(const MPI_Fint *info) { return MPI_Info_f2c(*info); }

}  // namespace

MPIR_FORTRAN_ENTRY(void, info_create, INFO_CREATE, (MPI_Fint * info, MPI_Fint *ierr)) {
  // The conversion below runs whatever the result, so the null start gives INFO a defined number
  // even if a failing call leaves local alone.
  MPI_Info local = MPI_INFO_NULL;
  *ierr = MPI_Info_create(&local);
  *info = MPI_Info_c2f(local);
}

MPIR_FORTRAN_ENTRY(void, info_dup, INFO_DUP, (MPI_Fint * info, MPI_Fint *newinfo, MPI_Fint *ierr)) {
  MPI_Info local = MPI_INFO_NULL;
  *ierr = MPI_Info_dup(info_of(info), &local);
  *newinfo = MPI_Info_c2f(local);
}

MPIR_FORTRAN_ENTRY(void, info_free, INFO_FREE, (MPI_Fint * info, MPI_Fint *ierr)) {
  // The free works on a local handle, and whatever it leaves there is converted back, so the
  // caller's INFO follows the handle after the call.
  MPI_Info local = info_of(info);
  *ierr = MPI_Info_free(&local);
  *info = MPI_Info_c2f(local);
}

MPIR_FORTRAN_ENTRY(void, info_get_nkeys, INFO_GET_NKEYS,
                   (MPI_Fint * info, MPI_Fint *nkeys, MPI_Fint *ierr)) {
  // NKEYS is written after a failure too, and is then 0 unless the call changed local.
  int local = 0;
  *ierr = MPI_Info_get_nkeys(info_of(info), &local);
  *nkeys = local;
}

MPIR_FORTRAN_ENTRY(void, info_set, INFO_SET,
                   (MPI_Fint * info, char *key, char *value, MPI_Fint *ierr, std::size_t key_length,
                    std::size_t value_length)) {
  MPIR_Binding b("MPI_INFO_SET", kSource);
  if (key == nullptr) {
    *ierr = b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_ADDRESS>());
    return;
  }
  // The order of the tests decides which error is reported: with a null VALUE and a blank KEY it
  // is the value's address, because the key's text is looked at only afterwards.
  if (value == nullptr) {
    *ierr = b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_ADDRESS_INVALID>());
    return;
  }
  std::string c_key;
  if ((*ierr = key_of(key, key_length, "MPI_INFO_SET", &c_key)) != MPI_SUCCESS) return;
  std::string c_value = MPIR_F_string(value, value_length, true);
  // Blanks at both ends are gone by now, so "  a b " is set as "a b", while a VALUE of blanks
  // alone is refused here and never reaches MPI_Info_set.
  if (c_value.empty()) {
    *ierr = b.raise(b.message<MPI_ERR_INFO_VALUE, MPIR_KIND_INFO_VALUE_NULL>());
    return;
  }
  *ierr = MPI_Info_set(info_of(info), c_key.data(), c_value.data());
}

MPIR_FORTRAN_ENTRY(void, info_delete, INFO_DELETE,
                   (MPI_Fint * info, char *key, MPI_Fint *ierr, std::size_t key_length)) {
  std::string c_key;
  // On a bad key *ierr already holds the raised code, so returning is enough.
  if ((*ierr = key_of(key, key_length, "MPI_INFO_DELETE", &c_key)) != MPI_SUCCESS) return;
  *ierr = MPI_Info_delete(info_of(info), c_key.data());
}

MPIR_FORTRAN_ENTRY(void, info_get, INFO_GET,
                   (MPI_Fint * info, char *key, MPI_Fint *valuelen, char *value, MPI_Fint *flag,
                    MPI_Fint *ierr, std::size_t key_length, std::size_t value_length)) {
  MPIR_Binding b("MPI_INFO_GET", kSource);
  std::string c_key;
  if ((*ierr = key_of(key, key_length, "MPI_INFO_GET", &c_key)) != MPI_SUCCESS) return;
  if (value == nullptr) {
    *ierr = b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_ADDRESS_INVALID>());
    return;
  }
  if (*valuelen <= 0) {
    *ierr = b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_VALUELEN_NEGATIVE>(*valuelen));
    return;
  }
  // VALUELEN may not exceed the CHARACTER's own length: 80 with a CHARACTER of 64 is refused,
  // since a value of up to 80 characters might not fit.
  if (static_cast<std::size_t>(*valuelen) > value_length) {
    *ierr = b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_VALUELEN_TOO_LARGE>(
        *valuelen, static_cast<int>(value_length)));
    return;
  }
  // MPI_Info_get's length leaves out the terminator, hence the extra byte: VALUELEN 64 makes 65
  // bytes, all zero at first.
  std::string buffer(static_cast<std::size_t>(*valuelen) + 1, '\0');
  int found = 0;
  *ierr = MPI_Info_get(info_of(info), c_key.data(), *valuelen, buffer.data(), &found);
  // VALUE is written only when the key was found, so an absent key leaves the caller's text as it
  // was and FLAG tells the two cases apart.
  if (*ierr == MPI_SUCCESS && found) MPIR_F_store_string(buffer.c_str(), value, value_length);
  *flag = MPIR_Fortran_logical(found);
}

MPIR_FORTRAN_ENTRY(void, info_get_valuelen, INFO_GET_VALUELEN,
                   (MPI_Fint * info, char *key, MPI_Fint *valuelen, MPI_Fint *flag, MPI_Fint *ierr,
                    std::size_t key_length)) {
  std::string c_key;
  if ((*ierr = key_of(key, key_length, "MPI_INFO_GET_VALUELEN", &c_key)) != MPI_SUCCESS) return;
  // Both results are stored unconditionally, so these zeros are what VALUELEN and FLAG report if
  // the call leaves them untouched.
  int length = 0;
  int found = 0;
  *ierr = MPI_Info_get_valuelen(info_of(info), c_key.data(), &length, &found);
  *valuelen = length;
  *flag = MPIR_Fortran_logical(found);
}

// A key longer than KEY is cut and reported as MPI_ERR_UNKNOWN, without an error handler.
MPIR_FORTRAN_ENTRY(void, info_get_nthkey, INFO_GET_NTHKEY,
                   (MPI_Fint * info, MPI_Fint *n, char *key, MPI_Fint *ierr,
                    std::size_t key_length)) {
  MPIR_Binding b("MPI_INFO_GET_NTHKEY", kSource);
  // KEY is an output here, so only its address is tested; its old contents may be blank, which
  // key_of would refuse.
  if (key == nullptr) {
    *ierr = b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_ADDRESS>());
    return;
  }
  // Room for the longest key and its terminator. N goes to the C routine as it stands, with no
  // shift by one.
  char local[MPI_MAX_INFO_KEY + 1] = {};
  *ierr = MPI_Info_get_nthkey(info_of(info), *n, local);
  if (*ierr == MPI_SUCCESS && !MPIR_F_store_string(local, key, key_length)) *ierr = MPI_ERR_UNKNOWN;
}
