// Must not compile: base cannot see the work layer.
#include "transfer/TransferRun.h"
