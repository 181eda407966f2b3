// Must not compile: work cannot see the gui layer.
#include "app/formMain.h"
