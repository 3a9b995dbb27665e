// In-place 2048-point complex transform in double precision for the detector's control tick.
// Iterative radix-2 whose twiddles come from a per-stage recurrence, evaluated once into a process-wide
// table so the butterflies (scalar, SSE2 or AVX2, all bit-identical) read exactly the recurrence's values.
// Never allocates; `prepareFft` builds the table so that no processing call does. Inverse scales by 1/2048.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace zrv::sonvex::detail {

inline constexpr std::size_t kFftSize = 2048;

void fft(std::complex<double>* data, bool inverse);

// The transform without its opening bit-reversal permutation, for a caller that has already written
// element i at `bitReversal()[i]`; the result is identical to fft() on the unpermuted input.
void fftPermuted(std::complex<double>* data, bool inverse);

// The inverse fftPermuted without its final scaling, for the pitch, which reads only outputs 0 ... 767
// (the rest is unspecified): each of those times kInverseScale is what fftPermuted(data, true) leaves
// there. Cheapest on a sparse input.
void inverseLowUnscaled(std::complex<double>* data);
inline constexpr double kInverseScale = 1.0 / static_cast<double>(kFftSize);

// Forward transform of the real sequence input[0 ... 2047] into out, bit for bit what fft(out, false)
// gives for out[i] = (input[i], 0), without writing that complex input first.
void fftReal(const double* input, std::complex<double>* out);

// fftReal for a caller that reads only out[0 ... 511]: those are fftReal's bits, the rest is unspecified.
// A quarter of the last three stages' work is left out.
void fftRealLowQuarter(const double* input, std::complex<double>* out);

// The 2048 bit-reversed indices; valid for the life of the process.
const std::uint16_t* bitReversal();

// Builds the shared tables and queries the processor; idempotent and thread-safe. Called from the
// detector's prepare so the one-time initialisation never runs on the processing thread.
void prepareFft();

// Butterfly kernels. `Automatic` picks the widest the processor runs. The others are a test hook so every
// kernel can be compared bit for bit on one machine; a kernel the processor lacks falls back to a narrower.
// The detector's resampler takes its AVX2 path when this selects AVX2 at the time of its prepare.
enum class FftKernel { Automatic, Portable, Sse2, Avx2 };

void selectFftKernel(FftKernel kernel) noexcept;
FftKernel activeFftKernel() noexcept; // the kernel fft() currently runs (never Automatic)

} // namespace zrv::sonvex::detail
