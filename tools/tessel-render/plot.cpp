/*
 * Draws one picture of an analysis with cairo and Pango and streams it as PNG into a descriptor
 * that stays open for the caller. writePlot works from top to bottom, moving a running y past the
 * panels: two spectrograms, the gain map and the broadband curve, then adds the colour scales at
 * the right. drawImage turns pixel rows into frequencies through rowHz and frequencyAxis uses the
 * inverse mapping, so the two must change together. Spectrogram levels are relative to the loudest
 * input bin, for input and output alike.
 */
#include "tools/tessel-render/plot.h"

#include "tools/tessel-render/output_files.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

namespace zrv::render {
namespace {

constexpr int fftSize = Analysis::fftSize;
constexpr double lowHz = 100.0;
constexpr double floorDb = -100.0;
constexpr double shownDb = -80.0; // gain change is drawn where the input is within this of its loudest

// With plotWidth 1200 the panels are 1200 - 80 - 110 = 1010 pixels wide. Downwards, the curve
// panel ends at 50 + 3 * (210 + 16) + 100 = 828, which leaves 72 of the 900 rows for the time
// axis.
struct Layout {
    double left = 80, right = 110, top = 50;
    double spectrumHeight = 210, gainHeight = 100, gap = 16;
    double laneLabel = 24; // room above the broadband curve for its label
    double width() const { return plotWidth - left - right; }
};

using Columns = std::vector<Column>;

// Row y of a panel of height h shows this frequency (log axis, Nyquist at the top).
double rowHz(int y, int h, double nyquist) {
    // The half takes the middle of the pixel row: with h = 210 and Nyquist at 24000, row 0 is
    // about 23.7 kHz and row 209 just above 100 Hz.
    return lowHz * std::pow(nyquist / lowHz, 1.0 - (y + 0.5) / h);
}

// Linear interpolation between the two bins around hz.
double atHz(const std::vector<float>& db, double hz, double binHz) {
    // The cap keeps k + 1 at or below fftSize / 2, so db must hold at least fftSize / 2 + 1
    // values. With 10 Hz bins, 25 Hz gives pos 2.5 and the mean of bins 2 and 3.
    const double pos = std::min(hz / binHz, fftSize / 2.0 - 1.0);
    const auto k = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(k);
    return (1 - f) * db[k] + f * db[k + 1];
}

std::uint32_t rgb(const std::array<double, 3>& c) {
    return (static_cast<std::uint32_t>(c[0] * 255) << 16) | (static_cast<std::uint32_t>(c[1] * 255) << 8) |
           static_cast<std::uint32_t>(c[2] * 255);
}

// Cuts in blue, boosts in orange, no change in the panel's background colour; t in -1 ... 1.
std::array<double, 3> gainColour(double t) {
    static constexpr std::array<double, 3> none{0.17, 0.18, 0.21}, cut{0.35, 0.80, 1.00},
        boost{1.00, 0.55, 0.20};
    t = std::clamp(t, -1.0, 1.0);
    const auto& to = t < 0 ? cut : boost;
    // The square root lifts small changes: a quarter of full scale, 3 dB of 12, is already drawn
    // halfway to the full colour.
    const double f = std::sqrt(std::abs(t));
    return {none[0] + f * (to[0] - none[0]), none[1] + f * (to[1] - none[1]),
            none[2] + f * (to[2] - none[2])};
}

std::array<double, 3> colour(double t) {
    // Dark blue through magenta and orange to pale yellow.
    static constexpr std::array<std::array<double, 3>, 5> stops{
        {{0.02, 0.02, 0.10}, {0.30, 0.05, 0.45}, {0.75, 0.15, 0.40}, {0.98, 0.55, 0.10}, {1.00, 0.98, 0.70}}};
    t = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
    // The cap on i lets an input of 1 use the last pair with f = 1 instead of reading past the
    // stops. An input of 0.6 becomes 2.4, which is 40 % of the way from stop 2 to stop 3.
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(t), stops.size() - 2);
    const double f = t - static_cast<double>(i);
    return {stops[i][0] + f * (stops[i + 1][0] - stops[i][0]),
            stops[i][1] + f * (stops[i + 1][1] - stops[i][1]),
            stops[i][2] + f * (stops[i + 1][2] - stops[i][2])};
}

// Draws s in the colour currently set on cr, so callers choose it first. alignX and alignY say
// which fraction of the measured text lies before (x, y): 0 starts there, 0.5 centres, 1 ends
// there.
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
    if (hz >= 1000)
        std::snprintf(buf, sizeof buf, "%gk", hz / 1000);
    else
        std::snprintf(buf, sizeof buf, "%g", hz);
    return buf;
}

// Draws a width x height image whose pixel (x, y) is colourOf(column, hz).
template <typename F>
void drawImage(cairo_t* cr, int columns, double nyquist, double x0, double y0, double w, double h,
               F colourOf) {
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < height; ++y) {
        const double hz = rowHz(y, height, nyquist);
        for (int x = 0; x < width; ++x) {
            // Picks a column without blending: 505 columns over 1010 pixels would make each two
            // pixels wide.
            const int col = std::min(columns - 1, x * columns / width);
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                rgb(colourOf(static_cast<std::size_t>(col), hz));
        }
    }
    // cairo has to be told that pixels were written directly before it reads the surface again.
    cairo_surface_mark_dirty(img);
    cairo_set_source_surface(cr, img, x0, y0);
    cairo_paint(cr);
    cairo_surface_destroy(img);
}

