// Appending single tasks to a pipeline stage: each function creates the task with its row count
// and stream parameters, settles where its output lives, links it after the stage's current last
// task and appends it. The pipeline runs every row of a producer before its consumer's first, so
// the margins only say what a streamed run would need.
//
// Output images are replaced by a new allocation when they are empty or share their data with an
// input (so a chain may pass one cv::Mat as source and output: each task keeps the image it reads
// and the variable ends up holding the last output); otherwise they are re-created to the size
// needed, which keeps them when they already have it.
#ifndef VQ_ENHANCE_PIPELINE_STAGE_BUILDERS_H
#define VQ_ENHANCE_PIPELINE_STAGE_BUILDERS_H

#include <array>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "common/task_graph.h"
#include "enhance/pipeline/block_blend_task.h"
#include "enhance/pipeline/final_stage.h"
#include "enhance/pipeline/pipeline_buffers.h"
#include "enhance/pipeline/pipeline_stage_tasks.h"
#include "enhance/pipeline/temporal_diff_task.h"
#include "enhance/pipeline/tone_blend_task.h"
#include "enhance/pipeline/weighted_tone_blend_task.h"

namespace kvrn {

// Links task after the stage's last task and appends it; returns it.
template <typename Task>
std::shared_ptr<Task> appendToStage(TaskGraph& stage, std::shared_ptr<Task> task) {
  if (!stage.tasks.empty()) task->linkAfter(stage.tasks.back().get());
  stage.addTask(task);
  return task;
}

// Every n-th pixel of every n-th row of the plane: ceil(size / n).
std::shared_ptr<DecimateTask> addDecimateStage(TaskGraph& stage, const SharedMat& source,
                                               uint32_t n, cv::Mat& output);
// The 1/8 image from every fourth pixel of every fourth row, averaged: ceil(size / 8).
std::shared_ptr<DecimateHalveTask> addDecimateHalveStage(TaskGraph& stage,
                                                         const SharedMat& source,
                                                         cv::Mat& output);
// 2x2 halving: ceil(size / 2).
std::shared_ptr<HalveTask> addHalveStage(TaskGraph& stage, cv::Mat source, cv::Mat& output);
// 2x upsampling to outputSize (the next finer level: ceil(outputSize / 2) is the source size).
std::shared_ptr<DoubleTask> addDoubleStage(TaskGraph& stage, cv::Mat source, cv::Size outputSize,
                                           cv::Mat& output);
// The per-pixel tone blend of the 1/8 image by the base image.
std::shared_ptr<LutBlendTask> addLutStage(TaskGraph& stage, cv::Mat source,
                                          SharedBuffer256 contrastCurve, SharedBuffer256 liftCurve,
                                          SharedBuffer256 rampCurve, const cv::Mat& baseImage,
                                          cv::Mat& output);
// The temporal difference map of the source against the previous run.
std::shared_ptr<TemporalDiffTask> addTemporalDiffStage(TaskGraph& stage, cv::Mat source,
                                                       const std::array<uint8_t, 5>& kernel,
                                                       const cv::Mat& differenceTable,
                                                       const cv::Mat& weightMap,
                                                       cv::Mat& output);
// The final tone blend. Output planes that are absent are created like the input planes, empty
// ones are given the input planes' size.
std::shared_ptr<ToneBlendTask> addToneBlendStage(TaskGraph& stage, FinalStagePlanes& planes,
                                                 const ToneBlendTables& tables,
                                                 uint8_t chromaGainMode,
                                                 const FinalStageLinks& links);
// The final weighted tone blend toward the reference planes by weightMap.
std::shared_ptr<WeightedToneBlendTask> addToneBlendStageWeighted(
    TaskGraph& stage, FinalStagePlanes& planes, const ToneBlendTables& tables,
    const cv::Mat& weightMap, uint8_t chromaGainMode, const FinalStageLinks& links);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_STAGE_BUILDERS_H
