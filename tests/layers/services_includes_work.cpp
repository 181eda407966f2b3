// Must not compile: services cannot see the work layer.
#include "medos/MEDOSFrame.h"