// Frequency labels at round values and at Nyquist itself, which ends the axis; a round value too close
// to Nyquist gives way to it.
void frequencyAxis(cairo_t* cr, double nyquist, double x0, double y0, double h) {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    auto yOf = [&](double hz) { return y0 + h * (1.0 - std::log(hz / lowHz) / std::log(nyquist / lowHz)); };
    for (double hz : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 40000.0}) {
        // With Nyquist at 24 kHz and h = 210, 20 kHz would sit 7 pixels below the top and is
        // skipped, while 10 kHz lies about 34 below and is drawn.
        if (hz >= nyquist || yOf(hz) - y0 < 14) continue;
        text(cr, hzLabel(hz), x0 - 8, yOf(hz), 12, false, 1.0, 0.5);
    }
    text(cr, hzLabel(nyquist), x0 - 8, y0, 12, false, 1.0, 0.0);
}

void panelLabel(cairo_t* cr, const std::string& label, double x0, double y0) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, label, x0 + 8, y0 + 6, 14, true);
}

void timeAxis(cairo_t* cr, double x0, double y, double w, double seconds) {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    double step = 0.1;
    // Takes the first step that gives at most 12 intervals: 95 seconds passes over 5 (19
    // intervals) and takes 10 (9.5).
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (seconds / s <= 12) {
            step = s;
            break;
        }
    for (double t = 0; t <= seconds + 1e-9; t += step) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", t);
        text(cr, buf, x0 + w * t / seconds, y + 4, 12, false, 0.5, 0.0);
    }
    text(cr, "seconds", x0 + w, y + 20, 12, false, 1.0, 0.0);
}

} // namespace

int plotColumns() {
    return static_cast<int>(Layout{}.width());
}

