/*
 * Checks RealFftPlan<float> in two ways: on its numbers and on its refusals. ScalarReference
 * computes the expected result with plain loops, and the bit-for-bit tests compare it with the
 * plan through bits_of, so even the sign of a zero counts; a double-precision DFT and known
 * spectra judge the values independently of that reference. A plan has to be prepared for a size n
 * before it transforms, and then pairs n real samples with n/2 + 1 complex bins. The refusal tests
 * fill the output with a sentinel first, so that any write before an error status shows. Tests
 * that depend on the butterfly width run their body through on_each_path.
 */
#include "spectral/transforms/real_fft_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "tests/spectral/transforms/fft_test_support.h"
#include "tests/support/allocation_counter.h"

namespace zrv::spectral::transforms {
namespace {

using test::bits_of;
using test::on_each_path;
using cfloat = std::complex<float>;

// A fixed seed repeats the same samples in [-1, 1) on a given standard library. The output of
// uniform_real_distribution may differ between libraries, so tests compute their expected values
// from the signal and store none. Spectrum tests also call this with n + 2 to get the real and
// imaginary parts of n/2 + 1 bins.
std::vector<float> random_signal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = dist(rng);
    }
    return x;
}

// A plain scalar transform written from the definition of the plan: twiddles sampled from a
// double base table and rounded once, radix-2 butterflies stage by stage, no fused operations.
// The plan must match it bit for bit on every lane path.
class ScalarReference {
public:
    // Needs n to be a power of two and at least 2. The stages h = 1, 2, 4, ..., n/2 use h twiddles
    // each, which adds up to n - 1 entries: 1 + 2 + 4 = 7 for n = 8. Stage h therefore starts at
    // index h - 1.
    explicit ScalarReference(std::size_t n) : n_(n), cos_(n - 1), sin_(n - 1), reverse_(n) {
        unsigned bits = 0;
        // Ends with bits = log2(n), for example 3 for n = 8.
        while ((std::size_t{1} << bits) < n) {
            ++bits;
        }
        for (std::size_t j = 0; j < n; ++j) {
            // Bit b of j moves to bit bits - 1 - b. With n = 8, j = 1 (001) maps to 4 (100) and j
            // = 3 (011) maps to 6 (110).
            std::size_t r = 0;
            for (unsigned b = 0; b < bits; ++b) {
                if (j & (std::size_t{1} << b)) {
                    r |= std::size_t{1} << (bits - 1 - b);
                }
            }
            reverse_[j] = r;
        }
        for (std::size_t h = 1; h < n; h *= 2) {
            for (std::size_t k = 0; k < h; ++k) {
                // Stage h needs the angle -pi * k / h. Expressing it as a step on the n-point
                // circle makes equal angles in different stages come from the same base and so
                // round alike. With n = 8, h = 2, k = 1, base is 2 and the angle is -pi/2.
                const std::size_t base = k * (n / (2 * h));
                const double angle =
                    static_cast<double>(base) * (-2.0 * std::numbers::pi) / static_cast<double>(n);
                // The only rounding to float happens here. Values that are zero in theory keep
                // their double residue: the cosine of -pi/2 comes out near 6e-17 and not as 0, and
                // replacing it by an exact zero could change result bits.
                cos_[h - 1 + k] = static_cast<float>(std::cos(angle));
                sin_[h - 1 + k] = static_cast<float>(std::sin(angle));
            }
        }
    }

    // Runs the real signal as a complex one with zero imaginary parts. Reading the samples in
    // bit-reversed order lets the in-place butterflies leave the bins in natural order. Bins above
    // n/2 are dropped, because for real input they are conjugates of the ones kept.
    std::vector<cfloat> forward(const std::vector<float>& x) const {
        std::vector<float> re(n_);
        std::vector<float> im(n_, 0.0f);
        for (std::size_t j = 0; j < n_; ++j) {
            re[j] = x[reverse_[j]];
        }
        run(re, im, false);
        std::vector<cfloat> out(n_ / 2 + 1);
        for (std::size_t k = 0; k <= n_ / 2; ++k) {
            out[k] = cfloat(re[k], im[k]);
        }
        // Bins 0 and n/2 add real samples with weights +1 and -1, so their imaginary parts are
        // zero. Writing +0.0 pins the sign, which the bit comparison would otherwise notice.
        out[0].imag(0.0f);
        out[n_ / 2].imag(0.0f);
        return out;
    }

