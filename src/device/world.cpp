#include "device/world.h"

int MPID_MyWorldRank = 0;
