// Arguments that a careless launcher or quoting would split, expand or lose.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kAwkwardWords = {
    "plain", "a b",   "",        "it's",      "\"double\"", "'",
    "''",    "$HOME", "${PATH}", "`id`",      "$(id)",      "back\\slash",
    "\\",    "*",     "?",       "[a]",       "~",          "a;b",
    "a|b",   "a&b",   "<x>",     "new\nline", "tab\t",      "  lead and trail  ",
    "#hash", "!bang", "-n",      "--",        "é ü",        "=x",
    "a=b",
};