    std::vector<float> inverse(const std::vector<cfloat>& spectrum) const {
        std::vector<float> re(n_);
        std::vector<float> im(n_);
        for (std::size_t j = 0; j < n_; ++j) {
            const std::size_t m = reverse_[j];
            // Rebuilds the missing upper half: with n = 8, bin 6 is the conjugate of bin 2. The
            // comparison has to be strict, since conjugating bin n/2 would flip the sign of its
            // zero imaginary part.
            const cfloat v = m > n_ / 2 ? std::conj(spectrum[n_ - m]) : spectrum[m];
            re[j] = v.real();
            im[j] = v.imag();
        }
        run(re, im, true);
        // The imaginary half is dropped: for a Hermitian spectrum it is zero apart from rounding.
        return re;
    }

private:
    // Works in place on data already in bit-reversed order. Each pass joins pairs of h-point
    // transforms into 2h-point ones, so h must grow from 1 upwards. Float addition is not
    // associative, so regrouping the operations or reordering the stages could change the last
    // bits.
    void run(std::vector<float>& re, std::vector<float>& im, bool inverse) const {
        for (std::size_t h = 1; h < n_; h *= 2) {
            for (std::size_t g = 0; g < n_; g += 2 * h) {
                for (std::size_t k = 0; k < h; ++k) {
                    const float c = cos_[h - 1 + k];
                    // Negating the sine conjugates the twiddle, which is all that separates the
                    // inverse butterflies from the forward ones.
                    const float s = inverse ? -sin_[h - 1 + k] : sin_[h - 1 + k];
                    const std::size_t a = g + k;
                    const std::size_t b = g + h + k;
                    // Both products are rounded before they are combined; a fused multiply-add
                    // would skip one rounding and could change the last bit. The trivial twiddle
                    // at k = 0 is multiplied out too, because it affects zero signs: in the
                    // inverse, with im[b] = -0 and re[b] = 1, ti is -0 + 0 = +0, while a shortcut
                    // would keep -0.
                    const float tr = c * re[b] - s * im[b];
                    const float ti = c * im[b] + s * re[b];
                    // The old upper values are saved because re[a] and im[a] are overwritten
                    // before re[b] and im[b] are derived from them.
                    const float yr = re[a];
                    const float yi = im[a];
                    re[a] = yr + tr;
                    im[a] = yi + ti;
                    re[b] = yr - tr;
                    im[b] = yi - ti;
                }
            }
        }
        if (inverse) {
            // A power of two has an exact reciprocal, 0.125 for n = 8, so multiplying by it gives
            // the same result as dividing by n.
            const float scale = 1.0f / static_cast<float>(n_);
            for (std::size_t i = 0; i < n_; ++i) {
                re[i] = re[i] * scale;
                im[i] = im[i] * scale;
            }
        }
    }

    std::size_t n_;
    // Entry h - 1 + k holds the cosine of -pi * k / h for stage h; sin_ has the same layout. The
    // sines are stored for the forward direction.
    std::vector<float> cos_;
    std::vector<float> sin_;
    // Reversing bits twice gives back the index, so one table serves both directions.
    std::vector<std::size_t> reverse_;
};

// Each entry must be a power of two, as both ScalarReference and prepare require. Sizes 2 and 4
// hold fewer samples than one 8-lane vector.
const std::size_t kSizes[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 65536};

