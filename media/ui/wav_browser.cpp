/*
 * Shows the tape deck and works it by hand: facts, time, waveform, position, volume and bias. The
 * deck's state lives in the g_tape globals, which the buttons, sliders and scroll bar write
 * directly; the window keeps just what it last showed. Refresh brings the display up to date and
 * notices a change of tape by g_tapeChangeCount. A recording goes from Record, which arms it, to
 * PlayStop, which stops it, to SaveRecording, which drops it only after it has been written.
 */
#include "media/ui/wav_browser.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <cstring>
#include <filesystem>

#include "base/dialog_folder.h"
#include "base/host.h"
#include "base/options.h"
#include "frontend/ui/questions.h"
#include "machine/sound_output.h"
#include "media/load_file.h"
#include "media/tape.h"
#include "media/ui/load_file_dialog.h"

uint32_t g_wavBrowserOpen;
WavBrowserWindow* g_wavBrowserWindow = nullptr;

namespace {

// The canvas shows one frame per column, so 424 frames at a time, and two level units per row.
constexpr int kCanvasWidth = 424;
constexpr int kCanvasHeight = 128;
constexpr int kScrollPage = 15;
// A scroll bar holds int values, so ranges from 2^31 up are scaled to 0..kScaledMax.
constexpr uint64_t kScrollLimit = 1ull << 31;
constexpr int kScaledMax = 32767;
// In frames; the tips of the Back and Forward buttons name the same number.
constexpr uint32_t kStep = 20;

enum DeckPicture { kPicPlaying, kPicStopped, kPicRecord, kPicToStart, kPicBack, kPicForward, kPicToEnd, kPicOpen };

/// The deck's button pictures, painted here: 24 x 24 on a transparent ground.
QPixmap PaintDeckPicture(DeckPicture which)
{
    QPixmap pix(24, 24);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    // The point is at x1, so x1 < x0 gives a triangle that points left.
    auto triangle = [&](qreal x0, qreal x1, qreal top, qreal bottom) {
        QPainterPath path;
        path.moveTo(x0, top);
        path.lineTo(x1, (top + bottom) / 2);
        path.lineTo(x0, bottom);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (which) {
    case kPicPlaying:   // pause bars: the tape runs, pressing stops it
        p.drawRect(QRectF(6, 5, 4, 14));
        p.drawRect(QRectF(14, 5, 4, 14));
        break;
    case kPicStopped:
        p.setBrush(QColor(0, 120, 0));
        triangle(7, 19, 5, 19);
        break;
    case kPicRecord:
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(QRectF(5, 5, 14, 14));
        break;
    case kPicToStart:
        p.drawRect(QRectF(4, 6, 2.5, 12));
        triangle(18, 7, 6, 18);
        break;
    case kPicBack:
        triangle(16, 7, 6, 18);
        break;
    case kPicForward:
        triangle(8, 17, 6, 18);
        break;
    case kPicToEnd:
        triangle(6, 17, 6, 18);
        p.drawRect(QRectF(17.5, 6, 2.5, 12));
        break;
    case kPicOpen:
        p.setBrush(QColor(220, 180, 60));
        p.drawRect(QRectF(3, 8, 18, 11));
        p.drawRect(QRectF(3, 6, 7, 3));
        break;
    }
    return pix;
}

QString SecondsText(uint64_t position, uint64_t total)
{
    return QString::asprintf("%ds/%ds", static_cast<int>(position), static_cast<int>(total));
}

/// The waveform view: a plain widget that shows the window's canvas image.
class CanvasWidget : public QWidget {
public:
    // Refers to the window's own image instead of copying it, so what DrawWaveform paints there
    // appears at the next update().
    CanvasWidget(QWidget* parent, const QImage& image) : QWidget(parent), m_image(image) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_image);
    }

private:
    const QImage& m_image;
};

}  // namespace

// Below kScrollLimit one bar unit is one frame. A range of 2^32 gives units of 2^32 / 32767 =
// 131076 frames, and position 2^31 then lands on 16383. The divisor cannot be zero, since this
// branch starts at 2^31.
void SetScrollPos64(QScrollBar* bar, uint64_t range, uint64_t position)
{
    const QSignalBlocker block(bar);
    bar->setPageStep(kScrollPage);
    bar->setMinimum(0);
    if (range < kScrollLimit) {
        bar->setMaximum(static_cast<int>(range));
        bar->setValue(static_cast<int>(position));
    } else {
        bar->setMaximum(kScaledMax);
        bar->setValue(static_cast<int>(position / (range / kScaledMax)));
    }
}

