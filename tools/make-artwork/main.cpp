// make-artwork: renders the knob face's eight PNG layers into a directory. Everything is computed per
// pixel from closed-form shapes in double precision, so the same machine always writes the same pixels.
//
//   base       966 x 814  the plate: scale, arc track, knob well, value window, power socket
//   rotor      966 x 814  rotor colour, coverage in alpha, pointer at 44.7673 degrees
//   lighting   966 x 814  rotor normals: red = x, green = y (down), blue = z (towards the viewer)
//   arc        966 x 814  the lit arc track with its glow, transparent elsewhere
//   pose       966 x 814  rotor material: green = reflection mix, blue = brightness
//   amber-on   96 x 96    power icon, lit
//   amber-off  96 x 96    power icon, dark
//   studio     128 x 128  soft-box studio seen by a mirror sphere (colour / 4, linear weight in alpha)
#include "platform/graphics/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;
constexpr int width = 966;
constexpr int height = 814;
constexpr double pivotX = 491.5;
constexpr double pivotY = 478.0;
constexpr double pointerDegrees = 44.7673;

// Radii around the pivot (artwork pixels).
constexpr double rotorRadius = 164.0;
constexpr double wellInner = 170.0;
constexpr double wellOuter = 181.0;
constexpr double trackRadius = 196.0;
constexpr double trackHalfWidth = 6.5;
constexpr double scaleSweep = 135.0;

// Power socket and value window centres: the design-space points (217, 167.5) and (133, 192).
constexpr double powerX = 217.0 * 966.0 / 262.0;
constexpr double powerY = 167.5 * 814.0 / 221.0;
constexpr double valueX = 133.0 * 966.0 / 262.0;
constexpr double valueY = 192.0 * 814.0 / 221.0;

struct Rgb {
    double r = 0, g = 0, b = 0;
    Rgb operator+(Rgb o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator*(double k) const { return {r * k, g * k, b * k}; }
    Rgb operator*(Rgb o) const { return {r * o.r, g * o.g, b * o.b}; }
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator*(double k) const { return {x * k, y * k, z * k}; }
    double dot(Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 normalized() const {
        const double l = std::sqrt(dot(*this));
        return l > 0 ? *this * (1.0 / l) : Vec3{0, 0, 1};
    }
};

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
Rgb mix(Rgb a, Rgb b, double t) {
    return a * (1.0 - t) + b * t;
}
double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}
// Coverage of a shape from its signed distance (negative inside), one pixel of anti-aliasing.
double coverage(double d) {
    return clamp01(0.5 - d);
}

double toLinear(double srgb) {
    return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}
double toSrgb(double linear) {
    linear = clamp01(linear);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}
Rgb srgb(int r, int g, int b) {
    return {toLinear(r / 255.0), toLinear(g / 255.0), toLinear(b / 255.0)};
}

// Deterministic value noise.
double hash(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffffff) / static_cast<double>(0xffffff);
}
double noise(double x, double y, int seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = smoothstep(0, 1, x - fx), ty = smoothstep(0, 1, y - fy);
    return mix(mix(hash(ix, iy, seed), hash(ix + 1, iy, seed), tx),
               mix(hash(ix, iy + 1, seed), hash(ix + 1, iy + 1, seed), tx), ty);
}