TEST(RealFftPlan, MatchesScalarReferenceBitForBitOnEachPath) {
    for (const std::size_t n : kSizes) {
        const ScalarReference reference(n);
        const std::vector<float> x = random_signal(n, static_cast<unsigned>(n));
        const std::vector<cfloat> expected_spectrum = reference.forward(x);
        // A spectrum with arbitrary phases exercises the Hermitian extension of the inverse.
        std::vector<cfloat> spectrum(n / 2 + 1);
        // n + 2 floats make n/2 + 1 pairs: for n = 8, ten floats fill five bins.
        const std::vector<float> parts = random_signal(n + 2, static_cast<unsigned>(n) + 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            spectrum[k] = cfloat(parts[2 * k], parts[2 * k + 1]);
        }
        // The inverse answers not_hermitian when bin 0 or bin n/2 has a nonzero imaginary part, so
        // the random values there are cleared.
        spectrum[0].imag(0.0f);
        spectrum[n / 2].imag(0.0f);
        const std::vector<float> expected_signal = reference.inverse(spectrum);

        RealFftPlan<float> plan;
        ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
        // One prepared plan serves both paths, so its tables have to work for either width.
        // ASSERT_EQ inside the lambda returns only from the lambda; after a failure the other path
        // and the remaining sizes still run.
        on_each_path([&](const std::string& path) {
            std::vector<cfloat> out(n / 2 + 1);
            ASSERT_EQ(plan.forward(x, out), TransformStatus::ok);
            std::vector<float> back(n);
            ASSERT_EQ(plan.inverse(spectrum, back), TransformStatus::ok);
            for (std::size_t k = 0; k <= n / 2; ++k) {
                ASSERT_EQ(bits_of(out[k].real()), bits_of(expected_spectrum[k].real()))
                    << path << " N=" << n << " bin " << k;
                ASSERT_EQ(bits_of(out[k].imag()), bits_of(expected_spectrum[k].imag()))
                    << path << " N=" << n << " bin " << k;
            }
            for (std::size_t j = 0; j < n; ++j) {
                ASSERT_EQ(bits_of(back[j]), bits_of(expected_signal[j]))
                    << path << " N=" << n << " sample " << j;
            }
            // Into scratch output the last pass writes the samples itself; they must not differ.
            std::vector<float> scratch(n);
            ASSERT_EQ(plan.inverse_into_scratch(spectrum, scratch), TransformStatus::ok);
            for (std::size_t j = 0; j < n; ++j) {
                ASSERT_EQ(bits_of(scratch[j]), bits_of(expected_signal[j]))
                    << path << " into scratch, N=" << n << " sample " << j;
            }
        });
    }
}

// The sign of a zero imaginary part in bins 0 and N/2 reaches the zero results' signs; the
// Hermitian extension must pass it through unconjugated, like the reference.
TEST(RealFftPlan, InverseKeepsNegativeZeroEdgeBinsBitForBit) {
    for (const std::size_t n : kSizes) {
        const ScalarReference reference(n);
        const std::vector<float> parts = random_signal(n + 2, static_cast<unsigned>(n) + 5);
        std::vector<cfloat> random_bins(n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            random_bins[k] = cfloat(parts[2 * k], parts[2 * k + 1]);
        }
        // Here the signs of the zeros are the whole result. For n = 2 the reference turns two (-0,
        // -0) bins into the samples +0, -0; with imaginary parts of +0 it would give -0, +0.
        // Flipping an edge bin's sign is therefore visible in the bits.
        std::vector<cfloat> zero_bins(n / 2 + 1, cfloat(-0.0f, -0.0f));
        RealFftPlan<float> plan;
        ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
        for (std::vector<cfloat>* spectrum : {&random_bins, &zero_bins}) {
            (*spectrum)[0].imag(-0.0f);
            (*spectrum)[n / 2].imag(-0.0f);
            const std::vector<float> expected = reference.inverse(*spectrum);
            on_each_path([&](const std::string& path) {
                std::vector<float> back(n);
                ASSERT_EQ(plan.inverse(*spectrum, back), TransformStatus::ok);
                for (std::size_t j = 0; j < n; ++j) {
                    ASSERT_EQ(bits_of(back[j]), bits_of(expected[j])) << path << " N=" << n << " sample " << j;
                }
            });
        }
    }
}

