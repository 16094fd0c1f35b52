// The operator's hand at the real modal dialogs. A modal dialog runs an event loop of
// its own until it is closed, so the tests answer it from a timer while it is shown.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Runs action and answers each modal dialog of the kind that it shows, once. A modal
// window still open `bound` after it came up is closed and fails the test: a dialog
// nobody answers, or one the answer leaves open, ends the test instead of hanging the run.
template <class Dialog>
void whileShown(const std::function<void()>& action, const std::function<void(Dialog&)>& answer,
                std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    QPointer<QWidget> onTop;
    QElapsedTimer onTopSince;
    QPointer<QWidget> answered;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal != onTop) {
            onTop = modal;
            onTopSince.start();
        }
        if (onTopSince.hasExpired(bound.count())) {
            ADD_FAILURE() << "a modal " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\" was still open after " << bound.count() << " ms";
            modal->hide(); // ends the event loop of a dialog's exec()
            return;
        }
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (dialog && answered != modal) {
            answered = modal;
            answer(*dialog);
        }
    });
    hand.start(10);
    action();
}
