/*
 * Runs the modal debugger window: menu items and function keys become ids for Command(), which
 * opens tools or starts runs through RunDriver. The positions of the disassembly, memory and stack
 * panes live in globals, which scrolling and finished runs change before the matching Paint method
 * redraws the pane and its bar. RepaintPanes() redraws the panes on a 40 ms timer and on run
 * progress. Painting the disassembly also records g_disasmPaneTop and g_disasmPaneEnd, which the
 * memory pane and later scrolling read, so it comes first. Closing goes through done(), which ends
 * the session once.
 */
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/view_disassembly_window.h"

#include <QCloseEvent>
#include <algorithm>
#include <cstdint>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/commands.h"
#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/basic_debugger.h"
#include "debugger/code_views.h"
#include "debugger/debugger_panes.h"
#include "debugger/debugger_state.h"
#include "debugger/disassembler.h"
#include "debugger/run_control.h"
#include "debugger/ui/breakpoints_window.h"
#include "debugger/ui/debugger_pane.h"
#include "debugger/ui/disasm_file_dialog.h"
#include "debugger/ui/edit_registers_dialog.h"
#include "debugger/ui/memory_editor_window.h"
#include "debugger/ui/open_tool_windows.h"
#include "debugger/ui/run_driver.h"
#include "debugger/ui/run_until_tstate_dialog.h"
#include "debugger/ui/stack_dialogs.h"
#include "debugger/ui/system_variables_window.h"
#include "frontend/ui/main_window.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

