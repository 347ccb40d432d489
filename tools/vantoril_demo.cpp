// Shows what libvantoril does to a capture, calling it only through its public header: on a
// generated low-light dual-camera burst by default, or on the user's own frames.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "demo_capture.h"
#include "vantoril.h"

namespace {

// The defaults in brackets are typed by hand and must be kept in step with the initial values in
// Options.
const char kUsage[] =
    "usage: vantoril-demo [options]\n"
    "\n"
    "Without options the demo generates a low-light dual-camera burst and runs the library on it.\n"
    "\n"
    "  --colour FILE          a colour frame (repeat, burst order): any image OpenCV reads, or a\n"
    "                         raw NV21 file ending in .nv21 (needs --colour-size)\n"
    "  --mono FILE            a mono frame (repeat, as many as colour frames): an image or a raw\n"
    "                         luma file ending in .y8 (needs --mono-size)\n"
    "  --colour-size WxH      size of raw .nv21 frames\n"
    "  --mono-size WxH        size of raw .y8 frames\n"
    "  --calibration FILE     the camera module's calibration text (default: a built-in one)\n"
    "  --enhance-strength F   tuning values passed to init (defaults in brackets): [0]\n"
    "  --residual-noise-scale F                                               [0.5]\n"
    "  --max-low-correlation F                                                [-1]\n"
    "  --offset-percentile F                                                  [0.95]\n"
    "  --offset-tolerance F                                                   [0.004]\n"
    "  --min-match-score F                                                    [0.9]\n"
    "  --log-values A,B       the two integers init only logs                 [0,0]\n"
    "  --out DIR              output folder                                   [out/demo]\n"
    "  --help                 this text\n";

struct Options {
  std::vector<std::string> colourFiles;
  std::vector<std::string> monoFiles;
  // Both sizes stay 0x0 unless given, which the raw file readers reject; for ordinary image files
  // they are not looked at.
  cv::Size colourSize;
  cv::Size monoSize;
  std::string calibrationFile;
  // The order is shared by tuningNames in parseOptions and by the last six arguments of the init
  // call in main, so a change to one needs the same change in the others.
  float tuning[6] = {0.0f, 0.5f, -1.0f, 0.95f, 0.004f, 0.9f};
  unsigned logValues[2] = {0, 0};
  std::string outDir = "out/demo";
};

// Ends the program with status 2. Being noreturn, it lets callers go on without a return or an
// else after a failed check.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "vantoril-demo: %s\n", message.c_str());
  std::exit(2);
}

float parseFloat(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  // The whole text must be a number: for 0.5x, end stops at the x. An empty text needs its own
  // test, because there end already points at the terminator.
  if (text.empty() || *end != '\0') fail("bad number for " + option + ": " + text);
  return value;
}

cv::Size parseSize(const std::string& text, const std::string& option) {
  int width = 0, height = 0;
  char tail = 0;
  // The extra %c detects trailing characters: 640x480 converts two fields and passes, 640x480p
  // converts three and 640 only one, so both fail.
  if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width <= 0 ||
      height <= 0) {
    fail("bad size for " + option + " (want WIDTHxHEIGHT): " + text);
  }
  return cv::Size(width, height);
}

// Every option except help takes its value from the next argument, so the --name=value form is
// unknown. Repeating --colour or --mono adds a frame; for the others the last one wins.
Options parseOptions(int argc, char** argv) {
  static const char* const tuningNames[6] = {"--enhance-strength", "--residual-noise-scale",
                                             "--max-low-correlation", "--offset-percentile",
                                             "--offset-tolerance", "--min-match-score"};
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    // A new option needs both an entry here and a branch below. With the entry alone it would
    // reach the final else, match no tuning name and be ignored without a message.
    static const char* const valueOptions[] = {"--colour", "--mono", "--colour-size",
                                               "--mono-size", "--calibration", "--out",
                                               "--log-values"};
    bool known = false;
    for (const char* name : valueOptions) known = known || option == name;
    for (const char* name : tuningNames) known = known || option == name;
    if (!known) fail("unknown option " + option + " (see --help)");
    if (i + 1 >= argc) fail("missing value after " + option + " (see --help)");
    // The value is taken as it stands, even with a leading dash, which --max-low-correlation needs
    // for -1.
    const std::string value = argv[++i];
    if (option == "--colour") {
      options.colourFiles.push_back(value);
    } else if (option == "--mono") {
      options.monoFiles.push_back(value);
    } else if (option == "--colour-size") {
      options.colourSize = parseSize(value, option);
    } else if (option == "--mono-size") {
      options.monoSize = parseSize(value, option);
    } else if (option == "--calibration") {
      options.calibrationFile = value;
    } else if (option == "--out") {
      options.outDir = value;
    } else if (option == "--log-values") {
      if (std::sscanf(value.c_str(), "%u,%u", &options.logValues[0], &options.logValues[1]) != 2) {
        fail("bad value for --log-values (want A,B): " + value);
      }
    } else {
      for (int k = 0; k < 6; ++k) {
        if (option == tuningNames[k]) options.tuning[k] = parseFloat(value, option);
      }
    }
  }
  return options;
}

