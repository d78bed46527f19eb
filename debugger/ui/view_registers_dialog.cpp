/*
 * Runs a modal register window with its own event loop, from which the emulated machine can be
 * stepped. Menu actions and function keys meet in Command, which starts jobs on the RunDriver.
 * While a job runs, its progress callback and a timer redraw the registers; when it ends, the
 * finish callback moves the debugger's addresses to the new PC and SP and refreshes the other tool
 * windows. Finish ends the session, and a flag keeps it from running twice.
 */
#include "debugger/ui/view_registers_dialog.h"
#include "debugger/ui/open_tool_windows.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/debugger_panes.h"
#include "debugger/debugger_state.h"
#include "debugger/disassembler.h"
#include "debugger/ui/debugger_pane.h"
#include "debugger/ui/run_driver.h"
#include "debugger/ui/run_until_tstate_dialog.h"
#include "frontend/ui/main_window.h"
#include "machine/scheduler.h"

namespace {
// Command numbers, also used as the object names of the menu actions.
enum { kSingleStep = 40107, kStepOver = 40108, kStepOut = 40109, kEndOfFrame = 40111, kRunUntilTState = 40112, kSystemVariables = 40002 };
}

void RunViewRegistersWindow()
{
    // exec() keeps handling events, so this can be called again while the dialog is up; the
    // constructor sets the flag that stops a second one.
    if (g_viewRegistersOpen)
        return;
    ViewRegistersDialog dialog;
    dialog.exec();
}

ViewRegistersDialog::ViewRegistersDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("DEBUG_VIEWREGS");
    setWindowTitle("View Registers");
    g_viewRegistersOpen = 1;
    g_disasmRadix = 16;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    // Placed for the font that was found: every row above the instruction line.
    m_layout = ComputeDebuggerLayout(g_monoFont);
    auto* client = new QWidget(this);
    client->setFixedSize(m_layout.viewRegistersClient);
    layout->addWidget(client);
    auto* focus = new QPushButton(client);
    focus->setObjectName("9002");
    // The register pane is created later at the same corner and so covers this button. It has no
    // action; it holds the keyboard focus, and function keys it does not use pass up to
    // keyPressEvent.
    focus->setGeometry(0, 0, 9, 9);
    m_pane = new DebuggerPane("view_register_pane", m_layout.registerBuffer + QSize(5, 5), m_layout.registerBuffer,
                              QPoint(5, 5), client);
    m_pane->move(0, 0);
    m_status = new QLabel(client);
    m_status->setObjectName("157");
    m_status->setFont(g_monoFont);
    m_status->setGeometry(m_layout.statusLine);

    QMenu* run = bar->addMenu("Run");
    // The id is captured by value, since the connection outlives this constructor.
    auto add = [this](QMenu* menu, const char* text, int id) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::number(id));
        connect(a, &QAction::triggered, this, [this, id] { Command(id); });
    };
    add(run, "Single  Step (F9)", kSingleStep);
    add(run, "Step Over (F11)", kStepOver);
    add(run, "Step Out", kStepOut);
    add(run, "Run Until End Of Frame (F8)", kEndOfFrame);
    add(run, "Run Until T_STATE (F7)", kRunUntilTState);
    QMenu* tools = bar->addMenu("Tools");
    add(tools, "System Variables", kSystemVariables);

    m_driver = new RunDriver(this);
    // The addresses are set before anything is redrawn, so the tool windows refresh around the
    // place where the run stopped. The memory address is rounded down to a multiple of 8: PC
    // 0x8005 gives 0x8000.
    m_driver->onFinished = [this](RunStatus) {
        g_disasmAddress = g_z80Regs.PC;
        g_memoryPaneAddress = g_z80Regs.PC & ~7u;
        g_stackPaneAddress = g_z80Regs.SP;
        DrawRegisterPane();
        ShowCurrentInstruction();
        PresentStoppedPicture();
        RefreshOpenToolWindows();
    };
    m_driver->onProgress = [this] { DrawRegisterPane(); };
    // Every 40 ms, about 25 times a second.
    m_repaint.setInterval(40);
    connect(&m_repaint, &QTimer::timeout, this, [this] {
        DrawRegisterPane();
        ShowCurrentInstruction();
    });
    m_repaint.start();
    ShowCurrentInstruction();
    DrawRegisterPane();
    adjustSize();
    move(g_viewRegistersLeft, g_viewRegistersTop);
    focus->setFocus();
}

