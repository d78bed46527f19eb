#include "debugger/ui/memory_editor_window.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "base/message_table.h"
#include "base/options.h"
#include "debugger/memory_tools.h"
#include "frontend/ui/main_window.h"

MemoryEditorWindow* g_memoryEditorWindow = nullptr;

namespace {

constexpr int kPaneWidth = 454, kPaneHeight = 418;
constexpr uint8_t kDebugCategory = 1;  // "Pelloran Debug"

}  // namespace

// The 454 x 418 pane: 32 rows in the fixed-pitch font and the caret over its digit. The caret
// finds its digit where the text puts it, from the advances of the characters before it: the
// font's advance need not be a whole pixel.
class MemoryEditorWindow::Pane : public QWidget {
public:
    explicit Pane(QWidget* parent) : QWidget(parent)
    {
        // The pane's size holds 32 rows of 73 characters in whatever fixed-pitch font stands in.
        const QFontMetricsF fm(g_monoFont);
        setFixedSize(std::max(kPaneWidth, 10 + static_cast<int>(std::ceil(fm.horizontalAdvance(QString(73, '0'))))),
                     std::max(kPaneHeight, 4 + kMemEditRows * Step()));
    }

    /// The caret's rectangle: the cell of the digit it stands on, over the digit's height.
    QRect CaretRect() const
    {
        const int row = static_cast<int>(g_memEditRow) - 1;
        const int byte = static_cast<int>((g_memEditColumn - kMemEditFirstColumn) / 3);
        const QString line = Line(row);
        const int at = FirstDigit(byte) + (g_memEditPendingDigit ? 1 : 0);
        const int left = qRound(TextX(line, at)), right = qRound(TextX(line, at + 1));
        const int digitHeight = static_cast<int>(std::ceil(QFontMetricsF(g_monoFont).capHeight()));
        const int baseline = Baseline(row);
        return QRect(left, baseline - digitHeight - 1, std::max(1, right - left), digitHeight + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setFont(g_monoFont);
        p.setPen(Qt::black);
        for (int row = 0; row < kMemEditRows; ++row)
            p.drawText(QPointF(kTextX, Baseline(row)), Line(row));
        if (hasFocus() || parentWidget()->isActiveWindow()) {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(CaretRect(), Qt::white);
        }
    }

private:
    static constexpr int kTextX = 5, kTop = 2;

    static int Step()
    {
        const QFontMetrics fm(g_monoFont);
        return std::max(1, fm.height() + fm.leading() - 1);
    }
    static int Baseline(int row) { return kTop + row * Step() + QFontMetrics(g_monoFont).ascent(); }
    // "%04X" and three blanks come before a row's first byte.
    static int FirstDigit(int byte) { return 7 + 3 * byte; }
    // Where character `index` of `line` starts, as drawText places it.
    static qreal TextX(const QString& line, int index)
    {
        return kTextX + QFontMetricsF(g_monoFont).horizontalAdvance(line.left(index));
    }
    // A row as drawn: the first digit of a byte shows at the caret until the second one is typed.
    static QString Line(int row)
    {
        QString line = QString::fromStdString(MemoryEditorLine(row));
        if (g_memEditPendingDigit && row == static_cast<int>(g_memEditRow) - 1) {
            const int byte = static_cast<int>((g_memEditColumn - kMemEditFirstColumn) / 3);
            line[FirstDigit(byte)] = QChar("0123456789ABCDEF"[g_memEditFirstDigit & 15]);
        }
        return line;
    }
};

QRect MemoryEditorWindow::CaretRect() const { return m_pane->CaretRect(); }

MemoryEditorWindow::MemoryEditorWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Edit Memory");
    // Closing deletes the window, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    g_memoryEditorWindow = this;
    // Comes first because the scroll range and Refresh() below read the model's globals.
    OpenMemoryEditor();