// Overflow that first happens in the final stage appears only at the overflowing positions, so
// the finiteness check must see every position of the result it covers. A tone of amplitude a at
// bin k peaks at a*N/2 only after the last butterfly; a spike of height h at sample j comes from
// bins of magnitude h/N. Both are sized to overflow by half again in that butterfly alone.
TEST(RealFftPlan, OverflowInTheFinalStageIsCaughtAtEveryPosition) {
    constexpr float largest = std::numeric_limits<float>::max();
    const cfloat sentinel(-7.0f, 7.0f);
    for (std::size_t n = 16; n <= 8192; n *= 2) {
        RealFftPlan<float> plan;
        ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
        const double nd = static_cast<double>(n);
        // These positions need n to be at least 16: at n = 8 the entry 3 * n / 8 + 2 would be 5,
        // past the last bin 4. At n = 16 the bins 5 and 8 each appear twice, which only repeats a
        // check.
        const std::size_t bins[] = {0, 1, n / 8 + 3, n / 4, n / 4 + 1, 3 * n / 8 + 2, n / 2 - 1, n / 2};
        const std::size_t samples[] = {0, 1, n / 4 + 1, n / 2, n / 2 + 3, 3 * n / 4, n - 1};
        on_each_path([&](const std::string& path) {
            for (const std::size_t k : bins) {
                // The edge bins carry the whole tone, the others half of it (as cosine or sine).
                for (const bool sine : {false, true}) {
                    // A sine at bin 0 or n/2 is zero at each sample point apart from rounding, so
                    // it could not overflow.
                    if (sine && (k == 0 || k == n / 2)) {
                        continue;
                    }
                    // For n = 16 an inner bin gets 1.5/8 = 0.1875 of the largest float per sample.
                    // Its sum reaches 0.75 of the limit in each half-size transform and 1.5 only
                    // when the last stage joins them. The product is computed in double, where 1.5
                    // * largest still fits.
                    const double amplitude = 1.5 * largest / (k == 0 || k == n / 2 ? nd : nd / 2);
                    std::vector<float> x(n);
                    for (std::size_t t = 0; t < n; ++t) {
                        // Reducing k * t modulo n keeps the angle below one full turn, which
                        // avoids losing precision on large arguments.
                        const double angle =
                            2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / nd;
                        x[t] = static_cast<float>(amplitude * (sine ? std::sin(angle) : std::cos(angle)));
                    }
                    std::vector<cfloat> out(n / 2 + 1, sentinel);
                    EXPECT_EQ(plan.forward(x, out), TransformStatus::non_finite_output)
                        << path << " N=" << n << " bin " << k << (sine ? " sine" : " cosine");
                    // Bin k is where the tone peaks, so an overflowed value written before the
                    // refusal would replace the sentinel here.
                    EXPECT_EQ(out[k], sentinel) << path << " N=" << n << " bin " << k;
                }
            }
            for (const std::size_t j : samples) {
                std::vector<cfloat> spectrum(n / 2 + 1);
                // All n bins, mirrored ones included, line up in phase at sample j and add up to
                // 1.5 times the largest float. The overflow occurs in the sum before the 1/n
                // scaling, and scaling an infinity leaves it infinite.
                const double magnitude = 1.5 * largest / nd;
                for (std::size_t k = 0; k <= n / 2; ++k) {
                    const double angle = -2.0 * std::numbers::pi * static_cast<double>((k * j) % n) / nd;
                    spectrum[k] = cfloat(static_cast<float>(magnitude * std::cos(angle)),
                                         static_cast<float>(magnitude * std::sin(angle)));
                }
                // The sine of a rounded pi is about 1e-16 and not zero. Multiplied by a magnitude
                // near 3e37 at n = 16, it would leave a large imaginary part in bin n/2, and the
                // plan would answer not_hermitian before it reached the overflow.
                spectrum[0].imag(0.0f);
                spectrum[n / 2].imag(0.0f);
                std::vector<float> back(n, -7.0f);
                EXPECT_EQ(plan.inverse(spectrum, back), TransformStatus::non_finite_output)
                    << path << " N=" << n << " sample " << j;
                EXPECT_EQ(back[j], -7.0f) << path << " N=" << n << " sample " << j;
                // Only the status is asserted for the scratch variant; the contents of back are
                // not checked after this call.
                EXPECT_EQ(plan.inverse_into_scratch(spectrum, back), TransformStatus::non_finite_output)
                    << path << " into scratch, N=" << n << " sample " << j;
            }
        });
    }
}

