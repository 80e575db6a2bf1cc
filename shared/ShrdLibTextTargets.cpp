/*
 * Puts one text into one target of a window, chosen by the form of the object name: empty for the
 * window title, a leading # for tool tip, tab or grid header, otherwise a child looked up by name
 * and handled by its Qt type. A target that is not found is passed over silently.
 */
#include "shared/ShrdLibTextTargets.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>

#include <cstring>

void SetControlCaption(QWidget* window, const char* object, const QString& text)
{
    if (object[0] == '\0') {
        window->setWindowTitle(text);
        return;
    }
    if (std::strcmp(object, "#tooltip") == 0) {
        window->setToolTip(text);
        return;
    }
    if (object[0] == '#') {
        // The digit follows a four-character prefix, so "#tab2" gives '2' - '0' = 2. One digit is
        // read, which limits the index to 0 to 9.
        const int index = object[4] - '0';
        if (std::strncmp(object, "#tab", 4) == 0) {
            if (auto* tabs = window->findChild<QTabWidget*>(); tabs && index < tabs->count())
                tabs->setTabText(index, text);
        } else if (auto* grid = window->findChild<QTableWidget*>(QStringLiteral("REPORT"))) {
            if (index < grid->columnCount()) {
                QTableWidgetItem* header = grid->horizontalHeaderItem(index);
                if (!header) {
                    // The grid takes ownership of the new item.
                    header = new QTableWidgetItem;
                    grid->setHorizontalHeaderItem(index, header);
                }
                header->setText(text);
            }
        }
        return;
    }
    // Without a match target is null, and each qobject_cast then yields null too.
    QObject* target = window->findChild<QObject*>(QLatin1String(object));
    if (auto* action = qobject_cast<QAction*>(target))
        action->setText(text);
    else if (auto* menu = qobject_cast<QMenu*>(target))
        menu->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(target))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(target)) {
        // Language files are plain text; markup in them must not be rendered.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(target))
        group->setTitle(text);
}