// Returns at least one frame pair, with equal counts of colour and mono frames, or ends the
// program through fail. main relies on this when it reads frame 0.
demo::Capture loadCapture(const Options& options) {
  if (options.colourFiles.empty() && options.monoFiles.empty()) {
    std::printf("input: generated low-light dual-camera burst, 5 frames of 1280x960\n");
    // Five frames include frame 2, the one in which the object has moved.
    demo::Capture capture = demo::makeSyntheticCapture(1280, 960, 5);
    std::string error;
    if (!options.calibrationFile.empty() &&
        !demo::readTextFile(options.calibrationFile, capture.calibration, error)) {
      fail(error);
    }
    return capture;
  }
  // Also catches the case where only one of the two kinds was given.
  if (options.colourFiles.size() != options.monoFiles.size()) {
    fail("give as many --mono frames as --colour frames");
  }
  demo::Capture capture;
  std::string error;
  for (size_t i = 0; i < options.colourFiles.size(); ++i) {
    demo::Nv21Image colour;
    cv::Mat mono;
    // The second reader runs only if the first succeeded, so error holds the message of the one
    // that failed.
    if (!demo::readColourFrame(options.colourFiles[i], options.colourSize, colour, error) ||
        !demo::readMonoFrame(options.monoFiles[i], options.monoSize, mono, error)) {
      fail(error);
    }
    // main hands the library one size and one stride per plane, taken from frame 0, for the whole
    // burst. Colour and mono may still differ from each other. Colour sizes are compared after the
    // trim to even.
    if (i > 0 && (colour.y.size() != capture.colour[0].y.size() ||
                  mono.size() != capture.mono[0].size())) {
      fail("frame " + std::to_string(i) + " has another size than frame 0");
    }
    // Copying a cv::Mat shares its pixels. The frames stay separate because colour and mono are
    // new objects on every pass.
    capture.colour.push_back(colour);
    capture.mono.push_back(mono);
  }
  if (options.calibrationFile.empty()) {
    capture.calibration = demo::defaultCalibrationText();
  } else if (!demo::readTextFile(options.calibrationFile, capture.calibration, error)) {
    fail(error);
  }
  std::printf("input: %zu frames, colour %dx%d, mono %dx%d\n", capture.colour.size(),
              capture.colour[0].y.cols, capture.colour[0].y.rows, capture.mono[0].cols,
              capture.mono[0].rows);
  return capture;
}

// Runs from construction and is never stopped, so it can be read repeatedly. The steady clock
// keeps the result free of changes to the system time.
class Stopwatch {
 public:
  double milliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void writePng(const std::string& dir, const std::string& name, const cv::Mat& image) {
  const std::string path = dir + "/" + name;
  if (!cv::imwrite(path, image)) fail("cannot write " + path);
}

cv::Mat labelled(const cv::Mat& bgr, const std::string& label, cv::Size size) {
  cv::Mat tile;
  cv::resize(bgr, tile, size, 0, 0, cv::INTER_AREA);
  // hconcat needs tiles of the same type and height, so grey images become BGR here and the caller
  // passes one size for all.
  if (tile.channels() == 1) cv::cvtColor(tile, tile, cv::COLOR_GRAY2BGR);
  // Drawn after the resize, so the label has the same height on every tile whatever the source
  // size.
  cv::putText(tile, label, cv::Point(8, 24), cv::FONT_HERSHEY_SIMPLEX, 0.7,
              cv::Scalar(0, 255, 255), 2, cv::LINE_AA);
  return tile;
}

// The library reports the fusion mode it chose only in its log, which goes to stderr off Android:
// run fn with stderr going to a temporary file, then pass the lines on and return them.
template <typename Fn>
std::string withStderrCaptured(Fn fn) {
  std::fflush(stderr);
  FILE* captured = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  // Without a temporary file or a saved descriptor, fn still runs and logs straight to stderr. The
  // empty return makes loggedMode answer -1.
  if (captured == nullptr || saved < 0) {
    fn();
    return {};
  }
  // Redirecting the descriptor rather than the stream also catches code that writes to descriptor
  // 2 directly. It acts on the whole process, so output from other threads during fn is captured
  // too.
  dup2(fileno(captured), STDERR_FILENO);
  fn();
  // Must come before the descriptor is restored, or text still buffered would miss the file.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  // The redirected descriptor shares its file position with captured, which therefore stands at
  // the end after fn has written.
  std::rewind(captured);
  // c is an int so that a byte of 0xFF is not mistaken for EOF.
  for (int c = std::fgetc(captured); c != EOF; c = std::fgetc(captured)) text += static_cast<char>(c);
  std::fclose(captured);
  std::fputs(text.c_str(), stderr);
  return text;
}

// The last "Mode N" line under the library's "lx" tag, or -1.
int loggedMode(const std::string& log) {
  std::istringstream lines(log);
  int mode = -1;
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "E/lx: Mode ";
    // The length test makes sure there is a character after the prefix. Only that one is read:
    // "E/lx: Mode 2" gives 2. Later matches overwrite earlier ones.
    if (line.compare(0, prefix.size(), prefix) == 0 && line.size() > prefix.size()) {
      mode = line[prefix.size()] - '0';
    }
  }
  return mode;
}

