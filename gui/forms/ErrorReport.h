#pragma once
#include "platform/Errors.h"

#include <QString>

#include <exception>
#include <utility>

// What happens to an error that leaves an event handler (timer tick, run, button, menu,
// datagram): it is written to standard error as "HATA|<text>" and shown in one "Dovrek"
// error box. While that box is open a further error adds no second box, so a database
// that stays down does not pile boxes up behind the tray.
namespace ErrorReport {

void report(const QString &text);

// Boxes only appear when a GUI application exists; tests switch them off or inspect them.
void setBoxesEnabled(bool enabled);
bool boxOpen();
void closeBox();
int boxesShown(); // boxes created since the start (tests)

// Runs a handler body; any exception it lets through is reported here and goes no further.
template <typename F>
void guarded(F &&body)
{
    try {
        std::forward<F>(body)();
    } catch (const StopRequested &) {
        // The run ended for the program's stop; its line is written, the end follows.
    } catch (...) {
        report(currentErrorText());
    }
}

} // namespace ErrorReport
