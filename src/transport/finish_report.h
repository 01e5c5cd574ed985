// How a rank tells its launcher that it has finished: as the last step of its shut-down it
// connects to the launcher's listener (platform/finish_address.h) and proves the job's secret
// there for its rank, on a channel of its own. The launcher answers once it has recorded the
// finish, so the process ends only after that: nothing the program prints, closes or owns
// takes part. A process that no launcher started finds no address and tells nobody.
#pragma once

// At start-up: remembers the launcher's address, read from the environment then.
void TakeFinishAddress();

// At the end of the shut-down: tells the launcher, waiting for its answer. A launcher that
// cannot be reached or does not answer is written to the event log; it never ends the process.
void ReportFinish();