// Sums the definition directly in double, so a mistake shared by the plan and ScalarReference
// would still show. The cost grows with the square of n, which limits the sizes. It runs on
// whichever path is active.
TEST(RealFftPlan, AgreesWithDoublePrecisionDft) {
    for (const std::size_t n : {std::size_t{2}, std::size_t{4}, std::size_t{8}, std::size_t{64},
                                std::size_t{1024}, std::size_t{4096}}) {
        const std::vector<float> x = random_signal(n, 7);
        RealFftPlan<float> plan;
        ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
        std::vector<cfloat> out(n / 2 + 1);
        ASSERT_EQ(plan.forward(x, out), TransformStatus::ok);
        // Allows error to grow with the signal's energy, sqrt(n), and with the number of stages,
        // log2(n). For n = 1024 this is 2e-7 * 32 * 10 * 4 = 2.56e-4.
        const double tolerance = 2e-7 * std::sqrt(static_cast<double>(n)) * std::log2(n) * 4;
        for (std::size_t k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0;
            for (std::size_t t = 0; t < n; ++t) {
                const double angle =
                    -2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
                sum += static_cast<double>(x[t]) * std::polar(1.0, angle);
            }
            ASSERT_NEAR(out[k].real(), sum.real(), tolerance) << "N=" << n << " bin " << k;
            ASSERT_NEAR(out[k].imag(), sum.imag(), tolerance) << "N=" << n << " bin " << k;
        }
    }
}

// An impulse at sample 0 meets only the weight 1, so each bin must equal 1 exactly. A constant
// adds up to exactly 16 in bin 0, while the other bins rely on cancellation between rounded
// twiddles and get a tolerance. Equality of complex values does not tell -0 from +0.
TEST(RealFftPlan, ImpulseAndConstantHaveTheirExactSpectra) {
    const std::size_t n = 16;
    RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
    std::vector<float> impulse(n, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> constant(n, 1.0f);
    on_each_path([&](const std::string& path) {
        std::vector<cfloat> out(n / 2 + 1);
        ASSERT_EQ(plan.forward(impulse, out), TransformStatus::ok);
        for (const cfloat bin : out) {
            EXPECT_EQ(bin, cfloat(1.0f, 0.0f)) << path;
        }
        ASSERT_EQ(plan.forward(constant, out), TransformStatus::ok);
        EXPECT_EQ(out[0], cfloat(static_cast<float>(n), 0.0f)) << path;
        for (std::size_t k = 1; k <= n / 2; ++k) {
            EXPECT_NEAR(std::abs(out[k]), 0.0f, 1e-6f) << path << " bin " << k;
        }
    });
}

// The inverse applies the whole 1/n factor, so the round trip needs no rescaling here. The
// tolerance grows with the stage count: about 3e-7 for n = 2 and 2.1e-6 for n = 1024.
TEST(RealFftPlan, InverseUndoesForward) {
    for (const std::size_t n : kSizes) {
        const std::vector<float> x = random_signal(n, 3);
        RealFftPlan<float> plan;
        ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
        on_each_path([&](const std::string& path) {
            std::vector<cfloat> spectrum(n / 2 + 1);
            std::vector<float> back(n);
            ASSERT_EQ(plan.forward(x, spectrum), TransformStatus::ok);
            ASSERT_EQ(plan.inverse(spectrum, back), TransformStatus::ok);
            for (std::size_t j = 0; j < n; ++j) {
                ASSERT_NEAR(back[j], x[j], 2e-7f * std::log2(static_cast<float>(n)) + 1e-7f)
                    << path << " N=" << n << " sample " << j;
            }
        });
    }
}

TEST(RealFftPlan, ForwardEdgeBinsHavePositiveZeroImaginaryParts) {
    const std::size_t n = 1024;
    RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
    for (unsigned seed = 0; seed < 20; ++seed) {
        std::vector<cfloat> out(n / 2 + 1);
        ASSERT_EQ(plan.forward(random_signal(n, seed), out), TransformStatus::ok);
        // All bits clear means +0.0. A negative zero has its sign bit set, and comparing as floats
        // would let it pass.
        EXPECT_EQ(bits_of(out[0].imag()), 0u) << seed;
        EXPECT_EQ(bits_of(out[n / 2].imag()), 0u) << seed;
    }
}

// The refused sizes are 0, 1, values that are not powers of two, and powers of two above 2^20.
// After each refusal, the same input must still give the same 8-point spectrum, so a failed
// prepare may change neither the size nor the tables.
TEST(RealFftPlan, PrepareRefusesBadSizesAndKeepsThePreviousPlan) {
    RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(8), TransformStatus::ok);
    const std::vector<float> x = random_signal(8, 1);
    std::vector<cfloat> before(5);
    ASSERT_EQ(plan.forward(x, before), TransformStatus::ok);
    for (const std::uint64_t bad :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{6},
          (std::uint64_t{1} << 20) + 1, std::uint64_t{1} << 21, std::uint64_t{1} << 63}) {
        EXPECT_EQ(plan.prepare(bad), TransformStatus::invalid_argument) << bad;
        EXPECT_EQ(plan.size(), 8u);
        std::vector<cfloat> after(5);
        ASSERT_EQ(plan.forward(x, after), TransformStatus::ok) << bad;
        EXPECT_EQ(after, before) << bad;
    }
    // Re-preparing with another size replaces every table.
    ASSERT_EQ(plan.prepare(2), TransformStatus::ok);
    // A two-point transform is a sum and a difference: 3 + 1 = 4 and 3 - 1 = 2.
    std::vector<cfloat> two(2);
    ASSERT_EQ(plan.forward(std::vector<float>{3.0f, 1.0f}, two), TransformStatus::ok);
    EXPECT_EQ(two[0], cfloat(4.0f, 0.0f));
    EXPECT_EQ(two[1], cfloat(2.0f, 0.0f));
    // Together with the refusal of 2^21 above, this fixes 2^20 as the largest accepted size.
    EXPECT_EQ(plan.prepare(std::uint64_t{1} << 20), TransformStatus::ok);
    EXPECT_EQ(plan.size(), std::uint64_t{1} << 20);
}