namespace {

// Menu ids also serve as the actions' object names. The negative ones are reached only from
// keyPressEvent().
enum MenuId {
    kDisassembleToFile = 1009, kBreakpoints = 1012, kSystemVariables = 1017, kRestoreRom = 1016, kQuit = 1001,
    kSingleStep = 1030, kStepOver = 1031, kStepOut = 1033, kStartOfFrame = 1036, kEndOfFrame = 1037,
    kSpecifiedTState = 1039, kPortRead = 40119, kPortWrite = 40120, kUntilHalt = 40126, kUntilLdAR = 40129,
    kUntilLdRA = 40130, kEditRegisters = 1044, kEditMemory = 1010, kEditRom = 1045, kFind = 1046,
    kCopyMemory = 1047, kFillMemory = 1048, kPushValue = 1014, kPopValue = 1015, kAlterSp = 1013,
    // Keys without a menu item of their own.
    kTogglePause = -5, kRunToBreakpoint = -12,
};

// A page of the info tabs: the tab widget sizes itself from its pages' hints.
class InfoPage : public QWidget {
public:
    explicit InfoPage(QSize size) : m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// Latin-1 turns each byte into exactly one character, so bytes above 0x7F cannot merge or vanish
// and shift the columns of a fixed-pitch pane.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }

}  // namespace

// Blocks in exec() until the dialog is done. The dialog lives on the stack, so it must not be
// given WA_DeleteOnClose.
void RunDebuggerWindow()
{
    if (g_debuggerWindowOpen)
        return;
    DebuggerDialog dialog;
    dialog.exec();
}

// The order matters: the session opens before any pane reads its state, the tabs are sized before
// the BASIC pane is placed below them, and the run driver exists before the first repaint, which
// asks it whether a run is active.
DebuggerDialog::DebuggerDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("PELL_DEBUGGER");
    setWindowTitle("Pelloran Debugger");
    OpenDebuggerSession();
    // The opening switched PC logging off: its check mark says so.
    if (QAction* logging = g_mainWindow ? g_mainWindow->Action(CMD_PC_LOGGING) : nullptr)
        logging->setChecked(g_pcLogEnabled != 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    auto* client = new QWidget(this);
    layout->addWidget(client);

    // No action is connected to this button. It takes the initial focus at the end of the
    // constructor, and function keys it has no use for travel up to the dialog's keyPressEvent().
    auto* focus = new QPushButton(client);
    focus->setObjectName("9001");
    focus->setGeometry(0, 0, 9, 9);
    focus->setFocusPolicy(Qt::StrongFocus);

    // Every pane, column and bar is placed for the font that was found.
    m_layout = ComputeDebuggerLayout(g_monoFont);
    const DebuggerLayout& l = m_layout;
    const QSize regBuffer = l.registerBuffer;
    m_registers = new DebuggerPane("register_pane", regBuffer + QSize(11, 14), regBuffer, QPoint(3, 3), client);
    m_registers->move(2, 0);
    m_memory = new DebuggerPane("1107", l.memoryPane.size(), l.memoryBuffer, QPoint(3, 3), client);
    m_memory->move(l.memoryPane.topLeft());
    m_memoryBar = new QScrollBar(Qt::Vertical, client);
    m_memoryBar->setObjectName("1100");
    m_memoryBar->setGeometry(l.memoryBar);
    m_disasm = new DebuggerPane("1106", l.disasmPane.size(), l.disasmBuffer, QPoint(3, 3), client);
    m_disasm->move(l.disasmPane.topLeft());
    m_disasmBar = new QScrollBar(Qt::Vertical, client);
    m_disasmBar->setObjectName("1102");
    m_disasmBar->setGeometry(l.disasmBar);
    m_disasmBar->setPageStep(kDisasmPaneLines);

    m_tabs = new QTabWidget(client);
    m_tabs->setObjectName("249");
    m_tabs->setFont(g_monoFont);
    const QSize info = l.infoPane;
    auto* stackPage = new InfoPage(info + QSize(1, 0));
    m_stack = new DebuggerPane("247", info, info, QPoint(0, 0), stackPage);
    m_stackBar = new QScrollBar(Qt::Vertical, stackPage);
    m_stackBar->setObjectName("1115");
    m_stackBar->setGeometry(l.stackBar);
    auto* ayPage = new InfoPage(info + QSize(1, 0));
    m_ay = new DebuggerPane("ay_pane", info + QSize(1, 0), info, QPoint(0, 0), ayPage);
    auto* portPage = new InfoPage(info + QSize(1, 0));
    m_ports = new DebuggerPane("port_pane", info + QSize(1, 0), info, QPoint(1, 0), portPage);
    m_tabs->addTab(stackPage, "Stack");
    m_tabs->addTab(ayPage, "AY");
    m_tabs->addTab(portPage, "PORTS");
    // The tab bar's height is the font's: the tabs take what their pages need under it.
    m_tabs->setGeometry(QRect(l.tabsAt, m_tabs->sizeHint().expandedTo(info + QSize(11, 29))));
    // The real tab height depends on the font and style, so it is read back after the geometry is
    // set; the BASIC pane and its bar are placed from it and would otherwise overlap the tabs.
    const int tabHeight = m_tabs->height();
    m_basic = new DebuggerPane("1108", l.basicBuffer + QSize(7, 7), l.basicBuffer, QPoint(3, 3), client);
    m_basic->move(l.basicX, tabHeight + 3);
    m_basicBar = new QScrollBar(Qt::Vertical, client);
    m_basicBar->setObjectName("1101");
    m_basicBar->setGeometry(l.basicBarX, tabHeight + 7, 18, l.basicBuffer.height() - 2);
    // Must come before the range is set, as g_basicListingRows is only valid for the current
    // program once the listing is built.
    BuildBasicListing();
    m_basicBar->setRange(0, static_cast<int>(g_basicListingRows));
    m_basicBar->setPageStep(27);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: a pane at x = 500 that
    // is 200 wide reports 699, and 700 is the first free column.
    const int right = std::max(m_basic->geometry().right(), m_tabs->geometry().right()) + 1;
    const int bottom = std::max({m_disasm->geometry().bottom() + 1, l.memoryPane.top() + 3 + l.memoryBuffer.height() + 3,
                                 m_basic->geometry().bottom() + 1});
    // The client area is at least 816 x 585 and grows only when the panes, placed for a larger
    // font, reach further.
    client->setFixedSize(std::max(279 + 259 + 263 + 15, right + 18), std::max(570 + 15, bottom + 15));

    BuildMenu(bar);

    // Movement of the panes.
    m_disasm->onKey = [this](int key) {
        PaneKey k;
        switch (key) {
        case Qt::Key_Up: k = PaneKey::Up; break;
        case Qt::Key_Down: k = PaneKey::Down; break;
        case Qt::Key_PageUp: k = PaneKey::PageUp; break;
        case Qt::Key_PageDown: k = PaneKey::PageDown; break;
        case Qt::Key_Home: k = PaneKey::Home; break;
        default: return false;
        }
        // Moves are worked out from the top and end addresses of the last painted disassembly.
        // SetDisasmTop() repaints at once, which keeps both current for the next key.
        SetDisasmTop(DisasmPaneKey(k, g_disasmAddress, g_disasmPaneEnd));
        return true;
    };
    m_disasm->onWheel = [this](int notches) { SetDisasmTop(DisasmPaneWheel(notches, g_disasmAddress, g_disasmPaneEnd)); };
    m_memory->onKey = [this](int key) {
        PaneKey k;
        switch (key) {
        case Qt::Key_Up: k = PaneKey::Up; break;
        case Qt::Key_Down: k = PaneKey::Down; break;
        case Qt::Key_PageUp: k = PaneKey::PageUp; break;
        case Qt::Key_PageDown: k = PaneKey::PageDown; break;
        case Qt::Key_Home: k = PaneKey::Home; break;
        case Qt::Key_End: k = PaneKey::End; break;
        default: return false;
        }
        SetMemoryAddress(MemoryPaneKey(k, g_memoryPaneAddress));
        return true;
    };
    m_memory->onWheel = [this](int notches) { SetMemoryAddress(MemoryPaneWheel(notches, g_memoryPaneAddress)); };
    // Qt emits actionTriggered after moving the slider position but before changing the value. The
    // address is therefore computed here from the action, and the repaint sets the bar to the
    // result, replacing Qt's own proposal; instructions vary in length, so a fixed step would not
    // do.
    connect(m_disasmBar, &QScrollBar::actionTriggered, this, [this](int action) {
        uint32_t top = g_disasmAddress;
        const uint32_t limit = DisasmAddressLimit();
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: top = InstructionBack(top); break;
        case QAbstractSlider::SliderSingleStepAdd:
            // The step down is refused once the painted pane already ends beyond the top of RAM.
            if (g_disasmPaneEnd <= ViewRamTop())
                top = MoveByInstructions(top, 1);
            break;
        case QAbstractSlider::SliderPageStepSub: top = MoveByInstructions(top, -kDisasmPaneLines); break;
        case QAbstractSlider::SliderPageStepAdd: top = MoveByInstructions(top, kDisasmPaneLines); break;
        case QAbstractSlider::SliderToMinimum: top = 0; break;
        case QAbstractSlider::SliderToMaximum:
            if (g_disasmPaneEnd != 0)
                top = MoveByInstructions(ViewRamTop() + 1, -kDisasmPaneLines);
            break;
        case QAbstractSlider::SliderMove: {
            // Near the end the drag is replaced by the last full page. With RAM up to 65535 and,
            // say, 40 lines, position 65500 gives 65540, which is past the top, so the pane starts
            // 40 instructions back from 65536.
            const uint32_t pos = static_cast<uint32_t>(m_disasmBar->sliderPosition());
            top = pos + kDisasmPaneLines > ViewRamTop() ? MoveByInstructions(ViewRamTop() + 1, -kDisasmPaneLines) : pos;
            break;
        }
        default: break;
        }
        (void)limit;
        SetDisasmTop(top);
    });
    // Rows are 8 bytes wide, so steps are multiples of 8 and a drag is rounded down: 0x4005
    // becomes 0x4000. The addresses are unsigned, which is why the upward moves compare before
    // subtracting. A single step down stops at the last position, while a page step beyond it
    // returns to 0.
    connect(m_memoryBar, &QScrollBar::actionTriggered, this, [this](int action) {
        const uint32_t last = MemoryPaneLast();
        uint32_t a = g_memoryPaneAddress;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: a = a >= 8 ? a - 8 : 0; break;
        case QAbstractSlider::SliderSingleStepAdd: a = std::min(a + 8, last); break;
        case QAbstractSlider::SliderPageStepSub: a = a >= 256 ? a - 256 : 0; break;
        case QAbstractSlider::SliderPageStepAdd: a = a + 256 > last ? 0 : a + 256; break;
        case QAbstractSlider::SliderToMinimum: a = 0; break;
        case QAbstractSlider::SliderToMaximum: a = last; break;
        case QAbstractSlider::SliderMove: a = static_cast<uint32_t>(m_memoryBar->sliderPosition()) & ~7u; break;
        default: break;
        }
        SetMemoryAddress(a);
    });
    connect(m_stackBar, &QScrollBar::actionTriggered, this, [this](int action) {
        const uint32_t low = g_z80Regs.SP;
        // The lower limit is SP itself. The max keeps high from falling below low, which
        // std::clamp requires: with RAM up to 0xFFFF and SP at 0xFFF4, 0xFFDF would lie below SP,
        // so both limits become 0xFFF4 and the pane stays put.
        const uint32_t high = std::max<uint32_t>(low, ViewRamTop() >= 32 ? ViewRamTop() - 32 : 0);
        // Signed and wider than an address, so stepping up from 0 gives -2 and is clamped rather
        // than wrapping to a huge value.
        int64_t a = g_stackPaneAddress;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: a -= 2; break;
        case QAbstractSlider::SliderSingleStepAdd: a += 2; break;
        case QAbstractSlider::SliderPageStepSub: a -= 32; break;
        case QAbstractSlider::SliderPageStepAdd: a += 32; break;
        case QAbstractSlider::SliderMove: a = m_stackBar->sliderPosition() & ~1; break;
        default: break;
        }
        g_stackPaneAddress = static_cast<uint32_t>(std::clamp<int64_t>(a, low, high));
        PaintStack();
    });
    m_basic->onKey = [this](int key) {
        switch (key) {
        case Qt::Key_Up: SetBasicTop(int64_t{m_basicTop} - 1); return true;
        case Qt::Key_Down: SetBasicTop(int64_t{m_basicTop} + 1); return true;
        case Qt::Key_PageUp: SetBasicTop(int64_t{m_basicTop} - 27); return true;
        case Qt::Key_PageDown: SetBasicTop(int64_t{m_basicTop} + 27); return true;
        case Qt::Key_Home: SetBasicTop(0); return true;
        case Qt::Key_End: SetBasicTop(INT32_MAX); return true;
        default: return false;
        }
    };
    // A notch moves 11 rows and a positive count goes towards the start: 2 notches at row 30 lead
    // to row 8.
    m_basic->onWheel = [this](int notches) { SetBasicTop(int64_t{m_basicTop} - int64_t{notches} * 11); };
    connect(m_basicBar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: SetBasicTop(int64_t{m_basicTop} - 1); break;
        case QAbstractSlider::SliderSingleStepAdd: SetBasicTop(int64_t{m_basicTop} + 1); break;
        case QAbstractSlider::SliderPageStepSub: SetBasicTop(int64_t{m_basicTop} - 27); break;
        case QAbstractSlider::SliderPageStepAdd: SetBasicTop(int64_t{m_basicTop} + 27); break;
        case QAbstractSlider::SliderToMinimum: SetBasicTop(0); break;
        case QAbstractSlider::SliderToMaximum: SetBasicTop(INT32_MAX); break;
        case QAbstractSlider::SliderMove: SetBasicTop(m_basicBar->sliderPosition()); break;
        default: break;
        }
    });
    // Only the visible tab is painted, so a newly chosen one is filled here instead of waiting for
    // the next timer tick.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int) { PaintInfoTabs(); });

    m_driver = new RunDriver(this);
    m_driver->onFinished = [this](RunStatus s) { RunFinished(s); };
    // The picture is presented only when at least one frame has been completed since the last
    // call, but the panes are redrawn on each progress call.
    m_driver->onProgress = [this] {
        if (TakeCompletedFrames() > 0) {
            // An armed opcode event runs frame after frame: the disassembly follows PC.
            if (CurrentRun() == RunJobKind::UntilEvent) {
                g_disasmAddress = g_z80Regs.PC;
                if (g_disasmWindowOpen)
                    g_viewDisasmTop = g_z80Regs.PC;
            }
            Host().PresentFrame();
        }
        RepaintPanes();
    };
    // The panes are redrawn continuously while the window is open.
    m_repaint.setInterval(40);
    connect(&m_repaint, &QTimer::timeout, this, [this] { RepaintPanes(); });
    m_repaint.start();

    // The stack pane has to start at SP before the first repaint, since PaintStack() uses the
    // stored address as it is.
    g_stackPaneAddress = g_z80Regs.SP;
    adjustSize();
    move(g_debuggerLeft, g_debuggerTop);
    RepaintPanes();
    focus->setFocus();
    // An opcode event armed before goes on running.
    if (g_runUntilOpcodeArmed)
        StartRun(RunJobKind::UntilEvent);
}

