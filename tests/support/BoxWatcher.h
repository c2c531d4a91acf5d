#pragma once

// Watches for the application's modal error box, reads it and closes it with its OK button, so
// that a test can go through code that shows the box without blocking.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TSeenBox {
    std::string Text;
    std::string Informative; // what the box says beneath its text
    std::string Title;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    bool Modal = false;
    std::string Looked; // what the watcher's look saw while the box was up
};

class TBoxWatcher {
public:
    // `look`, where given, says what else a test wants seen while each box is up.
    explicit TBoxWatcher(std::function<std::string()> look = {}) : FLook(std::move(look))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    const std::vector<TSeenBox>& Seen() const { return FSeen; }

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        TSeenBox seen;
        seen.Text = box->text().toStdString();
        seen.Informative = box->informativeText().toStdString();
        seen.Title = box->windowTitle().toStdString();
        seen.Icon = box->icon();
        seen.Buttons = static_cast<int>(box->buttons().size());
        seen.Modal = box->windowModality() == Qt::ApplicationModal;
        if (FLook)
            seen.Looked = FLook();
        FSeen.push_back(seen);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    std::function<std::string()> FLook;
    QTimer FTimer;
    std::vector<TSeenBox> FSeen;
};
