// The bounds on the animation the import road samples that come from the memory of
// the machine and from the file itself, checked before a stack is sampled: what the
// samples of a span will take (their records and their text) against a share of the
// memory, a span the frame counter cannot hold, and a word on standard error when a
// small file makes many samples.
#pragma once

#include <string>

#include "diviva/objects/deztime.h"

namespace diviva
{
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// The entries of one stack's sampling, counted for what their samples take.
struct MySampledEntries
{
    long long poses = 0;          ///< nodes sampled into PoseKey records
    long long shapes = 0;         ///< meshes sampled into ShapeKey records
    long long shape_channels = 0; ///< the channels those meshes weigh, in all
    long long cameras = 0;        ///< cameras sampled into CameraKey records
};

/// The bytes one frame of the entries takes while the run holds its records and then
/// writes their text (a lower estimate: a PoseKey line holds 21 fields).
long long sample_bytes_per_frame(const MySampledEntries& entries);

/// The bytes the samples of one conversion may take: a quarter of the memory the
/// program may use.
long long sample_memory_budget();

/// Throws MyAnimationTooLarge, naming the stack's span, when `frame_count` frames of
/// the entries, after `already` bytes of samples taken before, pass `budget` bytes;
/// otherwise adds what they take to `already`.
void check_sample_memory(const std::string& stack_name, long long frame_count, const MySampledEntries& entries,
                         long long& already, long long budget);

/// When the span from `start` to `stop` holds more frames of `period` than a frame
/// number (32 bits) holds: throws MyAnimationTooLarge naming the stack and the curve
/// keyed farthest from time 0 when a key lies that far out, otherwise writes on
/// standard error that the stack is not sampled. Nothing for any other span.
void check_frame_counter(const diviva::DezScene* scene, const std::string& file_name, const std::string& stack_name,
                         diviva::DezTime start, diviva::DezTime stop, diviva::DezTime period);

/// Writes on standard error how many frames of how many nodes the stack samples when
/// the samples so far (`sampled`, this stack's included) pass 10^6 and the file they
/// come from (`file_bytes`, -1 when unknown) holds less than 1 MB.
void note_many_samples(const std::string& file_name, long long file_bytes, const std::string& stack_name,
                       long long frame_count, long long nodes, long long sampled);

} // namespace scenebridge
