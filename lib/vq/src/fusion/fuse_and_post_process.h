// A fused process call: the fusion, then the enhancement chain on the result window.
#ifndef VQ_FUSION_FUSE_AND_POST_PROCESS_H
#define VQ_FUSION_FUSE_AND_POST_PROCESS_H

#include <opencv2/core.hpp>

#include "fusion/engine_settings.h"

namespace kvrn {

class EnhancePipeline;

// Fuses the merged frames into the host's planes outY / outUV (narrowed to the result window),
// then runs the tone-curve pipeline, the edge-aware filter guided by the noise map that belongs to
// the result (mono for a fused result, colour for a colour-only one) and the sharpening, each
// when the settings and the residual noise switch it on. The merged frames and maps are only
// read. Returns 1 with the result in the host's planes; 0 when not even the colour-only window
// fits them, in which case the planes are left as they were and nothing after the fusion runs.
int fuseAndPostProcess(const cv::Mat& mergedMono, const cv::Mat& mergedY, const cv::Mat& mergedUV,
                       cv::Mat& outY, cv::Mat& outUV, const cv::Mat& monoNoiseMap,
                       const cv::Mat& colourNoiseMap, float monoResidualNoise,
                       float colourResidualNoise, const EngineSettings& settings,
                       float focalRatio);

namespace detail {

// The part of a quarter-resolution noise map under a window at offset (inside the merged frame
// the map covers), kept inside the map; an empty map stays empty.
cv::Mat guideCut(const cv::Mat& map, cv::Point offset, cv::Size window);

// The size of the window that the pipeline enhances: whole chroma pairs only.
cv::Size pipelineSize(const cv::Mat& outY);

// One run of the pipeline in place over the size (pipelineSize) at the window's top left.
void enhanceInPlace(EnhancePipeline& pipeline, const cv::Mat& outY, const cv::Mat& outUV,
                    cv::Size size);

// Both passes of the edge-aware filter over the result window, in place, guided by guide.
void filterNoise(cv::Mat& outY, cv::Mat& outUV, const cv::Mat& guide, float noise,
                 const EngineSettings& s);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_FUSION_FUSE_AND_POST_PROCESS_H
