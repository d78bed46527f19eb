// The debugger's windows laid out for whatever fixed-pitch font was found: offscreen, with
// fonts of different sizes, every row and column of every pane lies inside its pane, no bar or
// pane stacked above covers it, and no two columns of a row overlap.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/debugger_panes.h"
#include "debugger/debugger_state.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/debugger_pane.h"
#include "debugger/ui/view_registers_dialog.h"
#include "frontend/ui/main_window.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "support/recording_host.h"

namespace {

struct FontCase {
    const char* family;  // nullptr: the system's fixed-pitch font
    int pixels;
};
// Smaller and larger than the classic 13 pixels, and another family.
const FontCase kFonts[] = {{nullptr, 11}, {nullptr, 13}, {nullptr, 19}, {"Nimbus Mono PS", 16}};

QFont MonoFont(const FontCase& c)
{
    QFont f(c.family ? QString(c.family) : QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    f.setPixelSize(c.pixels);
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
    return f;
}

void PutWord(uint32_t at, uint16_t v)
{
    g_memoryImage[at] = static_cast<uint8_t>(v);
    g_memoryImage[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The widest texts each pane can show: long instructions, printable bytes everywhere, the
// longest mode text, a BASIC program whose lines fill whole rows.
void FillMachineWithWideRows()
{
    for (uint32_t a = 0x4000; a < 0x6000; a += 4) {
        const uint8_t ld[] = {0xDD, 0x36, 0x7F, 0x57};  // LD (IX+#7F),#57
        std::memcpy(g_memoryImage + a, ld, sizeof ld);
    }
    Z80Registers& r = g_z80Regs;
    r.PC = 0x4000;
    r.SP = r.BC.w = r.DE.w = r.HL.w = r.IX.w = r.IY.w = 0x4003;
    r.BC_.w = r.DE_.w = r.HL_.w = 0x4003;
    r.AF.w = r.AF_.w = 0xFFFF;
    r.I = 0xFF;
    r.R = 0xFF;
    r.IM = 2;
    r.IFF1 = 0;
    r.WZ.w = 0xFFFF;
    g_tstate = 71589;
    PutWord(rom::kTxttab, 0x6001);
    uint32_t at = 0x6001;
    for (uint16_t n = 10000; n < 10040; ++n) {
        const char text[] = "PRINT \"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\"";
        const uint32_t len = sizeof text - 1;
        PutWord(at, static_cast<uint16_t>(at + 5 + len));
        PutWord(at + 2, n);
        std::memcpy(g_memoryImage + at + 4, text, len);
        g_memoryImage[at + 4 + len] = 0;
        at += 5 + len;
    }
    PutWord(at, 0);
    PutWord(rom::kCurlin, 10000);
}

bool StackedAbove(const QWidget* other, const QWidget* pane)
{
    if (other->parentWidget() != pane->parentWidget())
        return false;
    const QObjectList& siblings = pane->parentWidget()->children();
    return siblings.indexOf(other) > siblings.indexOf(pane);
}

/// Every item of every pane of `window` shows whole; the rows of `rows` panes are all there.
void ExpectPanesWhole(QWidget* window, const std::vector<std::pair<QString, int>>& rows)
{
    // The pane class has no meta-object of its own: findChildren would match every widget.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        auto* pane = dynamic_cast<DebuggerPane*>(widget);
        if (!pane || !pane->isVisibleTo(window))
            continue;
        SCOPED_TRACE(pane->objectName().toStdString());
        int lastRow = -1;
        std::vector<std::vector<QRect>> byRow;
        for (const DebuggerPane::Item& item : pane->Items()) {
            SCOPED_TRACE(item.text.toStdString());
            const QRect r = pane->ItemRect(item);
            EXPECT_TRUE(pane->BufferRect().contains(r));
            // Inside every widget up to the window: nothing clips it.
            for (QWidget* w = pane; w != window; w = w->parentWidget()) {
                const QRect mapped(pane->mapTo(w->parentWidget(), r.topLeft()), r.size());
                EXPECT_TRUE(w->parentWidget()->rect().contains(mapped)) << w->parentWidget()->objectName().toStdString();
            }
            // No bar and no pane stacked above it covers it.
            const QRect inWindow(pane->mapTo(window, r.topLeft()), r.size());
            for (QWidget* other : window->findChildren<QWidget*>()) {
                if (other == pane || !other->isVisibleTo(window) || !StackedAbove(other, pane))
                    continue;
                if (!qobject_cast<QScrollBar*>(other) && !dynamic_cast<DebuggerPane*>(other) && !qobject_cast<QLabel*>(other))
                    continue;
                const QRect o(other->mapTo(window, QPoint(0, 0)), other->size());
                EXPECT_FALSE(o.intersects(inWindow)) << "under " << other->objectName().toStdString();
            }
            lastRow = std::max(lastRow, item.row);
            if (static_cast<int>(byRow.size()) <= item.row)
                byRow.resize(item.row + 1);
            byRow[item.row].push_back(r);
        }
        // No two columns of a row overlap.
        for (std::vector<QRect>& row : byRow) {
            std::sort(row.begin(), row.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
            for (size_t i = 1; i < row.size(); ++i)
                EXPECT_LT(row[i - 1].right(), row[i].left()) << "row " << (&row - byRow.data());
        }
        for (const auto& [name, count] : rows) {
            if (pane->objectName() == name) {
                EXPECT_EQ(lastRow + 1, count);
            }
        }
    }
}

class PaneLayout : public ::testing::Test {
protected:
    RecordingHost host;
    void SetUp() override
    {
        ResetOptionsToDefaults();
        ResetMachine();
        g_ramTop = 0x7FFF;
        FillMachineWithWideRows();
    }
    void TearDown() override { MakeSharedFonts(); }
};

TEST_F(PaneLayout, DebuggerPanesShowEveryRowAndColumnWhole)
{
    for (const FontCase& font : kFonts) {
        SCOPED_TRACE(MonoFont(font).family().toStdString() + " " + std::to_string(font.pixels));
        g_monoFont = MonoFont(font);
        FillMachineWithWideRows();
        DebuggerDialog d;
        d.show();
        QApplication::processEvents();
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(tab);
            d.Tabs()->setCurrentIndex(tab);
            d.RepaintPanes();
            QApplication::processEvents();
            ExpectPanesWhole(&d, {{"register_pane", 14}, {"1107", kMemoryPaneRows}, {"1106", kDisasmPaneLines},
                                  {"247", kStackPaneRows}, {"ay_pane", 16}, {"port_pane", 15}, {"1108", 27}});
        }
        d.CloseDebugger();
    }
}

TEST_F(PaneLayout, ViewRegistersStatusLineLiesBelowEveryRow)
{
    for (const FontCase& font : kFonts) {
        SCOPED_TRACE(MonoFont(font).family().toStdString() + " " + std::to_string(font.pixels));
        g_monoFont = MonoFont(font);
        FillMachineWithWideRows();
        g_statusLinePc = 0x10000;
        ViewRegistersDialog v;
        v.show();
        v.DrawRegisterPane();
        QApplication::processEvents();
        ExpectPanesWhole(&v, {{"view_register_pane", 14}});
        // The instruction line's text fits its line.
        QLabel* status = v.StatusLine();
        const QFontMetrics fm(status->font());
        EXPECT_LE(fm.horizontalAdvance(status->text()), status->contentsRect().width());
        EXPECT_LE(fm.height(), status->contentsRect().height());
        EXPECT_TRUE(v.rect().contains(QRect(status->mapTo(&v, QPoint(0, 0)), status->size())));
        v.close();
    }
}

}  // namespace
