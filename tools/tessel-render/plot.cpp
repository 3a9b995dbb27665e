#include "tools/tessel-render/plot.h"

#include "spectral/transforms/real_fft_plan.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

namespace zrv::render {
namespace {

constexpr int fftSize = 4096;
constexpr double lowHz = 100.0;
constexpr double floorDb = -100.0;

struct Layout {
    double left = 80, right = 110, top = 50;
    double spectrumHeight = 330, gainHeight = 110, gap = 40;
    double width() const { return plotWidth - left - right; }
};

// Power spectra (dB) of the mono mix, one column per output pixel.
struct Spectrogram {
    int columns = 0;
    std::vector<std::vector<float>> db;    // [column][bin]
    std::vector<double> energy;            // broadband power per column
};

Spectrogram analyse(const Audio& audio, int columns) {
    namespace tr = zrv::spectral::transforms;
    tr::RealFftPlan<float> plan;
    plan.prepare(fftSize);
    std::vector<float> window(fftSize), frame(fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fftSize));
    std::vector<std::complex<float>> bins(fftSize / 2 + 1);

    Spectrogram s;
    s.columns = columns;
    s.db.assign(columns, std::vector<float>(fftSize / 2 + 1, static_cast<float>(floorDb)));
    s.energy.assign(columns, 0.0);
    const long frames = audio.frames();
    for (int col = 0; col < columns; ++col) {
        const long centre = frames * (2L * col + 1) / (2L * columns);
        for (int i = 0; i < fftSize; ++i) {
            const long n = centre - fftSize / 2 + i;
            float v = 0.0f;
            if (n >= 0 && n < frames)
                for (const auto& ch : audio.channels) v += ch[static_cast<std::size_t>(n)];
            frame[i] = v / static_cast<float>(audio.channels.size()) * window[i];
        }
        if (plan.forward(frame, bins) != tr::TransformStatus::ok) continue;
        for (std::size_t k = 0; k < bins.size(); ++k) {
            const double p = std::norm(bins[k]);
            s.energy[col] += p;
            s.db[col][k] = static_cast<float>(10.0 * std::log10(p + 1e-20));
        }
    }
    return s;
}

std::array<double, 3> colour(double t) {
    // Dark blue through magenta and orange to pale yellow.
    static constexpr std::array<std::array<double, 3>, 5> stops{{{0.02, 0.02, 0.10},
                                                                 {0.30, 0.05, 0.45},
                                                                 {0.75, 0.15, 0.40},
                                                                 {0.98, 0.55, 0.10},
                                                                 {1.00, 0.98, 0.70}}};
    t = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(t), stops.size() - 2);
    const double f = t - static_cast<double>(i);
    return {stops[i][0] + f * (stops[i + 1][0] - stops[i][0]), stops[i][1] + f * (stops[i + 1][1] - stops[i][1]),
            stops[i][2] + f * (stops[i + 1][2] - stops[i][2])};
}

void text(cairo_t* cr, const std::string& s, double x, double y, double size, bool bold = false,
          double alignX = 0.0, double alignY = 0.0) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    char font[64];
    std::snprintf(font, sizeof font, "Sans %s %.1fpx", bold ? "Bold" : "", size);
    PangoFontDescription* desc = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, s.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, x - alignX * w, y - alignY * h);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

std::string hzLabel(double hz) {
    char buf[32];
    if (hz >= 1000) std::snprintf(buf, sizeof buf, "%gk", hz / 1000);
    else std::snprintf(buf, sizeof buf, "%g", hz);
    return buf;
}

void drawSpectrogram(cairo_t* cr, const Spectrogram& s, double refDb, double nyquist, double x0, double y0,
                     double w, double h, const std::string& label, double seconds) {
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    const double binHz = 2.0 * nyquist / fftSize;
    for (int y = 0; y < height; ++y) {
        const double hz = lowHz * std::pow(nyquist / lowHz, 1.0 - (y + 0.5) / height);
        const double pos = std::min(hz / binHz, fftSize / 2.0 - 1.0);
        const auto k = static_cast<std::size_t>(pos);
        const double f = pos - static_cast<double>(k);
        for (int x = 0; x < width; ++x) {
            const int col = std::min(s.columns - 1, x * s.columns / width);
            const double db = (1 - f) * s.db[col][k] + f * s.db[col][k + 1] - refDb;
            const auto c = colour((db - floorDb) / -floorDb);
            auto* px = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
            *px = (static_cast<std::uint32_t>(c[0] * 255) << 16) | (static_cast<std::uint32_t>(c[1] * 255) << 8) |
                  static_cast<std::uint32_t>(c[2] * 255);
        }
    }
    cairo_surface_mark_dirty(img);
    cairo_set_source_surface(cr, img, x0, y0);
    cairo_paint(cr);
    cairo_surface_destroy(img);

    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    for (double hz : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        if (hz > nyquist) break;
        const double y = y0 + h * (1.0 - std::log(hz / lowHz) / std::log(nyquist / lowHz));
        text(cr, hzLabel(hz), x0 - 8, y, 12, false, 1.0, 0.5);
    }
    text(cr, "Hz", x0 - 8, y0 - 4, 12, false, 1.0, 1.0);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, label, x0 + 8, y0 + 6, 15, true);
    (void)seconds;
}

