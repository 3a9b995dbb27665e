// The soft limiter shared by the sensitivity maths, and its usual cap (+18 dB). Pure float.
#pragma once

namespace zrv::ferrin::curves {

// value·|1/(value/cap + 1)|: saturates toward cap.
float harmonicLimit(float value, float cap);

// expf(2.0723267) ≈ 7.943283, the amplitude of +18 dB.
float sourceCapScale();

} // namespace zrv::ferrin::curves
