// Finding the file a program name stands for, as a shell would, without running a shell.
#pragma once

#include <string>

namespace tarvo::launcher {

// name itself when it holds a '/', else the first executable file called name in the
// directories of search_path (the value of PATH; an empty entry is the current directory).
// Returns false with a reason when there is none.
bool FindProgram(const std::string &name, const char *search_path, std::string *path,
                 std::string *error);

}  // namespace tarvo::launcher
