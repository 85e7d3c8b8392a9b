// The memory and file bounds on the sampled animation of the import road.
#include "converter/samplebudget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "converter/animextract.h"
#include "converter/records.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezusablememory.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace scenebridge
{

namespace
{

// The least text of one record: the section's name, index, position, count and frame,
// then its values ("0.000000," each) and the line end.
constexpr long long kRecordHead = 16;
constexpr long long kNumberText = 9;
// The samples and the size of file past which a run says how much it samples.
constexpr long long kManySamples = 1000000;
constexpr long long kSmallFile = 1000000;

// Saturating a + b and a * b for counts that are never negative.
long long add(long long a, long long b)
{
    long long sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<long long>::max() : sum;
}

long long multiply(long long a, long long b)
{
    long long product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<long long>::max() : product;
}

std::string nodes_text(long long nodes)
{
    return std::to_string(nodes) + (nodes == 1 ? " node" : " nodes");
}

// The curve keyed farthest from time 0 and that time in seconds (null and -1 when the
// scene has no keys).
DezAnimCurve* farthest_curve(const DezScene* scene, double& farthest)
{
    const DezCriteria curves = DezCriteria::ObjectType(DezAnimCurve::ClassId);
    DezAnimCurve* far = nullptr;
    farthest = -1.0;
    for (int c = 0, n = scene ? scene->GetSrcObjectCount(curves) : 0; c < n; ++c)
    {
        auto* curve = static_cast<DezAnimCurve*>(scene->GetSrcObject(curves, c));
        const int keys = curve ? curve->KeyGetCount() : 0;
        for (int k : {0, keys - 1})
        {
            if (keys <= 0)
                break;
            const double at = std::fabs(curve->KeyGetTime(k).GetSecondDouble());
            if (!(at <= farthest))
            {
                farthest = at;
                far = curve;
            }
        }
    }
    return far;
}

// What a curve animates, as "owner.property.channel" (what is known of it).
std::string animated_text(DezAnimCurve* curve)
{
    // A curve drives a channel of its curve node, which drives a property of an object.
    std::string channel;
    DezObject* node = nullptr;
    if (curve->mRootProperty.GetDstPropertyCount() > 0)
    {
        const DezProperty property = curve->mRootProperty.GetDstProperty(0);
        channel = property.GetName().Buffer();
        node = property.GetDezObject();
    }
    if (!node)
        node = curve->GetDstObject(0);
    if (!node || node->mRootProperty.GetDstPropertyCount() <= 0)
        return channel;
    const DezProperty property = node->mRootProperty.GetDstProperty(0);
    const DezObject* owner = property.GetDezObject();
    std::string text = std::string(owner ? owner->GetName() : "") + "." + property.GetName().Buffer();
    return channel.empty() ? text : text + "." + channel;
}

// "curve \"name\" of \"owner.property.channel\" keyed at <seconds> s".
std::string curve_text(DezAnimCurve* curve, double seconds)
{
    const std::string animated = animated_text(curve);
    char at[40];
    std::snprintf(at, sizeof at, "%.17g", seconds);
    return std::string("curve \"") + curve->GetName() + "\"" + (animated.empty() ? "" : " of \"" + animated + "\"") +
           " keyed at " + at + " s";
}

} // namespace

long long sample_bytes_per_frame(const MySampledEntries& entries)
{
    const long long pose = static_cast<long long>(sizeof(MyPoseKey)) + kRecordHead + 16 * kNumberText;
    const long long shape = static_cast<long long>(sizeof(MyShapeKey)) + kRecordHead;
    const long long channel = static_cast<long long>(sizeof(std::pair<int32_t, double>)) + 2 + kNumberText;
    const long long camera = static_cast<long long>(sizeof(MyCameraKey)) + kRecordHead + 2 * kNumberText;
    long long bytes = multiply(entries.poses, pose);
    bytes = add(bytes, multiply(entries.shapes, shape));
    bytes = add(bytes, multiply(entries.shape_channels, channel));
    return add(bytes, multiply(entries.cameras, camera));
}

long long sample_memory_budget()
{
    return DezUsableMemory() / 4;
}

void check_sample_memory(const std::string& stack_name, long long frame_count, const MySampledEntries& entries,
                         long long& already, long long budget)
{
    const long long bytes = add(already, multiply(std::max(frame_count, 0LL), sample_bytes_per_frame(entries)));
    if (bytes > budget)
    {
        const long long nodes = entries.poses + entries.shapes + entries.cameras;
        throw MyAnimationTooLarge("the sampled animation of stack \"" + stack_name + "\": " +
                                  std::to_string(frame_count) + " frames of " + nodes_text(nodes) +
                                  " take at least " + std::to_string(bytes) + " bytes of keys and text, more than " +
                                  "the " + std::to_string(budget) +
                                  " bytes of a quarter of the memory the program may use");
    }
    already = bytes;
}

void check_frame_counter(const DezScene* scene, const std::string& file_name, const std::string& stack_name,
                         DezTime start, DezTime stop, DezTime period)
{
    const double p = period.GetSecondDouble();
    constexpr double kMost = std::numeric_limits<int32_t>::max();
    const double a = start.GetSecondDouble() / p;
    const double b = stop.GetSecondDouble() / p;
    const double frames = std::max({b - a, std::fabs(a), std::fabs(b)});
    if (!(p > 0.0) || !std::isfinite(p) || !(frames >= kMost))
        return;
    char span[96];
    std::snprintf(span, sizeof span, "%.17g s to %.17g s", start.GetSecondDouble(), stop.GetSecondDouble());
    double farthest = 0.0;
    DezAnimCurve* curve = farthest_curve(scene, farthest);
    // A key that far out (a damaged file, a typing slip) makes the span: the run ends as
    // for any span past the bound on samples. A span the file states without such a
    // key is left unsampled, with a word.
    if (curve && farthest / p >= kMost / 2)
        throw MyAnimationTooLarge("the sampled animation of stack \"" + stack_name + "\" spans " + span +
                                  ", more frames than a frame number holds: its " + curve_text(curve, farthest));
    std::fprintf(stderr,
                 "Reading \"%s\": the animation of stack \"%s\" spans %s, more frames than a frame number holds; "
                 "it is not sampled.\n",
                 file_name.c_str(), stack_name.c_str(), span);
}

void note_many_samples(const std::string& file_name, long long file_bytes, const std::string& stack_name,
                       long long frame_count, long long nodes, long long sampled)
{
    if (sampled <= kManySamples || file_bytes < 0 || file_bytes >= kSmallFile)
        return;
    std::fprintf(stderr, "Reading \"%s\": the animation of stack \"%s\" samples %lld frames of %s (%lld samples so far) from a file of %lld bytes.\n",
                 file_name.c_str(), stack_name.c_str(), frame_count, nodes_text(nodes).c_str(), sampled, file_bytes);
}

} // namespace scenebridge