// Reads sliderPosition() and not value(), because during actionTriggered the value is still the
// old one.
uint64_t GetScrollPos64(const QScrollBar* bar, uint64_t range)
{
    const int t = bar->sliderPosition();
    // The far end is answered with the range itself, since the scaled product falls short: 32767 *
    // 131076 is 4 less than 2^32. An empty tape, with maximum 0, also ends here and gives 0.
    if (t >= bar->maximum())
        return range;   // the thumb at the far end
    if (range < kScrollLimit)
        return static_cast<uint64_t>(t);
    return static_cast<uint64_t>(t) * (range / kScaledMax);
}

WavBrowserWindow::WavBrowserWindow(QWidget* parent)
    : QDialog(parent), m_canvas(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32)
{
    setWindowTitle("Pelloran Wav Browser");
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("PELL_WAV_LOAD");
    g_wavBrowserWindow = this;
    g_wavBrowserOpen = 1;

    m_group = new QGroupBox("No WAV File Loaded", this);
    m_group->setObjectName("9001");
    m_group->setGeometry(8, 4, 300, 112);
    const char* const captions[4] = {"Length:", "Format:", "Channels:", "Rate:"};
    const char* const ids[4] = {"1007", "1008", "1009", "1010"};
    QLabel* values[4];
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(captions[i], m_group);
        caption->setGeometry(10, 20 + i * 22, 80, 20);
        values[i] = new QLabel(m_group);
        values[i]->setObjectName(ids[i]);
        values[i]->setGeometry(92, 20 + i * 22, 200, 20);
    }
    m_length = values[0];
    m_format = values[1];
    m_channels = values[2];
    m_rate = values[3];

    m_time = new QLabel("000s/000s", this);
    m_time->setObjectName("1015");
    m_time->setGeometry(320, 24, 110, 20);
    m_status = new QLabel("Stopped", this);
    m_status->setObjectName("116");
    m_status->setGeometry(320, 50, 110, 20);

    m_canvasWidget = new CanvasWidget(this, m_canvas);
    m_canvasWidget->setObjectName("124");
    m_canvasWidget->setGeometry(8, 124, kCanvasWidth, kCanvasHeight);
    m_position = new QScrollBar(Qt::Horizontal, this);
    m_position->setObjectName("121");
    m_position->setGeometry(8, 256, kCanvasWidth, 16);

    // Builds a vertical slider with its caption above and its number below; the number's label is
    // handed back through `value` so that the caller can update it.
    auto slider = [this](const char* id, const char* labelId, const char* caption, const char* valueId, int x,
                         QLabel*& value) {
        auto* label = new QLabel(caption, this);
        if (labelId)
            label->setObjectName(labelId);
        label->setGeometry(x, 100, 40, 20);
        auto* s = new QSlider(Qt::Vertical, this);
        s->setObjectName(id);
        s->setRange(-128, 128);
        s->setGeometry(x + 8, 124, 24, 128);
        value = new QLabel("0", this);
        value->setObjectName(valueId);
        value->setGeometry(x, 256, 40, 18);
        return s;
    };
    m_volume = slider("117", "125", "Vol.", "119", 444, m_volumeValue);
    m_bias = slider("118", nullptr, "Bias", "120", 494, m_biasValue);

    struct ButtonRow { const char* id; DeckPicture picture; void (WavBrowserWindow::*click)(); const char* tip; };
    const ButtonRow buttons[] = {
        {"111", kPicToStart, &WavBrowserWindow::ToStart, "To start"},
        {"113", kPicBack, &WavBrowserWindow::Back, "Back 20 samples"},
        {"110", kPicStopped, &WavBrowserWindow::PlayStop, "Play / Stop"},
        {"114", kPicForward, &WavBrowserWindow::Forward, "Forward 20 samples"},
        {"112", kPicToEnd, &WavBrowserWindow::ToEnd, "To end"},
        {"115", kPicOpen, &WavBrowserWindow::Open, "Open"},
        {"123", kPicRecord, &WavBrowserWindow::Record, "Record"},
    };
    int x = 8;
    for (const ButtonRow& row : buttons) {
        auto* b = new QPushButton(this);
        b->setObjectName(row.id);
        b->setToolTip(row.tip);
        b->setIcon(PaintDeckPicture(row.picture));
        b->setIconSize(QSize(24, 24));
        b->setGeometry(x, 284, 40, 32);
        x += 44;
        // The lambda needs its own copy of the member pointer, because the buttons array is gone
        // when the constructor returns.
        const auto click = row.click;
        connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
        if (std::strcmp(row.id, "110") == 0)
            m_playStop = b;
    }
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1014");
    ok->setGeometry(470, 288, 70, 26);
    connect(ok, &QPushButton::clicked, this, &WavBrowserWindow::Ok);
    setFixedSize(552, 324);

    // Opening: the sliders show the previous values, then both are reset.
    m_volume->setValue(g_tapeVolume);
    m_bias->setValue(g_tapeBias);
    g_tapeVolume = 0;
    g_tapeBias = 0;
    // Connected after the sliders were set, so setting them neither wrote the old values back to
    // the deck nor changed the labels, which still read 0.
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) {
        g_tapeVolume = v;
        m_volumeValue->setText(QString::asprintf("%d", v));
    });
    connect(m_bias, &QSlider::valueChanged, this, [this](int v) {
        g_tapeBias = v;
        m_biasValue->setText(QString::asprintf("%d", v));
    });
    // Single steps count on the 64-bit position and not on the bar, where one unit of a scaled
    // range stands for many frames. Pages and drags take the place the bar proposes.
    connect(m_position, &QScrollBar::actionTriggered, this, [this](int action) {
        const uint64_t count = g_tapeSampleCount;
        uint64_t pos = g_tapePosition;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            if (pos > 0)
                --pos;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            if (pos < count)
                ++pos;
            break;
        case QAbstractSlider::SliderPageStepSub:
        case QAbstractSlider::SliderPageStepAdd:
        case QAbstractSlider::SliderMove:
            pos = GetScrollPos64(m_position, count);
            break;
        default:
            break;
        }
        g_tapePosition = pos;
        SetScrollPos64(m_position, count, g_tapePosition);
        // After this handler Qt sets the bar's value from its slider position, so that has to be
        // the place worked out from g_tapePosition and not the one first proposed.
        m_position->setSliderPosition(m_position->value());
    });

    move(g_wavBrowserLeft, g_wavBrowserTop);
    ShowStatus();
    SetScrollPos64(m_position, g_tapeSampleCount, 0);
    // Also notes the current change count, so that the first Refresh does not take the tape
    // already in the deck for a new one.
    ShowWavInfo();
    // Ends by setting the scroll bar to g_tapePosition, in place of the 0 given above.
    DrawWaveform();
}