// Screen angle of a point around the pivot, degrees clockwise from 12 o'clock (-180 ... 180).
double clockAngle(double dx, double dy) {
    return std::atan2(dx, -dy) * 180.0 / pi;
}
void polar(double degrees, double radius, double& x, double& y) {
    const double a = degrees * pi / 180.0;
    x = pivotX + radius * std::sin(a);
    y = pivotY - radius * std::cos(a);
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

double roundedRectDistance(double px, double py, double cx, double cy, double halfW, double halfH, double r) {
    const double qx = std::abs(px - cx) - halfW + r, qy = std::abs(py - cy) - halfH + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

// Distance to the scale's arc track (a ring segment with round ends).
double trackDistance(double px, double py) {
    const double dx = px - pivotX, dy = py - pivotY;
    const double r = std::hypot(dx, dy);
    if (std::abs(clockAngle(dx, dy)) <= scaleSweep) return std::abs(r - trackRadius) - trackHalfWidth;
    double ex, ey;
    polar(clockAngle(dx, dy) < 0 ? -scaleSweep : scaleSweep, trackRadius, ex, ey);
    return std::hypot(px - ex, py - ey) - trackHalfWidth;
}

// A straight-stroke wordmark: segments in a 0...1 x 0...1.4 letter box.
struct Stroke {
    double x0, y0, x1, y1;
};
const std::vector<std::vector<Stroke>>& wordmark() {
    static const std::vector<std::vector<Stroke>> letters{
        {{0, 0, 1, 0}, {0.5, 0, 0.5, 1.4}},                                         // T
        {{0, 0, 0, 1.4}, {0, 0, 0.95, 0}, {0, 0.7, 0.8, 0.7}, {0, 1.4, 0.95, 1.4}}, // E
        {{1, 0, 0.15, 0},
         {0.15, 0, 0, 0.15},
         {0, 0.15, 0, 0.55},
         {0, 0.55, 0.15, 0.7}, // S
         {0.15, 0.7, 0.85, 0.7},
         {0.85, 0.7, 1, 0.85},
         {1, 0.85, 1, 1.25},
         {1, 1.25, 0.85, 1.4},
         {0.85, 1.4, 0, 1.4}},
        {{1, 0, 0.15, 0},
         {0.15, 0, 0, 0.15},
         {0, 0.15, 0, 0.55},
         {0, 0.55, 0.15, 0.7},
         {0.15, 0.7, 0.85, 0.7},
         {0.85, 0.7, 1, 0.85},
         {1, 0.85, 1, 1.25},
         {1, 1.25, 0.85, 1.4},
         {0.85, 1.4, 0, 1.4}},
        {{0, 0, 0, 1.4}, {0, 0, 0.95, 0}, {0, 0.7, 0.8, 0.7}, {0, 1.4, 0.95, 1.4}}, // E
        {{0, 0, 0, 1.4}, {0, 1.4, 0.9, 1.4}},                                       // L
    };
    return letters;
}

double wordmarkDistance(double px, double py) {
    constexpr double size = 19.0, pitch = 36.0, top = 92.0;
    const auto& letters = wordmark();
    const double left = pivotX - (pitch * (letters.size() - 1) + size) / 2.0;
    double d = 1e9;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const double ox = left + pitch * static_cast<double>(i);
        for (const auto& s : letters[i])
            d = std::min(d, segmentDistance(px, py, ox + s.x0 * size, top + s.y0 * size, ox + s.x1 * size,
                                            top + s.y1 * size));
    }
    return d;
}

// ---------------------------------------------------------------------------------------------------------
// Layers: straight colour in linear light and alpha, written out premultiplied in sRGB bytes.

struct Layer {
    int w, h;
    std::vector<double> rgba;
    Layer(int w_, int h_) : w(w_), h(h_), rgba(static_cast<std::size_t>(w_) * h_ * 4, 0.0) {}
    double* at(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4; }
};

// Premultiplied B, G, R, A bytes; colour channels either sRGB-encoded from linear light or stored as given
// (normal and material maps carry data, not light).
std::vector<std::uint8_t> bytes(Layer& layer, bool encode) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(layer.w) * layer.h * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(layer.w) * layer.h; ++i) {
        const double* p = layer.rgba.data() + i * 4;
        const double a = clamp01(p[3]);
        const long alpha = std::lround(a * 255.0);
        const auto channel = [&](double v) {
            const long straight = std::lround((encode ? toSrgb(v) : clamp01(v)) * 255.0);
            return static_cast<std::uint8_t>((straight * alpha + 127) / 255);
        };
        out[i * 4 + 0] = channel(p[2]);
        out[i * 4 + 1] = channel(p[1]);
        out[i * 4 + 2] = channel(p[0]);
        out[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
    }
    return out;
}

bool write(const std::string& dir, const char* name, Layer& layer, bool encode) {
    const auto data = bytes(layer, encode);
    const std::string path = dir + "/" + name + ".png";
    if (zrv::platform::writePng(path, data.data(), layer.w, layer.h, layer.w * 4)) return true;
    std::fprintf(stderr, "make-artwork: cannot write %s\n", path.c_str());
    return false;
}

