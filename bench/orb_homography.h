// The registration a user would write with OpenCV: ORB features, brute-force Hamming matches with
// cross-checking, a RANSAC homography. Shared by the benchmarks that set it beside ours.
#ifndef VQ_BENCH_ORB_HOMOGRAPHY_H
#define VQ_BENCH_ORB_HOMOGRAPHY_H

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

namespace kvrn::bench {

class OrbHomography {
 public:
  OrbHomography() : orb_(cv::ORB::create(2000)), matcher_(cv::NORM_HAMMING, true) {}

  // The homography from `from` to `to` coordinates (CV_64F), empty when none was found.
  cv::Mat operator()(const cv::Mat& from, const cv::Mat& to) {
    std::vector<cv::KeyPoint> fromPoints, toPoints;
    cv::Mat fromDescriptors, toDescriptors;
    orb_->detectAndCompute(from, cv::noArray(), fromPoints, fromDescriptors);
    orb_->detectAndCompute(to, cv::noArray(), toPoints, toDescriptors);
    std::vector<cv::DMatch> matches;
    matcher_.match(fromDescriptors, toDescriptors, matches);
    std::vector<cv::Point2f> a, b;
    for (const cv::DMatch& m : matches) {
      a.push_back(fromPoints[m.queryIdx].pt);
      b.push_back(toPoints[m.trainIdx].pt);
    }
    return a.size() >= 4 ? cv::findHomography(a, b, cv::RANSAC, 3.0) : cv::Mat();
  }

 private:
  cv::Ptr<cv::ORB> orb_;
  cv::BFMatcher matcher_;
};

}  // namespace kvrn::bench

#endif  // VQ_BENCH_ORB_HOMOGRAPHY_H