void timeAxis(cairo_t* cr, double x0, double y, double w, double seconds) {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    double step = 0.1;
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (seconds / s <= 12) { step = s; break; }
    for (double t = 0; t <= seconds + 1e-9; t += step) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", t);
        text(cr, buf, x0 + w * t / seconds, y + 4, 12, false, 0.5, 0.0);
    }
    text(cr, "seconds", x0 + w, y + 20, 12, false, 1.0, 0.0);
}

} // namespace

void writePlot(const std::string& path, const Audio& before, const Audio& after, const std::string& title) {
    const Layout L;
    const int columns = static_cast<int>(L.width());
    const auto in = analyse(before, columns);
    const auto out = analyse(after, columns);
    double refDb = floorDb;
    for (const auto& col : in.db) refDb = std::max<double>(refDb, *std::max_element(col.begin(), col.end()));
    const double nyquist = before.sampleRate / 2.0;
    const double seconds = std::max(1e-3, static_cast<double>(before.frames()) / before.sampleRate);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, plotWidth, plotHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.11, 0.12, 0.14);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, title, plotWidth / 2.0, 14, 18, true, 0.5, 0.0);

    const double x0 = L.left, w = L.width();
    double y = L.top;
    drawSpectrogram(cr, in, refDb, nyquist, x0, y, w, L.spectrumHeight, "Before", seconds);
    y += L.spectrumHeight + L.gap / 2;

    // Broadband gain change per column; silent columns leave a gap.
    double maxEnergy = 0;
    for (double e : in.energy) maxEnergy = std::max(maxEnergy, e);
    std::vector<double> gain(columns, NAN);
    double deepest = -1.0;
    for (int c = 0; c < columns; ++c) {
        if (in.energy[c] > maxEnergy * 1e-6) {
            gain[c] = 10.0 * std::log10((out.energy[c] + 1e-20) / (in.energy[c] + 1e-20));
            deepest = std::min(deepest, gain[c]);
        }
    }
    const double range = std::max(3.0, std::ceil(-deepest / 3.0) * 3.0);
    cairo_set_source_rgb(cr, 0.17, 0.18, 0.21);
    cairo_rectangle(cr, x0, y, w, L.gainHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    for (int i = 0; i <= 2; ++i) {
        const double db = -range * i / 2;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3g", db == 0 ? 0.0 : db);
        text(cr, buf, x0 - 8, y + L.gainHeight * i / 2, 12, false, 1.0, i == 0 ? 0.0 : i == 2 ? 1.0 : 0.5);
    }
    text(cr, "Gain change (dB)", x0 + 8, y + 4, 14, true);
    cairo_set_source_rgb(cr, 0.45, 0.85, 0.95);
    cairo_set_line_width(cr, 1.5);
    bool drawing = false;
    for (int c = 0; c < columns; ++c) {
        if (std::isnan(gain[c])) {
            drawing = false;
            continue;
        }
        const double gy = y + L.gainHeight * std::clamp(-gain[c] / range, 0.0, 1.0);
        if (drawing) cairo_line_to(cr, x0 + c + 0.5, gy);
        else cairo_move_to(cr, x0 + c + 0.5, gy);
        drawing = true;
    }
    cairo_stroke(cr);
    y += L.gainHeight + L.gap / 2;

    drawSpectrogram(cr, out, refDb, nyquist, x0, y, w, L.spectrumHeight, "After", seconds);
    timeAxis(cr, x0, y + L.spectrumHeight, w, seconds);

    // Colour scale.
    const double bx = x0 + w + 30, by = L.top, bh = plotHeight - L.top - 70;
    for (int i = 0; i < static_cast<int>(bh); ++i) {
        const auto c = colour(1.0 - i / bh);
        cairo_set_source_rgb(cr, c[0], c[1], c[2]);
        cairo_rectangle(cr, bx, by + i, 18, 1);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    for (int db = 0; db >= static_cast<int>(floorDb); db -= 20) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", db);
        text(cr, buf, bx + 24, by + bh * db / floorDb, 12, false, 0.0, 0.5);
    }
    text(cr, "dB", bx, by - 4, 12, false, 0.0, 1.0);

    cairo_destroy(cr);
    const auto target = std::filesystem::absolute(path);
    const auto temp = temporarySibling(target);
    const auto status = cairo_surface_write_to_png(surface, temp.c_str());
    cairo_surface_destroy(surface);
    std::error_code ec;
    if (status != CAIRO_STATUS_SUCCESS) {
        std::filesystem::remove(temp, ec);
        throw AudioFileError("cannot write the plot " + path + ": " + cairo_status_to_string(status));
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) throw AudioFileError("cannot write the plot " + path + ": " + ec.message());
}

} // namespace zrv::render