// The buffers fit an 8-point plan throughout, so a refusal here comes from the state of the plan.
// Moving by construction or by assignment must carry the size and tables along and leave the
// source at size 0, answering not_prepared.
TEST(RealFftPlan, UnpreparedAndMovedFromPlansRefuse) {
    RealFftPlan<float> never;
    std::vector<float> x(8, 0.0f);
    std::vector<cfloat> spectrum(5);
    EXPECT_EQ(never.forward(x, spectrum), TransformStatus::not_prepared);
    EXPECT_EQ(never.inverse(spectrum, x), TransformStatus::not_prepared);

    RealFftPlan<float> source;
    ASSERT_EQ(source.prepare(8), TransformStatus::ok);
    RealFftPlan<float> moved(std::move(source));
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.forward(x, spectrum), TransformStatus::not_prepared);
    EXPECT_EQ(moved.forward(x, spectrum), TransformStatus::ok);

    RealFftPlan<float> assigned;
    ASSERT_EQ(assigned.prepare(4), TransformStatus::ok);
    // The target already holds a 4-point plan; the move has to replace it completely, or the
    // 8-sample and 5-bin buffers below would be refused.
    assigned = std::move(moved);
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.inverse(spectrum, x), TransformStatus::not_prepared);
    EXPECT_EQ(assigned.size(), 8u);
    EXPECT_EQ(assigned.inverse(spectrum, x), TransformStatus::ok);
}

