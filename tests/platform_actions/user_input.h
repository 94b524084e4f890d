#pragma once

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

// Input to the toolkit's own widgets as a user gives it: a click into the
// entry, its text selected and typed over.
inline void typeInto(QLineEdit& entry, const QString& text) {
    QTest::mouseClick(&entry, Qt::LeftButton);
    QTest::keyClick(&entry, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(&entry, Qt::Key_Delete);
    else
        QTest::keyClicks(&entry, text);
}

// A click on a row of a list.
inline void clickRow(QAbstractItemView& view, const QModelIndex& row) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(row).center());
}
