#include "enhance/pipeline/tone_curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>

#include "enhance/pipeline/in_place_matrix_ops.h"

namespace kvrn {

namespace {

using FloatCurve = cv::Mat;  // 1 x 256 CV_32F

FloatCurve newCurve() { return cv::Mat(1, 256, CV_32F, cv::Scalar(0)); }

// The curves' floats rounded to nearest and saturated, as convertTo does.
std::array<uint8_t, 256> toBytes(const FloatCurve& curve, double scale = 1.0) {
  cv::Mat bytes;
  curve.convertTo(bytes, CV_8U, scale);
  std::array<uint8_t, 256> out;
  std::memcpy(out.data(), bytes.ptr<uint8_t>(), out.size());
  return out;
}

// Video-range codes 16..235 stretched to 0..255, clamped.
double expandVideoRange(double v) { return std::clamp((v - 16.0) * 8.0 / 7.0, 0.0, 255.0); }
constexpr double kVideoRangeGain = 1.1428571428571428;  // 8/7

// Normalised to end at 1; the table is 256 x that.
FloatCurve contrastCurve(const EnhanceSettings& s) {
  const float h = s.contrastFactor * s.strength;
  FloatCurve t = newCurve();
  float* c = t.ptr<float>();
  if (s.closedFormCurves) {
    for (int i = 0; i < 256; ++i) {
      const double v = s.videoRangeInput ? expandVideoRange(i) : i;
      const float x = static_cast<float>((v + 0.5) / 256.0);
      const float xm1 = x - 1.0f;
      c[i] = static_cast<float>(x + (static_cast<double>(x) * h) * xm1);
    }
  } else {
    float acc = 0.0f;
    for (int i = 0; i < 256; ++i) {
      acc += 1.0f;
      if (static_cast<float>(i) > s.contrastKnee) acc = acc + (i - s.contrastKnee) * h;
      c[i] = acc;
    }
  }
  scaleInPlace(t, 1.0 / c[255]);
  return t;
}

// 255.9 x the ramp weight; entry 0 is 0 whatever the ramp's start.
FloatCurve rampCurve(const EnhanceSettings& s) {
  const float e = s.rampStart, f = s.rampEnd;
  FloatCurve r = newCurve();
  float* c = r.ptr<float>();
  for (int i = 1; i < 256; ++i) {
    const double d = (s.closedFormCurves && s.videoRangeInput) ? (i - 16) * kVideoRangeGain : i;
    const float x = static_cast<float>(d / 256.0);
    float y;
    if (x <= e) {
      y = 0.0f;
    } else if (x >= f) {
      y = 1.0f;
    } else {
      y = 1.0f - powf(std::fabs(1.0f - (x - e) / (f - e)), s.rampGamma);
    }
    c[i] = static_cast<float>(255.9 * y);
  }
  return r;
}

// In grey levels: a log curve with a logistic toe below its midpoint, rebased to 0 and scaled to
// 255.9, then (closed form) blended with the identity by the strength.
FloatCurve liftCurve(const EnhanceSettings& s) {
  const bool closed = s.closedFormCurves;
  FloatCurve a = newCurve();
  float* c = a.ptr<float>();
  for (int i = 0; i < 256; ++i) {
    float x;
    if (!closed) {
      x = static_cast<float>(i) / 256.0f;
    } else if (s.videoRangeInput) {
      x = static_cast<float>(static_cast<float>(i + 0.5 - 16) * kVideoRangeGain / 256.0);
    } else {
      x = static_cast<float>(i + 0.5) / 256.0f;
    }
    x = std::clamp(x, 0.0f, 1.0f);
    c[i] = logf(1.0f + s.logCurveK * x) / logf(s.logCurveK + 1.0f);
    if (closed ? c[i] <= 0.5f : c[i] < 0.5f) {
      c[i] = static_cast<float>(1.0 / (1.0 + std::exp(-(c[i] - 0.5) / s.toeScale)));
    }
  }
  subtractScalarInPlace(a, c[0]);
  scaleInPlace(a, 255.9 / c[255]);
  if (closed) {
    const float l = s.strength, rest = 1.0f - s.strength;
    for (int i = 0; i < 256; ++i) c[i] = l * c[i] + rest * static_cast<float>(i);
  }
  return a;
}

// The smallest luma a gain is measured against: half a code, as for code 0. With video-range
// input the codes below 16 expand to 0, which would divide by zero.
constexpr float kMinGainDenominator = 0.5f;

// Q5 gain per grey level: the tone curve's output over its input, to the power p.
FloatCurve chromaGainCurve(const EnhanceSettings& s, const FloatCurve& contrast,
                           const FloatCurve& ramp, const FloatCurve& lift) {
  const float* t = contrast.ptr<float>();
  const float* r = ramp.ptr<float>();
  const float* a = lift.ptr<float>();
  FloatCurve g = newCurve();
  float* c = g.ptr<float>();
  for (int i = 1; i < 256; ++i) {
    if (s.closedFormCurves) {
      const float w = r[i] / 256.0f;
      const float blended = 256.0f * ((a[i] / 256.0f) * (1.0f - w) + t[i] * w);
      float x = static_cast<float>(i + 0.5);
      if (s.videoRangeInput) x = static_cast<float>(expandVideoRange(x));
      c[i] = powf(blended / std::max(x, kMinGainDenominator), s.gainExponent);
    } else {
      c[i] = static_cast<float>(std::pow(a[i] / (i + 0.5), s.gainExponent));
    }
  }
  c[0] = c[1];
  return g;
}

}  // namespace

ToneCurves computeToneCurves(const EnhanceSettings& settings) {
  const FloatCurve contrast = contrastCurve(settings);
  const FloatCurve ramp = rampCurve(settings);
  const FloatCurve lift = liftCurve(settings);
  const FloatCurve gain = chromaGainCurve(settings, contrast, ramp, lift);
  return {toBytes(contrast, 256.0), toBytes(ramp), toBytes(lift), toBytes(gain, 32.0)};
}

}  // namespace kvrn