// Covers a dialog destroyed without done(). The driver is a child object and is deleted after this
// body, so Finish can still use it.
ViewRegistersDialog::~ViewRegistersDialog() { Finish(); }

void ViewRegistersDialog::Command(int id)
{
    switch (id) {
    case kSingleStep: m_driver->Start(RunJobKind::SingleStep); break;
    case kStepOver: m_driver->Start(RunJobKind::StepOver); break;
    case kEndOfFrame: m_driver->Start(RunJobKind::EndOfFrame); break;
    case kRunUntilTState: {
        RunUntilTStateDialog dialog(this);
        dialog.exec();
        break;
    }
    default:  // Step Out runs nothing here; System Variables is not part of this window
        break;
    }
}

void ViewRegistersDialog::DrawRegisterPane()
{
    std::vector<DebuggerPane::Item> items;
    const auto rows = RegisterPaneRows(true);
    // Reads 14 rows, so RegisterPaneRows must return at least that many. The left column is added
    // even when empty, the other two only when they have text.
    for (int i = 0; i < 14; ++i) {
        items.push_back({3, i, QString::fromLatin1(rows[i].left.c_str())});
        if (!rows[i].middle.empty())
            items.push_back({m_layout.registerMiddleX, i, QString::fromLatin1(rows[i].middle.c_str())});
        if (!rows[i].right.empty())
            items.push_back({m_layout.registerRightX, i, QString::fromLatin1(rows[i].right.c_str())});
    }
    m_pane->SetItems(std::move(items));
}

void ViewRegistersDialog::ShowCurrentInstruction()
{
    if (g_z80Regs.PC == g_statusLinePc)
        return;
    const uint32_t saved = g_disasmAddress;
    FormatDisassemblyLine(g_z80Regs.PC);
    m_status->setText(QString::fromLatin1(g_disasmLine) + " ");
    // Remembers the decoded address; without this the timer would decode the same instruction on
    // every tick.
    g_statusLinePc = g_z80Regs.PC;
    ++m_decodes;
    (void)saved;
}

void ViewRegistersDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F8: Command(kEndOfFrame); break;
    case Qt::Key_F9: Command(kSingleStep); break;
    case Qt::Key_F11: Command(kStepOver); break;
    // Escape stops a run but never closes the window, and with no run in progress it does nothing.
    case Qt::Key_Escape:
        if (m_driver->Running()) {
            m_driver->Stop();
            RefreshOpenToolWindows();  // a run that stops shows where it got to
        }
        break;
    default:
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Left empty so that QDialog's usual cancel path does not end the dialog.
void ViewRegistersDialog::reject() {}

void ViewRegistersDialog::closeEvent(QCloseEvent* event)
{
    // Calls done() directly: QDialog::closeEvent goes through reject(), which does nothing here,
    // and would leave the window open.
    done(0);
    event->accept();
}

void ViewRegistersDialog::done(int result)
{
    // Goes first, so the position is read before the dialog is hidden.
    Finish();
    QDialog::done(result);
}

void ViewRegistersDialog::Finish()
{
    // done() and the destructor both arrive here; the second call must not touch the globals, as
    // another session could own them by then.
    if (m_closed)
        return;
    m_closed = true;
    m_repaint.stop();
    m_driver->Stop();
    g_viewRegistersLeft = x();
    g_viewRegistersTop = y();
    g_viewRegistersOpen = 0;
    g_paused = 0;
}