    m_pane = new Pane(this);
    m_pane->setObjectName("memory");
    m_pane->move(5, 15);
    m_pane->setFocusPolicy(Qt::StrongFocus);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName("400");
    const int paneW = m_pane->width(), paneH = m_pane->height();
    m_scroll->setGeometry(5 + paneW + 3, 15, 17, paneH);
    m_scroll->setRange(0, static_cast<int>(g_memEditMaxAddress));
    // One step is a row of 16 bytes; a page is all 32 rows, 32 * 16 = 512.
    m_scroll->setSingleStep(16);
    m_scroll->setPageStep(512);
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) {
        // Refresh() also moves the bar; without this test that would set the address and call
        // Refresh() again from inside itself.
        if (m_syncing)
            return;
        SetMemoryEditorAddress(v);
        Refresh();
    });
    const int y = 15 + paneH + 6;
    auto label = [this, y](const char* text, int x) {
        auto* l = new QLabel(text, this);
        l->move(x, y);
        return l;
    };
    auto value = [this, y](const char* id, int x) {
        auto* l = new QLabel(this);
        l->setObjectName(id);
        l->setGeometry(x, y, 40, 16);
        return l;
    };
    label("Memory Address:", 5);
    m_address = value("1425", 110);
    label("Cursor Pos X:", 170);
    m_column = value("1426", 255);
    label("Cursor Pos Y:", 300);
    m_row = value("1427", 385);
    // Leaves 8 pixels to the right of the scroll bar and 12 below the value labels.
    setFixedSize(paneW + 17 + 16, paneH + 34 + 15);
    move(g_editMemoryLeft, g_editMemoryTop);
    // The pane has no key handler of its own, so the keys it ignores pass up to this window's
    // keyPressEvent.
    m_pane->setFocus();
    Refresh();
}

// After an ordinary close CloseMemoryEditor() runs here a second time; the call is needed for a
// window destroyed without a close event, for example along with its parent.
MemoryEditorWindow::~MemoryEditorWindow()
{
    if (g_memoryEditorWindow == this)
        g_memoryEditorWindow = nullptr;
    CloseMemoryEditor();
}

void MemoryEditorWindow::closeEvent(QCloseEvent* event)
{
    // Read while the window still exists; the next constructor moves to this position.
    g_editMemoryLeft = x();
    g_editMemoryTop = y();
    CloseMemoryEditor();
    event->accept();
}

// To be called after every change to the model, since nothing else updates the scroll bar and the
// three texts.
void MemoryEditorWindow::Refresh()
{
    m_syncing = true;
    m_scroll->setValue(static_cast<int>(g_memEditAddress));
    m_syncing = false;
    m_address->setText(QString::fromStdString(MemoryEditorAddressText()));
    m_column->setText(QString::fromStdString(MemoryEditorColumnText()));
    m_row->setText(QString::fromStdString(MemoryEditorRowText()));
    m_pane->update();
}

void MemoryEditorWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_PageUp: MemoryEditorKey(MemEditKey::PageUp); break;
    case Qt::Key_PageDown: MemoryEditorKey(MemEditKey::PageDown); break;
    case Qt::Key_Home: MemoryEditorKey(MemEditKey::Home); break;
    case Qt::Key_End: MemoryEditorKey(MemEditKey::End); break;
    case Qt::Key_Left: MemoryEditorKey(MemEditKey::Left); break;
    case Qt::Key_Right: MemoryEditorKey(MemEditKey::Right); break;
    case Qt::Key_Up: MemoryEditorKey(MemEditKey::Up); break;
    case Qt::Key_Down: MemoryEditorKey(MemEditKey::Down); break;
    // Returns without Refresh(), as the window is going away.
    case Qt::Key_Escape: close(); return;
    default:
        // Digits give 0 to 9 and letters 10 to 15, so C enters 12. Other keys go to QDialog and
        // change nothing in the model.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            EnterMemoryNibble(static_cast<uint8_t>(key - Qt::Key_0));
        else if (key >= Qt::Key_A && key <= Qt::Key_F)
            EnterMemoryNibble(static_cast<uint8_t>(key - Qt::Key_A + 10));
        else {
            QDialog::keyPressEvent(event);
            return;
        }
    }
    Refresh();
}

void MemoryEditorWindow::wheelEvent(QWheelEvent* event)
{
    // A turn of 240 is two notches and moves 32 bytes towards lower addresses. A single event
    // below 120 divides to 0 and leaves the address alone.
    const int notches = event->angleDelta().y() / 120;
    // The signed 64-bit type lets a step up from address 0 arrive as -16 instead of wrapping to a
    // huge address.
    if (notches)
        SetMemoryEditorAddress(static_cast<int64_t>(g_memEditAddress) - 16 * notches);
    Refresh();
}

void OpenMemoryEditorWindow(QWidget* parent)
{
    // An open editor is left as it is, neither raised nor moved.
    if (g_memEditorOpen)
        return;
    (new MemoryEditorWindow(parent))->show();
}

// ---- Copy, Fill, Find ----

namespace {

// The field belongs to parent; its id becomes the object name by which it can be found.
QLineEdit* AddField(QFormLayout* form, QWidget* parent, const char* label, const char* id, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(id);
    e->setMaxLength(maxLength);
    form->addRow(label, e);
    return e;
}

}  // namespace

