/*
 * Registers generated moving frames to a reference under a known transform and checks the
 * transform, the warped planes and the valid rectangle that come back. Where the transform itself
 * matters, detail::registerToReference is called beside alignFrameToReference, which does not
 * return it. Expected planes and rectangles come from warpNv21 and computeValidRect, so a change
 * in those moves expectation and result together. A rejected pair has to give false, a copy of the
 * moving frame and the full-frame rectangle.
 */
#include "registration/align_frame_to_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "registration/compute_valid_rect.h"
#include "registration/warp_nv21.h"
#include "support/synthetic_scene.h"
#include "vantoril.h"

namespace kvrn {
namespace {

cv::Mat translation(double tx, double ty) {
  return (cv::Mat_<double>(3, 3) << 1, 0, tx, 0, 1, ty, 0, 0, 1);
}

cv::Mat knownHomography() {
  // Small rotation, scale about 1.01, sub-pixel shift and slight perspective.
  const double a = 0.006, s = 1.01;
  // The perspective terms stay small: at the far corner of 640x480 the divisor is 1 + 639 * 4e-6 -
  // 479 * 3e-6, about 1.0011.
  return (cv::Mat_<double>(3, 3) << s * std::cos(a), -s * std::sin(a), 3.4, s * std::sin(a),
          s * std::cos(a), -2.7, 4e-6, -3e-6, 1);
}

// Makes a half-size plane of interleaved chroma pairs filled with seeded noise from 0 to 255, as
// the upper bound of 256 is exclusive. Integer division drops an odd last row, so a luma height of
// 481 gives 240 chroma rows.
cv::Mat chromaFor(cv::Size luma, uint64_t seed) {
  cv::Mat uv(luma.height / 2, luma.width / 2, CV_8UC2);
  cv::RNG rng(seed);
  rng.fill(uv, cv::RNG::UNIFORM, 0, 256);
  return uv;
}

struct Errors {
  double rms = 0, largest = 0;
};

// Maps a 21 x 21 grid, spanning the first to the last pixel index in both directions, through both
// matrices and measures the distances between the two images of each point. This judges the
// matrices by their effect in pixels, which comparing their entries would not show.
Errors reprojection(const cv::Mat& estimate, const cv::Mat& truth, cv::Size size) {
  std::vector<cv::Point2f> grid, e, t;
  for (int y = 0; y <= 20; ++y) {
    for (int x = 0; x <= 20; ++x) {
      grid.emplace_back(x * (size.width - 1) / 20.0f, y * (size.height - 1) / 20.0f);
    }
  }
  cv::perspectiveTransform(grid, e, estimate);
  cv::perspectiveTransform(grid, t, truth);
  Errors err;
  for (size_t i = 0; i < grid.size(); ++i) {
    const double d = cv::norm(e[i] - t[i]);
    err.rms += d * d;
    err.largest = std::max(err.largest, d);
  }
  err.rms = std::sqrt(err.rms / grid.size());
  return err;
}

// Size and type are compared first, because cv::norm raises an error for matrices that do not
// match; the short circuit keeps it from being reached then.
bool identical(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

TEST(AlignFrameToReference, KnownHomographyIsRecoveredAndWarped) {
  for (cv::Size size : {cv::Size(640, 480), cv::Size(1600, 1200)}) {
    const cv::Mat truth = knownHomography();
    const test::ViewPair views = test::viewPair(size, truth, 61);
    cv::Mat t;
    // The transform found here also builds the expected output below, so the exact comparison
    // relies on alignFrameToReference arriving at the same transform for the same input.
    ASSERT_TRUE(detail::registerToReference(views.reference, views.moving, t)) << size;
    const Errors err = reprojection(t, truth, size);
    EXPECT_LE(err.rms, 0.3) << size;
    EXPECT_LE(err.largest, 1.0) << size;

    const cv::Mat uv = chromaFor(size, 62);
    cv::Mat outY, outUV;
    cv::Rect rect;
    ASSERT_TRUE(alignFrameToReference(views.reference, views.moving, uv, outY, outUV, rect));
    // The output is the warp under the accepted transform, and the rectangle its covered part.
    cv::Mat t32, expectedY, expectedUV;
    t.convertTo(t32, CV_32F);
    warpNv21(views.moving, uv, expectedY, expectedUV, t32, cv::Size());
    EXPECT_TRUE(identical(outY, expectedY)) << size;
    EXPECT_TRUE(identical(outUV, expectedUV)) << size;
    // The corners mapped back through the inverse can lie outside the output, so the rectangle is
    // clipped to the frame.
    const cv::Rect frame(cv::Point(), size);
    EXPECT_EQ(rect, computeValidRect(frame, t, true) & frame) << size;
    // Registered: inside the rectangle the output is the reference's content.
    cv::Mat scaled;
    // The warp scales values by 254/256, for example 200 to about 198, so the reference is scaled
    // alike before the mean difference per pixel is taken.
    views.reference.convertTo(scaled, CV_8U, 254.0 / 256.0);
    EXPECT_LT(cv::norm(outY(rect), scaled(rect), cv::NORM_L1) / rect.area(), 6.0) << size;
  }
}

TEST(AlignFrameToReference, IntegerShiftIsFoundExactly) {
  const cv::Size size(640, 480);
  // moving(x + 8, y + 4) = reference(x, y).
  const test::ViewPair views = test::viewPair(size, translation(8, 4), 63);
  cv::Mat t;
  ASSERT_TRUE(detail::registerToReference(views.reference, views.moving, t));
  EXPECT_LE(reprojection(t, translation(8, 4), size).largest, 0.01) << t;
  cv::Mat outY;
  cv::Rect rect;
  ASSERT_TRUE(
      alignFrameToReference(views.reference, views.moving, cv::noArray(), outY, cv::noArray(),
                            rect));
  // Output (x, y) reads moving (x + 8, y + 4), so the last column, 639, is reached at x = 631 and
  // the last row, 479, at y = 475. The tolerance of 1 allows for a shift slightly off the whole
  // number before the corners become integers.
  EXPECT_NEAR(rect.x, 0, 1);
  EXPECT_NEAR(rect.y, 0, 1);
  EXPECT_NEAR(rect.width, size.width - 9, 1);
  EXPECT_NEAR(rect.height, size.height - 5, 1);
}

TEST(AlignFrameToReference, EqualFramesGiveIdentityWarp) {
  const cv::Mat frame = test::texturedScene({320, 240}, 64);
  cv::Mat outY;
  cv::Rect rect;
  ASSERT_TRUE(alignFrameToReference(frame, frame, cv::noArray(), outY, cv::noArray(), rect));
  cv::Mat identityWarp;
  warpNv21(frame, cv::noArray(), identityWarp, cv::noArray(), cv::Mat::eye(3, 3, CV_32F),
           cv::Size());
  // Accepted with a transform so close to the identity that the warp gives the same bytes
  // (values x254/256, last column and row 0) nearly everywhere.
  EXPECT_LT(cv::countNonZero(outY != identityWarp), frame.total() / 100);
  EXPECT_EQ(rect, cv::Rect(0, 0, 319, 239));
}

TEST(AlignFrameToReference, RejectedRegistrationCopiesTheMovingFrame) {
  const cv::Size size(640, 480);
  const cv::Mat flat(size, CV_8UC1, cv::Scalar(120));
  // 12% of the larger side moves every corner past the 10% limit.
  const test::ViewPair far = test::viewPair(size, translation(0.12 * 640, 0), 65);
  struct Case {
    const char* name;
    cv::Mat ref, mov;
  };
  const Case cases[] = {
      {"featureless pair", flat, flat},
      {"shift of 12 percent", far.reference, far.moving},
      {"frames of different sizes", far.reference(cv::Rect(0, 0, 600, 480)).clone(), far.moving},
  };
  for (const Case& c : cases) {
    const cv::Mat uv = chromaFor(size, 66);
    // The outputs already have the right size and type, so the result can be written without a new
    // allocation; the saved data pointers show whether the caller's buffers were kept.
    cv::Mat outY(size, CV_8UC1, cv::Scalar(1)), outUV(uv.size(), CV_8UC2, cv::Scalar(1, 1));
    const uint8_t* planes[2] = {outY.data, outUV.data};
    cv::Rect rect;
    EXPECT_FALSE(alignFrameToReference(c.ref, c.mov, uv, outY, outUV, rect)) << c.name;
    EXPECT_TRUE(identical(outY, c.mov)) << c.name;
    EXPECT_TRUE(identical(outUV, uv)) << c.name;
    EXPECT_EQ(outY.data, planes[0]) << "written in place";
    EXPECT_EQ(outUV.data, planes[1]) << "written in place";
    EXPECT_EQ(rect, cv::Rect(0, 0, 640, 480)) << c.name;
  }
}

TEST(AlignFrameToReference, SingleShotExportReportsRejectionOfFlatPair) {
  const int width = 320, height = 240;
  // Both frames are flat, so there is nothing to register. Their values differ from each other and
  // from the zeroed outputs, which tells a copy of the moving frame from one of the reference or
  // from no write.
  const std::vector<uint8_t> ref(width * height, 90), mov(width * height, 100),
      movUV(width * height / 2, 140);
  std::vector<uint8_t> outY(width * height, 0), outUV(width * height / 2, 0);
  // The -1 entries make an unwritten result visible: after the call the first four must hold the
  // full-frame rectangle as x, y, width and height.
  float result[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(vantoril_Uj9y4IUePe(ref.data(), mov.data(), movUV.data(), width, height, width,
                                width, outY.data(), outUV.data(), result),
            1);
  EXPECT_EQ(outY, mov);
  EXPECT_EQ(outUV, movUV);
  EXPECT_EQ(result[0], 0.0f);
  EXPECT_EQ(result[1], 0.0f);
  EXPECT_EQ(result[2], 320.0f);
  EXPECT_EQ(result[3], 240.0f);
  EXPECT_EQ(result[4], 0.0f);
}

TEST(AlignFrameToReference, RepeatedRunsAreBitIdentical) {
  const cv::Size size(640, 480);
  const test::ViewPair views = test::viewPair(size, knownHomography(), 67);
  const cv::Mat uv = chromaFor(size, 68);
  cv::Mat y1, uv1, y2, uv2;
  cv::Rect r1, r2;
  ASSERT_TRUE(alignFrameToReference(views.reference, views.moving, uv, y1, uv1, r1));
  ASSERT_TRUE(alignFrameToReference(views.reference, views.moving, uv, y2, uv2, r2));
  EXPECT_TRUE(identical(y1, y2));
  EXPECT_TRUE(identical(uv1, uv2));
  EXPECT_EQ(r1, r2);
}

TEST(AlignFrameToReference, OutputPlanesMayBeTheInputPlanes) {
  const cv::Size size(640, 480);
  const test::ViewPair views = test::viewPair(size, knownHomography(), 69);
  const cv::Mat uv = chromaFor(size, 70);
  cv::Mat expectedY, expectedUV;
  cv::Rect expectedRect, rect;
  ASSERT_TRUE(
      alignFrameToReference(views.reference, views.moving, uv, expectedY, expectedUV,
                            expectedRect));
  // Works on clones because the call overwrites its own input. The expected planes were made with
  // separate buffers, so the test fails if the warp reads pixels it has already replaced.
  cv::Mat y = views.moving.clone(), c = uv.clone();
  ASSERT_TRUE(alignFrameToReference(views.reference, y, c, y, c, rect));
  EXPECT_TRUE(identical(y, expectedY));
  EXPECT_TRUE(identical(c, expectedUV));
  EXPECT_EQ(rect, expectedRect);
}

TEST(AlignFrameToReference, OddHeightWritesEveryRow) {
  const cv::Size size(640, 481);
  // moving(x - 8, y - 4) = reference(x, y): the last output row reads moving row 476.
  const test::ViewPair views = test::viewPair(size, translation(-8, -4), 71);
  // The 0xEE fill makes a row that the warp skips stand out from image content.
  cv::Mat outY(size, CV_8UC1, cv::Scalar(0xEE));
  const cv::Mat uv = chromaFor(size, 72);
  cv::Mat outUV;
  cv::Rect rect;
  ASSERT_TRUE(alignFrameToReference(views.reference, views.moving, uv, outY, outUV, rect));
  EXPECT_EQ(outUV.size(), cv::Size(320, 240));
  // The corners map to a rectangle starting at y = 4 with height 480; its bottom at 484 is clipped
  // to the frame's 481.
  EXPECT_EQ(rect.y + rect.height, 481) << "the rectangle includes the last row";
  cv::Mat lastRow;
  views.moving.row(476).colRange(0, 631).convertTo(lastRow, CV_8U, 254.0 / 256.0);
  // Nearly exact: the refined shift may differ from (-8, -4) by a fraction of 1/256 pixel.
  EXPECT_LE(cv::norm(outY.row(480).colRange(8, 639), lastRow.colRange(0, 631), cv::NORM_INF),
            1.0);
}

TEST(AlignFrameToReference, WithoutChromaOnlyLumaIsWritten) {
  const test::ViewPair views = test::viewPair({320, 240}, translation(3, 2), 73);
  // The caller's chroma plane is filled with 7 to show that it stays untouched when no chroma
  // input is given.
  cv::Mat outY, outUV(120, 160, CV_8UC2, cv::Scalar(7, 7));
  cv::Rect rect;
  EXPECT_TRUE(alignFrameToReference(views.reference, views.moving, cv::noArray(), outY, outUV,
                                    rect));
  EXPECT_EQ(outY.size(), cv::Size(320, 240));
  // reshape(1) views the pairs as single-channel bytes, which countNonZero requires.
  EXPECT_EQ(cv::countNonZero(outUV.reshape(1) != 7), 0);
}

}  // namespace
}  // namespace kvrn