// Averages `samples`² sub-pixel evaluations of `shade` (colour + alpha) for every pixel in a region.
template <typename Shade>
void render(Layer& layer, int x0, int y0, int x1, int y1, int samples, Shade shade) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    const double px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
                    const std::array<double, 4> v = shade(px, py);
                    // Colour is averaged weighted by coverage so edges do not darken.
                    sum[0] += v[0] * v[3];
                    sum[1] += v[1] * v[3];
                    sum[2] += v[2] * v[3];
                    sum[3] += v[3];
                }
            double* p = layer.at(x, y);
            const double n = samples * samples;
            p[3] = sum[3] / n;
            for (int c = 0; c < 3; ++c)
                p[c] = sum[3] > 0 ? sum[c] / sum[3] : 0.0;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The rotor, described once in its own polar coordinates and read by the three rotor layers.

struct RotorSample {
    double coverage = 0;
    Rgb albedo;
    Vec3 normal{0, 0, 1};
    double reflection = 0; // mix of the studio's reflection
    double brightness = 1;
};

constexpr double skirtInner = 134.0; // knurled band from here to the rim
constexpr double chamferInner = 125.0;
constexpr int flutes = 60;

RotorSample rotorAt(double px, double py) {
    RotorSample s;
    const double dx = px - pivotX, dy = py - pivotY;
    const double r = std::hypot(dx, dy);
    s.coverage = coverage(r - rotorRadius);
    if (s.coverage <= 0) return s;
    const double rx = r > 0 ? dx / r : 0, ry = r > 0 ? dy / r : 0; // outward, screen space
    const double tx = -ry, ty = rx;                                // tangential (clockwise on screen)
    const double angle = std::atan2(dy, dx);

    if (r > rotorRadius - 4.0) {
        // Rounded rim.
        const double t = (r - (rotorRadius - 4.0)) / 4.0;
        const double tilt = std::tan(std::min(t, 0.97) * pi / 2.4);
        s.normal = Vec3{rx * tilt, ry * tilt, 1}.normalized();
        s.albedo = srgb(58, 60, 62);
        s.reflection = 0.6;
        s.brightness = 0.9;
    } else if (r > skirtInner) {
        // Knurled skirt: a cone cut by round-bottomed flutes.
        const double phase = angle * flutes / (2.0 * pi);
        const double f = phase - std::floor(phase);         // 0 ... 1 across one flute
        const double slope = std::sin(2.0 * pi * f) * 0.95; // tangential tilt across the flute
        const double groove = 0.5 - 0.5 * std::cos(2.0 * pi * f);
        s.normal = Vec3{rx * 0.42 + tx * slope, ry * 0.42 + ty * slope, 1}.normalized();
        s.albedo = srgb(34, 36, 39);
        s.reflection = 0.2;
        s.brightness = 0.45 + 0.55 * (1.0 - groove);
    } else if (r > chamferInner) {
        // Polished chamfer between the skirt and the top face.
        const double tilt = 0.75;
        s.normal = Vec3{rx * tilt, ry * tilt, 1}.normalized();
        s.albedo = srgb(92, 92, 94);
        s.reflection = 0.85;
        s.brightness = 1.0;
    } else {
        // Top face: a low dome with fine spun rings, brushed along the pointer's direction, a dimple at the
        // centre.
        const double dome = 0.34 * r / chamferInner;
        const double rings = 0.035 * std::sin(r * 2.0 * pi / 2.3) * smoothstep(22.0, 40.0, r);
        const double pa = pointerDegrees * pi / 180.0;
        const double ux = std::cos(pa), uy = std::sin(pa); // across the pointer (screen)
        const double across = dx * ux + dy * uy;
        const double along = -dx * uy + dy * ux;
        const double brush = (noise(across * 2.6, along * 0.02, 7) - 0.5) * 0.022 +
                             (noise(across * 0.6, along * 0.012, 11) - 0.5) * 0.02;
        Vec3 n{rx * (dome + rings) + ux * brush, ry * (dome + rings) + uy * brush, 1};
        if (r < 20.0) {
            const double t = r / 20.0;
            const double tilt = -0.45 * std::sin(pi * t);
            n = Vec3{rx * tilt, ry * tilt, 1};
        }
        s.normal = n.normalized();
        s.albedo = srgb(38, 40, 44);
        s.reflection = 0.62;
        s.brightness = 1.0 - 0.1 * smoothstep(95, chamferInner, r);

        // Pointer: an amber inlay in a groove.
        double ex, ey, fx, fy;
        const double pr = pointerDegrees * pi / 180.0;
        ex = pivotX + 34.0 * std::sin(pr), ey = pivotY - 34.0 * std::cos(pr);
        fx = pivotX + 112.0 * std::sin(pr), fy = pivotY - 112.0 * std::cos(pr);
        const double d = segmentDistance(px, py, ex, ey, fx, fy);
        constexpr double half = 5.2;
        if (d < half + 2.0) {
            if (d < half) {
                s.albedo = srgb(255, 190, 98);
                s.reflection = 0.05;
                s.brightness = 1.0;
                s.normal = Vec3{0, 0, 1};
            } else {
                // The groove's walls, facing in towards the inlay.
                const double gx = px - (ex + fx) / 2, gy = py - (ey + fy) / 2;
                const double across2 = gx * std::cos(pr) + gy * std::sin(pr);
                const double side = across2 > 0 ? 1.0 : -1.0;
                s.normal = Vec3{-std::cos(pr) * side * 0.9, -std::sin(pr) * side * 0.9, 1}.normalized();
                s.albedo = srgb(30, 31, 33);
                s.reflection = 0.4;
                s.brightness = 0.6;
            }
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// The studio: a dark room with a large warm soft box up left, a cool strip light on the right, a faint
// top light and a warm floor bounce; seen in a mirror sphere facing the viewer (y down).

Vec3 keyLight() {
    return Vec3{-0.55, -0.62, 0.56}.normalized();
}

Rgb environment(Vec3 d) {
    Rgb e = srgb(10, 11, 12) * 1.0;
    const auto box = [&](Vec3 centre, double size, double softness, Rgb colour) {
        const double c = d.dot(centre.normalized());
        return colour * smoothstep(std::cos(size + softness), std::cos(size), c);
    };
    e = e + box(keyLight(), 0.42, 0.22, Rgb{1.0, 0.93, 0.82} * 3.6);
    {
        // A tall strip light on the right.
        const double azimuth = std::atan2(d.x, d.z) - std::atan2(0.93, 0.36);
        const double strip = smoothstep(0.16, 0.09, std::abs(azimuth)) * smoothstep(0.75, 0.5, std::abs(d.y));
        e = e + Rgb{0.80, 0.90, 1.0} * (2.4 * strip);
    }
    e = e + box({0.1, -0.98, 0.15}, 0.35, 0.3, Rgb{0.9, 0.92, 0.95} * 0.55);
    e = e + box({0.0, 0.95, 0.3}, 0.6, 0.4, Rgb{1.0, 0.55, 0.2} * 0.45);
    // Camera side: a soft dim fill so flat faces are not black.
    e = e + box({0.0, 0.0, 1.0}, 0.5, 0.6, Rgb{0.35, 0.36, 0.38} * 0.25);
    return e;
}

std::array<double, 4> studioAt(int col, int row) {
    double x = col / 127.0 * 2.0 - 1.0, y = row / 127.0 * 2.0 - 1.0;
    const double l = std::hypot(x, y);
    if (l > 0.999) x *= 0.999 / l, y *= 0.999 / l;
    const Vec3 n{x, y, std::sqrt(std::max(0.0, 1.0 - x * x - y * y))};
    const Vec3 reflected{2 * n.z * n.x, 2 * n.z * n.y, 2 * n.z * n.z - 1};
    const Rgb e = environment(reflected) * 0.25; // the map stores a quarter of the light
    const double weight =
        std::clamp(0.28 + 0.72 * std::max(0.0, n.dot(keyLight())) + 0.15 * std::max(0.0, n.x), 0.0, 1.0);
    return {e.r, e.g, e.b, weight};
}

// ---------------------------------------------------------------------------------------------------------

double plateLight(double px, double py) {
    // Lighter pool behind the knob, vignette towards the edges.
    const double pool =
        1.0 + 0.35 * std::exp(-((px - pivotX) * (px - pivotX) + (py - 430) * (py - 430)) / (360.0 * 360.0));
    const double edge = std::hypot((px - 483) / 483.0, (py - 407) / 407.0);
    return pool * (1.0 - 0.38 * smoothstep(0.55, 1.35, edge));
}

Rgb over(Rgb under, Rgb top, double alpha) {
    return mix(under, top, clamp01(alpha));
}

// A recessed ring around (cx, cy) from radius a to b: dark floor and lit lower lip.
Rgb recess(Rgb c, double px, double py, double cx, double cy, double a, double b) {
    const double r = std::hypot(px - cx, py - cy);
    const double inside = coverage(r - b) * (1.0 - coverage(r - a));
    if (inside <= 0) return c;
    const double ny = (py - cy) / std::max(r, 1e-9), nx = (px - cx) / std::max(r, 1e-9);
    const double facing = -(nx * -0.35 + ny * -0.94); // the outer wall faces in; lit from above
    const double lipOuter = std::exp(-std::pow((r - b + 1.2) / 1.3, 2));
    const double lipInner = std::exp(-std::pow((r - a - 1.0) / 1.2, 2));
    const double depth = 0.45 + 0.25 * smoothstep(a, b, r);
    Rgb floor = c * depth;
    floor = floor + srgb(120, 128, 126) * (lipOuter * std::max(0.0, facing) * 0.55);
    floor = floor + srgb(110, 118, 116) * (lipInner * std::max(0.0, -facing) * 0.35);
    return over(c, floor, inside);
}

std::array<double, 4> baseAt(double px, double py) {
    const double t = py / height;
    Rgb c = mix(srgb(43, 49, 50), srgb(27, 31, 32), t);
    // Fine horizontal brushing and grain.
    const double brushed =
        (noise(px * 0.004, py * 0.9, 3) - 0.5) * 0.07 + (noise(px * 0.03, py * 0.35, 5) - 0.5) * 0.04;
    c = c * ((1.0 + brushed) * plateLight(px, py));

    const double dx = px - pivotX, dy = py - pivotY;
    const double r = std::hypot(dx, dy);
    const double angle = clockAngle(dx, dy);

    // Engraved wordmark.
    {
        const double d = wordmarkDistance(px, py) - 1.6;
        const double dLit = wordmarkDistance(px, py - 1.3) - 1.6;
        c = over(c, c * 0.45, coverage(d));
        c = over(c, srgb(112, 122, 120), coverage(dLit) * (1.0 - coverage(d)) * 0.6);
        c = over(c, srgb(150, 160, 158), coverage(d + 0.6) * 0.5);
    }

    // Soft shadow of the rotor and the well it sits in.
    const double shadow = 1.0 - smoothstep(rotorRadius - 10.0, rotorRadius + 26.0, std::hypot(dx, dy - 10.0));
    c = c * (1.0 - 0.72 * shadow);
    c = recess(c, px, py, pivotX, pivotY, wellInner - 6.0, wellOuter);

    // The arc track: a dark groove the lit arc fills.
    {
        const double d = trackDistance(px, py);
        Rgb groove = srgb(13, 15, 16);
        const double acrossT = clamp01((r - (trackRadius - trackHalfWidth)) / (2 * trackHalfWidth));
        groove = groove * (0.7 + 0.6 * acrossT);
        c = over(c, groove, coverage(d));
        const double lip = std::exp(-std::pow((d - 0.8) / 1.1, 2)) * (1.0 - coverage(d));
        const double lit = std::max(0.0, -std::cos(angle * pi / 180.0)) * 0.5 + 0.2;
        c = c + srgb(96, 104, 102) * (lip * lit * 0.5);
    }

    // Scale ticks every 5 units, major every 25, the centre in amber.
    for (int i = 0; i <= 40; ++i) {
        const double a = -scaleSweep + i * (2 * scaleSweep / 40.0);
        if (std::abs(angle - a) > 6.0) continue;
        const bool major = i % 5 == 0, centre = i == 20;
        const double r0 = major ? 213.0 : 215.0, r1 = centre ? 240.0 : major ? 234.0 : 225.0;
        const double w = major ? 1.9 : 1.2;
        double ax, ay, bx, by;
        polar(a, r0, ax, ay);
        polar(a, r1, bx, by);
        const double d = segmentDistance(px, py, ax, ay, bx, by) - w;
        const double ds = segmentDistance(px, py - 1.5, ax, ay, bx, by) - w;
        c = over(c, c * 0.35, coverage(ds) * 0.8); // engraved shadow
        const Rgb ink = centre ? srgb(255, 192, 75) : major ? srgb(196, 206, 203) : srgb(118, 128, 126);
        c = over(c, ink, coverage(d));
        if (centre) c = c + srgb(255, 150, 40) * (0.10 * std::exp(-std::pow(std::max(d, 0.0) / 5.0, 2)));
    }

    // Minus and plus beyond the ends of the scale.
    {
        double mx, my, qx, qy;
        polar(-scaleSweep - 11.0, 234.0, mx, my);
        polar(scaleSweep + 11.0, 234.0, qx, qy);
        double d = segmentDistance(px, py, mx - 7, my, mx + 7, my) - 1.6;
        d = std::min(d, segmentDistance(px, py, qx - 7, qy, qx + 7, qy) - 1.6);
        d = std::min(d, segmentDistance(px, py, qx, qy - 7, qx, qy + 7) - 1.6);
        c = over(c, srgb(150, 160, 158), coverage(d));
    }

    // The value window below the knob.
    {
        const double d = roundedRectDistance(px, py, valueX, valueY, 104, 31, 31);
        const double inner = 1.0 - smoothstep(-14, 0, d); // inner shadow near the top edge
        Rgb glass = mix(srgb(9, 10, 11), srgb(18, 21, 22), clamp01((py - (valueY - 31)) / 62.0));
        glass = glass * (0.75 + 0.25 * inner);
        c = over(c, glass, coverage(d));
        const double lip = std::exp(-std::pow((d - 1.0) / 1.2, 2)) * (1.0 - coverage(d));
        c = c + srgb(100, 108, 106) * (lip * (py > valueY ? 0.55 : 0.18));
    }

    // Power socket.
    c = c * (1.0 - 0.55 * (1.0 - smoothstep(40.0, 66.0, std::hypot(px - powerX, py - powerY - 6.0))));
    c = recess(c, px, py, powerX, powerY, 46.0, 53.0);

    // Corner screws.
    for (const auto [sx, sy] :
         std::array<std::array<double, 2>, 4>{{{30, 30}, {936, 30}, {30, 784}, {936, 784}}}) {
        const double sr = std::hypot(px - sx, py - sy);
        if (sr > 16) continue;
        const double nx = (px - sx) / 10.0, ny = (py - sy) / 10.0;
        const double shade = 0.55 + 0.45 * clamp01(1.0 - (nx + 0.5) * 0.5 - (ny + 0.6) * 0.6);
        Rgb head = srgb(88, 94, 94) * shade;
        const double slotAngle = 0.6 + sx * 0.01 + sy * 0.003;
        const double sd = segmentDistance(px, py, sx - 7 * std::cos(slotAngle), sy - 7 * std::sin(slotAngle),
                                          sx + 7 * std::cos(slotAngle), sy + 7 * std::sin(slotAngle)) -
                          1.3;
        head = over(head, srgb(16, 18, 19), coverage(sd));
        c = c * (1.0 - 0.5 * (1.0 - smoothstep(9.5, 14.0, std::hypot(px - sx, py - sy - 2.0))));
        c = over(c, head, coverage(sr - 10.0));
    }

    // Plate edge: a lit top and left bevel, a dark bottom and right.
    const double edgeX = std::min(px, width - px), edgeY = std::min(py, height - py);
    if (edgeX < 3 || edgeY < 3) {
        const bool lit = (py < 3 && py <= px && py <= width - px) || (px < 3 && px < py && px < height - py);
        c = over(c, lit ? srgb(67, 76, 77) : srgb(16, 18, 19), 0.8);
    }
    return {c.r, c.g, c.b, 1.0};
}

std::array<double, 4> arcAt(double px, double py) {
    const double d = trackDistance(px, py);
    const double r = std::hypot(px - pivotX, py - pivotY);
    const double across = (r - trackRadius) / trackHalfWidth; // -1 ... 1 inside the track
    // A warm filament: hot centre line, amber body, soft bloom outside the groove.
    const double core = std::exp(-across * across * 2.2);
    const Rgb body = mix(srgb(214, 120, 28), srgb(255, 226, 160), core);
    const double inside = coverage(d);
    const double bloom = 0.42 * std::exp(-std::pow(std::max(d, 0.0) / 7.5, 2));
    const double alpha = inside + (1.0 - inside) * bloom;
    const Rgb colour = mix(srgb(255, 150, 40), body, alpha > 0 ? inside / alpha : 0);
    return {colour.r, colour.g, colour.b, alpha};
}

// Power icon: the ring with a gap at the top and the bar through it.
std::array<double, 4> iconAt(double px, double py, bool lit) {
    const double cx = 48, cy = 49;
    const double r = std::hypot(px - cx, py - cy);
    const double a = clockAngle(px - cx, py - cy);
    double d;
    if (std::abs(a) > 40.0) {
        d = std::abs(r - 22.0) - 3.6;
    } else {
        double ex = cx + 22.0 * std::sin((a < 0 ? -40.0 : 40.0) * pi / 180.0);
        double ey = cy - 22.0 * std::cos(40.0 * pi / 180.0);
        d = std::hypot(px - ex, py - ey) - 3.6;
    }
    d = std::min(d, segmentDistance(px, py, cx, cy - 30.0, cx, cy - 4.0) - 3.6);
    if (lit) {
        const double ink = coverage(d);
        const double glow = 0.55 * std::exp(-std::pow(std::max(d, 0.0) / 6.0, 2));
        const double alpha = ink + (1.0 - ink) * glow;
        const double hot = std::exp(-std::pow(std::max(-d, 0.0) / 1.6 - 1.0, 2) * 0.5) * ink;
        const Rgb c = mix(srgb(255, 160, 40), mix(srgb(255, 196, 82), srgb(255, 238, 190), hot * 0.7),
                          alpha > 0 ? ink / alpha : 0);
        return {c.r, c.g, c.b, alpha};
    }
    const Rgb c = srgb(122, 100, 64);
    return {c.r, c.g, c.b, coverage(d) * 0.85};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork OUTPUT-DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    {
        Layer base(width, height);
        render(base, 0, 0, width, height, 2, baseAt);
        ok = ok && write(dir, "base", base, true);
    }
    {
        Layer arc(width, height);
        render(arc, 0, 0, width, height, 2, arcAt);
        ok = ok && write(dir, "arc", arc, true);
    }
    {
        // The rotor layers are flat outside the rotor; inside, 4 x 4 samples smooth flutes and the pointer.
        Layer colour(width, height), normals(width, height), material(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double* n = normals.at(x, y);
                n[0] = n[1] = 0.5, n[2] = 1.0, n[3] = 1.0;
                double* m = material.at(x, y);
                m[0] = 0.0, m[1] = 0.0, m[2] = 1.0, m[3] = 1.0;
            }
        const int x0 = static_cast<int>(pivotX - rotorRadius - 2),
                  x1 = static_cast<int>(pivotX + rotorRadius + 3);
        const int y0 = static_cast<int>(pivotY - rotorRadius - 2),
                  y1 = static_cast<int>(pivotY + rotorRadius + 3);
        constexpr int samples = 4;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                double cov = 0;
                Rgb albedo;
                Vec3 normal{0, 0, 0};
                double reflection = 0, brightness = 0;
                for (int sy = 0; sy < samples; ++sy)
                    for (int sx = 0; sx < samples; ++sx) {
                        const RotorSample s = rotorAt(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
                        cov += s.coverage;
                        albedo = albedo + s.albedo * s.coverage;
                        normal = normal + s.normal * s.coverage;
                        reflection += s.reflection * s.coverage;
                        brightness += s.brightness * s.coverage;
                    }
                double* c = colour.at(x, y);
                c[3] = cov / (samples * samples);
                if (cov <= 0) continue;
                c[0] = albedo.r / cov, c[1] = albedo.g / cov, c[2] = albedo.b / cov;
                const Vec3 unit = normal.normalized();
                double* n = normals.at(x, y);
                n[0] = (unit.x + 1.0) / 2.0, n[1] = (unit.y + 1.0) / 2.0, n[2] = (unit.z + 1.0) / 2.0;
                double* m = material.at(x, y);
                m[1] = reflection / cov, m[2] = brightness / cov;
            }
        ok = ok && write(dir, "rotor", colour, true) && write(dir, "lighting", normals, false) &&
             write(dir, "pose", material, false);
    }
    for (const bool lit : {false, true}) {
        Layer icon(96, 96);
        render(icon, 0, 0, 96, 96, 4, [lit](double px, double py) { return iconAt(px, py, lit); });
        ok = ok && write(dir, lit ? "amber-on" : "amber-off", icon, true);
    }
    {
        Layer studio(128, 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const auto v = studioAt(x, y);
                double* p = studio.at(x, y);
                p[0] = v[0], p[1] = v[1], p[2] = v[2], p[3] = v[3];
            }
        ok = ok && write(dir, "studio", studio, true);
    }
    return ok ? 0 : 1;
}
