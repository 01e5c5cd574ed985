/*
 * Gives the defaults: rank 0 of a one-process job, untraced.
 */
#include "transport/process.h"

int g_nIproc = 0;
int g_nNproc = 1;
bool g_bVerbose = false;