WavBrowserWindow::~WavBrowserWindow()
{
    if (g_wavBrowserWindow == this)
        g_wavBrowserWindow = nullptr;
    g_wavBrowserOpen = 0;
}

// The open flag is cleared here as well as in the destructor, because the deletion set by
// WA_DeleteOnClose comes after this event.
void WavBrowserWindow::closeEvent(QCloseEvent* event)
{
    g_wavBrowserLeft = x();
    g_wavBrowserTop = y();
    g_wavBrowserOpen = 0;
    event->accept();
}

void WavBrowserWindow::ShowStatus()
{
    const char* status = g_tapeStatusText;
    // Recording, armed or running, takes precedence over playing, and playing over stopped. Text
    // and icon are set only when they differ from what is shown, which saves painting a new
    // picture at each refresh.
    const int icon = (g_tapeRecordArmed || g_tapeRecording) ? kPicRecord : g_tapePlaying ? kPicPlaying : kPicStopped;
    if (status != m_shownStatus) {
        m_status->setText(status);
        m_shownStatus = status;
    }
    if (icon != m_shownIcon) {
        m_playStop->setIcon(PaintDeckPicture(static_cast<DeckPicture>(icon)));
        m_shownIcon = icon;
    }
}

void WavBrowserWindow::Refresh()
{
    ShowStatus();
    if (m_shownChange != g_tapeChangeCount) {
        // Another tape came in by another road (File menu, drop, archive): its facts, and the
        // sliders at the 0 that every insertion sets.
        const QSignalBlocker blockVolume(m_volume), blockBias(m_bias);
        m_volume->setValue(g_tapeVolume);
        m_bias->setValue(g_tapeBias);
        // The sliders' signals are blocked, so their handlers do not write these labels.
        m_volumeValue->setText(QString::asprintf("%d", g_tapeVolume));
        m_biasValue->setText(QString::asprintf("%d", g_tapeBias));
        ShowWavInfo();
        DrawWaveform();
        // After an eject the facts have been cleared and the canvas redrawn; there is no time to
        // show.
        if (!(g_tapeLoaded || g_tapeRecording))
            return;
    }
    if (!(g_tapeLoaded || g_tapeRecording))
        return;
    const uint32_t rate = g_wavFmt.sampleRate;
    // Frames divided by the sample rate: 441000 frames at 44100 are 10 s. A rate of 0, as in empty
    // records, shows 0s/0s instead of dividing.
    m_time->setText(rate ? SecondsText(g_tapePosition / rate, g_tapeSampleCount / rate) : SecondsText(0, 0));
    DrawWaveform();
}

