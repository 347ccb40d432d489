// The capture the demo feeds the library: a generated low-light dual-camera burst, or the user's
// own frames read from image or raw files.
#ifndef VQ_TOOLS_DEMO_CAPTURE_H
#define VQ_TOOLS_DEMO_CAPTURE_H

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace demo {

struct Nv21Image {
  cv::Mat y;   // CV_8UC1, width x height
  cv::Mat uv;  // CV_8UC2, interleaved V then U, half size
};

struct Capture {
  std::vector<Nv21Image> colour;
  std::vector<cv::Mat> mono;  // CV_8UC1
  std::string calibration;
};

// A textured scene (edges, flat areas, colour) seen by both sensors with a small horizontal
// parallax, in frames frames with low-light noise and one object that moves in one frame.
Capture makeSyntheticCapture(int width, int height, int frames);

// A calibration text with every key the library needs; both focal lengths equal.
std::string defaultCalibrationText();

// Mean squared gradient of a luma plane: the host-side sharpness of frames after the first.
float hostSharpness(const cv::Mat& luma);

// BGR or grey pixels to NV21 through the library's RGBA conversion.
Nv21Image nv21FromBgr(const cv::Mat& bgr);
cv::Mat bgrFromNv21(const Nv21Image& image);

// Reads an image file (anything OpenCV opens) as NV21, or a raw .nv21 file of the given size.
// Returns false with a message on failure.
bool readColourFrame(const std::string& path, cv::Size rawSize, Nv21Image& image,
                     std::string& error);
// Reads an image file as luma, or a raw .y8 file of the given size.
bool readMonoFrame(const std::string& path, cv::Size rawSize, cv::Mat& luma, std::string& error);
bool readTextFile(const std::string& path, std::string& text, std::string& error);

}  // namespace demo

#endif  // VQ_TOOLS_DEMO_CAPTURE_H
