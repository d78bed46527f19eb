// The machine-code debugger window: register, memory, disassembly and BASIC panes, the Stack /
// AY / PORTS tabs, its menu and function keys. It runs modally; the machine stands still but
// for the runs it starts, which go on in capped slices from its timer.
#pragma once

#include <QDialog>
#include <QTimer>

#include "debugger/ui/debugger_pane.h"

class QScrollBar;
class QTabWidget;
class QMenuBar;
class QAction;
class RunDriver;
enum class RunJobKind : uint8_t;
enum class RunStatus : uint8_t;

/// Opens the debugger modally (the main window's Debugger command and a breakpoint hit).
void RunDebuggerWindow();

class DebuggerDialog : public QDialog {
public:
    explicit DebuggerDialog(QWidget* parent = nullptr);
    ~DebuggerDialog() override;

    /// Menu and key commands by the menu item's id (the key's item for F-keys).
    void Command(int id);
    /// Closes from any path (Quit, F3, the close box).
    void CloseDebugger();
    /// Every way the dialog ends (also one forced from outside) closes the session once.
    void done(int result) override;
    /// Repaints every pane from the machine's state.
    void RepaintPanes();
    /// View addresses follow PC and SP; the panes are repainted, the frame presented and the
    /// open tool windows brought up to date (after each step and each run that stops).
    void RefreshAfterStep();
    /// The panes and the open tool windows show the machine after an edit of it.
    void MachineEdited();

    RunDriver* Driver() const { return m_driver; }
    DebuggerPane* DisassemblyPane() const { return m_disasm; }
    DebuggerPane* RegisterPane() const { return m_registers; }
    DebuggerPane* MemoryPane() const { return m_memory; }
    DebuggerPane* StackPane() const { return m_stack; }
    DebuggerPane* BasicPane() const { return m_basic; }
    QTabWidget* Tabs() const { return m_tabs; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildMenu(QMenuBar* bar);
    void StartRun(RunJobKind kind);
    void RunFinished(RunStatus status);
    void PaintDisassembly();
    void PaintRegisters();
    /// The Stack tab starts at SP again (after PUSH, POP and Alter Stack Pointer).
    void FollowStackPointer();
    void PaintMemory();
    void PaintStack();
    void PaintInfoTabs();
    void PaintBasic();
    void SetBasicTop(int64_t row);
    void SetDisasmTop(uint32_t top);
    void SetMemoryAddress(uint32_t address);

    DebuggerPane* m_registers;
    DebuggerPane* m_memory;
    DebuggerPane* m_disasm;
    DebuggerPane* m_stack;
    DebuggerPane* m_ay;
    DebuggerPane* m_ports;
    DebuggerPane* m_basic;
    QScrollBar* m_memoryBar;
    QScrollBar* m_disasmBar;
    QScrollBar* m_stackBar;
    QScrollBar* m_basicBar;
    QTabWidget* m_tabs;
    QAction* m_editRom;
    RunDriver* m_driver;
    QTimer m_repaint;
    DebuggerLayout m_layout;
    bool m_closed = false;
    uint32_t m_basicTop = 0;
};