DebuggerDialog::~DebuggerDialog()
{
    if (!m_closed)
        CloseDebugger();
}

// Text after the tab character is only displayed in the menu's shortcut column; the keys
// themselves are handled in keyPressEvent(), so a changed key has to be changed in both places.
void DebuggerDialog::BuildMenu(QMenuBar* bar)
{
    auto add = [this](QMenu* menu, const QString& text, int id, const QString& key = QString()) {
        QAction* a = menu->addAction(key.isEmpty() ? text : text + "\t" + key);
        a->setObjectName(QString::number(id));
        connect(a, &QAction::triggered, this, [this, id] { Command(id); });
        return a;
    };
    QMenu* tools = bar->addMenu("Tools");
    add(tools, "Disassemble to File", kDisassembleToFile);
    add(tools, "Breakpoints", kBreakpoints);
    add(tools, "System Variables", kSystemVariables);
    add(tools, "Restore ROM", kRestoreRom);
    add(tools, "Quit", kQuit);
    QMenu* run = bar->addMenu("Run");
    add(run, "Single Step", kSingleStep, "F9");
    add(run, "Step Over", kStepOver, "F11");
    add(run, "Step Out", kStepOut, "F7");
    QMenu* until = run->addMenu("Run Until");
    QMenu* tstate = until->addMenu("T-State Event");
    add(tstate, "Start Of Frame", kStartOfFrame);
    add(tstate, "End Of Frame", kEndOfFrame, "F8");
    add(tstate, "Specified T-State", kSpecifiedTState);
    add(until, "Port Read Event", kPortRead);
    add(until, "Port Write Event", kPortWrite);
    QMenu* opcode = until->addMenu("Opcode");
    add(opcode, "HALT", kUntilHalt);
    add(opcode, "LD A,R", kUntilLdAR);
    add(opcode, "LD R,A", kUntilLdRA);
    QMenu* edit = bar->addMenu("Edit");
    add(edit, "Edit Registers", kEditRegisters);
    add(edit, "Edit Memory", kEditMemory);
    m_editRom = add(edit, "Edit ROM", kEditRom);
    m_editRom->setCheckable(true);
    add(edit, "Find", kFind);
    add(edit, "Copy Memory Block", kCopyMemory);
    add(edit, "Fill Memory Block", kFillMemory);
    add(edit, "PUSH Value", kPushValue);
    add(edit, "POP Value", kPopValue);
    add(edit, "Alter Stack Pointer", kAlterSp);
}

