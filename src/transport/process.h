// This process's place in the job and the trace switch: what every part of the transport,
// its fatal exit included, reports with. Written by the start-up alone.
#pragma once

extern int g_nIproc;     // this process's rank
extern int g_nNproc;     // the number of processes of the job
extern bool g_bVerbose;  // "-nt_tcp_verbose": trace lines on standard output