void WavBrowserWindow::ShowWavInfo()
{
    m_shownChange = g_tapeChangeCount;
    if (!g_tapeLoaded) {
        m_length->clear();
        m_format->clear();
        m_channels->clear();
        m_rate->clear();
        m_time->setText(SecondsText(0, 0));
        return;
    }
    m_group->setTitle(QString::fromStdString(TapeFileName()));
    m_length->setText(QString::asprintf("%u bytes", g_wavData.size));
    // Format code 1 is PCM in the WAV format; other codes are shown as numbers.
    m_format->setText(g_wavFmt.audioFormat == 1 ? QString("PCM") : QString::asprintf("%d", g_wavFmt.audioFormat));
    m_channels->setText(QString::asprintf("%d", g_wavFmt.channels));
    // Whole thousands, rounded down: 44100 is shown as 44khz.
    m_rate->setText(QString::asprintf("%ukhz", g_wavFmt.sampleRate / 1000));
    const uint32_t rate = g_wavFmt.sampleRate, byteRate = g_wavFmt.byteRate;
    // The length comes from the data size here: 1764000 bytes at 176400 bytes per second are 10 s.
    // Either rate may be 0 and is checked before the division.
    m_time->setText(SecondsText(rate ? g_tapePosition / rate : 0, byteRate ? g_wavData.size / byteRate : 0));
}

// Draws the frames from g_tapePosition on, the current one at the left edge, and then sets the
// scroll bar to match. Frames past the end come as level 128, a flat line at mid height.
void WavBrowserWindow::DrawWaveform()
{
    const int w = m_canvas.width(), h = m_canvas.height();
    const float scale = 256.0f / static_cast<float>(h);
    QPainter p(&m_canvas);
    p.fillRect(0, 0, w, h, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 1, h - 1);
    p.setPen(QColor(0, 0, 255));
    // Halved because the canvas has 128 rows for 256 levels: volume 0 is row 64 and 128 is the top
    // row. The bias line follows the same rule.
    const int volumeY = h / 2 - g_tapeVolume / 2;
    p.drawLine(0, volumeY, w - 1, volumeY);
    p.setPen(QColor(255, 0, 0));
    const int biasY = h / 2 - g_tapeBias / 2;
    p.drawLine(0, biasY, w - 1, biasY);
    p.setPen(Qt::black);
    const uint64_t start = g_tapePosition;
    // A high level (above the centre line) is drawn up, so the waveform stands as the file's
    // samples do and moves with the bias line.
    auto y = [&](uint64_t i) {
        const uint8_t level = GetTapeSample(i);
        // With a scale of 2, level 255 goes to row 0, 128 to row 63 and 1 to row 127.
        return static_cast<int>(static_cast<float>(255 - level) / scale);
    };
    QPoint last(0, y(start));
    for (int x = 0; x < w; ++x) {
        const QPoint next(x, y(start + static_cast<uint64_t>(x)));
        p.drawLine(last, next);
        last = next;
    }
    p.end();
    m_canvasWidget->update();
    SetScrollPos64(m_position, g_tapeSampleCount, g_tapePosition);
}