bool RunCopyMemoryDialog(QWidget* parent)
{
    QDialog d(parent);
    d.setWindowTitle("Copy Memory");
    auto* form = new QFormLayout(&d);
    QLineEdit* src = AddField(form, &d, "Source Page", "810", 9);
    QLineEdit* dst = AddField(form, &d, "Destination Page", "811", 9);
    QLineEdit* len = AddField(form, &d, "Length", "812", 9);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // Capturing locals by reference works because exec() below returns only once the dialog has
    // ended, while they still exist.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        const int code = CopyMemoryBlock(src->text().toStdString(), dst->text().toStdString(),
                                         len->text().toStdString());
        if (code)
            ShowErrorBox(kDebugCategory, code);  // the dialog stays open with what was typed
        else
            d.accept();
    });
    // True only by way of d.accept(), so Cancel after a failed attempt returns false.
    return d.exec() == QDialog::Accepted;
}

bool RunFillMemoryDialog(QWidget* parent)
{
    QDialog d(parent);
    d.setWindowTitle("Fill Memory");
    auto* form = new QFormLayout(&d);
    // Longer than the 9 characters of the other fields because in text mode it holds the string
    // itself.
    QLineEdit* value = AddField(form, &d, "Value", "815", 255);
    QLineEdit* start = AddField(form, &d, "Start Address", "813", 9);
    QLineEdit* len = AddField(form, &d, "Length", "814", 9);
    auto* group = new QGroupBox(&d);
    auto* v = new QVBoxLayout(group);
    const char* const texts[3] = {"8 bit Data", "16 bit Data", "Text"};
    const char* const ids[3] = {"816", "817", "818"};
    QRadioButton* modes[3];
    for (int i = 0; i < 3; ++i) {
        modes[i] = new QRadioButton(texts[i], group);
        modes[i]->setObjectName(ids[i]);
        v->addWidget(modes[i]);
    }
    g_fillMode = FILL_8BIT;  // every opening starts at 8-bit data
    modes[0]->setChecked(true);
    form->addRow(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        // The buttons are read only on OK; whatever is neither text nor 16-bit counts as 8-bit.
        // The mode stays in g_fillMode even when the fill fails.
        g_fillMode = modes[2]->isChecked() ? FILL_TEXT : modes[1]->isChecked() ? FILL_16BIT : FILL_8BIT;
        const int code = FillMemoryBlock(g_fillMode, value->text().toStdString(), start->text().toStdString(),
                                         len->text().toStdString());
        if (code)
            ShowErrorBox(kDebugCategory, code);
        else
            d.accept();
    });
    return d.exec() == QDialog::Accepted;
}

FindMemoryDialog::FindMemoryDialog(QWidget* parent, std::function<void(uint8_t, uint16_t)> onHit)
    : QDialog(parent), m_onHit(std::move(onHit))
{
    setWindowTitle("Find");
    // Prepares the search state once per dialog, so later searches, Find Next included, carry on
    // from the same state.
    BeginFind();
    auto* layout = new QVBoxLayout(this);
    m_text = new QLineEdit(this);
    m_text->setObjectName("1180");
    m_text->setMaxLength(255);
    layout->addWidget(m_text);
    const char* const texts[3] = {"16 bit value", "String of bytes", "Text string"};
    const char* const ids[3] = {"1181", "1182", "1183"};
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(texts[i], this);
        m_modes[i]->setObjectName(ids[i]);
        layout->addWidget(m_modes[i]);
    }
    // The three buttons share the dialog as parent, which makes Qt keep just one of them checked.
    m_modes[0]->setChecked(true);
    auto* help = new QLabel("For 16 bit values just enter a number, for a string of bytes put a comma between each "
                            "byte (no spaces) and for text strings just type the text (no quotes required).",
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole emits neither accepted nor rejected, so a search does not close the dialog.
    auto* find = buttons->addButton("Find", QDialogButtonBox::ActionRole);
    find->setObjectName("1185");
    find->setDefault(true);
    auto* next = buttons->addButton("Find Next", QDialogButtonBox::ActionRole);
    next->setObjectName("1184");
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(find, &QPushButton::clicked, this, [this] { Search(false); });
    connect(next, &QPushButton::clicked, this, [this] { Search(true); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

uint8_t FindMemoryDialog::Mode() const
{
    return m_modes[2]->isChecked() ? FIND_TEXT : m_modes[1]->isChecked() ? FIND_BYTES : FIND_16BIT;
}

// Handles three outcomes: 0 is a hit, a positive code is a message number, and a negative one ends
// the search with nothing shown.
void FindMemoryDialog::Search(bool next)
{
    g_findMode = Mode();
    const int code = FindMemory(g_findMode, m_text->text().toStdString(), next);
    if (code == 0) {
        if (m_onHit)
            m_onHit(g_findMode, static_cast<uint16_t>(g_findPosition));
    } else if (code > 0) {
        ShowErrorBox(kDebugCategory, code);
    }
}
