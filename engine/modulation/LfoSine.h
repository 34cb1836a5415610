#pragma once

// The sines of a sine LFO's arguments (6.2831853f times a phase in 0..1), a run
// at a time, bit for bit what std::sin (float) gives.
//
// The float sine of the library in use here widens to double, reduces by pi/2
// with one fused step, evaluates fixed polynomials with fused multiply-adds and
// rounds back to float. On a processor with AVX2 and FMA the packed form below
// repeats those operations four lanes at a time; it is taken only where a check
// at load time finds it agrees with std::sin, so a library that computes its
// sine otherwise keeps its own results.
namespace LfoSine
{
// out[j] = std::sin (arguments[j]), or -std::sin (arguments[j]) if negated,
// widened, for arguments of magnitude below 120 (the LFO's lie in
// 0..6.2831853f); n may be any count.
void sines (const float* arguments, double* out, int n, bool negated) noexcept;

// out[j] = (-)std::sin (6.2831853f * (float) phases[j]), the per-sample step's
// sine of an LFO phase, for phases in 0..1.
void sinesOfPhases (const double* phases, double* out, int n, bool negated) noexcept;

// Whether sines() and sinesOfPhases() take the packed form on this machine.
bool packed() noexcept;

// The packed forms alone, for the tests: only where packed() holds.
void packedSines (const float* arguments, double* out, int n, bool negated) noexcept;
void packedSinesOfPhases (const double* phases, double* out, int n, bool negated) noexcept;

// The load-time check: the processor has AVX2 and FMA, and the packed form
// agrees with std::sin over a spread of arguments through the LFO's range and
// at the edges of the sine's branches.
bool packedAgrees() noexcept;
} // namespace LfoSine
