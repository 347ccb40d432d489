// The format exports against what a camera engineer would otherwise call: libyuv's single-threaded
// converters and OpenCV on as many threads as our pool.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/thread_pool.h"
#include "peer_report.h"
#include "vantoril.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

struct Nv21Frame {
  cv::Mat y;
  cv::Mat uv;
  cv::Mat packed;  // Y rows then VU rows in one buffer, the layout cvtColor reads
  cv::Mat rgba;
  Nv21Frame(int width, int height)
      : y(height, width, CV_8UC1),
        uv(height / 2, width / 2, CV_8UC2),
        packed(height * 3 / 2, width, CV_8UC1),
        rgba(height, width, CV_8UC4) {
    cv::randu(y, 0, 256);
    cv::randu(uv, 0, 256);
    cv::randu(rgba, 0, 256);
    y.copyTo(packed.rowRange(0, height));
    uv.reshape(1, height / 2).copyTo(packed.rowRange(height, packed.rows));
  }
};

Nv21Frame& frame() {
  static Nv21Frame f(frameWidth(), frameHeight());
  return f;
}

unsigned stride(const cv::Mat& m) { return static_cast<unsigned>(m.step[0]); }

void Nv21ToRgbaOurs(benchmark::State& state) {
  Nv21Frame& f = frame();
  for (auto _ : state) {
    vqcommon_OXEGJHWLJa(f.y.data, f.uv.data, f.y.cols, f.y.rows, stride(f.y), stride(f.uv),
                        f.rgba.data, stride(f.rgba));
    benchmark::ClobberMemory();
  }
}

// libyuv's ABGR is R, G, B, A in memory: the byte order of our RGBA.
void Nv21ToRgbaLibyuv(benchmark::State& state) {
  Nv21Frame& f = frame();
  for (auto _ : state) {
    libyuv::NV21ToABGR(f.y.data, f.y.step, f.uv.data, f.uv.step, f.rgba.data, f.rgba.step,
                       f.y.cols, f.y.rows);
    benchmark::ClobberMemory();
  }
}

void Nv21ToRgbaOpenCv(benchmark::State& state) {
  Nv21Frame& f = frame();
  for (auto _ : state) {
    cv::cvtColor(f.packed, f.rgba, cv::COLOR_YUV2RGBA_NV21);
    benchmark::ClobberMemory();
  }
}

void RgbaToNv21Ours(benchmark::State& state) {
  Nv21Frame& f = frame();
  for (auto _ : state) {
    vqcommon_3QHx3Ewwnl(f.rgba.data, f.y.cols, f.y.rows, stride(f.rgba), f.y.data, f.uv.data,
                        stride(f.y), stride(f.uv));
    benchmark::ClobberMemory();
  }
}

void RgbaToNv21Libyuv(benchmark::State& state) {
  Nv21Frame& f = frame();
  for (auto _ : state) {
    libyuv::ABGRToNV21(f.rgba.data, f.rgba.step, f.y.data, f.y.step, f.uv.data, f.uv.step,
                       f.y.cols, f.y.rows);
    benchmark::ClobberMemory();
  }
}

// Half size in both directions: the preview a host typically asks for.
struct HalfSize {
  cv::Mat y;
  cv::Mat uv;
  explicit HalfSize(const Nv21Frame& f)
      : y(f.y.rows / 2, f.y.cols / 2, CV_8UC1), uv(f.y.rows / 4, f.y.cols / 4, CV_8UC2) {}
};

void ResizeNv21Ours(benchmark::State& state) {
  Nv21Frame& f = frame();
  HalfSize out(f);
  for (auto _ : state) {
    vqcommon_xqO2U0T3wU(f.y.data, f.uv.data, f.y.cols, f.y.rows, stride(f.y), stride(f.uv),
                        out.y.data, out.uv.data, out.y.cols, out.y.rows, stride(out.y),
                        stride(out.uv));
    benchmark::ClobberMemory();
  }
}

void ResizeNv21OpenCv(benchmark::State& state) {
  Nv21Frame& f = frame();
  HalfSize out(f);
  for (auto _ : state) {
    cv::resize(f.y, out.y, out.y.size(), 0, 0, cv::INTER_AREA);
    cv::resize(f.uv, out.uv, out.uv.size(), 0, 0, cv::INTER_AREA);
    benchmark::ClobberMemory();
  }
}

void ResizeNv21Libyuv(benchmark::State& state) {
  Nv21Frame& f = frame();
  HalfSize out(f);
  for (auto _ : state) {
    // NV12Scale treats the chroma as UV pairs; for a resize the order of the pair does not matter.
    libyuv::NV12Scale(f.y.data, f.y.step, f.uv.data, f.uv.step, f.y.cols, f.y.rows, out.y.data,
                      out.y.step, out.uv.data, out.uv.step, out.y.cols, out.y.rows,
                      libyuv::kFilterBox);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // OpenCV peers on as many threads as our pool; OpenCV calls inside the library then use as many.
  cv::setNumThreads(kvrn::kPoolWorkers);
  const struct {
    const char* name;
    void (*function)(benchmark::State&);
  } benchmarks[] = {
      {"Nv21ToRgba/vantoril", Nv21ToRgbaOurs},
      {"Nv21ToRgba/libyuv-NV21ToABGR", Nv21ToRgbaLibyuv},
      {"Nv21ToRgba/opencv-cvtColor", Nv21ToRgbaOpenCv},
      {"RgbaToNv21/vantoril", RgbaToNv21Ours},
      {"RgbaToNv21/libyuv-ABGRToNV21", RgbaToNv21Libyuv},
      {"ResizeNv21Half/vantoril", ResizeNv21Ours},
      {"ResizeNv21Half/opencv-resize-area", ResizeNv21OpenCv},
      {"ResizeNv21Half/libyuv-NV12Scale-box", ResizeNv21Libyuv},
  };
  for (const auto& b : benchmarks) {
    kvrn::bench::frameBenchmark(benchmark::RegisterBenchmark(b.name, b.function));
  }
  return kvrn::bench::runWithPeerReport(argc, argv);
}
