#pragma once

// With TZ unset, the C library looks at the zone file /etc/localtime again at every
// local-time conversion (every datetime a dataset reads), which costs more than the
// conversion itself. Naming that file in TZ makes it read the zone once: the same zone, the
// same results. Does nothing when TZ is set (also when set empty) or where the C library
// does not re-read. Call at the very start of main, before any thread runs: it changes
// the environment. A zone changed on the machine while the program runs is seen at its
// next start.
void UseLocalTimeZoneFileOnce();