// Every refusal leaves the caller's output exactly as it was.
TEST(RealFftPlan, RefusalsLeaveTheOutputUntouched) {
    constexpr std::size_t n = 8;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float big = std::numeric_limits<float>::max();
    const cfloat sentinel(-7.0f, 7.0f);

    // With null_output set, the test passes a null pointer together with the correct length, so
    // the refusal can only come from the pointer.
    struct ForwardCase {
        const char* name;
        std::vector<float> input;
        std::size_t output_size;
        bool null_output;
        TransformStatus expected;
    };
    const std::vector<float> ok_input(n, 0.25f);
    std::vector<float> with_nan = ok_input;
    with_nan[5] = nan;
    std::vector<float> with_inf = ok_input;
    with_inf[0] = -inf;
    // Each row breaks one rule. In the overflow row the inputs are finite, but adding two of the
    // largest floats already gives infinity, so the fault belongs to the output.
    const ForwardCase forward_cases[] = {
        {"short input", std::vector<float>(n - 1, 0.0f), n / 2 + 1, false, TransformStatus::invalid_argument},
        {"long output", ok_input, n / 2 + 2, false, TransformStatus::invalid_argument},
        {"null output", ok_input, 0, true, TransformStatus::invalid_argument},
        {"NaN sample", with_nan, n / 2 + 1, false, TransformStatus::non_finite_input},
        {"infinite sample", with_inf, n / 2 + 1, false, TransformStatus::non_finite_input},
        {"overflowing sum", std::vector<float>(n, big), n / 2 + 1, false, TransformStatus::non_finite_output},
    };
    RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
    for (const ForwardCase& c : forward_cases) {
        std::vector<cfloat> out(c.output_size, sentinel);
        const std::span<cfloat> out_span = c.null_output
                                               ? std::span<cfloat>(static_cast<cfloat*>(nullptr), n / 2 + 1)
                                               : std::span<cfloat>(out);
        EXPECT_EQ(plan.forward(c.input, out_span), c.expected) << c.name;
        // In the null case out is empty and this loop checks nothing; in the other rows it covers
        // the whole buffer.
        for (const cfloat v : out) {
            EXPECT_EQ(v, sentinel) << c.name;
        }
    }

    struct InverseCase {
        const char* name;
        std::vector<cfloat> input;
        std::size_t output_size;
        TransformStatus expected;
    };
    const std::vector<cfloat> ok_spectrum(n / 2 + 1, cfloat(1.0f, 0.0f));
    // Returns a copy of the valid all-ones spectrum with one bin replaced, so a row built from it
    // has a single fault.
    auto edit = [&](std::size_t k, cfloat v) {
        std::vector<cfloat> s = ok_spectrum;
        s[k] = v;
        return s;
    };
    // Two faults at once fix the order of the checks. Bin 0 breaks the symmetry and the NaN comes
    // later, in bin 2, so testing symmetry before all bins are known to be finite would report
    // not_hermitian.
    std::vector<cfloat> nan_and_not_hermitian = edit(0, cfloat(1.0f, 0.5f));
    nan_and_not_hermitian[2] = cfloat(0.0f, nan);
    // The value -1e-30 in bin n/2 shows that the symmetry check has no tolerance: any nonzero
    // imaginary part there is refused.
    const InverseCase inverse_cases[] = {
        {"short spectrum", std::vector<cfloat>(n / 2), n, TransformStatus::invalid_argument},
        {"short output", ok_spectrum, n - 1, TransformStatus::invalid_argument},
        {"NaN real part", edit(3, cfloat(nan, 0.0f)), n, TransformStatus::non_finite_input},
        {"infinite imaginary part", edit(1, cfloat(0.0f, inf)), n, TransformStatus::non_finite_input},
        {"NaN checked before symmetry", nan_and_not_hermitian, n, TransformStatus::non_finite_input},
        {"imaginary bin 0", edit(0, cfloat(1.0f, 0.5f)), n, TransformStatus::not_hermitian},
        {"imaginary bin N/2", edit(n / 2, cfloat(1.0f, -1e-30f)), n, TransformStatus::not_hermitian},
        {"overflowing sum", std::vector<cfloat>(n / 2 + 1, cfloat(big, 0.0f)), n,
         TransformStatus::non_finite_output},
    };
    for (const InverseCase& c : inverse_cases) {
        std::vector<float> out(c.output_size, -7.0f);
        EXPECT_EQ(plan.inverse(c.input, out), c.expected) << c.name;
        for (const float v : out) {
            EXPECT_EQ(v, -7.0f) << c.name;
        }
    }
    // Null data with the right length.
    std::vector<float> out(n, -7.0f);
    EXPECT_EQ(plan.inverse(std::span<const cfloat>(static_cast<const cfloat*>(nullptr), n / 2 + 1), out),
              TransformStatus::invalid_argument);
    EXPECT_EQ(plan.inverse(ok_spectrum, std::span<float>(static_cast<float*>(nullptr), n)),
              TransformStatus::invalid_argument);
    std::vector<cfloat> spectrum_out(n / 2 + 1, sentinel);
    EXPECT_EQ(plan.forward(std::span<const float>(static_cast<const float*>(nullptr), n), spectrum_out),
              TransformStatus::invalid_argument);
    // Of the two null inverse calls, only the one with the null spectrum was given out as its
    // destination.
    for (const float v : out) {
        EXPECT_EQ(v, -7.0f);
    }
    for (const cfloat v : spectrum_out) {
        EXPECT_EQ(v, sentinel);
    }
}

