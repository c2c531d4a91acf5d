#pragma once

// Typing into the window's boxes as a user does: ASCII key by key, Japanese as an input method
// commits it (QTest has no key codes for it); and pressing its button. Shared by the tests and
// the batch benchmark.

#include "app/Unit1.h"
#include "support/BoxWatcher.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <string>
#include <vector>

// The status line while a run works, and once it is over.
inline const std::string WaitText = "Plaese wait a moment .....";
inline const std::string DoneText = "New File OK. See you again.";

inline void TypeInto(QLineEdit* edit, const QString& text)
{
    bool ascii = true;
    for (QChar ch : text)
        ascii = ascii && ch.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(edit, text);
        return;
    }
    edit->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

// Types a row's texts into its two boxes (rows 1 to 5), as a user types them.
inline void TypeRow(TForm1& form, int row, const QString& search, const QString& replacement)
{
    const auto boxes = form.EditBoxes();
    TypeInto(boxes[static_cast<std::size_t>(2 * (row - 1))], search);
    TypeInto(boxes[static_cast<std::size_t>(2 * (row - 1) + 1)], replacement);
}

// Clicks the button; returns the boxes the press brought up, each closed, with the status line
// as it was while each was up.
inline std::vector<TSeenBox> PressButtonSeeing(TForm1& form)
{
    TBoxWatcher watcher([&form] { return form.Label6->text().toStdString(); });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    return watcher.Seen();
}

// Clicks the button; returns the texts of the boxes the press brought up, each closed.
inline std::vector<std::string> PressButton(TForm1& form)
{
    std::vector<std::string> texts;
    for (const auto& box : PressButtonSeeing(form))
        texts.push_back(box.Text);
    return texts;
}
