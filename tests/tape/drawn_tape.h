// Tapes drawn by the tests from CAQ bytes in the shapes other tools and tape decks give them.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "tape_fixture.h"

enum class Wave { Sine, Square, Pulse };

/// How a CAQ image is drawn: every byte a start bit 0, its bits from bit 7 down and two stop
/// bits 1; each bit two cycles (1,800 Hz for 1, 900 Hz for 0).
struct Shape {
    Wave wave = Wave::Sine;
    bool positiveFirst = true;
    double firstHalf = 0.5;       // share of each cycle taken by its first half
    double dbfs = 0;              // peak level
    double dc = 0;                // offset, in 8-bit steps
    double dcDrift = 0;           // the offset's change from the start of the tape to its end, in 8-bit steps
    uint16_t bits = 16;
    uint32_t rate = 44100;
    double lowPassHz = 0;         // two one-pole low-pass stages; 0 none
    double highPassHz = 0;        // one one-pole high-pass stage (a coupling capacitor); 0 none
    double noiseDb = -200;        // white noise over the whole tape, dBFS RMS
    bool dither = false;          // TPDF dither of one step before rounding, silence included
    uint16_t channels = 1;        // of the file (the first recording's)
    double rightGain = 1;         // the second channel: the first one, offset included, times this
};

/// One tape file: the recordings in turn, `gapSeconds` of silence before, between and after them.
/// A stereo file's second channel has noise and dither of its own.
inline std::vector<uint8_t> DrawTape(const std::vector<std::pair<std::vector<uint8_t>, Shape>>& recordings, double gapSeconds)
{
    const double kPi = 3.14159265358979323846;
    const Shape& format = recordings.front().second;
    const double full = format.bits == 16 ? 32767.0 : 127.0;
    const double step = full / 127.0;   // one 8-bit step in the file's units
    std::vector<double> signal;         // -1..1 before gain
    std::vector<size_t> starts;
    const auto gap = static_cast<size_t>(gapSeconds * format.rate);
    for (const auto& [caq, shape] : recordings) {
        signal.insert(signal.end(), gap, 0.0);
        starts.push_back(signal.size());
        double start = 0;   // of the current cycle, seconds from the recording's start
        size_t n = 0;
        auto cycle = [&](double hz) {
            const double period = 1.0 / hz, first = period * shape.firstHalf;
            for (; static_cast<double>(n) / shape.rate < start + period; ++n) {
                const double t = static_cast<double>(n) / shape.rate - start;
                const bool inFirst = t < first;
                const double half = inFirst ? first : period - first;
                const double x = (inFirst ? t : t - first) / half;   // 0..1 through the half
                double v = 0;
                switch (shape.wave) {
                case Wave::Sine: v = std::sin(kPi * x); break;
                case Wave::Square: v = 1; break;
                case Wave::Pulse: v = x > 0.25 && x < 0.75 ? std::sin(kPi * (x - 0.25) * 2) : 0; break;
                }
                signal.push_back((inFirst == shape.positiveFirst) ? v : -v);
            }
            start += period;
        };
        auto bit = [&](int value) {
            cycle(value ? 1800.0 : 900.0);
            cycle(value ? 1800.0 : 900.0);
        };
        for (const uint8_t byte : caq) {
            bit(0);
            for (int b = 7; b >= 0; --b)
                bit((byte >> b) & 1);
            bit(1);
            bit(1);
        }
    }
    signal.insert(signal.end(), gap, 0.0);

    std::mt19937 random(12345);
    auto uniform = [&] { return (random() + 0.5) / 4294967296.0; };
    std::vector<uint8_t> samples;
    double low1 = 0, low2 = 0, highIn = 0, highOut = 0;
    size_t next = 1;
    Shape shape = recordings.front().second;
    for (size_t i = 0; i < signal.size(); ++i) {
        if (next < starts.size() && i == starts[next] - gap / 2)
            shape = recordings[next++].second;   // half-way through the gap
        double v = signal[i];
        if (shape.lowPassHz > 0) {
            const double a = 1 - std::exp(-2 * kPi * shape.lowPassHz / shape.rate);
            low1 += a * (v - low1);
            low2 += a * (low1 - low2);
            v = low2;
        }
        if (shape.highPassHz > 0) {
            const double a = 1 / (1 + 2 * kPi * shape.highPassHz / shape.rate);
            highOut = a * (highOut + v - highIn);
            highIn = v;
            v = highOut;
        }
        const double dc = shape.dc + shape.dcDrift * static_cast<double>(i) / static_cast<double>(signal.size());
        v = v * full * std::pow(10.0, shape.dbfs / 20) + dc * step;
        auto put = [&](double level) {
            if (shape.noiseDb > -150)
                level += full * std::pow(10.0, shape.noiseDb / 20) * std::sqrt(-2 * std::log(uniform())) * std::cos(2 * kPi * uniform());
            if (shape.dither)
                level += uniform() - uniform();
            const long q = std::clamp(std::lround(level), static_cast<long>(-full - 1), static_cast<long>(full));
            if (format.bits == 16)
                Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(q)));
            else
                samples.push_back(static_cast<uint8_t>(q + 128));
        };
        put(v);
        if (format.channels == 2)
            put(v * shape.rightGain);
    }
    return MakeWav({.channels = format.channels, .rate = format.rate, .bits = format.bits}, samples);
}
