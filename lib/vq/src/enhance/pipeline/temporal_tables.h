// The two 256-entry byte tables of the temporal variant: the weight-map table, applied to the
// pyramid level before its blur, and the difference table, which turns a temporal change of
// smoothed brightness (in quarter grey levels) into a weight toward the current frame.
#ifndef VQ_ENHANCE_PIPELINE_TEMPORAL_TABLES_H
#define VQ_ENHANCE_PIPELINE_TEMPORAL_TABLES_H

#include <opencv2/core.hpp>

#include "enhance/pipeline/enhance_settings.h"

namespace kvrn {

// 1 x 256 CV_8U: 256 (1 - (weightGain x logistic(level) + weightOffset)), saturated.
cv::Mat weightMapTable(const EnhanceSettings& settings);

// 1 x 256 CV_8U falling from 256 (1 - diffFloor) at 0 to 0 at 255 along a logistic centred on
// 4 diffCentre. A logistic that diffZeroLevel leaves flat (0.5) or undefined (outside 0..1)
// becomes its flat limit, a straight fall.
cv::Mat differenceTable(const EnhanceSettings& settings);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_TEMPORAL_TABLES_H
