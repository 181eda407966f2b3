#pragma once

// The application object as the program sets it up, once it exists: its name and version,
// no display name (Qt would append one to every window title, and the titles are the
// windows' own captions), the window that hides into the tray not ending the program, and
// Qt's own Turkish texts for its standard buttons and menus.
void SetUpApplication();

// Qt's Turkish translation, "qtbase_tr" from Qt's translations folder, installed into the
// application: "Tamam", "Evet", "Hayır", "İptal", "Kopyala", "Tümünü Seç". False when the file
// is absent, which is no error: those texts then stay Qt's English ones.
bool InstallQtTranslation();
