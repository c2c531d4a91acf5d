/*
 * Shows a folder dialog titled with the application's title (or "Wordmill" when there is no
 * TApplication), and makes the chosen folder the process's working directory with chdir; a failure
 * is told on stderr and in a critical message box.
 */
#include "app/FolderChoice.h"

#include "platform/TApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

TFolderChoice ChooseWorkingFolder()
{
    auto* application = qobject_cast<TApplication*>(QCoreApplication::instance());
    const QString title = application ? application->Title() : QStringLiteral("Wordmill");
    const QString folder = QFileDialog::getExistingDirectory(
        nullptr, title + QStringLiteral(": choose the folder of the pages"), QDir::currentPath());
    if (folder.isEmpty())
        return TFolderChoice::Cancelled;
    // encodeName gives the bytes the file system uses for the name, which chdir needs.
    const std::string name = QFile::encodeName(folder).toStdString();
    if (chdir(name.c_str()) == 0)
        return TFolderChoice::Chosen;
    // As the command line says it of a FOLDER given there; a window user sees it in a box.
    const std::string why =
        "cannot work in the folder " + folder.toStdString() + ": " + std::strerror(errno);
    std::cerr << "wordmill: " << why << '\n';
    QMessageBox box(QMessageBox::Critical, title, QString::fromStdString(why), QMessageBox::Ok);
    // Plain text, so a folder name holding markup shows as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return TFolderChoice::Refused;
}
