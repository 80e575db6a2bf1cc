#pragma once

// The blacklist editor of the URL blocker. Created once at start-up, hidden,
// and shown from the main window.

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmBLACKLIST;
}

class TfrmBLACKLIST : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmBLACKLIST(QWidget* parent = nullptr);
    ~TfrmBLACKLIST() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void btnCLOSEClick();

private:
    std::unique_ptr<Ui::TfrmBLACKLIST> ui;
};