void DebuggerDialog::StartRun(RunJobKind kind) { m_driver->Start(kind); }

// Called by the driver when a run ends. The panes jump to the new PC and SP whatever the status
// was.
void DebuggerDialog::RunFinished(RunStatus status)
{
    (void)status;
    RefreshAfterStep();
}

// The single entry point for menu items and keys. Modal tools run to their end inside their case,
// while a run is merely started here and reports back through onProgress and onFinished.
void DebuggerDialog::Command(int id)
{
    switch (id) {
    case kDisassembleToFile: {
        DisasmFileDialog dialog(this);
        dialog.exec();
        break;
    }
    case kBreakpoints:
        OpenBreakpointsWindow(this);
        break;
    case kSystemVariables:
        OpenSystemVariablesWindow(this);
        break;
    case kEditMemory:
        OpenMemoryEditorWindow(this);
        break;
    case kFind: {
        // Search mode 3 shows the hit in the memory pane, rounded down to its row of 8 bytes; the
        // other modes show it in the disassembly. The captured this stays valid because the dialog
        // is a local that ends within this case.
        FindMemoryDialog dialog(this, [this](uint8_t mode, uint16_t address) {
            if (mode == 3)
                SetMemoryAddress(address & ~7u);
            else
                SetDisasmTop(address);
        });
        dialog.exec();
        break;
    }
    case kCopyMemory:
        // The result is not examined, so the windows are refreshed after a cancelled copy as well,
        // which merely redraws them.
        RunCopyMemoryDialog(this);
        MachineEdited();
        break;
    case kFillMemory:
        RunFillMemoryDialog(this);
        MachineEdited();
        break;
    case kRestoreRom:
        g_memPages[0] = g_systemRom;
        break;
    case kQuit:
        CloseDebugger();
        break;
    case kSingleStep: StartRun(RunJobKind::SingleStep); break;
    case kStepOver: StartRun(RunJobKind::StepOver); break;
    case kStepOut: StartRun(RunJobKind::StepOut); break;
    case kStartOfFrame: StartRun(RunJobKind::StartOfFrame); break;
    case kEndOfFrame: StartRun(RunJobKind::EndOfFrame); break;
    case kRunToBreakpoint: StartRun(RunJobKind::ToBreakpoint); break;
    case kSpecifiedTState: {
        RunUntilTStateDialog dialog(this);
        dialog.exec();
        // The number is stored; the command runs two frames (or to an armed event) as before.
        for (int i = 0; i < 2; ++i)
            RunToEnd(g_runUntilOpcodeArmed ? RunJobKind::UntilEvent : RunJobKind::StartOfFrame, 200000);
        StopRun();
        // These runs bypass StartRun(), so the refresh that RunFinished() gives other runs is made
        // here.
        RefreshAfterStep();
        break;
    }
    case kUntilHalt:
    case kUntilLdAR:
    case kUntilLdRA:
        // HALT is the single byte 0x76. LD A,R and LD R,A are the two-byte opcodes ED 5F and ED
        // 4F, and only their second byte is passed on.
        ArmOpcodeEvent(id == kUntilHalt ? 0x76 : id == kUntilLdAR ? 0x5F : 0x4F);
        StartRun(RunJobKind::UntilEvent);
        break;
    case kEditRegisters:
        if (!g_editRegistersOpen) {
            EditRegistersDialog dialog(this);
            dialog.exec();
            MachineEdited();
        }
        break;
    case kEditRom:
        m_editRom->setChecked(m_editRom->isChecked());
        break;
    case kPushValue: {
        // Shown with show(), so this case returns while the dialog is still open; the stack and
        // register panes are updated later, from its accepted signal.
        auto* push = new PushValueDialog(this);
        connect(push, &QDialog::accepted, this, [this] { FollowStackPointer(); });
        push->show();
        break;
    }
    case kPopValue: {
        auto* pop = new PopValueDialog(this);
        connect(pop, &QDialog::accepted, this, [this] { FollowStackPointer(); });
        pop->show();
        break;
    }
    case kAlterSp: {
        AlterStackPointerDialog dialog(this);
        if (dialog.exec() == QDialog::Accepted)
            FollowStackPointer();
        MachineEdited();
        break;
    }
    case kTogglePause:
        g_paused = g_paused ? 0 : 1;
        break;
    default:
        // The port events do nothing.
        break;
    }
}

