#pragma once
// The frame of a guarded service call: the call runs, and when it throws, the failure lines
// of its kind go to the console and the caller goes on, leaving its row as it was (the next
// run takes it up again). What follows a failure (return, the next row, a flag) is the
// caller's.
#include <exception>
#include <functional>

class ConsoleSink;

// The failure lines of each kind of call; the first line is red.
enum class GuardedCallKind {
    Query,        // "Servis çağrılamadı.", then a red "HATA: " and the error's text
    Send,         // "Mesaj gönderilemedi", then a red "HATA: " and the error's text
    LineQuery,    // "Mesaj gönderilemedi" alone (the line and notes queries)
    Control,      // "Mesaj gönderilemedi", then in black the error's class name,
                  // " hatası oluştu, mesaj : " and its text
    Registration, // "Tescil mesajı gönderilemedi", then the same black line
    Requery,      // "Servis çağrılamadı. HATA: " and the error's text, one line
    Command,      // the error's class name, " hatası oluştu. Hata Mesajı : " and its text, one
                  // line (a command outside the run)
    Medos,        // as Query, on the MEDOS console
};

// Runs `call`; true when it returned. When it throws a std::exception, `intercept` (when
// given) sees the error first: it may undo what the call left half done, throw, or answer
// the error itself by returning true, in which case no failure lines are written. Returns
// false after a failure. A stop (StopRequested) is let through after `intercept` has seen it.
bool guardedCall(ConsoleSink &console, GuardedCallKind kind, const std::function<void()> &call,
                 const std::function<bool(const std::exception &)> &intercept = {});
