// The source editor with a large source: opening a 100,000-line file, assembling it to the
// report in the output pane, and typing into it. Run with QT_QPA_PLATFORM=offscreen (or under
// xvfb-run for a real X server).
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/editor/editor_window.h"
#include "machine/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

/// The build's one-second wait is left out, so that the figure is the editor's and the
/// assembler's own; it comes on top for the user.
class NoWaitClock final : public AsmClock {
public:
    void Sleep(uint32_t) override {}
};

std::string MakeSource(int lines)
{
    std::string s = "        ORG #4000\r\n";
    // 20 forms, 9 bytes: a 100,000-line source fills 45 KB above #4000.
    const char* const forms[20] = {"        LD A,(IX+5)", "        ADD A,B", "        JR NZ,L%d", "; a comment line %d",
                                   "L%d:", "        DEFB 1,2", "        NOP ; after code", "V%d      EQU #%04X", "",
                                   "; another comment %d", "M%d:", "", "; %d", "W%d      EQU V%d+1", "",
                                   "        ; indented comment %d", "", "N%d:", "", "; end of group %d"};
    char line[80];
    for (int i = 1; i < lines; ++i) {
        const int f = i % 20;
        if (f == 2)
            std::snprintf(line, sizeof line, forms[f], i + 2);
        else if (f == 7)
            std::snprintf(line, sizeof line, forms[f], i, i & 0xFFFF);
        else if (f == 13)
            std::snprintf(line, sizeof line, forms[f], i, i - 6);
        else
            std::snprintf(line, sizeof line, forms[f], i);
        s += line;
        s += "\r\n";
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int lines = 100000;
    const std::string path = "/tmp/pelloran_editor_bench_" + std::to_string(getpid()) + ".asm";
    {
        std::ofstream out(path, std::ios::binary);
        out << MakeSource(lines);
    }
    ResetMemoryMap();
    g_ramTop = 0xFFFF;
    NoWaitClock clock;
    SetAsmEnvironment(AsmEnvironment{nullptr, nullptr, &clock, nullptr});
    g_editorHooks.askFileName = [&](const std::string&, const std::string&, bool) { return path; };

    QWidget mainWindow;
    EditorWindow* window = OpenEditorWindow(&mainWindow);
    QApplication::processEvents();

    auto t0 = Clock::now();
    window->Command(kEdOpen);
    window->repaint();
    QApplication::processEvents();
    auto t1 = Clock::now();
    window->Command(kEdAssembleRun);
    window->OutputPane()->repaint();
    QApplication::processEvents();
    auto t2 = Clock::now();
    const std::string pane = EditorWindow::DocumentText(window->OutputPane());
    const bool clean = pane.find("\n0 error/s found") != std::string::npos;
    if (!clean)
        std::printf("%.600s\n", pane.c_str());

    // Keys typed in the middle of the document, each shown before the next; the same keys in
    // a 60-line document of the same text give the cost of drawing a screenful alone.
    auto typeKeys = [](QsciScintilla* editor) {
        const QString text = "  LD HL,#1234 ; typed\r";
        std::vector<double> keys;
        for (int round = 0; round < 10; ++round) {
            for (QChar c : text) {
                const int key = c == '\r' ? static_cast<int>(Qt::Key_Return) : c.toUpper().unicode();
                const QString t = c == '\r' ? QString("\r") : QString(c);
                auto k0 = Clock::now();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
                QApplication::sendEvent(editor, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, t);
                QApplication::sendEvent(editor, &release);
                editor->viewport()->repaint();
                QApplication::processEvents();
                keys.push_back(Ms(k0, Clock::now()));
            }
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    QsciScintilla* editor = g_currentEditorTab->editor;
    editor->setFocus();
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, static_cast<unsigned long>(lines / 2));
    const std::vector<double> keys = typeKeys(editor);
    // The cost per key grows with the caret's offset in the document (the editing control
    // counts characters from the start for each key and each paint), so the far end is the
    // worst place to type.
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, static_cast<unsigned long>(lines - 100));
    const std::vector<double> endKeys = typeKeys(editor);
    const size_t length = static_cast<size_t>(editor->length());
    window->Command(kEdNew);
    const std::string screenful = MakeSource(60);
    g_currentEditorTab->editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, static_cast<uintptr_t>(screenful.size()),
                                              screenful.c_str());
    g_currentEditorTab->editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, 30UL);
    g_currentEditorTab->editor->setFocus();
    const std::vector<double> small = typeKeys(g_currentEditorTab->editor);
    std::printf("editor bench: %d lines (%zu bytes)\n", lines, length);
    std::printf("  open to shown:              %8.1f ms\n", Ms(t0, t1));
    std::printf("  assemble to report:         %8.1f ms  (%s; the build's own 1000 ms wait not counted)\n", Ms(t1, t2),
                clean ? "no errors" : "ERRORS");
    std::printf("  open + assemble:            %8.1f ms\n", Ms(t0, t2));
    std::printf("  typing at line %d, %zu keys: median %.2f ms, 95%% %.2f ms, max %.2f ms (a frame is 20 ms)\n", lines / 2, keys.size(),
                keys[keys.size() / 2], keys[keys.size() * 95 / 100], keys.back());
    std::printf("  typing at line %d: median %.2f ms, 95%% %.2f ms, max %.2f ms\n", lines - 100,
                endKeys[endKeys.size() / 2], endKeys[endKeys.size() * 95 / 100], endKeys.back());
    std::printf("  the same in a 60-line tab: median %.2f ms, 95%% %.2f ms, max %.2f ms\n", small[small.size() / 2],
                small[small.size() * 95 / 100], small.back());
    std::remove(path.c_str());
    delete g_editorWindow;   // the typed text is dropped without a question
    return clean ? 0 : 1;
}