// Keys handled here are accepted so that they go no further; the rest go to QDialog. Escape never
// reaches QDialog from here, and without a run it does nothing.
void DebuggerDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F3: CloseDebugger(); break;
    case Qt::Key_F5: Command(kTogglePause); break;
    case Qt::Key_F7: Command(kStepOut); break;
    case Qt::Key_F8: Command(kEndOfFrame); break;
    case Qt::Key_F9: Command(kSingleStep); break;
    case Qt::Key_F11: Command(kStepOver); break;
    case Qt::Key_F12: Command(kRunToBreakpoint); break;
    case Qt::Key_Escape:
        // Stop: ends any run, keeping the machine where it got to.
        if (m_driver->Running()) {
            m_driver->Stop();
            RefreshAfterStep();
        }
        break;
    default:
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

// QDialog's own version would end the dialog without a request from the close paths, so it is
// overridden to do nothing.
void DebuggerDialog::reject()
{
    // Esc stops a run (keyPressEvent); only the close paths end the window.
}

void DebuggerDialog::closeEvent(QCloseEvent* event)
{
    CloseDebugger();
    event->accept();
}

void DebuggerDialog::CloseDebugger() { done(0); }

// F3, Quit, the close event and the destructor all arrive here. m_closed is set before the
// teardown, so a further call only passes the result on and CloseDebuggerSession() runs once per
// dialog. The repaint timer stops first, so no tick redraws panes of a closed session.
void DebuggerDialog::done(int result)
{
    if (m_closed) {
        QDialog::done(result);
        return;
    }
    m_closed = true;
    m_repaint.stop();
    // A run waiting for an opcode event is not stopped; the constructor starts such a run again if
    // g_runUntilOpcodeArmed is still set when the debugger next opens.
    if (m_driver->Running() && CurrentRun() != RunJobKind::UntilEvent)
        m_driver->Stop();
    g_debuggerLeft = x();
    g_debuggerTop = y();
    CloseDebuggerSession();
    QDialog::done(result);
}

