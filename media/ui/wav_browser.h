// "Pelloran Wav Browser": the tape deck's front panel, with transport buttons, a waveform view
// of the samples from the current position, a position bar, volume and bias sliders and the
// facts of the WAV file in the deck.
#pragma once

#include <QDialog>
#include <QImage>
#include <cstdint>

class QLabel;
class QGroupBox;
class QPushButton;
class QScrollBar;
class QSlider;

extern uint32_t g_wavBrowserOpen;

/// A scroll bar over a 64-bit range: ranges of 2^31 and more are scaled onto 0..32767.
void SetScrollPos64(QScrollBar* bar, uint64_t range, uint64_t position);
uint64_t GetScrollPos64(const QScrollBar* bar, uint64_t range);

class WavBrowserWindow : public QDialog {
public:
    explicit WavBrowserWindow(QWidget* parent = nullptr);
    ~WavBrowserWindow() override;
    void reject() override {}   // within the window only OK closes it

    /// The per-frame refresh while the tape plays or records, and after the deck changed.
    void Refresh();
    void ShowWavInfo();
    void DrawWaveform();
    const QImage& Canvas() const { return m_canvas; }

    // The buttons, as their clicks run them.
    void PlayStop();
    void ToStart();
    void ToEnd();
    void Back();
    void Forward();
    void Open();
    void Record();
    void Ok();

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    void ShowStatus();
    void SaveRecording();

    QGroupBox* m_group;
    QLabel* m_length;
    QLabel* m_format;
    QLabel* m_channels;
    QLabel* m_rate;
    QLabel* m_time;
    QLabel* m_status;
    QLabel* m_volumeValue;
    QLabel* m_biasValue;
    QSlider* m_volume;
    QSlider* m_bias;
    QScrollBar* m_position;
    QWidget* m_canvasWidget;
    QPushButton* m_playStop;
    QImage m_canvas;
    const char* m_shownStatus = nullptr;
    int m_shownIcon = -1;
    uint32_t m_shownChange = 0;
};

extern WavBrowserWindow* g_wavBrowserWindow;
