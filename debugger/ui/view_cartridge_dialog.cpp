#include "debugger/ui/view_cartridge_dialog.h"

#include <QLabel>
#include <QScrollBar>

#include "base/options.h"
#include "debugger/code_views.h"
#include "debugger/ui/text_pane.h"
#include "machine/cartridge.h"
#include "media/load_file.h"

namespace {

// Translates Qt's slider action into the model's scroll command. For an action outside the list
// `known` becomes false and the returned Top is only a filler, so callers have to test `known`
// before they use the result.
ViewScroll ScrollAction(int action, bool& known)
{
    known = true;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ViewScroll::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return ViewScroll::LineDown;
    case QAbstractSlider::SliderPageStepSub: return ViewScroll::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return ViewScroll::PageDown;
    case QAbstractSlider::SliderToMinimum: return ViewScroll::Top;
    case QAbstractSlider::SliderToMaximum: return ViewScroll::Bottom;
    case QAbstractSlider::SliderMove: return ViewScroll::Thumb;
    default: known = false; return ViewScroll::Top;
    }
}

}  // namespace

ViewCartridgeDialog::ViewCartridgeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("View Cartridge");
    // Comes before the labels and the first Repaint, which read the cartridge view's state; the
    // destructor's CloseViewCartridge is its counterpart.
    OpenViewCartridge();
    auto* nameLabel = new QLabel("Cartridge Name:", this);
    nameLabel->move(5, 6);
    auto* name = new QLabel(QString::fromStdString(g_currentFileName), this);
    name->setObjectName("1304");
    name->setGeometry(110, 6, 200, 16);
    auto* codeLabel = new QLabel("Scramble Code:", this);
    codeLabel->move(330, 6);
    auto* code = new QLabel(QString::fromStdString(CartScrambleCodeText()), this);
    code->setObjectName("1305");
    code->setGeometry(430, 6, 40, 16);

    m_hex = new TextPane(this, 41, kCartHexRows, 266, 388);
    m_hex->setObjectName("1303");
    m_hex->move(3, 26);
    m_hexScroll = new QScrollBar(Qt::Vertical, this);
    m_hexScroll->setObjectName("1301");
    m_hexScroll->setGeometry(3 + m_hex->width() + 1, 30, 18, m_hex->height() - 8);
    m_hexScroll->setRange(static_cast<int>(kCartHexFirst), static_cast<int>(kCartHexLast));
    m_hexScroll->setSingleStep(8);
    m_hexScroll->setPageStep(0x100);
    // The hex bar starts 1 pixel after its pane and is 18 wide, so it ends at the pane's width +
    // 22; this puts the disassembly pane 3 pixels further on, at the width + 25.
    const int right = 3 + m_hex->width() + 22;
    m_disasm = new TextPane(this, 39, kCartDisasmLines, 243, 388);
    m_disasm->setObjectName("1302");
    m_disasm->move(right, 26);
    m_disasmScroll = new QScrollBar(Qt::Vertical, this);
    m_disasmScroll->setObjectName("1300");
    m_disasmScroll->setGeometry(right + m_disasm->width() + 1, 30, 18, m_disasm->height() - 8);
    m_disasmScroll->setRange(0xC000, 0xFFFF);
    m_disasmScroll->setPageStep(kCartDisasmLines);

    connect(m_hexScroll, &QScrollBar::actionTriggered, this, [this](int action) {
        bool known;
        const ViewScroll what = ScrollAction(action, known);
        if (!known)
            return;
        // While actionTriggered is being delivered, sliderPosition already holds the position the
        // action asks for, but value does not yet, so a thumb drag has to read sliderPosition.
        ScrollCartHex(what, static_cast<uint32_t>(m_hexScroll->sliderPosition()));
        // The slider sets its value from sliderPosition after this signal returns, which would
        // undo a setValue made here. Queued, Repaint runs afterwards and the model's position
        // wins; with `this` as context, a pending call is dropped if the dialog is destroyed.
        QMetaObject::invokeMethod(this, [this] { Repaint(); }, Qt::QueuedConnection);
    });
    connect(m_disasmScroll, &QScrollBar::actionTriggered, this, [this](int action) {
        bool known;
        const ViewScroll what = ScrollAction(action, known);
        if (!known)
            return;
        ScrollCartDisasm(what, static_cast<uint32_t>(m_disasmScroll->sliderPosition()));
        QMetaObject::invokeMethod(this, [this] { Repaint(); }, Qt::QueuedConnection);
    });
    m_disasm->onWheel = [this](int notches) {
        WheelCartDisasm(notches);
        Repaint();
    };
    m_disasm->onKey = [this](int key) {
        switch (key) {
        case Qt::Key_Up: ScrollCartDisasm(ViewScroll::LineUp); break;
        case Qt::Key_Down: ScrollCartDisasm(ViewScroll::LineDown); break;
        case Qt::Key_PageUp: ScrollCartDisasm(ViewScroll::PageUp); break;
        case Qt::Key_PageDown: ScrollCartDisasm(ViewScroll::PageDown); break;
        case Qt::Key_Home: ScrollCartDisasm(ViewScroll::Top); break;
        case Qt::Key_End: ScrollCartDisasm(ViewScroll::Bottom); break;
        // Returns instead of breaking, since the dialog is closing and needs no repaint.
        case Qt::Key_Escape: reject(); return;
        default: return;
        }
        Repaint();
    };
    m_hex->onWheel = [this](int notches) {
        WheelCartHex(notches);
        Repaint();
    };
    m_hex->onKey = [this](int key) {
        switch (key) {
        case Qt::Key_Up: ScrollCartHex(ViewScroll::LineUp); break;
        case Qt::Key_Down: ScrollCartHex(ViewScroll::LineDown); break;
        case Qt::Key_PageUp: ScrollCartHex(ViewScroll::PageUp); break;
        case Qt::Key_PageDown:
            // Page Down by key keeps the view inside memory: 0x200 on, stopping at 0xFF00.
            g_cartHexAddress = std::min<uint32_t>(g_cartHexAddress + 0x200, 0xFF00);
            break;
        case Qt::Key_Home: ScrollCartHex(ViewScroll::Top); break;
        case Qt::Key_End: ScrollCartHex(ViewScroll::Bottom); break;
        case Qt::Key_Escape: reject(); return;
        default: return;
        }
        Repaint();
    };
    setFixedSize(right + m_disasm->width() + 24, 26 + std::max(m_hex->height(), m_disasm->height()) + 6);
    move(g_viewCartridgeLeft, g_viewCartridgeTop);
    Repaint();
}

