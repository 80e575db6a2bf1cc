#pragma once

// Pushes one text of a windowed program's text table into the control it
// feeds, found by object name inside one window.

#include <QString>

class QWidget;

/**
 * Sets the caption of one target in @p window.
 * @param object "" for the window's caption, "#tooltip" for its tool tip,
 *        "#tabN" for the title of tab N of its tab widget, "#colN" for header
 *        N of its grid "REPORT"; otherwise the object name of an action, menu,
 *        button, label or group box. Labels show the text as plain text.
 */
void SetControlCaption(QWidget* window, const char* object, const QString& text);
