// The printer window: the paper view, its scroll bar, Save/Feed/Clear, the motor lamp, Close.
#pragma once

#include <QDialog>
#include <QImage>

class QScrollBar;

/// "Pelloran Printer": the paper view, its scroll bar, Save/Feed/Clear, the motor lamp, Close.
class PrinterWindow : public QDialog {
public:
    explicit PrinterWindow(QWidget* parent = nullptr);
    ~PrinterWindow() override;
    void reject() override { close(); }
    void Refresh();
    void UpdateScrollBar();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PaintPaper(class QPainter& p);

    QWidget* m_back;
    QImage m_paper;
    QScrollBar* m_scroll;
    bool m_updatingScroll = false;
};

extern PrinterWindow* g_printerWindow;
