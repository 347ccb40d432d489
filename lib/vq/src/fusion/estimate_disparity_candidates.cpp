/*
 * Turns block matches between the colour luma and the mono plane into a short list of shifts to
 * try and a verdict on how small the shifts are. The signed offsets feed a weighted histogram that
 * yields the list, while their magnitudes feed a percentile test. Both helpers index into sorted,
 * non-empty lists, which the entry function guarantees by sorting and by its minimum pair count.
 */
#include "fusion/estimate_disparity_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fusion/match_strong_blocks.h"

namespace kvrn {

namespace {

constexpr size_t kMinPairs = 10;
constexpr size_t kMaxCandidates = 10;  // 0 and nine measured disparities
constexpr long kMaxVoteBonus = 8;      // larger offsets vote more, up to this

struct Vote {
  long votes;
  long index;  // offset - smallest offset
};

}  // namespace

namespace detail {

std::vector<float> voteDisparities(const std::vector<float>& sortedOffsets) {
  std::vector<long> rounded(sortedOffsets.size());
  std::transform(sortedOffsets.begin(), sortedOffsets.end(), rounded.begin(),
                 [](float d) { return std::lroundf(d); });
  // Rounding keeps the ascending order, so the two ends bound the table: -3 to 5 gives nine
  // entries.
  const long smallest = rounded.front();
  std::vector<Vote> table(rounded.back() - smallest + 1);
  for (size_t i = 0; i < table.size(); ++i) table[i] = {0, static_cast<long>(i)};
  // A match at offset 3 adds 4 votes, one at 12 adds 9.
  for (long d : rounded) table[d - smallest].votes += std::min(std::labs(d), kMaxVoteBonus) + 1;
  // Equal votes keep the smaller offset first.
  std::stable_sort(table.begin(), table.end(),
                   [](const Vote& x, const Vote& y) { return x.votes > y.votes; });

  std::vector<float> candidates = {0.0f};
  for (const Vote& entry : table) {
    const long offset = entry.index + smallest;
    if (std::labs(offset) > kMaxCandidateDisparity || offset == 0) continue;
    // The order is descending, so after an entry without votes none has any.
    if (entry.votes == 0 || candidates.size() == kMaxCandidates) break;
    // Colour x 105 matching mono x 100 is offset 5, hence candidate -5: 100 - (-5) = 105.
    candidates.push_back(static_cast<float>(-offset));
  }
  return candidates;
}

float percentileOf(const std::vector<float>& sorted, float percentile) {
  const float p = std::isnan(percentile) ? 1.0f : std::clamp(percentile, 0.0f, 1.0f);
  const int count = static_cast<int>(sorted.size());
  return sorted[std::min(static_cast<int>(p * static_cast<float>(count)), count - 1)];
}

}  // namespace detail

bool estimateDisparityCandidates(const cv::Mat& a, const cv::Mat& b,
                                 std::vector<float>& candidates, bool narrow, float percentile,
                                 float tolerance, float minScore) {
  candidates.clear();
  std::vector<cv::Point2f> pointsA, pointsB;
  matchStrongBlocks(a, b, minScore, narrow, pointsA, pointsB);
  if (pointsA.size() < kMinPairs) return false;

  std::vector<float> offsets(pointsA.size()), magnitudes(pointsA.size());
  for (size_t i = 0; i < pointsA.size(); ++i) {
    offsets[i] = pointsA[i].x - pointsB[i].x;
    magnitudes[i] = std::fabs(offsets[i]);
  }
  std::sort(offsets.begin(), offsets.end());
  std::sort(magnitudes.begin(), magnitudes.end());
  candidates = detail::voteDisparities(offsets);
  // A false result still leaves the candidates filled.
  return detail::percentileOf(magnitudes, percentile) <=
         tolerance * static_cast<float>(std::max(a.cols, a.rows));
}

}  // namespace kvrn