// Brings the three address panes back to where the machine now stands, discarding any scrolling.
// The memory row is the one that contains PC: 0x8003 gives 0x8000.
void DebuggerDialog::RefreshAfterStep()
{
    g_disasmAddress = g_z80Regs.PC;
    g_memoryPaneAddress = g_z80Regs.PC & ~7u;
    g_stackPaneAddress = g_z80Regs.SP;
    MachineEdited();
}

// For changes to memory or registers: redraws this window's panes first, then the separate tool
// windows, which the repaint timer does not cover through RefreshOpenToolWindows().
void DebuggerDialog::MachineEdited()
{
    RepaintPanes();  // presents the picture too
    RefreshOpenToolWindows();
}

// Moves only the stack pane, so the disassembly and memory panes keep their place after a PUSH, a
// POP or a changed SP.
void DebuggerDialog::FollowStackPointer()
{
    g_stackPaneAddress = g_z80Regs.SP;
    PaintStack();
    PaintRegisters();
    RefreshOpenToolWindows();  // PUSH wrote the stack's memory
}

// Changes the address and repaints directly, so scrolling responds without waiting for the timer.
void DebuggerDialog::SetDisasmTop(uint32_t top)
{
    g_disasmAddress = top;
    PaintDisassembly();
}

void DebuggerDialog::SetMemoryAddress(uint32_t address)
{
    g_memoryPaneAddress = address;
    PaintMemory();
}