const char* modeMeaning(int mode) {
  switch (mode) {
    case 0: return "colour only (the mono frame could not be used)";
    case 1: return "low-resolution detail transfer (parallax, views agree)";
    case 2: return "disparity-aware fusion (no parallax)";
    default: return "no fusion";
  }
}

}  // namespace

// Loads the capture, writes the inputs as PNG files, runs init and process on the whole burst,
// then tries the single shot on frame 0 and puts the results side by side. Options and input are
// checked before the output folder is created, so a bad command line leaves no folder behind.
int main(int argc, char** argv) {
  // The library logs to stderr: keep the two streams in order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = parseOptions(argc, argv);
  const demo::Capture capture = loadCapture(options);
  std::error_code ignored;
  // The error code overload does not throw, and its result can be ignored because the directory
  // test that follows decides, also for a folder that already existed.
  std::filesystem::create_directories(options.outDir, ignored);
  if (!std::filesystem::is_directory(options.outDir)) fail("cannot create " + options.outDir);
  std::printf("libvantoril %s, output folder: %s\n", vqcommon_jtQq0GW21f(),
              std::filesystem::absolute(options.outDir).c_str());

  const size_t frames = capture.colour.size();
  const demo::Nv21Image& colour0 = capture.colour[0];
  const cv::Mat& mono0 = capture.mono[0];
  // These tables only borrow: they point into capture and the metadata vectors, which must stay
  // alive and unchanged while the library uses them.
  std::vector<const unsigned char*> colourY, colourUV, monoY;
  std::vector<std::vector<float>> colourMeta, monoMeta;
  for (size_t i = 0; i < frames; ++i) {
    colourY.push_back(capture.colour[i].y.data);
    colourUV.push_back(capture.colour[i].uv.data);
    monoY.push_back(capture.mono[i].data);
    const cv::Mat& y = capture.colour[i].y;
    const cv::Mat& m = capture.mono[i];
    colourMeta.push_back({0, 0, float(y.cols), float(y.rows), 1});
    // Mono entries carry a sixth value, the sharpness, after the five that colour entries have. A
    // 1280x960 frame starts with 0, 0, 1280, 960, 1.
    monoMeta.push_back({0, 0, float(m.cols), float(m.rows), 1, demo::hostSharpness(m)});
    writePng(options.outDir, "input_colour_" + std::to_string(i) + ".png",
             demo::bgrFromNv21(capture.colour[i]));
    writePng(options.outDir, "input_mono_" + std::to_string(i) + ".png", m);
  }
  std::vector<const float*> colourMetaPointers, monoMetaPointers;
  for (size_t i = 0; i < frames; ++i) {
    colourMetaPointers.push_back(colourMeta[i].data());
    monoMetaPointers.push_back(monoMeta[i].data());
  }

  kvrn::VantorilProcess process;
  Stopwatch initTime;
  process._6e9YUjdsEf(static_cast<unsigned>(frames), colourY.data(), colourUV.data(),
                      colour0.y.cols, colour0.y.rows, colour0.y.step, colour0.uv.step,
                      colourMetaPointers.data(), monoY.data(), mono0.cols, mono0.rows, mono0.step,
                      monoMetaPointers.data(), capture.calibration.data(),
                      static_cast<unsigned>(capture.calibration.size()), options.logValues[0],
                      options.logValues[1], options.tuning[0], options.tuning[1],
                      options.tuning[2], options.tuning[3], options.tuning[4], options.tuning[5]);
  // Init reports failure through this pointer, so it has to be tested before the engine is used.
  if (process.impl == nullptr) fail("init built no engine: the calibration text is incomplete");
  std::printf("init: engine built (%.1f ms)\n", initTime.milliseconds());

  // Starts as black, with luma 0 and neutral chroma 128, so areas the library leaves unwritten do
  // not show random memory.
  demo::Nv21Image result{cv::Mat(colour0.y.size(), CV_8UC1, cv::Scalar(0)),
                         cv::Mat(colour0.uv.size(), CV_8UC2, cv::Scalar(128, 128))};
  // The output size goes in through members rather than arguments. It must match the planes
  // allocated for result above.
  process.outHeight = colour0.y.rows;
  process.outWidth = colour0.y.cols;
  // Starting at zero keeps the rectangle empty if the call does not fill it in, and the empty case
  // is handled where shown is chosen.
  unsigned x = 0, y = 0, width = 0, height = 0;
  int produced = 0;
  Stopwatch processTime;
  const std::string processLog = withStderrCaptured([&] {
    produced = process._w992DfTESf(result.y.data, result.uv.data, result.y.step, result.uv.step,
                                   x, y, width, height);
  });
  // Includes the time spent redirecting, reading back and repeating the log, not just the library
  // call.
  const double processMs = processTime.milliseconds();
  const int mode = loggedMode(processLog);
  if (!produced) {
    std::printf("process: nothing produced (%.1f ms)\n", processMs);
  } else if (mode < 0) {
    // A dark scene passes colour frame 0 through unchanged over the whole plane.
    std::printf("process: dark scene, colour frame 0 passed through, rectangle (%u, %u, %u, %u)"
                " (%.1f ms)\n",
                x, y, width, height, processMs);
  } else {
    std::printf("process: Mode %d, %s; fused result in rectangle (%u, %u, %u, %u) (%.1f ms)\n",
                mode, modeMeaning(mode), x, y, width, height, processMs);
  }
  process._n3CLqZqB74();
  // The output was written to planes owned by result, so it can be read after the call above.
  const cv::Mat resultBgr = demo::bgrFromNv21(result);
  writePng(options.outDir, "result_process.png", resultBgr);
  // What the host shows: the reported rectangle of the result.
  const cv::Rect reported(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                          static_cast<int>(height));
  // An empty rectangle, or no result, falls back to the whole plane, because an empty image could
  // not be written or resized.
  const cv::Mat shown = produced && !reported.empty() ? resultBgr(reported).clone() : resultBgr;
  writePng(options.outDir, "result_fused.png", shown);

  // The single shot registers colour frame 0 onto mono frame 0 when they share a geometry.
  cv::Mat warpedBgr;
  if (colour0.y.size() == mono0.size()) {
    // The single shot writes to planes of the same size as its input, so the luma and chroma
    // strides passed for the input fit the output too.
    demo::Nv21Image warped{cv::Mat(colour0.y.size(), CV_8UC1), cv::Mat(colour0.uv.size(), CV_8UC2)};
    // The three luma planes share one stride: all are packed here.
    cv::Mat refPacked = mono0.clone();
    cv::Mat movPacked = colour0.y.clone();
    // As printed below: the first four values are the valid rectangle, the fifth is non-zero when
    // the registration was accepted, and the sixth is the sharpness.
    float shot[6] = {};
    Stopwatch shotTime;
    vantoril_Uj9y4IUePe(refPacked.data, movPacked.data, colour0.uv.data, colour0.y.cols,
                        colour0.y.rows, movPacked.step, colour0.uv.step, warped.y.data,
                        warped.uv.data, shot);
    std::printf("single shot: registration %s, valid rectangle (%g, %g, %g, %g), sharpness %.2f"
                " (%.1f ms)\n",
                shot[4] != 0.0f ? "accepted" : "rejected", shot[0], shot[1], shot[2], shot[3],
                shot[5], shotTime.milliseconds());
    warpedBgr = demo::bgrFromNv21(warped);
    writePng(options.outDir, "result_single_shot.png", warpedBgr);
  } else {
    std::printf("single shot: skipped (colour and mono frames differ in size)\n");
  }

  // Multiplying before dividing keeps the aspect ratio in integers: 640 * 960 / 1280 = 480,
  // whereas 960 / 1280 alone would give 0.
  const cv::Size tile(640, 640 * colour0.y.rows / colour0.y.cols);
  const std::string resultLabel = !produced   ? "process: nothing produced"
                                  : mode < 0  ? "dark scene: passed through"
                                              : "fused result, Mode " + std::to_string(mode);
  std::vector<cv::Mat> tiles = {labelled(demo::bgrFromNv21(colour0), "colour frame 0", tile),
                                labelled(mono0, "mono frame 0", tile),
                                labelled(shown, resultLabel, tile)};
  // warpedBgr stays empty when the single shot was skipped, and the comparison then has three
  // tiles instead of four.
  if (!warpedBgr.empty()) tiles.push_back(labelled(warpedBgr, "single shot", tile));
  cv::Mat comparison;
  cv::hconcat(tiles, comparison);
  writePng(options.outDir, "comparison.png", comparison);
  std::printf("wrote %zu input images, the results and comparison.png\n", 2 * frames);
  // A run in which process produced nothing still ends with status 0; status 2 comes from fail.
  return 0;
}