ViewCartridgeDialog::~ViewCartridgeDialog() { CloseViewCartridge(); }

// Reads the whole view state again on each call, so one routine serves the changes made in either
// pane.
void ViewCartridgeDialog::Repaint()
{
    std::vector<TextPane::Row> hex, disasm;
    for (const std::string& row : CartHexRows())
        hex.push_back({QString::fromLatin1(row.c_str())});
    for (const CodeViewLine& l : CartDisassemblyLines())
        disasm.push_back({QString::fromLatin1(l.text.c_str())});
    m_hex->SetRows(std::move(hex));
    m_disasm->SetRows(std::move(disasm));
    // Page Down by key can take the address up to 0xFF00, so it is limited to the bar's own
    // maximum before the conversion. setValue does not emit actionTriggered, so this does not
    // scroll the model again.
    m_hexScroll->setValue(static_cast<int>(std::min(g_cartHexAddress, kCartHexLast)));
    m_disasmScroll->setValue(static_cast<int>(g_cartDisasmTop));
}

// Does nothing without a cartridge or while a view is already open. The dialog lives on the stack
// and exec blocks until it ends, after which the destructor closes the session.
void RunViewCartridge(QWidget* parent)
{
    if (!g_cartridgeLoaded || g_viewCartridgeOpen)
        return;
    ViewCartridgeDialog d(parent);
    d.exec();
}
