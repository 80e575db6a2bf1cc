/*
 * Shows message boxes, a yes/no question and file and folder pickers with Qt Widgets, each
 * belonging to the window that is active at the time of the call. A QApplication must exist, and
 * the calls belong on its thread. PlatShowMessage returns at once; the others run a nested event
 * loop until the user has answered, so other events of the program can be handled before they
 * return.
 */
#include "shared/platform/PlatDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

} // namespace

int PlatMessageBox(PlatMessageKind kind, const QString& caption, const QString& text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == PlatMessageWarning)
        icon = QMessageBox::Warning;
    else if (kind == PlatMessageError)
        icon = QMessageBox::Critical;
    QMessageBox box(icon, caption, displayText(text), QMessageBox::Ok, QApplication::activeWindow());
    // Without this Qt guesses the format, and a text holding something like <b> could be shown as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return PlatAnswerOk;
}

void PlatShowMessage(PlatMessageKind kind, const QString& caption, const QString& text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == PlatMessageWarning)
        icon = QMessageBox::Warning;
    else if (kind == PlatMessageError)
        icon = QMessageBox::Critical;
    // Owned by the active window, so it goes when that window's program ends.
    auto* box = new QMessageBox(icon, caption, displayText(text), QMessageBox::Ok, QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    // Nothing else keeps the pointer, so the box must delete itself once it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

int PlatAskYesNo(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Warning,
        caption,
        displayText(text),
        QMessageBox::Yes | QMessageBox::No,
        QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Enter picks No by default, and closing the box without a choice also counts as No.
    return box.exec() == QMessageBox::Yes ? PlatAnswerYes : PlatAnswerNo;
}

bool PlatOpenFileDialog(
    const QString& caption, const QString& filter, const QString& defaultExt, QString* fileName, PlatFilePick pick)
{
    QFileDialog dialog(QApplication::activeWindow(), caption, QString(), filter);
    // With AnyFile the user may type a name that does not exist yet, so the caller must not expect
    // the file to be there.
    dialog.setFileMode(pick == PlatPickAnyFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    if (fileName)
        *fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool PlatBrowseForFolder(const QString& caption, QString* folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption);
    if (chosen.isEmpty())
        return false;
    if (folder)
        *folder = chosen;
    return true;
}
