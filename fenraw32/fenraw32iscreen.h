#pragma once

// The splash window shown for one second at start-up.

#include "fenraw32/fenraw32windows.h"

#include <QWidget>

#include <memory>

class QTimer;

namespace Ui {
class TfrmAPP_INIT;
}

class TfrmAPP_INIT : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmAPP_INIT(QWidget* parent = nullptr);
    ~TfrmAPP_INIT() override;

    /// The splash window's timer; its interval is set by the start-up.
    QTimer* Timer = nullptr;

private Q_SLOTS:
    void TimerTimer();

private:
    std::unique_ptr<Ui::TfrmAPP_INIT> ui;
};
