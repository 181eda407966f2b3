#pragma once

// Whether anyone can see the program's windows: false on a platform with no screen
// (offscreen, minimal), where there is no tray, no window anyone can close and no dialog
// anyone can answer. Valid once the application object exists.
bool DisplayAvailable();
