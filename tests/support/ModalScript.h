#pragma once
// Scripting of modal dialogs in widget tests.

#include <functional>

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

// Runs `act` on the modal dialog of type T once it is shown.
template <typename T>
void OnNextModal(std::function<void(T&)> act)
{
    QTimer::singleShot(0, [act] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

// The child widget of type T named by its control id.
template <typename T>
T* Child(QWidget& parent, int id)
{
    return parent.findChild<T*>(QString::number(id));
}

// Runs `act` on the modal dialog of type T when one shows: for dialogs that a
// posted command opens later. Gives up after `tries` polls of 10 ms.
template <typename T>
void WhenModalShows(std::function<void(T&)> act, int tries = 500)
{
    QTimer::singleShot(10, [act, tries] {
        if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            act(*dialog);
            return;
        }
        if (tries > 0)
            WhenModalShows<T>(act, tries - 1);
    });
}
