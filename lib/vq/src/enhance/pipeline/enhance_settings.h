// The settings an enhancement pipeline is built with. The defaults are the values the post-fusion
// chain uses, apart from the strength, which comes from the engine.
#ifndef VQ_ENHANCE_PIPELINE_ENHANCE_SETTINGS_H
#define VQ_ENHANCE_PIPELINE_ENHANCE_SETTINGS_H

namespace kvrn {

struct EnhanceSettings {
  float strength = 0.0f;        // l: the lift curve's weight against the identity
  bool chromaGainMode = true;   // chroma gain from the mapped luma (true) or per block (false)
  float gainExponent = 0.0f;    // p of chromaGainCurve; 0 gives a flat gain of 1.0
  float toeScale = 0.375f;      // logistic toe of the lift curve
  float diffCentre = 3.0f;      // temporal: centre of the difference logistic, in grey levels
  bool useDsp = false;          // hand the final stage to the DSP
  float logCurveK = 30.0f;      // k of log(1 + k x) / log(1 + k)
  float rampStart = 0.0f;       // e
  float rampEnd = 0.99609375f;  // f
  float rampGamma = 2.0f;
  float diffFloor = 0.2f;       // temporal: floor of the difference table
  float diffZeroLevel = 0.1f;   // temporal: the difference logistic at difference 0
  bool decimateFirst = true;    // 1/8 image by decimate-and-halve (true) or by plain decimation
  float weightCentre = 0.375f;  // temporal: weight-map logistic
  float weightScale = 0.25f;
  float contrastFactor = 0.3f;  // h = contrastFactor x strength
  float contrastKnee = 200.0f;  // accumulated contrast curve only
  bool closedFormCurves = true;
  bool videoRangeInput = false;  // input codes 16..235 (closed forms only)
  float blurScale = 0.07f;       // base image: level choice and sigma per pixel of the larger side
  float weightBlurScale = 0.047f;  // the same for the temporal weight map
  float weightGain = 0.0f;         // temporal: weight-map table = 1 - (gain x logistic + offset)
  float weightOffset = 0.0f;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_ENHANCE_SETTINGS_H
