#include "registration/align_frame_to_reference.h"

namespace kvrn {

bool alignFrameToReference(cv::InputArray /*ref*/, cv::InputArray mov, cv::InputArray movUV,
                           cv::OutputArray outY, cv::OutputArray outUV, cv::Rect& rect) {
  const cv::Mat moving = mov.getMat();
  const cv::Mat movingUV = movUV.empty() ? cv::Mat() : movUV.getMat();
  outY.create(moving.size(), moving.type());
  if (!movingUV.empty()) outUV.create(movingUV.size(), movingUV.type());

  // The estimation is not built yet, so every registration takes the rejected path.
  moving.copyTo(outY);
  if (!movingUV.empty()) movingUV.copyTo(outUV);
  rect = cv::Rect(0, 0, moving.cols, moving.rows);
  return false;
}

}  // namespace kvrn
