#pragma once

#include <array>
#include <cstdint>

// Single-cycle oscillator wave shapes, their closed-form integrals, first-order
// anti-aliasing, the hashed noise shape, the table of shape means and the LFO waves.
// Phases are 0 <= p < 1 in double precision; shape amounts s are 0..1, and an amount
// at or below plainShapeThreshold selects the plain form of every shape.

enum WaveShape : int
{
    waveShapeSaw2 = 0,
    waveShapeSaw = 1,
    waveShapeSquare = 2,
    waveShapeSquareWide = 3,
    waveShapeSine = 4,
    waveShapeTriangle = 5,
    waveShapeNoise = 6,
    waveShapeSaw4 = 7
};

constexpr int numWaveShapes = 8;
constexpr double plainShapeThreshold = 1.0e-4;

float waveSaw2 (double p, double s) noexcept;
float waveSaw (double p, double s) noexcept;
float waveSquare (double p, double s) noexcept;
float waveSquareWide (double p, double s) noexcept;
float waveSine (double p, double s) noexcept;
float waveTriangle (double p, double s) noexcept;
float waveSaw4 (double p, double s) noexcept;

// The shape of `wave` at phase p; "Noise" (and any unknown index) gives 0 here.
float waveShapeValue (int wave, double p, double s) noexcept;

// The integral of the shape from 0 to p (0 <= p <= 1), exact. 0 for "Noise".
double waveAntiderivative (int wave, double p, double s) noexcept;

// First-order anti-aliased value: the shape's mean over the last phase step d (signed;
// negative while a voice runs backwards) ending at phase p. |d| < 1e-9 gives the plain value.
float antiderivativeSample (int wave, double p, double d, double s) noexcept;

// One wave at one shape amount, prepared once and evaluated at many phases: one sample
// of every unison voice and detuned copy of an oscillator shares it. The free functions
// above prepare one per call.
class PreparedWaveShape
{
public:
    void prepare (int wave, double s) noexcept;

    int wave() const noexcept { return waveIndex; }
    double shape() const noexcept { return amount; }

    float value (double p) const noexcept;
    // value() at n phases at once: what every unison voice and copy of one sample takes.
    void values (const double* phases, float* out, int n) const noexcept;
    double integral (double p) const noexcept;
    // The integral over the whole cycle (the shape's mean).
    double cycleIntegral() const noexcept { return fullIntegral; }
    float antialiased (double p, double d) const noexcept;
    // antialiased() at n phases at once, each step steps[i] + stepChange, negated where
    // `mirrored` (may be null) marks it: what every unison voice and copy of one sample takes.
    void antialiasedValues (const double* phases, const double* steps, const bool* mirrored, double stepChange,
                            float* out, int n) const noexcept;
    // antialiasedValues() at the phases one sample of a unison bank reads from its running
    // phases: frac (phases[i] + offset + ahead steps[i]), and frac (1 - that) where mirrored.
    // The lanes from `needed` on (when below n) go unread: their values are left unspecified,
    // so that a group of four past the voices in use never takes value() one at a time.
    // `stepsFinite`: every one of the n steps is known to be finite (the same values, less work
    // where the sample is no steps ahead).
    void antialiasedValuesAt (const double* phases, const double* steps, const bool* mirrored, double offset,
                              double ahead, double stepChange, float* out, int n, int needed,
                              bool stepsFinite = false) const noexcept;
    void antialiasedValuesAt (const double* phases, const double* steps, const bool* mirrored, double offset,
                              double ahead, double stepChange, float* out, int n) const noexcept
    {
        antialiasedValuesAt (phases, steps, mirrored, offset, ahead, stepChange, out, n, n);
    }
    // Whether antialiasedValues() takes several phases at a time for this shape (the plain
    // saws and the squares); for the others it is antialiased() one phase at a time.
    bool antialiasesWide() const noexcept;

    // The shapes whose value() is one packed operation away from the phase: the plain saws
    // (the clamped 2p - 1), "Square" (1 where 1 - p < threshold) and "Square Wide" (1 where
    // p < threshold). Sets threshold for the squares.
    enum class WideForm { none, saw, square, squareWide };
    WideForm wideForm (double& threshold) const noexcept
    {
        threshold = formThreshold;
        return form;
    }

private:
    struct Window
    {
        double start = 0.0, width = 0.0, edge = 1.0;
        bool risingEdge = false;
        // Derived by prepare(): where the flat part lies, and the moment up to its end.
        double end = 0.0, riseTo = 0.0, fallFrom = 0.0;
        double momentToFall = 0.0, momentToEnd = 0.0;
    };

    double sawValue (double p) const noexcept;
    double sawIntegral (double p) const noexcept;
    int windowAt (double p) const noexcept;

    int waveIndex = -1;
    double amount = 0.0;      // 0 for the plain form
    WideForm form = WideForm::none; // wideForm(), set by prepare()
    double formThreshold = 0.0;
    double fullIntegral = 0.0;
    // Saw family: windows, their spacing, and the moment of t m(t) over all windows before each.
    std::array<Window, 4> windows {};
    std::array<double, 4> momentBefore {};
    int windowCount = 0;
    double spacing = 1.0;
    // Squares: the switch point. "Sine" and "Triangle": the held length, the rest, and
    // the integral up to the shifted start.
    double edge = 0.5;
    double held = 0.0;
    double span = 1.0;
    double integralToStart = 0.0;
};

// The 32-bit mixing hash of the noise shape and the noise LFO.
uint32_t noiseHash (uint32_t stepIndex, uint32_t seed) noexcept;
// A hash to -1..1.
float noiseHashValue (uint32_t hash) noexcept;

// The "Noise" shape: 256 random steps a cycle from the voice's counter and seed, shaped
// by m (0..1; more m gives a brighter, louder-peaked noise). Counters wrap modulo 2^32.
float noiseShapeValue (uint32_t counter, double p, uint32_t seed, double m, bool mirrored) noexcept;

constexpr int waveMeanColumns = 65;
using WaveMeanTable = std::array<std::array<float, waveMeanColumns>, numWaveShapes>;

// [wave][j]: mean of the shape at amount j / 64 over 2048 phase midpoints; built once.
const WaveMeanTable& waveMeanTable();

// The mean at any shape amount, interpolated between the 65 columns.
float waveMean (int wave, double s) noexcept;

enum LfoWave : int
{
    lfoWaveSine = 0,
    lfoWaveSaw = 1,
    lfoWaveSquare = 2,
    lfoWaveNoise = 3,
    lfoWaveTriangle = 4
};

// LFO wave at phase x (0..1). Noise holds 256 random steps a cycle; `cycle` is the LFO's
// running cycle count (wraps modulo 2^32).
float lfoWaveValue (double x, int type, uint32_t seed, uint32_t cycle, float amplitude, bool flip) noexcept;