// DisasmPaneLines() returns the lines and sets end, which is kept in g_disasmPaneEnd because the
// length of a page in bytes depends on its instructions. Scrolling decides from it whether there
// is more to show. The line at PC is flagged through the last item field.
void DebuggerDialog::PaintDisassembly()
{
    g_disasmPaneTop = g_disasmAddress;
    std::vector<DebuggerPane::Item> items;
    uint32_t end = 0;
    const auto lines = DisasmPaneLines(g_disasmPaneTop, end);
    g_disasmPaneEnd = end;
    for (size_t i = 0; i < lines.size(); ++i)
        items.push_back({3, static_cast<int>(i), Text(lines[i].text), lines[i].isPc});
    m_disasm->SetItems(std::move(items));
    // The blocker keeps the bar from signalling while it is being brought into line with the pane;
    // it lifts at the end of the method.
    const QSignalBlocker block(m_disasmBar);
    m_disasmBar->setRange(0, static_cast<int>(ViewRamTop()));
    m_disasmBar->setValue(static_cast<int>(g_disasmPaneTop));
}

void DebuggerDialog::PaintMemory()
{
    std::vector<DebuggerPane::Item> items;
    const auto rows = MemoryPaneRows(g_memoryPaneAddress);
    for (int i = 0; i < kMemoryPaneRows; ++i)
        items.push_back({3, i, Text(rows[i])});
    m_memory->SetItems(std::move(items));
    const QSignalBlocker block(m_memoryBar);
    m_memoryBar->setRange(0, static_cast<int>(MemoryPaneLast()));
    m_memoryBar->setValue(static_cast<int>(g_memoryPaneAddress));
}

void DebuggerDialog::PaintStack()
{
    std::vector<DebuggerPane::Item> items;
    const auto rows = StackPaneRows(g_stackPaneAddress);
    for (int i = 0; i < kStackPaneRows; ++i)
        items.push_back({3, i, Text(rows[i])});
    m_stack->SetItems(std::move(items));
    const QSignalBlocker block(m_stackBar);
    const int low = g_z80Regs.SP;
    // Repeats the limits of the scroll handler, since SP, and with it the lower end, moves as the
    // program runs. The subtraction is done in int so that a small RAM top goes negative instead
    // of wrapping.
    m_stackBar->setRange(low, std::max<int>(low, static_cast<int>(ViewRamTop()) - 32));
    m_stackBar->setValue(static_cast<int>(g_stackPaneAddress));
}

