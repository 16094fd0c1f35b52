// Building a window's controls from its table: names, geometry, timers, tab order
// and the designed font, the same way for every window.
#pragma once

#include "ControlState.h"

#include <QWidget>

#include <initializer_list>
#include <vector>

class QComboBox;
class QTimer;

template <class Control>
Control* addControl(QWidget* window, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(window);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// A timer of the window with the logic's interval; the window starts it.
QTimer* addTimer(QWidget* window, const char* name, const TimerState& state);
// Tab moves through the controls in the order given.
void setTabOrderChain(std::initializer_list<QWidget*> order);
// "MS Sans Serif", 8 point, or the nearest sans-serif font at hand.
void setDesignedFont(QWidget* window);
// Puts the items into the list unless it holds them already, which would lose the
// selection and the text typed.
void showItems(QComboBox* list, const std::vector<String::String>& items);