// One button with three uses. A stopped recording that is still held is offered for saving and the
// deck is left alone; an empty deck does nothing; otherwise play is toggled, and a recording that
// was armed or running is stopped and offered for saving.
void WavBrowserWindow::PlayStop()
{
    // Read once at the start, because the calls below change the deck's flags and the last step
    // must know what was running before.
    const bool recordingRuns = g_tapeRecording || g_tapeRecordArmed;
    if (!recordingRuns && g_tapeRecordBufferPresent) {
        SaveRecording();   // a recording not saved yet: offered again
        return;
    }
    if (!g_tapeLoaded && !g_tapeRecordBufferPresent)
        return;
    if (g_tapePlaying)
        StopTapePlayback();
    else
        StartTapePlayback();
    if (recordingRuns) {
        StopTapeRecording();
        SaveRecording();
    }
    ShowStatus();
}

// Cancel and a failed write both keep the recording, so a later press of Play/Stop comes back
// here.
void WavBrowserWindow::SaveRecording()
{
    // Static because the window is deleted on close; the next one still starts from the last name.
    static std::string s_lastName;
    // Paired with SoundResume at the end; a return in between would leave the sound paused.
    SoundPause();
    std::string chosen;
    const char* const title = "Save WAV File";
    const char* const filter = "WAV files (*.wav)";
    if (g_uiQuestions.askSaveFile) {
        chosen = g_uiQuestions.askSaveFile(title, filter);
    } else {
        const QString start = QString::fromStdString(s_lastName.empty() ? UsableFolder(OptionId::opt_current_fil_dir) : s_lastName);
        chosen = QFileDialog::getSaveFileName(parentWidget() ? parentWidget() : this, title, start, filter, nullptr,
                                              QFileDialog::DontConfirmOverwrite)
                     .toStdString();
    }
    NoteFileDialogChoice(chosen);
    if (!chosen.empty()) {
        // The name written can differ from the one chosen, as it is cut at its first dot: "take.1"
        // becomes "take.wav". The steps below therefore use path and not chosen.
        const std::string path = RecordedWavPath(chosen);
        s_lastName = path;
        // parent_path() drops the trailing separator, so it is put back.
        g_currentFileFolder = std::filesystem::path(path).parent_path().string() + "/";
        std::string reason;
        if (WriteRecordedWav(path, &reason)) {
            // Discarding comes after the write has succeeded, since it drops the held samples.
            DiscardTapeRecording();
        } else {
            const std::string text = "Cannot write " + path + "\n(" + reason +
                                     ")\nThe recording is kept: press Play/Stop to save it again.";
            if (g_uiQuestions.showBox)
                g_uiQuestions.showBox("Pelloran File", text);
            else
                Host().ShowMessage("Pelloran File", text.c_str());
        }
    }
    SoundResume();
    ShowStatus();
}

void WavBrowserWindow::ToStart()
{
    if (!g_tapeLoaded)
        return;
    g_tapePosition = 0;
    Refresh();
}

void WavBrowserWindow::ToEnd()
{
    if (!g_tapeLoaded)
        return;
    // One past the last frame, so the waveform is flat there.
    g_tapePosition = g_tapeSampleCount;
    Refresh();
}

void WavBrowserWindow::Back()
{
    // Less than a full step from the start nothing moves: position 15 stays 15. The position is
    // unsigned, and subtracting 20 from it would wrap round.
    if (!g_tapeLoaded || g_tapePosition < kStep)
        return;
    g_tapePosition -= kStep;
    Refresh();
}

void WavBrowserWindow::Forward()
{
    // Landing exactly on the end is allowed: of 100 frames, 80 goes to 100 and 81 stays.
    if (!g_tapeLoaded || g_tapePosition + kStep > g_tapeSampleCount)
        return;
    g_tapePosition += kStep;
    Refresh();
}

void WavBrowserWindow::Open()
{
    // The dialog accepts other file types too, so a chosen file does not mean that a tape is in
    // the deck.
    if (ShowLoadFileDialog() && g_tapeLoaded) {
        ShowWavInfo();
        DrawWaveform();
    }
    ShowStatus();
}

// Arming replaces the tape in the deck and any held recording, so facts and waveform are redrawn
// at once.
void WavBrowserWindow::Record()
{
    ArmTapeRecording();
    ShowStatus();
    ShowWavInfo();
    DrawWaveform();
}

// Goes through closeEvent, which stores the window's position.
void WavBrowserWindow::Ok() { close(); }
