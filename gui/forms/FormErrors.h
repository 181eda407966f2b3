#pragma once
#include "platform/Errors.h"

#include <QString>
#include <exception>
#include <functional>

class QWidget;

// Where a dialog sends an error that would otherwise leave one of its handlers. A caller may
// pass its own reporter. Without one the text goes to standard error as "HATA|<text>" and
// into a "Dovrek" box owned by the dialog: a box of its own, since the application's box is
// a separate window that the modal dialog would block. No exception crosses the event loop.
using ErrorReporter = std::function<void(const QString &text)>;

void reportFormError(QWidget *dialog, const ErrorReporter &report, const QString &text);

// Runs one handler step; an error is reported and false returned.
template <typename F>
bool runGuarded(QWidget *dialog, const ErrorReporter &report, F &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        reportFormError(dialog, report, errorText(e));
    }
    return false;
}
