#include "forms/FormErrors.h"

#include "data/ProgramInfo.h"
#include "forms/ErrorReport.h"
#include "platform/ConsoleStream.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

void reportFormError(QWidget *dialog, const ErrorReporter &report, const QString &text)
{
    if (report) {
        report(text);
        return;
    }
    if (!dialog || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        ErrorReport::report(text);
        return;
    }
    writeErrorText(text);

    // Window-modal over the dialog; shown once the dialog is on screen (an error while it
    // is being created comes before that).
    auto *box = new QMessageBox(QMessageBox::Critical, ProgramInfo::Adi, text, QMessageBox::Ok, dialog);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    if (dialog->isVisible())
        box->show();
    else
        QTimer::singleShot(0, box, &QWidget::show);
}
