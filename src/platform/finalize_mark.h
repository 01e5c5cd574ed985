// How a rank tells its launcher that it has finished MPI_Finalize. The launcher puts a mark of
// the job's own in the rank's environment and a copy of the rank's standard error on
// kFinalizeMarkDescriptor; as the last step of its shut-down the rank writes the mark on that
// descriptor, as one line, and the launcher takes that line out of the stream. A rank that
// ends with code 0 without having written it left its job before the end.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::platform {

inline constexpr char kFinalizeMarkVariable[] = "TARVO_FINALIZE_MARK";
inline constexpr int kFinalizeMarkDescriptor = 3;

// A fresh mark for a job: text no program prints by chance.
std::string MakeFinalizeMark();

// Whether text can be a mark: letters, digits, '.', '-' and '_', 16 to 64 of them.
bool IsFinalizeMark(std::string_view text);

// The rank's side, at start-up: remembers the mark and the descriptor when the variable holds a
// mark and the descriptor is a pipe or a socket; anything else there is the program's own.
void TakeFinalizeMark();

// At the end of the shut-down: writes the mark and a line feed, unless the descriptor no longer
// is the one remembered. A reader that has gone costs the write, never a SIGPIPE.
void SendFinalizeMark();

}  // namespace tarvo::platform