void writePlot(int fd, const std::string& name, const Analysis& analysis, const std::string& title) {
    const Layout L;
    const Columns& cols = analysis.columns();
    const int columns = static_cast<int>(cols.size());
    // Checked before any cairo object exists, so the throw has nothing to free; columns is also a
    // divisor further down.
    if (columns == 0) throw OutputError("cannot draw " + name + ": nothing was analysed");
    // Starts at the floor so that an input quieter than -100 dB is not stretched up to full
    // brightness.
    double refDb = floorDb;
    for (const auto& col : cols)
        refDb = std::max<double>(refDb, *std::max_element(col.inDb.begin(), col.inDb.end()));
    const double nyquist = analysis.sampleRate() / 2.0;
    const double binHz = 2.0 * nyquist / fftSize;
    const double seconds = std::max(1e-3, static_cast<double>(analysis.frames()) / analysis.sampleRate());

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, plotWidth, plotHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.11, 0.12, 0.14);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, title, plotWidth / 2.0, 14, 18, true, 0.5, 0.0);

    const double x0 = L.left, w = L.width();
    double y = L.top;
    // Both calls subtract the input's refDb, so a quieter output looks darker. 0 dB maps to t = 1,
    // -40 dB to 0.6 and -100 dB to 0. Each call moves y on, so the order of the calls is the order
    // on the page.
    auto spectrogram = [&](bool after) {
        drawImage(cr, columns, nyquist, x0, y, w, L.spectrumHeight, [&](std::size_t c, double hz) {
            const double db = atHz(after ? cols[c].outDb : cols[c].inDb, hz, binHz) - refDb;
            return colour((db - floorDb) / -floorDb);
        });
        frequencyAxis(cr, nyquist, x0, y, L.spectrumHeight);
        panelLabel(cr, after ? "After" : "Before", x0, y);
        y += L.spectrumHeight + L.gap;
    };
    const double spectraTop = y;
    spectrogram(false);
    spectrogram(true);

    // Gain change per frequency, where the input has something to change.
    // A fixed scale keeps pictures comparable; single bins in noise swing far beyond it either way.
    constexpr double mapRange = 12.0;
    const double mapTop = y;
    drawImage(cr, columns, nyquist, x0, y, w, L.spectrumHeight, [&](std::size_t c, double hz) {
        // Near-silent input would turn tiny differences into strong colours, so these pixels get a
        // flat grey instead.
        if (atHz(cols[c].inDb, hz, binHz) - refDb <= shownDb) return std::array<double, 3>{0.13, 0.14, 0.16};
        return gainColour((atHz(cols[c].outDb, hz, binHz) - atHz(cols[c].inDb, hz, binHz)) / mapRange);
    });
    frequencyAxis(cr, nyquist, x0, y, L.spectrumHeight);
    panelLabel(cr, "Gain change by frequency (output over input)", x0, y);
    y += L.spectrumHeight + L.gap;

    // Broadband gain change per column; silent columns leave a gap.
    double maxEnergy = 0;
    for (const auto& col : cols)
        maxEnergy = std::max(maxEnergy, col.inEnergy);
    std::vector<double> gain(static_cast<std::size_t>(columns), NAN);
    double deepest = -1.0;
    for (std::size_t c = 0; c < cols.size(); ++c) {
        // 1e-6 of the loudest column's energy is 60 dB below it; quieter columns keep NAN, which
        // the curve reads as a gap.
        if (cols[c].inEnergy > maxEnergy * 1e-6 && cols[c].inEnergy > 0) {
            gain[c] = 10.0 * std::log10((cols[c].outEnergy + 1e-20) / (cols[c].inEnergy + 1e-20));
            deepest = std::min(deepest, gain[c]);
        }
    }
    // Rounds the deepest cut up to a multiple of 3 dB, and to no less than 3: a deepest value of
    // -7.2 gives 9.
    const double range = std::max(3.0, std::ceil(-deepest / 3.0) * 3.0);
    cairo_set_source_rgb(cr, 0.17, 0.18, 0.21);
    cairo_rectangle(cr, x0, y, w, L.gainHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    const double curveTop = y + L.laneLabel, curveHeight = L.gainHeight - L.laneLabel - 4;
    for (int i = 0; i <= 2; ++i) {
        const double db = -range * i / 2;
        char buf[32];
        // For i = 0 the product is negative zero, which would print as -0.
        std::snprintf(buf, sizeof buf, "%.3g", db == 0 ? 0.0 : db);
        text(cr, buf, x0 - 8, curveTop + curveHeight * i / 2, 12, false, 1.0, 0.5);
    }
    text(cr, "dB", x0 - 52, curveTop + curveHeight / 2, 12, false, 1.0, 0.5);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, "Broadband gain change (all frequencies)", x0 + 8, y + 4, 14, true);
    cairo_set_source_rgb(cr, 0.45, 0.85, 0.95);
    cairo_set_line_width(cr, 1.5);
    bool drawing = false;
    for (int c = 0; c < columns; ++c) {
        const double g = gain[static_cast<std::size_t>(c)];
        if (std::isnan(g)) {
            drawing = false;
            continue;
        }
        const double gx = x0 + (c + 0.5) * w / columns;
        // The axis runs only downwards from 0 dB, so a boost is drawn on the top line. With range
        // 9, -3 dB lies a third of the way down.
        const double gy = curveTop + curveHeight * std::clamp(-g / range, 0.0, 1.0);
        if (drawing)
            cairo_line_to(cr, gx, gy);
        else
            cairo_move_to(cr, gx, gy);
        drawing = true;
    }
    cairo_stroke(cr);
    timeAxis(cr, x0, y + L.gainHeight, w, seconds);

    // Colour scales: level beside the spectrograms, gain change beside its map.
    const double bx = x0 + w + 30;
    const double bh = 2 * L.spectrumHeight + L.gap;
    for (int i = 0; i < static_cast<int>(bh); ++i) {
        const auto c = colour(1.0 - i / bh);
        cairo_set_source_rgb(cr, c[0], c[1], c[2]);
        cairo_rectangle(cr, bx, spectraTop + i, 18, 1);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    for (int db = 0; db >= static_cast<int>(floorDb); db -= 20) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", db);
        // The bar is 2 * 210 + 16 = 436 pixels high, so -40 lands at 0.4 of that, on the colour
        // the spectrograms use for -40 dB.
        text(cr, buf, bx + 24, spectraTop + bh * db / floorDb, 12, false, 0.0, 0.5);
    }
    text(cr, "dB", bx, spectraTop - 4, 12, false, 0.0, 1.0);
    const double gh = L.spectrumHeight;
    for (int i = 0; i < static_cast<int>(gh); ++i) {
        const auto c = gainColour(1.0 - 2.0 * i / gh);
        cairo_set_source_rgb(cr, c[0], c[1], c[2]);
        cairo_rectangle(cr, bx, mapTop + i, 18, 1);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    for (int i = 0; i <= 2; ++i) {
        const double db = mapRange * (1 - i);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%+.0f", db);
        // The format would print +0 in the middle, so that label is written out. The end labels
        // align inwards to stay within the bar.
        text(cr, i == 1 ? "0" : buf, bx + 24, mapTop + gh * i / 2, 12, false, 0.0,
             i == 0   ? 0.0
             : i == 2 ? 1.0
                      : 0.5);
    }
    text(cr, "dB", bx, mapTop - 4, 12, false, 0.0, 1.0);

    cairo_destroy(cr);
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        const int out = *static_cast<int*>(closure);
        while (length > 0) {
            // write may take only part of the data or be interrupted, so the loop goes on until
            // all is out. A return of 0 counts as an error, since retrying it could loop forever.
            const ssize_t n = ::write(out, data, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
            data += n;
            length -= static_cast<unsigned int>(n);
        }
        return CAIRO_STATUS_SUCCESS;
    };
    int target = fd;
    const auto status = cairo_surface_write_to_png_stream(surface, write, &target);
    // Released before the status is tested, so the throwing path frees it too.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw OutputError("cannot write the plot " + name + ": " + cairo_status_to_string(status));
}

} // namespace zrv::render
