#include "forms/ErrorReport.h"

#include "data/ProgramInfo.h"
#include "platform/ConsoleStream.h"
#include "platform/Errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace {
QPointer<QMessageBox> g_box;
bool g_boxesEnabled = true;
int g_boxesShown = 0;
} // namespace

namespace ErrorReport {

void report(const QString &text)
{
    writeErrorText(text);

    if (!g_boxesEnabled || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (g_box)
        return; // one box at a time
    // Not modal: a modal box would spin a nested loop in which the next tick could fail again.
    auto *box = new QMessageBox(QMessageBox::Critical, ProgramInfo::Adi, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    g_box = box;
    ++g_boxesShown;
    box->show();
    box->raise();
}

void setBoxesEnabled(bool enabled) { g_boxesEnabled = enabled; }
bool boxOpen() { return !g_box.isNull(); }
void closeBox()
{
    if (g_box) {
        QMessageBox *box = g_box;
        g_box = nullptr;
        delete box;
    }
}
int boxesShown() { return g_boxesShown; }

} // namespace ErrorReport