// Paints the current tab alone; the hidden ones may hold old text until they are chosen.
void DebuggerDialog::PaintInfoTabs()
{
    switch (m_tabs->currentIndex()) {
    case 0:
        PaintStack();
        break;
    case 1: {
        std::vector<DebuggerPane::Item> items;
        const auto rows = AyPaneRows();
        for (int i = 0; i < 16; ++i)
            items.push_back({5, i, Text(rows[i])});
        m_ay->SetItems(std::move(items));
        break;
    }
    default: {
        std::vector<DebuggerPane::Item> items;
        const PortPane p = PortPaneRows();
        int row = 0;
        for (const std::string& s : p.keyboard)
            items.push_back({16, row++, Text(s)});
        for (int i = 0; i < 5; ++i) {
            items.push_back({16, row, Text(p.latchLeft[i])});
            items.push_back({m_layout.portsRightX, row++, Text(p.latchRight[i])});
        }
        items.push_back({16, row++, Text(p.raster)});
        items.push_back({16, row++, Text(p.vsync)});
        m_ports->SetItems(std::move(items));
        break;
    }
    }
}

// Takes a signed 64-bit row so callers can overshoot: Page Up from row 5 asks for -22 and gets 0,
// and End asks for INT32_MAX and gets the last row. An empty listing gives 0.
void DebuggerDialog::SetBasicTop(int64_t row)
{
    const int64_t last = g_basicListingRows ? g_basicListingRows - 1 : 0;
    m_basicTop = static_cast<uint32_t>(std::clamp<int64_t>(row, 0, last));
    PaintBasic();
}

// Shows up to 27 rows and stops at the end of the listing, so scrolling to the last row leaves the
// rest of the pane empty.
void DebuggerDialog::PaintBasic()
{
    std::vector<DebuggerPane::Item> items;
    for (uint32_t i = 0; i < 27 && m_basicTop + i < g_basicListing.size(); ++i) {
        const BasicListingLine& line = g_basicListing[m_basicTop + i];
        items.push_back({3, static_cast<int>(i), Text(line.text), BasicRowIsCurrent(line)});
    }
    m_basic->SetItems(std::move(items));
    const QSignalBlocker block(m_basicBar);
    m_basicBar->setValue(static_cast<int>(m_basicTop));
}

// Shared by the timer, run progress and MachineEdited(). PaintDisassembly() goes first because it
// sets g_disasmPaneTop; while g_paused is zero the memory pane is moved to that address, so a
// scroll made there lasts only until the next repaint.
void DebuggerDialog::RepaintPanes()
{
    PaintDisassembly();
    PaintDisassemblyWindow();  // View Disassembly follows the runs
    // Standing still, the picture shows the screen as memory holds it now (a poke, a step).
    if (!m_driver->Running())
        PresentStoppedPicture();
    PaintRegisters();
    if (!g_paused)
        g_memoryPaneAddress = g_disasmPaneTop & ~7u;
    // A program changed while the window is open is listed anew.
    if (RebuildBasicListingIfChanged()) {
        // A new listing may be shorter, so the range is reset and the top row pulled back before
        // PaintBasic() uses it: row 50 of a listing cut to 20 rows becomes row 19.
        const QSignalBlocker block(m_basicBar);
        m_basicBar->setRange(0, static_cast<int>(g_basicListingRows));
        m_basicTop = std::min(m_basicTop, g_basicListingRows ? g_basicListingRows - 1 : 0);
    }
    PaintMemory();
    PaintBasic();
    PaintInfoTabs();
}

// Each row has a left part and optional middle and right parts, placed at columns measured for the
// font; empty parts add no item.
void DebuggerDialog::PaintRegisters()
{
    std::vector<DebuggerPane::Item> items;
    const auto rows = RegisterPaneRows(false);
    for (int i = 0; i < 14; ++i) {
        items.push_back({3, i, Text(rows[i].left)});
        if (!rows[i].middle.empty())
            items.push_back({m_layout.registerMiddleX, i, Text(rows[i].middle)});
        if (!rows[i].right.empty())
            items.push_back({m_layout.registerRightX, i, Text(rows[i].right)});
    }
    m_registers->SetItems(std::move(items));
}