// A non-finite value anywhere, of any kind, is reported as bad input (never as a bad result or
// a symmetry fault) on every path and size, and leaves the output as it was.
TEST(RealFftPlan, NonFiniteInputAnywhereIsReportedAsInput) {
    const float bad_values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
    for (const std::size_t n : {std::size_t{2}, std::size_t{16}, std::size_t{64}, std::size_t{4096}}) {
        RealFftPlan<float> plan;
        ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
        const std::vector<float> x = random_signal(n, 21);
        const std::vector<float> parts = random_signal(n + 2, 22);
        std::vector<cfloat> spectrum(n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            // The edge bins get zero imaginary parts so that the value injected below is the only
            // fault.
            spectrum[k] = cfloat(parts[2 * k], k == 0 || k == n / 2 ? 0.0f : parts[2 * k + 1]);
        }
        on_each_path([&](const std::string& path) {
            for (const float bad : bad_values) {
                // Covers both ends and the middle. For n = 2 the last three positions are all
                // sample 1, so that case simply repeats.
                for (const std::size_t j : {std::size_t{0}, std::size_t{1}, n / 2, n - 1}) {
                    std::vector<float> samples = x;
                    samples[j] = bad;
                    std::vector<cfloat> out(n / 2 + 1, cfloat(-7.0f, 7.0f));
                    EXPECT_EQ(plan.forward(samples, out), TransformStatus::non_finite_input)
                        << path << " N=" << n << " sample " << j << " = " << bad;
                    EXPECT_EQ(out[0], cfloat(-7.0f, 7.0f)) << path;
                }
                for (const std::size_t k : {std::size_t{0}, std::size_t{1}, n / 2}) {
                    for (const bool imaginary : {false, true}) {
                        std::vector<cfloat> bins = spectrum;
                        if (imaginary) {
                            // In bin 0 or n/2 a non-finite imaginary part also breaks the symmetry
                            // rule; the expected status says that finiteness takes precedence.
                            bins[k].imag(bad);
                        } else {
                            bins[k].real(bad);
                        }
                        std::vector<float> back(n, -7.0f);
                        EXPECT_EQ(plan.inverse(bins, back), TransformStatus::non_finite_input)
                            << path << " N=" << n << " bin " << k << (imaginary ? " imag" : " real");
                        EXPECT_EQ(back[0], -7.0f) << path;
                    }
                }
            }
        });
    }
}

// The symmetry rule compares values, and -0.0 equals 0.0, so a set sign bit alone is no reason to
// refuse. Five bins of 1 describe an impulse: the eight extended bins add up to 8 at sample 0, and
// scaling by 1/8 gives 1.
TEST(RealFftPlan, NegativeZeroEdgeImaginaryPartsAreHermitian) {
    RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(8), TransformStatus::ok);
    std::vector<cfloat> spectrum(5, cfloat(1.0f, 0.0f));
    spectrum[0].imag(-0.0f);
    spectrum[4].imag(-0.0f);
    std::vector<float> out(8);
    EXPECT_EQ(plan.inverse(spectrum, out), TransformStatus::ok);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST(RealFftPlan, ForwardAndInverseDoNotAllocate) {
    const std::size_t n = 4096;
    RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(n), TransformStatus::ok);
    const std::vector<float> x = random_signal(n, 11);
    std::vector<cfloat> spectrum(n / 2 + 1);
    std::vector<float> back(n);
    on_each_path([&](const std::string& path) {
        // The plan and all buffers are built before the scope opens, so their own allocations stay
        // out of the count. Each path gets a fresh scope.
        zrv::testing::AllocationScope scope;
        ASSERT_EQ(plan.forward(x, spectrum), TransformStatus::ok);
        ASSERT_EQ(plan.inverse(spectrum, back), TransformStatus::ok);
        EXPECT_EQ(scope.count(), 0u) << path;
    });
}

} // namespace
} // namespace zrv::spectral::transforms
